// Domain and country names of host names and referrers.
#include "sources/domain_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/test_context.h"
#include "sources/sources_state.h"

namespace {

// A null result becomes "(none)", so a lookup that finds nothing can stand in the same table of
// strings as the names and is never built into a std::string from null.
std::string text(const char* s) { return s ? s : "(none)"; }

TEST(DomainNames, HostTopLevelDomains) {
    test_context ctx;
    // The text for label_ip comes from the task's own state, so it has to be set before the cases
    // run; the last one compares against it.
    sources_task(ctx.t).ip_address_text = "IP address";
    struct Case {
        const char* host;
        bool with_key, label_ip;
        const char* want;
    };
    const Case cases[] = {
        {"www.example.com", true, false, "Commercial (com)"},
        {"www.example.com", false, false, "Commercial"},
        {"www.example.co", false, false, "Colombia"},
        {"WWW.EXAMPLE.DE", true, false, "Germany (de)"},
        {"host.example.edu", false, false, "Educational"},
        {"host.example.ed", false, false, "Educational"},
        {"www.example.net", true, false, "Network (net)"},
        {"www.example.ne", true, false, "Niger (ne)"},
        {"www.example.biz", true, false, "BIZ Business (biz)"},
        {"www.example.info", true, false, "International (info)"},
        {"www.example.zw", false, false, "Zimbabwe"},
        {"www.example.ad", false, false, "Andorra"},
        {"www.example.xx", true, false, "(none)"},
        {"localhost", true, false, "(none)"},
        {"www.example.c", true, false, "(none)"},
        {"10.1.2.3", true, false, "(none)"},
        {"10.1.2.3", true, true, "IP address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(domain_country_name(ctx.t, c.host, c.with_key, c.label_ip)), c.want) << c.host;
}

TEST(DomainNames, Referrers) {
    test_context ctx;
    struct Case {
        const char* referrer;
        const char* want;
    };
    const Case cases[] = {
        {"http://www.example.de/page.html", "Germany (de)"},
        {"https://shop.example.com/", "Commercial (com)"},
        {"(no referrer)", "(no referrer)"},
        {"www.example.com/page", "(not a URL)"},
        {"http://www.example.com", "(not a URL)"},
        {"", "(not a URL)"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(referrer_domain(ctx.t, c.referrer)), c.want) << c.referrer;
    // Text that is no URL is an ordinary answer and must not raise the task's error flag.
    EXPECT_FALSE(ctx.t->error_flag);
}

}  // namespace

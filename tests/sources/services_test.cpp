// Log-source and network services: the numeric-host test, the numeric short cuts of the
// host-name texts, the server's own address, and the not-built answers of the e-mail services.
#include "sources/services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/test_context.h"

namespace {

TEST(SourcesServices, IsNumericIp) {
    struct Case {
        const char* text;
        bool want;
    };
    // The accepted texts consist of digits and dots, with no demand for four numbers, so "", "..."
    // and "10" pass. A blank, a sign, a comma, a letter or a colon is enough to fail, which makes
    // the IPv6 address "::1" not numeric here.
    const Case cases[] = {
        {"192.168.0.1", true}, {"", true},      {"...", true},          {"10", true},
        {"1.2.3.4 ", false},   {"-1.2", false}, {"a.example.com", false}, {"::1", false},
        {"10.0.0.1a", false},  {"1,2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_numeric_ip(c.text), c.want) << '"' << c.text << '"';
    EXPECT_TRUE(is_numeric_ip(nullptr));
}

TEST(SourcesServices, NumericHostsPassWithoutLookup) {
    test_context ctx;
    thread_struct* t = ctx.t;
    // An array rather than a literal, because the test overwrites it below.
    char host[] = "10.1.2.3";
    const char* ip = to_ip_text(t, host);
    const char* qualified = qualify_hostname(t, host);
    EXPECT_FALSE(t->error_flag);
    EXPECT_STREQ(ip, "10.1.2.3");
    EXPECT_STREQ(qualified, "10.1.2.3");
    // Copies in the pool, not the caller's buffer.
    EXPECT_NE(ip, host);
    host[0] = '9';
    EXPECT_STREQ(ip, "10.1.2.3");
}

TEST(SourcesServices, ServerAddressIsTheConfiguredHostElseThisMachines) {
    test_context ctx;
    ctx.config.server_hostname = "stats.example.org";
    // A configured name is returned as it stands, without being turned into an address.
    EXPECT_STREQ(server_ip_address(ctx.t), "stats.example.org");
    ctx.config.server_hostname = "";
    // With no name configured the answer is an address of this machine. It varies, so only its
    // form is checked.
    const std::string address = server_ip_address(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_FALSE(address.empty());
    EXPECT_TRUE(is_numeric_ip(address.c_str())) << address;
}

TEST(SourcesServices, EmptySourceTextIsReadWithoutTheSources) {
    test_context ctx;
    config_token_list tokens{sstring("lsu"), sstring(""), sstring("next")};
    config_token_position position = tokens_begin(tokens);
    // The empty value at index 1 names no source, so the null argument is never needed. The
    // position moves from 0 to 1, not to 2: stepping past the value is left to the caller.
    parse_log_source_text(ctx.t, nullptr, position, "test", tokens_end(tokens), CONFIG_MODE_FILE);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(position, tokens_begin(tokens) + 1) << "left on the value read";
    EXPECT_EQ(log_sources_text(ctx.t), "");
}

}  // namespace

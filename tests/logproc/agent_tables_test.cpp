// Today's user agents against the built-in WebBrowsers and OperatingSystems tables: each browser
// and system by name, the browsers built on Chrome before Chrome and Chrome before Safari, and
// the older agents still read by the older rules.
#include <gtest/gtest.h>

#include <string>

#include "core/test_context.h"
#include "logproc/entry_rules.h"

namespace {

TEST(AgentTables, NameTodaysBrowsersAndSystemsAndLeaveOldAgentsToTheOlderRules) {
    struct Case {
        const char* agent;
        const char* browser;
        const char* version;
        const char* os;
    };
    const Case cases[] = {
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.109 "
         "Safari/537.36",
         "Chrome", "120.0.6099.109", "Windows 10/11"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36 Edg/120.0.2210.91",
         "Edge", "120.0.2210.91", "Windows 10/11"},
        {"Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.0.0 "
         "Safari/537.36 OPR/95.0.0.0",
         "Opera", "95.0.0.0", "Windows 7"},
        {"Mozilla/5.0 (Windows NT 6.3; rv:115.0) Gecko/20100101 Firefox/115.0", "Firefox", "115.0", "Windows 8.1"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
         "Safari/605.1.15",
         "Safari", "17.2", "macOS"},
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Version/17.1.2 Mobile/15E148 Safari/604.1",
         "Safari", "17.1.2", "iOS"},
        {"Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0.6099.119 "
         "Mobile/15E148 Safari/604.1",
         "Chrome", "120.0.6099.119", "iOS"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile "
         "Safari/537.36",
         "Chrome", "120.0.6099.144", "Android"},
        {"Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 "
         "Chrome/115.0.0.0 Mobile Safari/537.36",
         "Samsung Internet", "23.0", "Android"},
        {"Mozilla/5.0 (Android 14; Mobile; rv:121.0) Gecko/121.0 Firefox/121.0", "Firefox", "121.0", "Android"},
        {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36",
         "Chrome", "120.0.0.0", "ChromeOS"},
        {"Mozilla/5.0 (X11; Ubuntu; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox", "121.0", "Linux"},
        // W3C logs write the blanks as '+'.
        {"Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64;+rv:121.0)+Gecko/20100101+Firefox/121.0", "Firefox", "121.0",
         "Windows 10/11"},
        {"Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko", "Internet Explorer", "11.0",
         "Windows 10/11"},
        // Older agents keep the older rules' names; a Windows version of today still gets its name.
        {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)", "Internet Explorer", "8.0", "Windows 7"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "Internet Explorer", "6.0", "Windows XP"},
        {"Mozilla/4.08 [en] (X11; I; Linux 2.4.20 i686)", "Netscape Navigator", "4.08", "Linux"},
        // A "compatible" agent names its browser in its brackets; Windows NT 5.2 has its name.
        {"Mozilla/5.0 (compatible; Konqueror/3.5; Linux) KHTML/3.5.10 (like Gecko)", "Konqueror", "3.5", "Linux"},
        {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.2)", "Internet Explorer", "7.0", "Windows Server 2003"},
        // One that names no browser in its brackets is no Netscape: its browser is not known.
        {"Mozilla/4.0 (compatible;)", "unknown", "unknown", "unknown/spider"},
        {"Mozilla/4.0 (compatible; Windows NT 5.1)", "unknown", "unknown", "Windows XP"},
        // Old Safari without a Version/ marker is not named Safari by the table.
        {"Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en) AppleWebKit/85.7 (KHTML, like Gecko) Safari/85.5",
         "Netscape Navigator", "5.0", "macOS"},
    };
    test_context ctx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        std::string text = c.agent;
        const agent_summary s = derive_web_browser_and_os(ctx.t, text);
        ASSERT_FALSE(ctx.t->error_flag);
        EXPECT_EQ(s.browser, c.browser);
        EXPECT_EQ(s.version, c.version);
        EXPECT_EQ(s.os, c.os);
    }
}

TEST(AgentTables, SummaryNamesTheBrowserVersionAndSystem) {
    test_context ctx;
    std::string text =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.109 "
        "Safari/537.36";
    EXPECT_EQ(derive_web_browser_and_os(ctx.t, text).summary, "Chrome 120.0.6099.109 (Windows 10/11)");
}

}  // namespace

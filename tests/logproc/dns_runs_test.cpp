// Host names as a user gets them from the real program: a build with look_up_ip_numbers asks a
// scripted DNS server on loopback (the program asks port 53, so the server listens there on an
// address of its own), shows the -v n lines, and the report page shows the names escaped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "build_sandbox.h"
#include "sources/fake_dns_server.h"

namespace {

using namespace build_test;

// Each test's server has an address of its own: tests may run at the same time.
constexpr const char* silent_address = "127.53.17.1";
constexpr const char* naming_address = "127.53.17.2";

std::string lookup_options(const char* server, int timeout) {
    return std::string("look_up_ip_numbers true\ndns_server ") + server + "\ndns_timeout " + std::to_string(timeout) +
           "\n";
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(DnsRuns, SilentServerTimesOutOncePerNumberAndIsAskedOncePerNumber) {
    fake_dns_server server(silent_address, 53);
    if (!server.ok()) GTEST_SKIP() << "no DNS server on " << silent_address << ":53 (binding port 53 needs root)";
    server.silent = true;
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path, lookup_options(silent_address, 2)));
    // Two lines of one host and one of another.
    const std::string twice = combined_line(1).host;
    int again = 2, other = 2;
    while (combined_line(again).host != twice) ++again;
    while (combined_line(other).host == twice) ++other;
    const std::string once = combined_line(other).host;
    for (int n : {1, again, other}) append_lines(box.log_path, n, n);
    const auto started = std::chrono::steady_clock::now();
    const program_result r = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", "n"});
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string shown = r.out + r.err;
    EXPECT_EQ(count_of(shown, "DNS lookup of " + twice + " timed out\n"), 1u) << shown;
    EXPECT_EQ(count_of(shown, "DNS lookup of " + once + " timed out\n"), 1u) << shown;
    EXPECT_EQ(server.udp_queries.load(), 2) << "one query for the two entries of " << twice;
    EXPECT_GE(waited, std::chrono::seconds(2)) << "each number waits dns_timeout";
    EXPECT_EQ(box.totals("web").hits, 3) << "timed-out entries are counted under their numbers";
}

TEST(DnsRuns, NamesFromTheServerAreEscapedOnTheHostsPage) {
    fake_dns_server server(naming_address, 53);
    if (!server.ok()) GTEST_SKIP() << "no DNS server on " << naming_address << ":53 (binding port 53 needs root)";
    const std::string host = combined_line(1).host;
    server.set_name(host, "<b>bold</b>");
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path,
                                            lookup_options(naming_address, 5) +
                                                "view_info standard\n"
                                                "  \"Hosts\" inherit collapsed\n"
                                                "    \"Hosts\" \"field:hostname\" \"inherit\" t t entries (defaults) "
                                                "10 20 0 collapsed subview_end\n"
                                                "view_end\n"));
    append_lines(box.log_path, 1, 1);
    const program_result built = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", "n"});
    EXPECT_NE((built.out + built.err).find("Resolved " + host + " as <b>bold</b>"), std::string::npos)
        << built.out << built.err;
    const program_result page = box.must_run({"-rfcf", "web", "-cm", "vs", "-asv", "Hosts"});
    EXPECT_NE(page.out.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos) << page.out;
    EXPECT_EQ(page.out.find("<b>bold"), std::string::npos) << page.out;
}

}  // namespace

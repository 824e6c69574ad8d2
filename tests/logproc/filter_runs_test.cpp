// Log filters as a user meets them: the real program runs a configuration's filters over a
// log, shows the filter output with -v f, writes rewritten lines to the filter-only output and
// counts the entries that collect and accept statements build from several lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "build_sandbox.h"
#include "core/loopback_peer.h"

namespace {

using namespace build_test;

// Filters of the log_filters section, one per line, between the section's head and end.
std::string log_filters_section(const std::string& filters) {
    return "log_filters\n  standard\n" + filters + "  filter_end\n";
}

TEST(FilterRuns, FilterOutputAndRewrittenLinesThroughTheProgram) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path,
                                            log_filters_section(
                                                "  do_b \"\" \"\" \"\" \"\" \"\" add_numerically_to_variable COUNT 5 "
                                                "\"\" \"\" \"\" \"\" \"\" \"\" \"\" collapsed \n"
                                                "  do_b \"\" \"\" \"\" \"\" \"\" replace_all GET HEAD entire_line "
                                                "\"\" \"\" \"\" \"\" \"\" \"\" collapsed \n")));
    append_lines(box.log_path, 1, 2);
    const std::string kept = box.work_dir() + "/kept.log";
    const program_result r = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", "f", "-waetl", kept});
    const std::string shown = r.out + r.err;
    const size_t first = shown.find("Set variable COUNT to 5 (0 + 5)");
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find("Set variable COUNT to 10 (5 + 5)", first), std::string::npos) << shown;

    std::string want;
    for (int n : {1, 2}) {
        std::string line = combined_line(n).text;
        line.replace(line.find("\"GET "), 5, "\"HEAD ");
        want += line + "\n";
    }
    EXPECT_EQ(program_sandbox::read_file(kept), want) << "the output holds the lines as the filters left them";
}

// A filter hands every entry to a TCP peer on loopback and takes the page back from its reply;
// a later filter counts only the pages the peer gave.
TEST(FilterRuns, TcpPeerReceivesEveryEntryAndItsReplySetsTheField) {
    loopback_peer peer;
    std::vector<std::string> received;
    peer.serve([&](int connection) {
        received.push_back(read_peer_line(connection));  // the names
        for (;;) {
            std::string values = read_peer_line(connection);
            received.push_back(values);
            if (values == "***END***" || values.empty()) return;
            // Back come the values up to the page, with the page replaced.
            std::vector<std::string> parts;
            for (size_t start = 0;;) {
                const size_t bar = values.find('|', start);
                parts.push_back(values.substr(start, bar == std::string::npos ? bar : bar - start));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
            std::string reply;
            for (size_t i = 0; i < 5 && i < parts.size(); ++i) reply += parts[i] + "|";
            send_text(connection, reply + "/from-peer\n");
        }
    });
    build_sandbox box;
    const std::string target = "127.0.0.1:" + std::to_string(peer.port);
    box.write_config("web", combined_config("web", box.log_path,
                                            log_filters_section(
                                                "  do_b \"\" \"\" \"\" \"\" \"\" set_fields_from_tcpip_server \"" + target +
                                                "\" \"|\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" collapsed \n"
                                                "  if_a_then_b_else_c page \"\" equals value /from-peer accept_as_page_view "
                                                "\"\" \"\" \"\" \"\" reject \"\" \"\" \"\" \"\" collapsed \n")));
    append_lines(box.log_path, 1, 3);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    peer.finish();
    ASSERT_EQ(received.size(), 5u) << "names, three entries, the end";
    EXPECT_EQ(received[0].rfind("hostname|ident|authuser|date/time|method|page|", 0), 0u) << received[0];
    for (int n = 1; n <= 3; ++n) {
        const std::string& values = received[static_cast<size_t>(n)];
        EXPECT_EQ(values.rfind(combined_line(n).host + "|", 0), 0u) << values;
        EXPECT_NE(values.find("|GET|"), std::string::npos) << values;
    }
    EXPECT_EQ(received[4], "***END***");
    EXPECT_EQ(build_sandbox::total_in(box.totals_text("web"), "Hits"), 3) << "every page came from the peer";
}

// A mail log whose messages each take a "from" line and a "to" line, tied by a queue id.
std::string mail_config(const std::string& log_path, const std::string& extra) {
    const std::string head = "^([A-Z][a-z][a-z] [ 0-9][0-9]) ([0-9:]+) mx: ([0-9A-Z]+): ";
    return "config_name \"mail\"\n"
           "log_source_url \"" + log_path + "\"\n"
           "parse_only_with_filters true\n"
           "log_date_format \"mmm dd\"\n"
           "log_time_format hh:mm:ss\n"
           "count_hits true\n"
           "log_field_info\n"
           "  standard\n"
           "  date date 0 0 \"\" false false false collapsed\n"
           "  time time 0 0 \"\" false false false collapsed\n"
           "  from flat 0 0 \"\" false false false collapsed\n"
           "  to flat 0 0 \"\" false false false collapsed\n"
           "  field_end\n"
           "database_field_info\n"
           "  standard\n"
           "  date/time 0 3 false collapsed\n"
           "  from 0 2 false collapsed\n"
           "  to 0 2 false collapsed\n"
           "  field_end\n"
           "cross_reference_groups\n"
           "  date/time to xref_group_end\n"
           "xref_groups_end\n"
           "log_parsing_filters\n"
           "  standard\n"
           "  do_b \"\" \"\" \"\" \"\" \"\" collect_multiple_fields_regexp '" + head + "from=<([^>]*)>' "
           "\"date,time,*KEY*,from\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed \n"
           "  do_b \"\" \"\" \"\" \"\" \"\" accept_multiple_fields_regexp '" + head + "to=<([^>]*)>' "
           "\"date,time,*KEY*,to\" \"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" collapsed \n"
           "  filter_end\n" +
           extra;
}

TEST(FilterRuns, CollectedEntriesAreCountedOnceAcceptedThreadedOrNot) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"one thread", ""},
        {"pipeline threads", "multithread_log_reading true\nlog_parsing_threads 2\nlog_filtering_threads 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("mail", mail_config(box.log_path, c.options));
        std::ofstream(box.log_path) << "Jan  5 10:20:29 mx: A1: from=<alice@example.com>\n"
                                       "Jan  5 10:20:30 mx: B2: from=<carol@example.com>\n"
                                       "Jan  5 10:20:31 mx: A1: to=<bob@example.org>\n"
                                       "Jan  5 10:20:32 mx: C3: to=<nobody@example.org>\n"
                                       "Jan  5 10:20:33 mx: B2: to=<dave@example.org>\n";
        box.must_run({"-rfcf", "mail", "-cm", "cd"});
        // Each "to" line completes and accepts the entry of its key (one that no "from" line
        // began too); no line counts by itself.
        EXPECT_EQ(build_sandbox::total_in(box.totals_text("mail"), "Hits"), 3);
    }
}

// A log of many messages whose lines interleave: each message's "from" line comes a stretch of
// other messages before its "to" line. Every message then has its sender, however the lines
// are spread over threads, and the table of senders is the one a single thread makes.
TEST(FilterRuns, InterleavedMessagesKeepTheirSendersOnThreads) {
    struct Case {
        const char* name;
        const char* options;
        int runs;
    };
    const Case cases[] = {
        {"one thread", "", 1},
        {"threads that fit the processors", "multithread_log_reading true\n", 3},
        {"stages on threads of their own",
         "multithread_log_reading true\nlog_parsing_threads 3\nlog_filtering_threads 3\ndatabase_feeding_threads 2\n", 1},
    };
    const int messages = 2000, apart = 40;
    std::string log;
    char line[160];
    for (int n = 0; n < messages + apart; ++n) {
        const int second = n % 60;
        if (n < messages) {
            std::snprintf(line, sizeof line, "Jan  5 10:20:%02d mx: Q%d: from=<sender%d@example.com>\n", second, n,
                          n % 97);
            log += line;
        }
        if (n >= apart) {
            const int m = n - apart;
            std::snprintf(line, sizeof line, "Jan  5 10:21:%02d mx: Q%d: to=<rcpt%d@example.org>\n", second, m, m % 13);
            log += line;
        }
    }
    std::string single_thread_senders;
    for (const Case& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run + 1));
            build_sandbox box;
            box.write_config("mail", mail_config(box.log_path, c.options));
            std::ofstream(box.log_path) << log;
            box.must_run({"-rfcf", "mail", "-cm", "cd"});
            EXPECT_EQ(build_sandbox::total_in(box.totals_text("mail"), "Hits"), messages);
            const std::string senders =
                box.must_run({"-rfcf", "mail", "-cm", "evt", "-asv", "from", "-iso", "exportall"}).out;
            EXPECT_EQ(senders.find("(empty)"), std::string::npos) << senders;
            EXPECT_NE(senders.find("sender96@example.com"), std::string::npos) << senders;
            if (single_thread_senders.empty()) {
                single_thread_senders = senders;
            } else {
                EXPECT_EQ(senders, single_thread_senders);
            }
        }
    }
}

// Accepted lines written out on threads keep the log's order: the output is the one thread's.
TEST(FilterRuns, AcceptedLinesWrittenOnThreadsKeepTheLogsOrder) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"one thread", ""},
        {"threads that fit the processors", "multithread_log_reading true\n"},
        {"stages on threads of their own",
         "multithread_log_reading true\nlog_parsing_threads 3\nlog_filtering_threads 3\ndatabase_feeding_threads 2\n"},
    };
    std::string one_thread;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build_sandbox box;
        box.write_config("web", combined_config("web", box.log_path, c.options));
        append_lines(box.log_path, 1, 3000);
        const std::string kept = box.work_dir() + "/kept.log";
        box.must_run({"-rfcf", "web", "-cm", "cd", "-waetl", kept});
        const std::string written = program_sandbox::read_file(kept);
        if (one_thread.empty()) {
            one_thread = written;
            EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 400) << "a month of lines is accepted";
        } else {
            EXPECT_TRUE(written == one_thread) << "the lines are written in another order";
        }
    }
}

}  // namespace

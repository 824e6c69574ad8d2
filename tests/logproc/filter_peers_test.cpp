// External filter peers: the line protocol with a TCP server the test runs on 127.0.0.1, and a
// command run per entry without a shell.
#include "logproc/filter_peers.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/loopback_peer.h"
#include "filter_fixture.h"

namespace {

// Runs log filters that hand an entry's fields to an outside peer, a TCP server or a command, and
// take new field values from its reply. A test adds filters to the fixture, makes an entry from a
// common-log line, runs the filters on it and then looks at the outcome, the fields and any
// pending error. The TCP tests script the server's side in a lambda that fills variables of the
// test, so they call finish() before reading those variables.
struct peer_fixture : filter_fixture {
    // The base constructor has already appended the nine fields, which ready() needs for its index
    // map and field roles.
    peer_fixture() { ready(); }
    // Joins the raw values in field order, with no delimiter at the end. Nothing is removed or
    // padded, so the result can be measured against what the filter sends.
    std::string all_fields(log_entry& e, const char* delimiter) {
        std::string joined;
        for (int32_t i = 0; i < num_log_fields(t); ++i) {
            if (i > 0) joined += delimiter;
            joined += e.get_log_field_value(t, i);
        }
        return joined;
    }
};

TEST(FilterPeers, TcpServerGetsNamesThenValuesAndItsReplySetsFields) {
    peer_fixture f;
    loopback_peer server;
    std::vector<std::string> received;
    server.serve([&](int connection) {
        // The names come once per connection, not once per entry, so the four reads are names,
        // entry, entry, end.
        received.push_back(read_peer_line(connection));  // names
        received.push_back(read_peer_line(connection));  // first entry
        // The reply comes in two pieces, and a later filter tests the field it sets.
        send_text(connection, "new|i|u|10/Oct/2000 13:55:36|GET|");
        // The pause lets the first piece arrive alone, so a filter that took one read for the
        // whole reply would miss the page.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send_text(connection, "/from-server\n");
        received.push_back(read_peer_line(connection));  // second entry
        // A single value sets the hostname and leaves the page at "/x", which makes the second
        // filter refuse this entry.
        send_text(connection, "x\n");
        received.push_back(read_peer_line(connection));  // the end
    });
    const std::string target = "127.0.0.1:" + std::to_string(server.port);
    f.add({{attr_then_type, "set_fields_from_tcpip_server"}, {attr_then_param1, target.c_str()},
           {attr_then_param2, "|"}, {attr_else_type, "set_fields_from_tcpip_server"}});
    // Placed after the TCP filter because it tests the page as the server set it, not as the line
    // gave it.
    f.add({{attr_type, "if_a_then_b_else_c"}, {attr_left_type, "page"}, {attr_operator, "equals"},
           {attr_right_type, "value"}, {attr_right_value, "/from-server"}, {attr_then_type, "accept_as_hit"},
           {attr_else_type, "reject"}});
    auto e = f.entry(filter_fixture::line("a|b", "/p|q"));
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), filter_outcome::accept_as_hit) << f.take_error();
    EXPECT_EQ(f.value(*e, "hostname"), "new");
    EXPECT_EQ(f.value(*e, "page"), "/from-server");
    EXPECT_EQ(f.value(*e, "ident"), "i");
    EXPECT_EQ(f.value(*e, "protocol"), "HTTP/1.0") << "fields past the reply keep their values";

    e = f.entry(filter_fixture::line("h", "/x"));
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), filter_outcome::reject) << f.take_error();
    EXPECT_EQ(f.value(*e, "hostname"), "x");
    // The server's fourth read waits for the end line, which this call sends, so it has to come
    // before finish().
    end_filter_helpers(f.t);
    EXPECT_EQ(f.take_error(), "");
    server.finish();

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], "hostname|ident|authuser|date_time|method|page|protocol|server_response|bytes");
    EXPECT_EQ(received[1], "ab|-|-|10/Oct/2000 13:55:36|GET|/pq|HTTP/1.0|200|2326") << "the delimiter is removed";
    EXPECT_EQ(received[2].substr(0, 2), "h|");
    EXPECT_EQ(received[3], "***END***") << "one end line, from the then-side";
}

TEST(FilterPeers, ALineOf127BytesGetsABlank) {
    peer_fixture f;
    loopback_peer server;
    std::string values;
    server.serve([&](int connection) {
        // The names line comes first and is dropped; the values are the second line.
        read_peer_line(connection);
        values = read_peer_line(connection);
        send_text(connection, "h\n");
    });
    const std::string target = "127.0.0.1:" + std::to_string(server.port);
    f.add({{attr_then_type, "set_fields_from_tcpip_server"}, {attr_then_param1, target.c_str()},
           {attr_then_param2, "|"}});
    // The joined values of this line are 127 - 1 bytes plus the page's length.
    auto probe = f.entry(filter_fixture::line("h", "/"));
    // With the page "/" the values join to 50 bytes, so base is 49. The page below is "/" and 127
    // - 49 - 1 = 77 letters, 78 bytes in all, and 49 + 78 = 127.
    const size_t base = f.all_fields(*probe, "|").size() - 1;
    auto e = f.entry(filter_fixture::line("h", "/" + std::string(127 - base - 1, 'a')));
    EXPECT_EQ(f.all_fields(*e, "|").size(), 127u);
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), filter_outcome::accept_as_page_view) << f.take_error();
    server.finish();
    // 127 bytes of values and the added blank.
    EXPECT_EQ(values.size(), 128u);
    EXPECT_EQ(values.back(), ' ');
}

TEST(FilterPeers, TcpSettingsAreChecked) {
    struct Case {
        const char* name;
        const char* target;
        const char* delimiter;
        const char* message_part;
    };
    const Case cases[] = {
        {"no colon", "127.0.0.1", "|", "No colon"},
        {"no delimiter", "127.0.0.1:1", "", "delimiter"},
        {"no port", "127.0.0.1:x", "|", "not a port number"},
    };
    for (const Case& c : cases) {
        // A new fixture per case keeps the list at one filter. Each target or delimiter is wrong
        // in one respect, so the message can be tied to that check.
        peer_fixture f;
        f.add({{attr_then_type, "set_fields_from_tcpip_server"}, {attr_then_param1, c.target}, {attr_then_param2, c.delimiter}});
        auto e = f.entry(filter_fixture::line("h", "/"));
        EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), filter_outcome::reject) << c.name;
        EXPECT_NE(f.take_error().find(c.message_part), std::string::npos) << c.name;
    }
}

TEST(FilterPeers, ACommandGetsEachValueAsOneArgumentAndNoShell) {
    peer_fixture f;
    scratch_directory scratch;
    const std::string marker = scratch / "touched";
    // printf prints its second argument (the field names come first, then the values).
    f.add({{attr_then_type, "set_field_from_command"}, {attr_then_param1, "printf '%s\\r\\n' "},
           {attr_then_param3, "method"}});
    const std::string hostile = "$(touch " + marker + ")";
    auto e = f.entry(filter_fixture::line(hostile.substr(0, hostile.find(' ')), "/p"));
    // The host field holds "$(touch" (a blank ends it); the page goes in the ident place below.
    e->set_log_field_value(f.t, find_log_field_index(f.t, "hostname"), hostile);
    EXPECT_EQ(run_log_filters_on_entry(f.t, *e, false), filter_outcome::accept_as_page_view) << f.take_error();
    // No attr_then_param2 was given, and the names arrive joined by commas.
    EXPECT_EQ(f.value(*e, "method"), "hostname,ident,authuser,date_time,method,page,protocol,server_response,bytes")
        << "the first output line, without its CR LF";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a value never reaches a shell";

    f.add({{attr_then_type, "set_field_from_command"}, {attr_then_param1, "true"}, {attr_then_param3, "method"}});
    f.add({{attr_then_type, "set_field_from_command"}, {attr_then_param1, "/no/such/program"}, {attr_then_param3, "method"}});
    e = f.entry(filter_fixture::line("h", "/p"));
    // Filter 0 is the printf one, so 1 is "true", which succeeds but prints nothing, and 2 is the
    // program that does not exist. They are run singly, and take_error clears the first error so
    // that the second run reports its own.
    EXPECT_EQ(run_log_filter(f.t, *e, 1, false), filter_outcome::reject);
    EXPECT_NE(f.take_error().find("Unable to read data from output of script true"), std::string::npos);
    EXPECT_EQ(run_log_filter(f.t, *e, 2, false), filter_outcome::reject);
    EXPECT_NE(f.take_error().find("Unable to run the command"), std::string::npos);
}

}  // namespace

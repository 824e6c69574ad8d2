// The socket class against peers the tests start themselves on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/error_trace.h"
#include "core/unix_socket.h"
#include "loopback_peer.h"
#include "core_context.h"

namespace {

TEST(SocketClass, ReadLineDropsTheLineEndAndStopsAtTheEndOfData) {
    struct Case {
        const char* name;
        std::string sent;
        std::string want_line;
        bool want_end;
    };
    // Only the last peer closes by itself. In the others the connection stays open, so the end
    // flag must remain clear after a complete line.
    const Case cases[] = {
        {"CR LF removed", "abc\r\nrest", "abc", false},
        {"lone LF gives empty line", "\nx", "", false},
        {"CR inside the line kept", "a\rb\n", "a\rb", false},
        {"peer closes after ab", "ab", "ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_test_context ctx;
        loopback_peer peer;
        // The script may hold the case by reference because the peer's destructor joins its thread
        // at the end of each pass.
        peer.serve([&](int connection) {
            send_text(connection, c.sent);
            // Returning from the script closes the connection, so it waits here to keep the client
            // from seeing an end of data.
            if (!c.want_end) wait_for_close(connection);
        });
        auto s = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
        ASSERT_FALSE(s->failed);
        EXPECT_EQ(std::string(s->read_line().view()), c.want_line);
        EXPECT_EQ(s->end_of_data, c.want_end);
        EXPECT_FALSE(s->timed_out);
        EXPECT_FALSE(ctx.t->error_flag);
        // Closing our side lets the script's wait end; otherwise joining the peer could take up to
        // 10 seconds.
        s->close();
    }
}

TEST(SocketClass, SilentPeerSetsTheTimedOutFlagAndEndsTheRead) {
    core_test_context ctx;
    loopback_peer peer;
    peer.serve(wait_for_close);
    auto s = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
    ASSERT_FALSE(s->failed);
    // Short, so that the silent peer is noticed long before its own 10 second wait runs out and
    // closes the connection.
    s->read_wait_ms = 100;
    char buffer[16];
    // A time-out and an end of data both read as 0; the two flags tell them apart.
    EXPECT_EQ(s->read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(s->timed_out);
    EXPECT_FALSE(s->end_of_data);
    EXPECT_FALSE(s->poll());
    // Both readers give up at the first time-out instead of retrying for hours.
    EXPECT_EQ(s->read_chunk(true).length(), 0);
    EXPECT_EQ(s->read_line().length(), 0);
    EXPECT_FALSE(ctx.t->error_flag);
    s->close();
}

TEST(SocketClass, ReadChunkReturnsWhatArrivedAndPollSeesWaitingData) {
    core_test_context ctx;
    loopback_peer peer;
    peer.serve([](int connection) {
        send_text(connection, "hello");
        wait_for_close(connection);
    });
    auto s = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
    ASSERT_FALSE(s->failed);
    // Waits on the raw handle until the text has arrived. The socket's own poll() is asked just
    // once below and would otherwise race with the peer.
    pollfd wanted{s->handle, POLLIN, 0};
    ASSERT_EQ(::poll(&wanted, 1, 10000), 1);
    EXPECT_TRUE(s->poll());
    EXPECT_EQ(std::string(s->read_chunk(false).view()), "hello");
    // The chunk took everything that was waiting, so nothing is left to see although the peer is
    // still connected.
    EXPECT_FALSE(s->poll());
    s->close();
    EXPECT_FALSE(s->open);
}

TEST(SocketClass, RefusedConnectionSetsTheFailedFlagAndReportsOnlyWhenAsked) {
    uint16_t port;
    {
        // Binding finds a free port number, and closing the listener makes a connection to it be
        // refused. The number is copied out because the peer ends with this block.
        loopback_peer closed;
        port = closed.port;
        closed.stop_listening();
    }
    for (bool report : {false, true}) {
        SCOPED_TRACE(report ? "with report" : "without report");
        core_test_context ctx;
        auto s = open_socket(ctx.t, "127.0.0.1", port, false, report);
        EXPECT_TRUE(s->failed);
        EXPECT_EQ(s->handle, no_socket_handle);
        // The failed flag is set either way; the report argument decides only whether an error is
        // raised on the context too.
        EXPECT_EQ(static_cast<bool>(ctx.t->error_flag), report);
        if (report) {
            std::string message(error_message_text(ctx.t).view());
            EXPECT_EQ(message, "Unable to open connection on port " + std::to_string(port) + " of hostname 127.0.0.1");
        }
    }
}

TEST(SocketClass, EmptyHostIsAnUnconnectedSocketWithoutError) {
    core_test_context ctx;
    auto s = open_socket(ctx.t, "", 0, false, false);
    EXPECT_TRUE(s->failed);
    // open is true although no connection exists, so it must not be taken to mean connected;
    // failed tells that.
    EXPECT_TRUE(s->open);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_FALSE(s->poll());
    // Reading an unconnected socket ends at once: no data, and no time-out to wait for.
    char c;
    EXPECT_EQ(s->read(&c, 1), 0);
    EXPECT_FALSE(s->timed_out);
}

TEST(SocketClass, WriteAllSendsEveryByteOfALargeText) {
    core_test_context ctx;
    loopback_peer peer;
    std::string received;
    // This thread fills the string while the test writes. The test reads it only after finish()
    // has joined the thread.
    peer.serve([&](int connection) {
        char buffer[65536];
        pollfd wanted{connection, POLLIN, 0};
        while (::poll(&wanted, 1, 10000) == 1) {
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    });
    auto s = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
    ASSERT_FALSE(s->failed);
    std::string text(8 << 20, '\0');
    // The pattern repeats every 23 letters, which does not divide a power of two: a lost
    // 65536-byte block would shift what follows by 65536 % 23 = 9 letters and show up in the
    // comparison.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    EXPECT_GT(s->write_string(sstring(std::string_view(text))), 0);
    EXPECT_FALSE(s->failed);
    // The close ends the peer's receive loop, so it must come before finish(), which waits for
    // that loop.
    s->close();
    peer.finish();
    EXPECT_EQ(received.size(), text.size());
    // Compared as a truth value so that a mismatch does not print two 8 MiB texts.
    EXPECT_TRUE(received == text);
}

TEST(SocketClass, WriteAllToAPeerThatStopsReadingFails) {
    core_test_context ctx;
    // The peer holds the connection without reading until the writer has given up (declared
    // first: the peer's thread waits on them until the peer is destroyed).
    std::promise<void> given_up;
    std::future<void> writer_done = given_up.get_future();
    loopback_peer peer(4096);
    peer.serve([&](int) { writer_done.wait_for(std::chrono::seconds(20)); });
    auto s = open_socket(ctx.t, "127.0.0.1", peer.port, false, true);
    ASSERT_FALSE(s->failed);
    // Far below the peer's 20 seconds, so the write has to fail from the stall itself while the
    // connection is still held open.
    s->stall_limit_ms = 300;
    // 64 MiB is meant to exceed what the socket buffers on both sides can take in, so the writer
    // must come to a stop.
    std::string text(64 << 20, 'x');
    int64_t result = s->write_all(text.data(), text.size());
    // Set before any check: the peer's destructor joins a thread that waits on this, for up to 20
    // seconds.
    given_up.set_value();
    EXPECT_LT(result, 0);
    EXPECT_TRUE(s->failed);
    // A failed write is told by its negative result and the failed flag; no error is raised on the
    // context.
    EXPECT_FALSE(ctx.t->error_flag);
    s->close();
}

}  // namespace

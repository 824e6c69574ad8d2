// The socket class every network connection goes through: the abstract socket with the
// operations built on reading and writing (read a chunk, read a line, write everything).
// Reads never raise: a time-out, an error and the end of data show as 0 bytes and a flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/sstring.h"

struct thread_struct;
class os_file;

inline constexpr int32_t socket_read_wait_ms = 10000;   // longest wait of one read
inline constexpr int32_t socket_stall_limit_ms = 30000;  // longest time a writer waits without progress

class pisocket {
public:
    explicit pisocket(thread_struct* t) : context(t) {}
    virtual ~pisocket() = default;
    pisocket(const pisocket&) = delete;
    pisocket& operator=(const pisocket&) = delete;

    // One read of up to size bytes after waiting at most read_wait_ms for data: the count;
    // 0 after a time-out (timed_out set), a failed wait, or the peer's end (end_of_data set);
    // negative on a receive error.
    virtual int64_t read(char* buffer, size_t size) = 0;  // socket_read
    // One send; bytes sent, 0 when the peer takes nothing now, negative on error.
    virtual int64_t send(const char* bytes, size_t count) = 0;  // socket_send
    // True when data is waiting now.
    virtual bool poll() = 0;   // socket_poll
    virtual void close() = 0;  // socket_close: closes the handle and clears the open flag

    // Up to 10000 bytes of one read. With wait, reads again (up to 1000 reads) while reads bring
    // nothing without a time-out or the end of data. Empty after a time-out, the end of data
    // (a receive error counts as the end) or an error on the context.
    sstring read_chunk(bool wait);
    // Bytes up to a line feed, which is dropped with a carriage return just before it. Ends early
    // (possibly incomplete) at the end of data, a receive error (end of data), a time-out
    // (timed_out set) or after 10000 reads that brought nothing.
    sstring read_line();
    // Sends all bytes: the result of the last send when all went out; a negative result at once
    // on a send error or when the peer took nothing for more than stall_limit_ms (both set
    // the failed flag). With defer_writes the bytes are only added to `outgoing`.
    int64_t write_all(const char* bytes, size_t count);
    // Sends what was deferred (outgoing, then the rest of outgoing_file) as write_all sends.
    void flush_deferred();
    // True while deferred bytes wait to be sent.
    bool has_deferred() const { return !outgoing.empty() || outgoing_file_left > 0; }
    int64_t write_text(const char* text);  // socket_write_text
    int64_t write_string(const sstring& s);

    thread_struct* context;  // owner: errors and diagnostics go here
    sstring host;            // as given when connecting; empty for an accepted connection
    uint16_t port = 0;
    bool udp = false;
    bool open = true;
    bool http11 = false;       // the request on this connection is HTTP/1.1
    bool close_after = false;  // close after the current response
    bool timed_out = false;    // a read found no data in time (or the server abandons the connection)
    bool failed = false;       // creating, connecting or writing failed
    bool end_of_data = false;  // the peer closed its side
    bool continue_sent = false;  // "100 Continue" answered for the message being read
    // Bytes received but not yet taken as a message (the start of a pipelined next request).
    std::string unread;
    // Set on the built-in server's connections: whoever answers only collects the answer here,
    // and the server's loop sends it as the peer takes it, so a peer that does not read holds
    // no thread. A file's body follows the collected bytes, read as it is sent.
    bool defer_writes = false;
    std::string outgoing;
    std::shared_ptr<os_file> outgoing_file;
    int64_t outgoing_file_left = 0;
    // The status and body size of the last answer written, for the access log.
    int32_t answer_status = 0;
    int64_t answer_bytes = 0;
    // The time limits; only tests shorten them.
    int32_t read_wait_ms = socket_read_wait_ms;
    int32_t stall_limit_ms = socket_stall_limit_ms;
};

// The HTTP client: one GET request on one connection and the reading of its response body.
#pragma once
#include <cstdint>
#include <memory>

#include "core/pisocket.h"
#include "core/sstring.h"

struct thread_struct;
class unix_socket;

class http_session {
public:
    // Connects to "host" or "host:port" (80 without one); the caller tests the error flag.
    http_session(thread_struct* t, const sstring& host_text, int32_t read_wait_ms = socket_read_wait_ms);
    ~http_session();
    http_session(const http_session&) = delete;
    http_session& operator=(const http_session&) = delete;

    // Sends "GET path HTTP/1.1" with the Host header and reads the response head. A status line
    // without "200" sets request_failed (no error); a head without a "Content-Length: " header
    // (exactly that case) raises "No Content-Length in response from HTTP server". A path with CR,
    // LF or NUL is refused before sending.
    void send_get_request(const sstring& path);
    // Up to size bytes of the body, fewer only at its end (0 once all Content-Length bytes came).
    // A body cut short by the server, or a server silent for the read wait, raises.
    int64_t read_body(char* buffer, int64_t size);
    void finish_response() {}
    void close_connection();

    bool request_failed = false;  // the last status line did not contain "200"
    int64_t content_length = -1;  // of the last response; -1 before one is seen

private:
    thread_struct* t;
    std::unique_ptr<unix_socket> connection;
    sstring host;
    int64_t body_read = 0;
    bool end_of_body = true;
};

// Connecting, reading, sending and closing an operating-system socket.
#include "core/unix_socket.h"

#include <string>

#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/runtime_hooks.h"
#include "core/thread_struct.h"

// Opens connections and moves bytes over them, with waits that are bounded. open_socket makes an
// object without a handle and connect_unix_socket fills it in: resolve the host, create the
// handle, connect. Trouble on the way sets failed, and the object is still returned, so callers
// must look at failed or the context's error flag before reading or sending.
unix_socket::~unix_socket() {
    if (open) close();
}

int64_t unix_socket::read(char* buffer, size_t size) {
    const std::string h = std::to_string(handle);
    debug_output(context, OUTPUT_NETWORK,
                 "Waiting up to " + std::to_string(read_wait_ms / 1000) + " seconds for data to appear on socket " + h +
                     "....");
    // Three outcomes return 0, and the flags tell them apart: a wait that ran out sets timed_out,
    // a read of no bytes sets end_of_data, and a failed wait sets neither.
    switch (wait_for_socket_data(handle, read_wait_ms)) {
    case socket_wait::timed_out:
        debug_output(context, OUTPUT_NETWORK, "select() timed out waiting for data on socket " + h);
        timed_out = true;
        return 0;
    case socket_wait::failed:
        debug_output(context, OUTPUT_NETWORK, "select() returned error waiting for data on socket " + h);
        return 0;
    case socket_wait::ready:
        break;
    }
    debug_output(context, OUTPUT_NETWORK, "select() says there is now data available on socket " + h + "; reading it");
    int64_t count = receive_socket_bytes(handle, buffer, size);
    debug_output(context, OUTPUT_NETWORK, "Read " + std::to_string(count) + " bytes from socket " + h);
    if (count == 0) end_of_data = true;
    return count;
}

int64_t unix_socket::send(const char* bytes, size_t count) { return send_socket_bytes(handle, bytes, count); }

// A wait of zero milliseconds asks for the present state without blocking; a socket without a
// handle is never ready.
bool unix_socket::poll() { return handle != no_socket_handle && wait_for_socket_data(handle, 0) == socket_wait::ready; }

void unix_socket::close() {
    close_socket_handle(handle);
    handle = no_socket_handle;
    open = false;
}

static void connect_failed(unix_socket* s, bool report, const char* what) {
    s->failed = true;
    if (report)
        RAISE(s->context, std::string(what) + std::to_string(s->port) + " of hostname " + std::string(s->host.view()));
}

void connect_unix_socket(unix_socket* s, const char* host, uint16_t port, bool udp, bool report) {
    thread_struct* t = s->context;
    const runtime_hooks hooks = installed_runtime_hooks();
    // Stored before anything can fail, because connect_failed builds its message from the host and
    // port kept here.
    s->host = host;
    s->port = port;
    s->udp = udp;
    // A numeric host (the empty one too) is used as it is; a malformed one simply fails to connect.
    // Without a resolver installed a name is tried as it stands.
    const char* address = host ? host : "";
    if (hooks.host_address) address = hooks.host_address(t, address);
    // A failed name lookup shows in the error flag alone. The socket then has no handle yet, so
    // there is nothing to close.
    if (t->error_flag) {
        s->failed = true;
        TRACE_ERROR(t);
        return;
    }
    s->handle = create_socket_handle(udp);
    if (s->handle == no_socket_handle) {
        connect_failed(s, report, "Unable to create socket on port ");
        return;
    }
    if (!connect_socket_handle(s->handle, address, port, socket_connect_wait_ms)) {
        close_socket_handle(s->handle);
        // Forgetting the closed handle keeps poll from waiting on a number the system may since
        // have given to another socket.
        s->handle = no_socket_handle;
        connect_failed(s, report, "Unable to open connection on port ");
        return;
    }
    s->end_of_data = false;
}

std::unique_ptr<unix_socket> open_socket(thread_struct* t, const char* host, uint16_t port, bool udp, bool report) {
    auto s = std::make_unique<unix_socket>(t, no_socket_handle);
    connect_unix_socket(s.get(), host, port, udp, report);
    if (t->error_flag) TRACE_ERROR(t);
    return s;
}

std::unique_ptr<unix_socket> wrap_accepted_socket(thread_struct* t, socket_handle accepted) {
    return std::make_unique<unix_socket>(t, accepted);
}

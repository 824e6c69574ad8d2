// The access log of served pages.
#include "control/access_log.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "config/config_struct.h"
#include "control/control_state.h"
#include "control/http_request.h"
#include "control/server_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Request texts come from the client: a line end would forge further log lines, a quote would
// end the quoted field early and other control bytes would reach whoever reads the log on a
// terminal. Control bytes are written as \xHH and a backslash as \\, as common web servers log
// them; a quote as \x22 too, not \": readers of the combined format (this program's among them)
// end a quoted field at any quote followed by a blank, escaped or not.
void append_one_line(sstring& line, const sstring& text) {
    static const char digits[] = "0123456789abcdef";
    for (int32_t i = 0; i < text.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.char_at(i));
        if (c == '\\') {
            line.append_text("\\\\");
        } else if (c < 0x20 || c == 0x7f || c == '"') {
            const char code[] = {'\\', 'x', digits[c >> 4], digits[c & 15], 0};
            line.append_text(code);
        } else {
            line.append_char(static_cast<char>(c));
        }
    }
}

bool write_line(thread_struct* t, os_file& file, const sstring& path, const sstring& line) {
    const int error = file.write_all(line.text(), static_cast<size_t>(line.length()));
    if (error) {
        RAISE(t, "{ERROR_WRITE_SHORT}", path, line.length(), system_error_text(error));
        return false;
    }
    return true;
}

void log_served_page(thread_struct* t, const sstring& line) {
    thread_struct* master = master_context.load();
    globals_struct* holder = master && master->globals ? master->globals : t->globals;
    server_state* server = holder->server.get();
    const sstring path = get_vorivirezirevav_dir() + "WebServerAccessLog";
    // The server's workers and its loop share the stream.
    std::lock_guard<std::mutex> hold(server->access_log_lock);
    if (server->access_log_file && server->access_log_bytes >= access_log_limit_bytes()) {
        // Full: it becomes the one old file kept, and a new one starts.
        server->access_log_file.reset();
        const sstring old_path = path + ".1";
        if (const int error = rename_path(path.text(), old_path.text())) {
            RAISE(t, "{ERROR_RENAME_FILE}", path, old_path, system_error_text(error));
            return;
        }
    }
    if (!server->access_log_file) {
        auto file = std::make_shared<os_file>();
        file_status status;
        if (file->open_append_regular(path.text(), 0640) != 0 || file->status(status) != 0) {
            RAISE(t, "{ERROR_WRITE_FILE}", path);
            return;
        }
        server->access_log_file = std::move(file);
        server->access_log_bytes = status.size;
    }
    write_line(t, *server->access_log_file, path, line);
    RETURN_IF_ERROR(t);
    server->access_log_bytes += line.length();
}

sstring log_line(const sstring& host, const sstring& method, const sstring& page, const sstring& protocol,
                 int32_t status, int64_t bytes, const sstring& referrer, const sstring& agent) {
    sstring line;
    append_one_line(line, host);
    line += " - - ";
    line += format_local_time(current_time_seconds(), "[%d/%b/%Y:%H:%M:%S -0000]").c_str();
    line += " \"";
    append_one_line(line, method.empty() ? sstring("GET") : method);
    line += " ";
    append_one_line(line, page);
    line += " ";
    append_one_line(line, protocol.empty() ? sstring("HTTP/1.0") : protocol);
    line += ("\" " + std::to_string(status) + " " + std::to_string(bytes) + " \"").c_str();
    // Quoted as the combined format has them, "-" for one the request did not send.
    append_one_line(line, referrer.empty() ? sstring("-") : referrer);
    line += "\" \"";
    append_one_line(line, agent.empty() ? sstring("-") : agent);
    line += "\"\n";
    return line;
}

void log_included_page(thread_struct* t, const sstring& line) {
    const sstring& path = t->config->log_to_write_pathname;
    os_file file;
    if (path.empty() || file.open_append_regular(path.text(), new_file_mode(t)) != 0) {
        RAISE(t, "{ERROR_WRITE_FILE}", path);
        return;
    }
    write_line(t, file, path, line);
    RETURN_IF_ERROR(t);
    if (const int error = file.close()) {
        RAISE(t, "{ERROR_WRITE_SHORT}", path, line.length(), system_error_text(error));
        return;
    }
    add_to_cgi2(t, "Content-type: text/html\n\n", "Logged");
    RETURN_IF_ERROR(t);
}

}  // namespace

int64_t access_log_limit_bytes() {
    static const int64_t limit = [] {
        const auto text = environment_value(access_log_bytes_variable);
        const int64_t value = text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
        return value > 0 ? value : int64_t{10} * 1024 * 1024;
    }();
    return limit;
}

sstring access_log_line(thread_struct* t, const sstring& page) {
    const request_values& request = t->globals->control->request;
    return log_line(request.client_host, request.request_method, page, request.request_protocol, 200, 1,
                    request.referrer, request.user_agent);
}

void log_served_request(thread_struct* t, const sstring& client, std::string_view head, int32_t status,
                        int64_t bytes) {
    const std::string_view line = head.substr(0, std::min(head.find_first_of("\r\n"), head.size()));
    // "METHOD page PROTOCOL", as the client sent it.
    const size_t start = line.find(' ');
    const std::string_view method = line.substr(0, std::min(start, line.size()));
    std::string_view page, protocol;
    if (start != std::string_view::npos) {
        page = line.substr(start + 1);
        const size_t end = page.find(' ');
        if (end != std::string_view::npos) protocol = page.substr(end + 1);
        page = page.substr(0, std::min(end, page.size()));
    }
    const auto text = [](const std::optional<std::string>& value) {
        return value ? sstring(std::string_view(*value)) : sstring();
    };
    log_served_page(t, log_line(client, sstring(method), sstring(page), sstring(protocol), status, bytes,
                                text(http_header_value(head, "Referer")), text(http_header_value(head, "User-Agent"))));
    RETURN_IF_ERROR(t);
}

void log_server_side_include_hit(thread_struct* t, bool server_mode) {
    const sstring line = access_log_line(t, server_mode ? t->globals->control->request.request_path : t->config->write_log_entry_for_page);
    if (server_mode)
        log_served_page(t, line);
    else
        log_included_page(t, line);
    RETURN_IF_ERROR(t);
}

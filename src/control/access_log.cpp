// The access log of served pages.
#include "control/access_log.h"

#include <algorithm>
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
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Request texts come from the client: a line end would forge further log lines, a quote would
// end the quoted field early and other control bytes would reach whoever reads the log on a
// terminal. They are written as \" \\ and \xHH, as common web servers log them.
void append_one_line(sstring& line, const sstring& text) {
    static const char digits[] = "0123456789abcdef";
    for (int32_t i = 0; i < text.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.char_at(i));
        if (c == '"' || c == '\\') {
            line.append_char('\\');
            line.append_char(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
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
    if (!server->access_log_file) {
        auto file = std::make_shared<os_file>();
        if (file->open_append_regular(path.text(), 0640) != 0) {
            RAISE(t, "{ERROR_WRITE_FILE}", path);
            return;
        }
        server->access_log_file = std::move(file);
    }
    write_line(t, *server->access_log_file, path, line);
    RETURN_IF_ERROR(t);
}

sstring log_line(const sstring& host, const sstring& page, int32_t status, int64_t bytes, const sstring& referrer,
                 const sstring& agent) {
    sstring line;
    append_one_line(line, host);
    line += " - - ";
    line += format_local_time(current_time_seconds(), "[%d/%b/%Y:%H:%M:%S -0000]").c_str();
    line += " \"GET ";
    append_one_line(line, page);
    line += (" HTTP/1.0\" " + std::to_string(status) + " " + std::to_string(bytes) + " ").c_str();
    if (referrer.empty())
        line += "-";
    else
        append_one_line(line, referrer);
    line += " \"";
    append_one_line(line, agent);
    line += "\"\n";
    return line;
}

void log_included_page(thread_struct* t, const sstring& line) {
    const sstring& path = t->config->log_to_write_pathname;
    os_file file;
    if (path.empty() || file.open_append(path.text()) != 0) {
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

sstring access_log_line(thread_struct* t, const sstring& page) {
    const globals_struct* g = t->globals;
    return log_line(g->control->request.client_host, page, 200, 1, g->control->request.referrer, g->control->request.user_agent);
}

void log_served_request(thread_struct* t, const sstring& client, std::string_view head, int32_t status,
                        int64_t bytes) {
    const std::string_view line = head.substr(0, std::min(head.find_first_of("\r\n"), head.size()));
    const size_t start = line.find(' ');
    std::string_view page;
    if (start != std::string_view::npos) {
        page = line.substr(start + 1);
        page = page.substr(0, std::min(page.find(' '), page.size()));
    }
    const auto text = [](const std::optional<std::string>& value) {
        return value ? sstring(std::string_view(*value)) : sstring();
    };
    log_served_page(t, log_line(client, sstring(page), status, bytes, text(http_header_value(head, "Referer")),
                                text(http_header_value(head, "User-Agent"))));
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

// The two statements that ask a program outside the system for field values, and the end line
// their servers receive.
#include "logproc/filter_peers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/field_lookup.h"
#include "core/error_trace.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/unix_socket.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/log_filter_run.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// The most bytes taken from a command's output, a newline included.
constexpr size_t command_line_limit = 999;

// Names run in field number order, the same order in which both statements send the values, so
// position alone ties a value to its name.
std::string field_names_joined(thread_struct* t, const std::string& delimiter) {
    std::string names;
    const int32_t count = count_log_fields(t);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) names += delimiter;
        names += log_field_name(t, i).view();
    }
    return names;
}

// The statement's command line as the filter output shows it.
std::string shown_command_line(const std::vector<std::string>& words) {
    // For display only: the words after the first are put in quotes, but quotes inside them are
    // not escaped. The words ls and -l show as ls "-l".
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += i == 0 ? words[i] : "\"" + words[i] + "\"";
    }
    return line;
}

void set_field_reported(thread_struct* t, log_entry& entry, int32_t field, const std::string& value) {
    entry.set_log_field_value(t, field, value);
    RETURN_IF_ERROR(t);
    filter_output_line(t, "Set \"", log_field_name(t, field).view(), "\" field to ", value);
}

void write_line(thread_struct* t, pisocket& socket, const std::string& line) {
    // The connection is kept between entries and may have been used by another thread before, so
    // errors must be pointed at the present caller's context.
    socket.context = t;
    if (socket.write_all(line.data(), line.size()) < 0 || socket.failed) {
        RAISE(t, "{ERROR_FILTER_PEER_WRITE}", socket.host, socket.port);
        return;
    }
}

}  // namespace

// Starts one process for each entry the statement runs on and stores the first line it prints in
// the field. Any failure raises an error and rejects the entry.
filter_outcome run_set_field_from_command(thread_struct* t, const filter_statement& s, log_entry& entry) {
    const int32_t field = statement_field1(t, s);
    RETURN_IF_ERROR(t, filter_outcome::reject);
    std::vector<std::string> arguments = split_command_words(s.value1.text());
    if (arguments.empty()) {
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", s.value1, "no command");
        return filter_outcome::reject;
    }
    // The command's own words come first, then all field names as one argument, then one argument
    // per value. For "lookup -x" and the fields date and host that is: lookup, -x, "date,host",
    // the date, the host. An empty value still takes its place, so the positions hold.
    arguments.push_back(field_names_joined(t, ","));
    const int32_t count = count_log_fields(t);
    for (int32_t i = 0; i < count; ++i) {
        const char* value = entry.get_log_field_value(t, i);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        arguments.emplace_back(value);
    }
    const std::string shown = shown_command_line(arguments);
    filter_output_line(t, "Running command: ", shown);

    command_pipe command;
    const int started = command.open_words(arguments);
    if (started != 0) {
        RAISE(t, "{ERROR_EXECUTE_COMMAND}", shown, std::strerror(started));
        return filter_outcome::reject;
    }
    std::string line;
    // One deadline covers the whole line; a command that trickles out single bytes does not gain
    // time with each read.
    const int64_t deadline = monotonic_milliseconds() + filter_command_timeout_ms;
    bool ended = false;
    while (line.size() < command_line_limit && line.find('\n') == std::string::npos) {
        char buffer[command_line_limit];
        int error = 0;
        const int64_t wait = deadline - monotonic_milliseconds();
        // The read is capped at the room left, so the line cannot grow past the limit. A deadline
        // already passed counts as a failed read, which leaves ended false.
        const int64_t got = wait <= 0 ? -1 : command.read_some_within(buffer, command_line_limit - line.size(), error,
                                                                        static_cast<int>(wait));
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        line.append(buffer, static_cast<size_t>(got));
    }
    // Whatever follows the first line is not wanted; the command ends when its pipe closes.
    int exit_status = 0;
    // The exit status is not looked at; the output alone decides whether the statement worked.
    command.finish(exit_status, 5);
    const size_t end = line.find('\n');
    if (end != std::string::npos) line.erase(end);
    // Only output with no byte at all is an error. A lone newline is a valid empty value, and text
    // without a newline, such as "abc" from a command that then ends, is taken as it is.
    if (line.empty() && end == std::string::npos) {
        RAISE(t, ended ? "{ERROR_FILTER_COMMAND_NO_OUTPUT}" : "{ERROR_FILTER_COMMAND_TIMEOUT}", shown);
        return filter_outcome::reject;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    filter_output_line(t, "Output of command: ", line);
    set_field_reported(t, entry, field, line);
    RETURN_IF_ERROR(t, filter_outcome::reject);
    return filter_outcome::next_filter;
}

filter_outcome run_set_fields_from_tcpip_server(thread_struct* t, const filter_statement& s, log_entry& entry) {
    if (!s.connection) {
        RAISE_INTERNAL(t);
        return filter_outcome::reject;
    }
    const std::string delimiter(s.value2.view());
    // One thread at a time: a values line and its reply must not interleave with another's.
    std::lock_guard<std::mutex> hold(s.connection->lock);
    // A reference, so that the socket opened below stays with the statement's connection and
    // serves later entries.
    std::unique_ptr<pisocket>& socket = s.connection->socket;
    if (!socket) {
        const std::string target(s.value1.view());
        const size_t colon = target.find(':');
        if (colon == std::string::npos) {
            RAISE(t, "{ERROR_FILTER_PEER_NO_COLON}");
            return filter_outcome::reject;
        }
        const std::string host = target.substr(0, colon);
        // Text that does not start with a number gives 0, so "server:abc" is caught by the range
        // check below.
        const long port = std::atol(target.c_str() + colon + 1);
        // An empty delimiter would be found at every position, and the loop that cuts it out of
        // the values would never end.
        if (delimiter.empty()) {
            RAISE(t, "{ERROR_FILTER_PEER_NO_DELIMITER}");
            return filter_outcome::reject;
        }
        if (port <= 0 || port > 65535) {
            RAISE(t, "{ERROR_FILTER_PEER_PORT}", target);
            return filter_outcome::reject;
        }
        std::unique_ptr<unix_socket> opened = open_socket(t, host.c_str(), static_cast<uint16_t>(port), false, true);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        if (opened->failed) {
            RAISE(t, "{ERROR_FILTER_PEER_WRITE}", host, port);
            return filter_outcome::reject;
        }
        const std::string names = field_names_joined(t, delimiter);
        write_line(t, *opened, names + "\n");
        RETURN_IF_ERROR(t, filter_outcome::reject);
        filter_output_line(t, "Writing field names to TCP/IP server: ", names);
        // The socket is kept only once the names line has gone out. If that write fails, the next
        // entry connects again and sends the names first.
        socket = std::move(opened);
    }
    socket->context = t;

    std::string values;
    const int32_t count = count_log_fields(t);
    for (int32_t i = 0; i < count; ++i) {
        const char* value = entry.get_log_field_value(t, i);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        std::string piece(value);
        // A delimiter inside a value would shift the fields after it for the server, so it is cut
        // out: with ',' the value "a,b,,c" is sent as "abc".
        for (size_t at = piece.find(delimiter); at != std::string::npos; at = piece.find(delimiter, at))
            piece.erase(at, delimiter.size());
        if (i > 0) values += delimiter;
        values += piece;
    }
    // Keeps the line with its newline from being a multiple of 128 bytes: 127 bytes of values
    // become 128, and 129 with the newline. The blank ends up at the end of the last value.
    if (values.size() % 128 == 127) values += ' ';
    write_line(t, *socket, values + "\n");
    RETURN_IF_ERROR(t, filter_outcome::reject);
    filter_output_line(t, "Writing fields values to TCP/IP server: ", values);

    std::string reply;
    // A reply may come in several chunks, so reading goes on until a newline is seen. The size
    // limit stops a server that never sends one.
    while (reply.find('\n') == std::string::npos) {
        const sstring chunk = socket->read_chunk(true);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        if (chunk.empty()) {
            RAISE(t, "{ERROR_FILTER_PEER_NO_REPLY}", socket->host, socket->port);
            return filter_outcome::reject;
        }
        reply.append(chunk.view());
        if (reply.size() > filter_peer_reply_limit) {
            RAISE(t, "{ERROR_FILTER_PEER_REPLY_TOO_LONG}", socket->host, filter_peer_reply_limit);
            return filter_outcome::reject;
        }
    }
    // Only the first line counts, so the server must answer each values line with exactly one
    // line.
    reply.erase(reply.find('\n'));
    filter_output_line(t, "Read field values line from TCP/IP server: ", reply);
    size_t start = 0;
    // Pieces go to the fields by position, starting at field 0: "a,,c" sets field 0 to a, empties
    // field 1 and sets field 2 to c. Fields after the last piece keep their values.
    for (int32_t field = 0;; ++field) {
        const size_t at = reply.find(delimiter, start);
        const std::string piece = reply.substr(start, at == std::string::npos ? std::string::npos : at - start);
        set_field_reported(t, entry, field, piece);
        RETURN_IF_ERROR(t, filter_outcome::reject);
        if (at == std::string::npos) break;
        start = at + delimiter.size();
    }
    return filter_outcome::next_filter;
}

void end_filter_helpers(thread_struct* t) {
    for (auto& filter : t->config->log_filters) {
        if (!filter || !filter->resolved.load()) continue;
        for (filter_statement* s : {&filter->then_statement, &filter->else_statement}) {
            if (!s->connection) continue;
            // Taking the lock keeps the end line from falling between another thread's values line
            // and its reply.
            std::lock_guard<std::mutex> hold(s->connection->lock);
            if (!s->connection->socket) continue;
            write_line(t, *s->connection->socket, "***END***\n");
            // A failed write ends the walk, so the servers of later filters get no end line.
            RETURN_IF_ERROR(t);
            break;  // one end line per filter
        }
    }
}

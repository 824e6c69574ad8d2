// The HTTP log source: the request that lists the one item, the request that reads it, and the
// local copy of a compressed file.
#include "sources/http_log_source.h"

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "sources/server_response.h"
#include "sources/sources_state.h"

namespace {

// Serves one file from a web server as the only item of a log source. open() sends a GET to learn
// whether the path exists, then replaces that session with a new one; the first read_raw repeats
// the GET through start_file. A plain file is streamed from the connection, while a compressed one
// is first stored whole by download() and then read through copy_reader. transfer_in_progress
// tells read_raw whether a file is under way, and item_taken keeps it from being started twice.
constexpr int64_t download_buffer_size = 10000;

const char* copy_error_text(compressed_kind kind) {
    switch (kind) {
        case compressed_kind::zip:
            return "Error reading local copy of zipped HTTP file";
        case compressed_kind::bzip2:
            return "Error reading local copy of bzipped HTTP file";
        default:
            return "Error reading local copy of gzipped HTTP file";
    }
}

std::string plain(const sstring& text) { return std::string(encode_plain_markup_value(text.view()).view()); }

}  // namespace

http_log_source::http_log_source(thread_struct* context, const sstring& host_text, const sstring& path_text,
                                 bool for_update)
    : log_source(context, for_update), host(host_text), path(path_text) {}

http_log_source::~http_log_source() = default;

void http_log_source::open() {
    closed = false;
    end_of_data = false;
    client = std::make_unique<http_session>(t, host, read_wait_ms);
    RETURN_IF_ERROR(t);
    // Both are reset so that list_items really sends its request and a reopened source does not
    // hold the path twice.
    item_names.clear();
    listed = false;
    list_items();
    RETURN_IF_ERROR(t);
    // The server may close after one response: the file is read on a connection of its own.
    client->close_connection();
    client = std::make_unique<http_session>(t, host, read_wait_ms);
    RETURN_IF_ERROR(t);
    copy_reader.close();
    transfer_in_progress = false;
    item_taken = false;
}

// Always answers false, even for a compressed path. A path the server refuses is simply not added.
// Without a client it uses a session of its own and clears listed afterwards, so that a later call
// asks the server again.
bool http_log_source::list_items() {
    if (listed) return false;
    const bool own_session = !client;
    if (own_session) {
        client = std::make_unique<http_session>(t, host, read_wait_ms);
        RETURN_IF_ERROR(t, false);
    }
    client->send_get_request(path);
    RETURN_IF_ERROR(t, false);
    if (!client->request_failed) item_names.push_back(path);
    listed = true;
    if (own_session) {
        client->close_connection();
        client.reset();
        listed = false;
    }
    return false;
}

void http_log_source::end_transfer() {
    transfer_in_progress = false;
    sources_task(t).current_reading_label = sstring();
}

bool http_log_source::start_file(seen_state& state) {
    // The second call after open() lands here, as there is only one file.
    if (item_taken) {
        end_of_data = true;
        return false;
    }
    item_taken = true;
    const int32_t slash = path.rfind_char('/');
    // The slash stays in the item: "/logs/access.log.gz" gives "/access.log.gz". This form is what
    // the processed-name test and the compression test see.
    const sstring item = slash < 0 ? path : path.substr_from(slash);
    if (t->config->skip_processed_filenames_on_update && update && filename_was_processed(t, item.text())) {
        end_of_data = true;
        return false;
    }
    add_processed_filename(t, item.text());
    client->send_get_request(path);
    RETURN_IF_ERROR(t, false);
    sources_task(t).current_reading_label = progress_label();
    match_global_date_filename(t, item.text());
    RETURN_IF_ERROR(t, false);
    // The session reports a refused request only through this flag, so it becomes an error here.
    if (client->request_failed) {
        RAISE(t, "No such file " + plain(path) + " on HTTP server " + plain(host) + "\n");
        return false;
    }
    transfer_in_progress = true;
    add_to_source_summary(t, path);
    if (compressed_kind_of(item) != compressed_kind::plain) {
        download();
        RETURN_IF_ERROR(t, false);
    }
    // Comes after the download, so a compressed file that could not be fetched does not begin an
    // item.
    state.begin_item();
    return true;
}

// Copies the body in pieces of up to 10000 bytes until read_body gives 0, which without an error
// means that all of Content-Length has arrived.
void http_log_source::download() {
    network_trace(t, "Downloading compressed file " + path + " from HTTP server");
    copy.create(t, path);
    RETURN_IF_ERROR(t);
    std::vector<char> buffer(download_buffer_size);
    for (;;) {
        const int64_t got = client->read_body(buffer.data(), download_buffer_size);
        RETURN_IF_ERROR(t);
        if (got == 0) break;
        copy.write(t, buffer.data(), got);
        RETURN_IF_ERROR(t);
    }
    // Writing has to be finished before copy_reader opens the same file below.
    copy.finish_writing(t);
    RETURN_IF_ERROR(t);
    client->finish_response();
    const compressed_kind kind = compressed_kind_of(path);
    // The kind is taken from the server path and passed in, so nothing depends on the name of the
    // local copy.
    if (!copy_reader.open_as(copy.path(), kind)) {
        RAISE(t, copy_error_text(kind));
        return;
    }
}

int64_t http_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (count <= 0 || !client) return 0;
    if (!transfer_in_progress) {
        if (!start_file(state)) {
            RETURN_IF_ERROR(t, 0);
            return 0;
        }
    }
    // An open copy_reader marks a compressed file; otherwise the bytes come straight from the
    // connection.
    if (copy_reader.is_open()) {
        const int64_t got = copy_reader.read(t, buffer, count, path);
        RETURN_IF_ERROR(t, 0);
        if (got > 0) return got;
        // The reader lets go of the copy before the file is deleted.
        copy_reader.close();
        copy.remove();
        end_transfer();
        return 0;
    }
    const int64_t got = client->read_body(buffer, count);
    RETURN_IF_ERROR(t, 0);
    if (got > 0) return got;
    client->finish_response();
    // This 0 ends the file only. The next call goes to start_file again, which sees item_taken and
    // sets end_of_data.
    end_transfer();
    return 0;
}

void http_log_source::close() {
    if (closed) return;
    closed = true;
    copy_reader.close();
    copy.remove();
    if (client) client->close_connection();
    // Without a client, read_raw returns 0 at once after closing.
    client.reset();
}

sstring http_log_source::reading_message() { return "Getting data by HTTP from " + host; }

sstring http_log_source::progress_label() { return "Getting data by HTTP from " + host; }

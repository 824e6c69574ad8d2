// The FTP log source: listing and choosing the files on the server, fetching plain files from
// the data connection and compressed ones through a local copy.
#include "sources/ftp_log_source.h"

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "sources/server_response.h"
#include "sources/sources_state.h"

namespace {

// Turns a chosen set of FTP files into one stream of raw bytes. open logs in and run_listing fills
// item_names; read_raw then starts the files one by one through start_next_file, whenever
// transfer_in_progress is false. A plain file is read straight from the session, while a
// compressed one is first downloaded whole and then read through copy_reader. A return of 0 from
// read_raw marks the end of one file, and end_of_data marks the end of the list. Errors travel in
// the thread's error flag, so it is tested after the calls that can raise.
constexpr int64_t download_buffer_size = 10000;

const char* copy_error_text(compressed_kind kind) {
    switch (kind) {
        case compressed_kind::zip:
            return "Error reading local copy of zipped FTP file";
        case compressed_kind::bzip2:
            return "Error reading local copy of bzipped FTP file";
        default:
            return "Error reading local copy of gzipped FTP file";
    }
}

}  // namespace

ftp_log_source::ftp_log_source(thread_struct* context, const sstring& host_text, const sstring& user_name,
                               const sstring& password_text, const sstring& directory_text,
                               const sstring& pattern_text, bool regexp, bool for_update)
    : log_source(context, for_update), host(host_text), user(user_name), password(password_text),
      directory(directory_text), pattern(pattern_text) {
    sstring text;
    // The regexp flag is tested first, because a * or ? inside a regular expression would
    // otherwise send it through the wildcard conversion.
    if (regexp) {
        text = pattern;
    } else if (pattern.contains_char('*') || pattern.contains_char('?')) {
        text = wildcard_to_regexp(pattern, true);
    } else {
        // A literal name is compared exactly; the expression is never asked.
        literal_name = true;
        file_name = pattern;
        text = "^$";
    }
    if (!expression.compile(t, text.text(), false)) RAISE(t, "{ERROR_COMPILING_REGEXP_LOGSOURCE}", text);
}

ftp_log_source::~ftp_log_source() = default;

// Appends to item_names and match_count without clearing them, so both callers reset the two
// first. A client that is connected and already in the right directory is required. The listed
// flag is set only once the whole list has been handled without an error.
void ftp_log_source::run_listing() {
    std::vector<sstring> names;
    client->list_file_names(names);
    RETURN_IF_ERROR(t);
    for (const sstring& name : names) {
        const bool chosen = literal_name ? name == file_name : expression.matches(t, name.text());
        RETURN_IF_ERROR(t);
        if (!chosen) continue;
        item_names.push_back(name);
        ++match_count;
    }
    listed = true;
}

void ftp_log_source::open() {
    closed = false;
    end_of_data = false;
    client = std::make_unique<ftp_session>(t, host, user, password, read_wait_ms);
    RETURN_IF_ERROR(t);
    client->change_directory(directory);
    RETURN_IF_ERROR(t);
    item_names.clear();
    match_count = 0;
    run_listing();
    RETURN_IF_ERROR(t);
    const auto& form = task_request(t).cgi_variables;
    const auto show_matches = form.find(sstring("showmatches"));
    // A non-empty showmatches value lets an empty result through. The source is then open with no
    // items, and the first read_raw sets end_of_data.
    if (match_count == 0 && (show_matches == form.end() || show_matches->second.empty())) {
        RAISE(t, "{ERROR_NO_MATCHING_REGEXP_FILES}", directory, pattern);
        return;
    }
    // start_next_file increments before it reads the list, so -1 makes item 0 the first file.
    current_index = -1;
    copy_reader.close();
    transfer_in_progress = false;
}

bool ftp_log_source::list_items() {
    if (listed) return false;
    // Remembers whether the session was made here, since only such a session may be ended below;
    // one that already existed stays connected.
    const bool own_session = !client;
    if (own_session) {
        client = std::make_unique<ftp_session>(t, host, user, password, read_wait_ms);
        RETURN_IF_ERROR(t, false);
        client->change_directory(directory);
        RETURN_IF_ERROR(t, false);
    }
    item_names.clear();
    match_count = 0;
    run_listing();
    RETURN_IF_ERROR(t, false);
    if (own_session) {
        client->quit(false);
        client.reset();
        listed = false;  // open lists again on its own session
    }
    return false;
}

void ftp_log_source::end_transfer() {
    transfer_in_progress = false;
    sources_task(t).current_reading_label = sstring();
}

// Advances current_index until a file is really being sent. With three names of which the second
// is refused, the first call stops at index 0, the second passes 1 and stops at 2, and the third
// reaches 3 and sets end_of_data. Only a started file gets transfer_in_progress and begin_item.
bool ftp_log_source::start_next_file(seen_state& state) {
    for (;;) {
        ++current_index;
        if (current_index >= static_cast<int64_t>(item_names.size())) {
            end_of_data = true;
            return false;
        }
        const sstring name = item_names[static_cast<size_t>(current_index)];
        // The lookup comes before the name is recorded, so that a file is not judged by the entry
        // made for it in this same pass.
        if (t->config->skip_processed_filenames_on_update && update && filename_was_processed(t, name.text()))
            continue;
        add_processed_filename(t, name.text());
        client->retrieve_file(name);
        RETURN_IF_ERROR(t, false);
        current_file = name;
        sources_task(t).current_reading_label = progress_label();
        match_global_date_filename(t, name.text());
        RETURN_IF_ERROR(t, false);
        // A file the server will not send is skipped without a message.
        if (client->transfer_refused) continue;
        break;
    }
    transfer_in_progress = true;
    add_to_source_summary(t, current_file);
    // Downloading here means that copy_reader is already open when read_raw resumes, which is how
    // it knows to read the copy and not the network.
    if (compressed_kind_of(current_file) != compressed_kind::plain) {
        download(current_file);
        RETURN_IF_ERROR(t, false);
    }
    state.begin_item();
    return true;
}

// Copies the whole transfer to disk, then opens the copy for decompression. read_data fills the
// buffer except at the end, so a file of 25000 bytes arrives as 10000, 10000 and 5000, followed by
// the 0 that ends the loop.
void ftp_log_source::download(const sstring& name) {
    network_trace(t, "Downloading compressed file " + name + " from FTP server");
    copy.create(t, name);
    RETURN_IF_ERROR(t);
    std::vector<char> buffer(download_buffer_size);
    for (;;) {
        const int64_t got = client->read_data(buffer.data(), download_buffer_size);
        RETURN_IF_ERROR(t);
        network_trace(t, sstring(("ReadFromOpenFile return " + std::to_string(got) + " bytes read").c_str()));
        if (got == 0) break;
        copy.write(t, buffer.data(), got);
        RETURN_IF_ERROR(t);
    }
    network_trace(t, "Done reading compressed file " + name + " from FTP server");
    // The copy is finished before it is opened for reading, and the server's completion reply is
    // read first, so a transfer the server reports as failed is never decompressed.
    copy.finish_writing(t);
    RETURN_IF_ERROR(t);
    client->finish_transfer();
    RETURN_IF_ERROR(t);
    const compressed_kind kind = compressed_kind_of(name);
    if (!copy_reader.open_as(copy.path(), kind)) {
        RAISE(t, copy_error_text(kind));
        return;
    }
}

// The control connection sat idle while the local copy was read: log in anew for the next file.
void ftp_log_source::restart_connection() {
    // Clearing transfer_in_progress is what makes the next read_raw move on to the following file.
    end_transfer();
    // The old session is ended quietly: a server that has already dropped the idle connection must
    // not fail a file that was read in full.
    client->quit(false);
    client->connect_and_log_in();
    RETURN_IF_ERROR(t);
    // The new log-in does not carry over the working directory, and RETR is sent with bare names.
    client->change_directory(directory);
    RETURN_IF_ERROR(t);
}

int64_t ftp_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (count <= 0 || !client) return 0;
    if (!transfer_in_progress) {
        if (!start_next_file(state)) {
            // Both an error and the end of the list give 0 here; the error flag and end_of_data
            // tell them apart.
            RETURN_IF_ERROR(t, 0);
            return 0;
        }
    }
    // An open copy_reader means the current file is compressed and its network transfer is already
    // finished.
    if (copy_reader.is_open()) {
        const int64_t got = copy_reader.read(t, buffer, count, current_file);
        RETURN_IF_ERROR(t, 0);
        if (got > 0) return got;
        copy_reader.close();
        copy.remove();
        restart_connection();
        RETURN_IF_ERROR(t, 0);
        return 0;
    }
    // A plain file keeps the control connection in use, so after its completion reply the next
    // RETR can go out on the same session without a new log-in.
    const int64_t got = client->read_data(buffer, count);
    RETURN_IF_ERROR(t, 0);
    if (got > 0) return got;
    client->finish_transfer();
    RETURN_IF_ERROR(t, 0);
    end_transfer();
    return 0;
}

void ftp_log_source::close() {
    if (closed) return;
    // Set before the work, so a second call does nothing even when QUIT raises. After such an
    // error the client is kept; otherwise it is released and read_raw returns 0.
    closed = true;
    copy_reader.close();
    copy.remove();
    if (!client) return;
    client->quit(true);
    RETURN_IF_ERROR(t);
    client.reset();
}

sstring ftp_log_source::reading_message() { return "Getting data by FTP from " + host; }

sstring ftp_log_source::progress_label() { return "Getting data by FTP from " + host; }

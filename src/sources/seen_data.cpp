// The seen records: loading and writing the "seendata" file, and recording how far each item
// has been read.
#include "sources/seen_data.h"

#include <charconv>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "sources/log_source.h"

namespace {

// Remembers how far each item of log data has been read, in a table that belongs to the
// configuration. seen_data_of fills the table from the file on first use, and update_seen_record
// then changes it in memory only. Nothing reaches the disk until write_seen_data turns the whole
// table into text and replaces the file. The checksum index holds positions in the record vector,
// so removing or reordering records would break it.
void delete_seen_data(seen_data* data) { delete data; }

// from_chars skips no blanks and the end test refuses trailing text, so " 12" and "12x" both fail,
// as does a number too large for N.
template <class N>
bool parse_number(std::string_view text, N& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool is_checksum_text(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void add_record(seen_data& data, seen_record record) {
    // Indexed before the push, because the current size is the position the record is about to
    // take and the push moves its checksum away. emplace keeps an existing entry, so of two
    // records with one checksum the first is updated, while both are written back.
    data.by_checksum.emplace(std::string(record.checksum.view()), data.records.size());
    data.records.push_back(std::move(record));
}

}  // namespace

bool parse_seen_data(std::string_view text, seen_data& data) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // The last line may lack its line end; a text that has one adds no empty line, because the
        // loop stops on the empty rest.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // An empty file has 0 lines and passes as a table without records.
    if (lines.size() % 3 != 0) return false;
    for (size_t i = 0; i < lines.size(); i += 3) {
        seen_record record;
        if (!parse_number(lines[i], record.checksummed_size) || record.checksummed_size <= 0 ||
            record.checksummed_size > seen_checksum_bytes)
            return false;
        if (!parse_number(lines[i + 1], record.processed_bytes) || record.processed_bytes < 0) return false;
        if (!is_checksum_text(lines[i + 2])) return false;
        record.checksum = sstring(lines[i + 2]);
        add_record(data, std::move(record));
    }
    return true;
}

std::string seen_data_text(const seen_data& data) {
    std::string text;
    for (const seen_record& record : data.records) {
        text += std::to_string(record.checksummed_size) + "\n";
        text += std::to_string(record.processed_bytes) + "\n";
        text += std::string(record.checksum.view()) + "\n";
    }
    return text;
}

sstring seen_data_path(thread_struct* t) {
    const sstring directory = database_state_directory(t);
    if (directory.empty()) return sstring();
    return directory + "seendata";
}

void check_seen_data_for_update(thread_struct* t) {
    if (!database_holds_data(t)) return;
    const sstring path = seen_data_path(t);
    if (path.empty() || file_exists(t, path.text())) return;
    // Named as the user knows them, not as the copy an update works on.
    const sstring directory = database_directory_of_copy(database_state_directory(t));
    std::string database(directory.view());
    if (database.size() > 1 && database.back() == '/') database.pop_back();
    RAISE(t, "{ERROR_SEENDATA_MISSING}", database, directory + "seendata");
}

seen_data* seen_data_of(thread_struct* t) {
    config_struct* c = t->config;
    if (c->seen_data_table) return c->seen_data_table.get();
    // The local owner holds the table until parsing succeeds, so after a failed read or a damaged
    // file the configuration has none and the next call loads again.
    owned_object<seen_data> data(new seen_data, delete_seen_data);
    const sstring path = seen_data_path(t);
    if (!path.empty() && file_exists(t, path.text())) {
        sstring text;
        read_whole_file(t, text, path.text());
        RETURN_IF_ERROR(t, nullptr);
        if (!parse_seen_data(text.view(), *data)) {
            RAISE(t, "{ERROR_SEENDATA_DAMAGED}", path);
            return nullptr;
        }
    }
    c->seen_data_table = std::move(data);
    return c->seen_data_table.get();
}

void update_seen_record(thread_struct* t, const sstring& checksum, int32_t checksummed_size, int64_t position) {
    seen_data* data = seen_data_of(t);
    RETURN_IF_ERROR(t);
    if (debug_stream(t, OUTPUT_LOG_READING))
        debug_output(t, OUTPUT_LOG_READING,
                     "Updating checksum " + std::string(checksum.view()) + " (" + std::to_string(checksummed_size) +
                         " checksummed): now we're read " + std::to_string(position) + " bytes\n");
    const auto found = data->by_checksum.find(std::string(checksum.view()));
    if (found != data->by_checksum.end()) {
        // Only the position changes; the stored size stays, whatever the caller passed.
        data->records[found->second].processed_bytes = position;
        return;
    }
    add_record(*data, seen_record{checksum, checksummed_size, position});
}

void write_seen_data(thread_struct* t) {
    const sstring path = seen_data_path(t);
    if (path.empty()) return;
    // Loading first brings in the file's records when none are in memory yet, and its error stops
    // the write, so a damaged file is not overwritten.
    seen_data* data = seen_data_of(t);
    RETURN_IF_ERROR(t);
    const std::string text = seen_data_text(*data);
    replace_file_atomically(t, path.text(), text.data(), text.size());
    RETURN_IF_ERROR(t);
}

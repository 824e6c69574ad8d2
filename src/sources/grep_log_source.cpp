// The local-file log source: listing, opening by suffix and reading plain, gzip, bzip2 and zip
// files.
#include "sources/grep_log_source.h"

#include <cerrno>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "sources/sources_state.h"

namespace {

// Turns a directory plus a name, wildcard or regular expression into a list of paths and hands out
// their bytes file after file. open() fills item_names through run_listing and list_directory;
// read_raw then steps current_index through that list, opens each file through open_file and
// returns 0 at a file's end, setting end_of_data once the list is used up. A walk also changes
// total, compressed_met and latest_modification, so the methods that start one reset or restore
// what they need. Failures are left in the thread's error flag, which callers test.
sstring with_slash(const sstring& directory) {
    if (directory.ends_with_char('/')) return directory;
    return directory + "/";
}

void reading_line(thread_struct* t, const std::string& text) {
    if (debug_stream(t, OUTPUT_LOG_READING)) debug_output(t, OUTPUT_LOG_READING, text + "\n");
}

}  // namespace

grep_log_source::grep_log_source(thread_struct* context, const sstring& dir, const sstring& pattern, bool regexp,
                                 bool recurse_flag, bool for_update)
    : log_source(context, for_update), directory(dir), recurse(recurse_flag) {
    if (regexp) {
        expression = pattern;
    } else if (pattern.contains_char('*') || pattern.contains_char('?')) {
        expression = wildcard_to_regexp(pattern, true);
    } else {
        // A name without '*' or '?', such as "access.log", is looked up directly, so the
        // expression only has to let it through; "access*.log" takes the wildcard branch instead.
        literal_name = true;
        file_name = pattern;
        expression = ".*";
    }
    if (!compiled.compile(t, expression.text(), true)) RAISE(t, "{ERROR_COMPILING_REGEXP_LOGSOURCE}", expression);
}

grep_log_source::~grep_log_source() = default;

// Appends to items without clearing it, so the recursive calls share one vector and one running
// total.
void grep_log_source::list_directory(const sstring& dir, std::vector<sstring>& items) {
    const sstring base = with_slash(dir);
    std::vector<std::string> names;
    if (literal_name) {
        file_status status;
        const sstring full = base + file_name;
        // One status call replaces the listing. A missing file leaves names empty without an error
        // here; open and list_items raise it.
        if (get_file_status(full.text(), status) == 0) names.push_back(std::string(file_name.view()));
    } else if (list_directory_names(dir.text(), names) != 0) {
        RAISE(t, "{ERROR_READ_DIR_CONTENTS}", dir);
        return;
    }
    for (const std::string& name : names) {
        // Patterns pass over dot names, files and directories alike; a literal name beginning with
        // a dot is still accepted.
        if (!literal_name && name[0] == '.') continue;
        const sstring full = base + name.c_str();
        file_status status;
        if (get_file_status(full.text(), status) != 0) continue;  // gone since the listing
        if (status.kind == file_kind::directory) {
            // A linked directory is not walked: a link to a parent would never end.
            file_status own;
            // Both answers must say directory: the first status follows links, while the one asked
            // with false describes the entry itself.
            if (recurse && !literal_name && get_file_status(full.text(), own, false) == 0 &&
                own.kind == file_kind::directory) {
                list_directory(full, items);
                RETURN_IF_ERROR(t);
            }
            // A literal name that is a directory goes on into items, so read_raw can report it as
            // a directory rather than open reporting it as missing.
            if (!literal_name) continue;
        }
        // Tested on the name without its path, and after the directory branch, so the pattern does
        // not limit which subdirectories are walked.
        if (!compiled.matches(t, name.c_str())) continue;
        items.push_back(full);
        const sstring leaf(name.c_str());
        const compressed_kind kind = compressed_kind_of(leaf);
        if (kind == compressed_kind::gzip || kind == compressed_kind::bzip2) {
            // The uncompressed size is not known from the listing, so only the flag is set;
            // run_listing turns the total into -1.
            compressed_met = true;
        } else if (kind == compressed_kind::zip) {
            unzFile archive = unzOpen64(full.text());
            if (!archive) {
                RAISE(t, "{ERROR_READ_FILE}", full);
                return;
            }
            int result = unzGoToFirstFile(archive);
            while (result == UNZ_OK) {
                unz_file_info64 info;
                // This break leaves result at UNZ_OK, so a failed information call ends in the
                // same internal error below as a failed step to the next member.
                if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
                total += static_cast<double>(info.uncompressed_size);
                result = unzGoToNextFile(archive);
            }
            // Closed before result is tested, so the error path releases the archive too.
            unzClose(archive);
            if (result != UNZ_END_OF_LIST_OF_FILE) {
                RAISE_INTERNAL(t);
                return;
            }
        } else if (status.kind == file_kind::regular) {
            total += static_cast<double>(status.size);
        }
        if (status.modified > latest_modification) latest_modification = status.modified;
    }
}

// The -1 is set only after the whole walk, because list_directory keeps adding: sizes 500, a gzip
// file and 300 give 800 first, then -1.
void grep_log_source::run_listing(std::vector<sstring>& items) {
    list_directory(directory, items);
    RETURN_IF_ERROR(t);
    if (compressed_met) total = -1;
}

void grep_log_source::open() {
    closed = false;
    item_names.clear();
    total = 0;
    compressed_met = false;
    run_listing(item_names);
    RETURN_IF_ERROR(t);
    listed = true;
    // Only a literal name must exist. A pattern that matches nothing is no error; the first read
    // then sets end_of_data.
    if (literal_name && item_names.empty()) {
        RAISE(t, "{ERROR_LOG_FILE_DOES_NOT_EXIST}", with_slash(directory) + file_name);
        return;
    }
    current_index = -1;
}

bool grep_log_source::open_file(const sstring& path) {
    // Indexed by the value of compressed_kind, so the order must follow that enum; the nullptr
    // entry writes no line here.
    static const char* const opening[] = {"Opening file ", "Opening gzip file ", "Opening bzip file ", nullptr};
    const char* label = opening[static_cast<int>(compressed_kind_of(path))];
    if (label) reading_line(t, label + std::string(path.view()) + " for reading");
    if (!file.open(path)) {
        // The system's reason (permission denied, ...), asked through a plain open.
        os_file probe;
        const int error = probe.open_read(path.text());
        // EIO is used when the plain open succeeds, since error is then 0 although the reader
        // could not open the file.
        RAISE(t, "{ERROR_READ_FILE_MSG}", path, system_error_text(error ? error : EIO));
        return false;
    }
    if (file.kind() != compressed_kind::plain) compressed_met = true;
    return true;
}

// Files are opened lazily. A return of 0 may mean the end of one file, the end of the data or an
// error; end_of_data and the error flag tell these apart.
int64_t grep_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (!file.is_open()) {
        for (;;) {
            ++current_index;
            if (current_index >= static_cast<int64_t>(item_names.size())) {
                end_of_data = true;
                return 0;
            }
            current_file = item_names[static_cast<size_t>(current_index)];
            if (t->config->skip_processed_filenames_on_update && update &&
                filename_was_processed(t, current_file.text()))
                continue;
            break;
        }
        // Recorded after the test in the loop above; in the other order each file would look
        // processed already.
        add_processed_filename(t, current_file.text());
        if (is_directory(t, current_file.text())) {
            RAISE(t, "{ERROR_LOG_FILE_IS_DIRECTORY}", current_file);
            return 0;
        }
        sources_task(t).current_reading_label = progress_label();
        RETURN_IF_ERROR(t, 0);
        reading_line(t, std::string(sources_task(t).current_reading_label.view()));
        if (!open_file(current_file)) {
            TRACE_ERROR(t);
            return 0;
        }
        add_to_source_summary(t, current_file);
        match_global_date_filename(t, current_file.text());
        RETURN_IF_ERROR(t, 0);
        // Reached only once the file is open and its date handling has raised nothing, so a failed
        // file does not begin an item.
        state.begin_item();
    }
    const int64_t got = file.read(t, buffer, count, current_file);
    RETURN_IF_ERROR(t, 0);
    if (got > 0) return got;
    // With the file closed, the next call finds none open and moves on to the next index.
    file.close();
    return 0;
}

int64_t grep_log_source::skip_raw(seen_state&, int64_t count, char& last_byte) {
    if (!file.is_open()) return -1;
    const int64_t passed = file.skip(count, last_byte);
    // Nothing passed also gives -1, which leaves the end of the file to be found by read_raw.
    return passed > 0 ? passed : -1;
}

void grep_log_source::close() {
    // The flag makes repeated calls harmless; open() clears it again.
    if (closed) return;
    closed = true;
    file.close();
}

bool grep_log_source::list_items() {
    // An earlier listing is reused, so open() followed by this call does not add the paths twice.
    if (!listed) {
        item_names.clear();
        total = 0;
        compressed_met = false;
        run_listing(item_names);
        RETURN_IF_ERROR(t, false);
        listed = true;
        if (literal_name && item_names.empty()) {
            RAISE(t, "{ERROR_LOG_FILE_DOES_NOT_EXIST}", with_slash(directory) + file_name);
            return false;
        }
    }
    return compressed_met;
}

sstring grep_log_source::reading_message() {
    set_language_variable(t, "PARAM1", directory.text());
    if (literal_name) {
        set_language_variable(t, "PARAM2", file_name.text());
        return expand_markup_string(t, "{MSG_READING_LOG_FILE}");
    }
    set_language_variable(t, "PARAM2", expression.text());
    return expand_markup_string(t, "{MSG_READING_LOG_REGEXP}");
}

int64_t grep_log_source::rescan() {
    std::vector<sstring> items;
    latest_modification = 0;
    const bool compressed_before = compressed_met;
    const double total_before = total;
    run_listing(items);
    // Both values are put back before the error test, so even a failed rescan leaves them as they
    // were. A plain total of 800 would otherwise become 1600, since the walk adds to it.
    compressed_met = compressed_before;
    total = total_before;
    RETURN_IF_ERROR(t, 0);
    return latest_modification;
}

sstring grep_log_source::progress_label() {
    set_language_variable(t, "PARAM1", current_file.text());
    return expand_markup_string(t, "{PROGRESS_BAR_READING_LOG_FILE}");
}

std::string_view grep_log_source::current_item_name() { return current_file.view(); }

double grep_log_source::total_bytes() {
    if (!listed) {
        // Counted on a list of its own, so asking never changes what is read.
        std::vector<sstring> items;
        // Zeroed because the walk accumulates. listed stays false, so until a real listing is made
        // each call walks the directory again.
        total = 0;
        compressed_met = false;
        run_listing(items);
        RETURN_IF_ERROR(t, -1);
    }
    return total;
}

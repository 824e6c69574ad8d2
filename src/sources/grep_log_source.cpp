// The local-file log source: listing, opening by suffix and reading plain, gzip, bzip2 and zip
// files.
#include "sources/grep_log_source.h"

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
#include "logproc/logproc_state.h"

namespace {

bool ends_with_nocase(const sstring& name, const char* suffix) {
    sstring lower = name;
    lower.to_lower();
    return lower.ends_with(suffix);
}

bool is_gzip_name(const sstring& name) { return ends_with_nocase(name, ".gz"); }
bool is_bzip2_name(const sstring& name) { return ends_with_nocase(name, ".bz") || ends_with_nocase(name, ".bz2"); }
bool is_zip_name(const sstring& name) { return ends_with_nocase(name, ".zip"); }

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
        literal_name = true;
        file_name = pattern;
        expression = ".*";
    }
    if (!compiled.compile(t, expression.text(), true)) RAISE(t, "{ERROR_COMPILING_REGEXP_LOGSOURCE}", expression);
}

grep_log_source::~grep_log_source() { close_file(); }

void grep_log_source::list_directory(const sstring& dir, std::vector<sstring>& items) {
    const sstring base = with_slash(dir);
    std::vector<std::string> names;
    if (literal_name) {
        file_status status;
        const sstring full = base + file_name;
        if (get_file_status(full.text(), status) == 0) names.push_back(std::string(file_name.view()));
    } else if (list_directory_names(dir.text(), names) != 0) {
        RAISE(t, "{ERROR_READ_DIR_CONTENTS}", dir);
        return;
    }
    for (const std::string& name : names) {
        if (!literal_name && name[0] == '.') continue;
        const sstring full = base + name.c_str();
        file_status status;
        if (get_file_status(full.text(), status) != 0) continue;  // gone since the listing
        if (status.kind == file_kind::directory) {
            // A linked directory is not walked: a link to a parent would never end.
            file_status own;
            if (recurse && !literal_name && get_file_status(full.text(), own, false) == 0 &&
                own.kind == file_kind::directory) {
                list_directory(full, items);
                RETURN_IF_ERROR(t);
            }
            if (!literal_name) continue;
        }
        if (!compiled.matches(t, name.c_str())) continue;
        items.push_back(full);
        const sstring leaf(name.c_str());
        if (is_gzip_name(leaf) || is_bzip2_name(leaf)) {
            compressed_met = true;
        } else if (is_zip_name(leaf)) {
            unzFile archive = unzOpen64(full.text());
            if (!archive) {
                RAISE(t, "{ERROR_READ_FILE}", full);
                return;
            }
            int result = unzGoToFirstFile(archive);
            while (result == UNZ_OK) {
                unz_file_info64 info;
                if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
                total += static_cast<double>(info.uncompressed_size);
                result = unzGoToNextFile(archive);
            }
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
    if (literal_name && item_names.empty()) {
        RAISE(t, "{ERROR_LOG_FILE_DOES_NOT_EXIST}", with_slash(directory) + file_name);
        return;
    }
    current_index = -1;
}

bool grep_log_source::open_file(const sstring& path) {
    if (is_gzip_name(path)) {
        reading_line(t, "Opening gzip file " + std::string(path.view()) + " for reading");
        gzip = gzopen(path.text(), "rb");
        if (gzip) {
            gzbuffer(gzip, 256 * 1024);
            open_kind = file_kind_open::gzip;
        }
    } else if (is_bzip2_name(path)) {
        reading_line(t, "Opening bzip file " + std::string(path.view()) + " for reading");
        bzip2 = BZ2_bzopen(path.text(), "rb");
        if (bzip2) open_kind = file_kind_open::bzip2;
    } else if (is_zip_name(path)) {
        zip = unzOpen64(path.text());
        if (zip) {
            open_kind = file_kind_open::zip;
            zip_at_first_member = true;
            zip_member_open = false;
        }
    } else {
        reading_line(t, "Opening file " + std::string(path.view()) + " for reading");
        if (plain.open_read(path.text()) == 0) open_kind = file_kind_open::plain;
    }
    if (open_kind == file_kind_open::none) {
        RAISE(t, "{ERROR_READ_FILE}", path);
        return false;
    }
    if (open_kind != file_kind_open::plain) compressed_met = true;
    return true;
}

int64_t grep_log_source::read_open_file(char* buffer, int64_t count) {
    // The libraries take int counts.
    const unsigned chunk = static_cast<unsigned>(count > (1 << 30) ? (1 << 30) : count);
    switch (open_kind) {
        case file_kind_open::plain: {
            int error = 0;
            const int64_t got = plain.read_some(buffer, static_cast<size_t>(count), error);
            if (got < 0) RAISE(t, "{ERROR_READ_FILE}", current_file);
            return got < 0 ? 0 : got;
        }
        case file_kind_open::gzip: {
            const int got = gzread(gzip, buffer, chunk);
            int status = Z_OK;
            if (got <= 0) gzerror(gzip, &status);
            // A stream cut short ends in Z_BUF_ERROR: damaged data is never a quiet end of the log.
            if (got < 0 || (status != Z_OK && status != Z_STREAM_END)) {
                RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", current_file);
                return 0;
            }
            return got < 0 ? 0 : got;
        }
        case file_kind_open::bzip2: {
            const int got = BZ2_bzread(bzip2, buffer, static_cast<int>(chunk));
            if (got < 0) RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", current_file);
            return got < 0 ? 0 : got;
        }
        case file_kind_open::zip:
            for (;;) {
                if (zip_at_first_member) {
                    zip_at_first_member = false;
                    const int first = unzGoToFirstFile(zip);
                    if (first == UNZ_END_OF_LIST_OF_FILE) return 0;  // an empty archive
                    if (first != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
                        RAISE_INTERNAL(t);
                        return 0;
                    }
                    zip_member_open = true;
                }
                if (!zip_member_open) return 0;
                const int got = unzReadCurrentFile(zip, buffer, chunk);
                if (got < 0) {
                    RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", current_file);
                    return 0;
                }
                if (got > 0) return got;
                // The members of one archive form one item: go on with the next member.
                unzCloseCurrentFile(zip);
                zip_member_open = false;
                const int next = unzGoToNextFile(zip);
                if (next == UNZ_END_OF_LIST_OF_FILE) return 0;
                if (next != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
                    RAISE_INTERNAL(t);
                    return 0;
                }
                zip_member_open = true;
            }
        case file_kind_open::none:
            break;
    }
    return 0;
}

void grep_log_source::close_file() {
    switch (open_kind) {
        case file_kind_open::plain:
            plain.close();
            break;
        case file_kind_open::gzip:
            gzclose(gzip);
            gzip = nullptr;
            break;
        case file_kind_open::bzip2:
            BZ2_bzclose(bzip2);
            bzip2 = nullptr;
            break;
        case file_kind_open::zip:
            if (zip_member_open) unzCloseCurrentFile(zip);
            zip_member_open = false;
            unzClose(zip);
            zip = nullptr;
            break;
        case file_kind_open::none:
            break;
    }
    open_kind = file_kind_open::none;
}

int64_t grep_log_source::read_raw(seen_state& state, char* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (open_kind == file_kind_open::none) {
        globals_struct* g = t->globals;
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
        add_processed_filename(t, current_file.text());
        if (is_directory(t, current_file.text())) {
            RAISE(t, "{ERROR_LOG_FILE_IS_DIRECTORY}", current_file);
            return 0;
        }
        g->logproc->current_reading_label = progress_label();
        RETURN_IF_ERROR(t, 0);
        reading_line(t, std::string(g->logproc->current_reading_label.view()));
        if (!open_file(current_file)) {
            TRACE_ERROR(t);
            return 0;
        }
        if (g->logproc->log_source_summary) {
            if (!g->logproc->log_source_summary->empty()) g->logproc->log_source_summary->append_text("<br>");
            g->logproc->log_source_summary->append(html_escape(current_file));
        }
        match_global_date_filename(t, current_file.text());
        RETURN_IF_ERROR(t, 0);
        state.begin_item();
    }
    const int64_t got = read_open_file(buffer, count);
    RETURN_IF_ERROR(t, 0);
    if (got > 0) return got;
    close_file();
    return 0;
}

void grep_log_source::close() {
    if (closed) return;
    closed = true;
    close_file();
}

bool grep_log_source::list_items() {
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
    compressed_met = compressed_before;
    total = total_before;
    RETURN_IF_ERROR(t, 0);
    return latest_modification;
}

sstring grep_log_source::progress_label() {
    set_language_variable(t, "PARAM1", current_file.text());
    return expand_markup_string(t, "{PROGRESS_BAR_READING_LOG_FILE}");
}

sstring grep_log_source::current_item_name() { return current_file; }

double grep_log_source::total_bytes() {
    if (!listed) {
        // Counted on a list of its own, so asking never changes what is read.
        std::vector<sstring> items;
        total = 0;
        compressed_met = false;
        run_listing(items);
        RETURN_IF_ERROR(t, -1);
    }
    return total;
}

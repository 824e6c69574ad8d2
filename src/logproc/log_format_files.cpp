// Writing the built-in log format library into the data directory.
#include "logproc/log_format_files.h"

#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/markup.h"
#include "core/directories.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"

namespace {
// Fills the data directory's LogFormats with the definitions built into the program, leaving
// existing entries as they are. ensure_log_format_files makes the directory if needed, then
// write_log_format_files picks the embedded files under this prefix and hands each to
// write_log_format_file, which expands its markup and writes it.
constexpr std::string_view library_prefix = "logformats/";
}

sstring log_formats_directory() { return get_vorivirezirevav_dir() + "LogFormats/"; }

void ensure_log_format_files(thread_struct* t) {
    const sstring directory = log_formats_directory();
    if (!is_directory(t, directory.text())) {
        const int32_t permissions = get_permissions_option(t, "configuration_directory_permissions", 0);
        RETURN_IF_ERROR(t);
        if (!make_directory_path(t, directory.text(), true, static_cast<uint32_t>(permissions))) {
            TRACE_ERROR(t);
            return;
        }
    }
    // Runs even when the directory was already there, so a deleted definition comes back.
    write_log_format_files(t);
    RETURN_IF_ERROR(t);
}

void write_log_format_files(thread_struct* t) {
    for (const embedded_file& file : embedded_files()) {
        const std::string_view name(file.name);
        if (!name.starts_with(library_prefix)) continue;
        // An embedded name logformats/x becomes the file name x.
        const std::string file_name(name.substr(library_prefix.size()));
        // The data comes with a length; the copy adds the terminating zero that c_str relies on.
        const std::string text(file.data, file.size);
        write_log_format_file(t, file_name.c_str(), text.c_str());
        RETURN_IF_ERROR(t);
    }
}

void write_log_format_file(thread_struct* t, const char* name, const char* stored_text) {
    const sstring path = log_formats_directory() + name;
    // Checked first, so an existing file costs no expansion.
    if (file_exists(t, path.text())) return;
    const char* expanded = expand_markup_maybe_decode(t, stored_text, true);
    RETURN_IF_ERROR(t);
    // A new file, written whole or not at all: a half-written definition would fail every scan.
    if (!write_text_file(t, path.text(), expanded)) {
        TRACE_ERROR(t);
        return;
    }
}

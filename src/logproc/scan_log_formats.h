// Scanning the log format definitions: the select of formats for the configuration page, the
// list for the documentation, detection of the formats a sample line matches, and loading the
// definition the configuration names. The definitions are read once per task.
#pragma once
#include <string_view>
#include <vector>

#include "core/sstring.h"
#include "logproc/services.h"  // scan_log_formats and its walks

struct thread_struct;

// Adds the names of the formats that match the line to the task's match lists (syslog
// formats to their own list), each name once.
void autodetect_log_format(thread_struct* t, const char* line);
// Loads the definition named by log_file_format into the configuration: its fields and filters
// replace the configuration's, or for a syslog_required format are appended to them.
void apply_log_file_format(thread_struct* t);

// Whether a sorts before b, ignoring ASCII case (byte-wise otherwise; a proper prefix first).
bool compare_log_format_names(const sstring& a, const sstring& b);

// What detection found in a sample of a log: the matching formats and the matching syslog
// formats, each in the order first matched, and the ones to take without asking: exactly one
// format with at most one syslog format is chosen; otherwise chosen is empty and the user picks,
// from a list where closest (the format that took the most lines, the first of equals) is chosen.
struct detected_log_formats {
    std::vector<sstring> formats, syslog_formats;
    sstring chosen, chosen_syslog, closest;
};
// Offers the first 20 non-empty lines of the sample (LF or CRLF ends) to detection with fresh
// match lists, which stay in the task for the format page. Raises what scanning raises.
// Seam: tests detect formats from a sample text.
detected_log_formats detect_log_formats(thread_struct* t, std::string_view sample);

// The same for the first lines of the configuration's log source, read as the log processing
// reads it (decompressed, through the source's files). Raises what reading the source raises.
detected_log_formats detect_log_formats_in_log_source(thread_struct* t);

// Loads the configuration's chosen format as the setup does: a syslog server's format first when
// one is named (a device format read through it is then added to its fields), then the format
// named by log_file_format, then the description strings that are set (lfds before alfds).
void apply_chosen_log_format(thread_struct* t, const sstring& syslog_format);

// What the runtime, configuration and program control use of log processing: the processing
// driver, the log-filter sections, rewrite rules, log formats and the lookups of search
// engines, spiders and worms.
#pragma once
#include <cstdint>
#include <string_view>

#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;

// One log filter or log parsing filter of the configuration.
struct log_filter;
// A set of rewrite rules; registered in the context while its file is read.
struct rewrite_rules;

// The driver of log processing: checks the fields, opens the database and the log source, runs
// the reading pipeline and writes the database; records the entries read, the source and the
// start time in the task state.
void process_log_data(thread_struct* t, bool count_into_database, bool sample_reading, bool update);
// A scan of the log source (the database information page's "scan and summarize"): reads the
// whole source through the log filters into the summary (logproc/process_log_data.h), which it
// empties first. No database file, seen data or IP-number cache is written or changed. Raises
// what process_log_data raises.
struct log_source_summary;
void scan_log_source(thread_struct* t, log_source_summary& summary);

// Builds the map from (index, subindex) to log field number (-1 for none) and the per-index
// has-subindexes flags in the context.
void build_log_field_index_map(thread_struct* t);

// The first search engine whose substring occurs in the referrer: its name and the search phrase,
// NUL-terminated texts that hold until this thread's next search (every referrer asks: nothing
// is copied).
bool find_search_engine(thread_struct* t, const char* referrer, std::string_view& name, std::string_view& phrase);
// The name of the spider found in the agent (the Spiders table's text, until the table is read
// again), or null. Each call searches the table: the rule of the spider field keeps a memo.
const char* find_spider(thread_struct* t, std::string_view agent);
// The name of the worm found in the page (temporary pool), or null.
const char* find_worm(thread_struct* t, std::string_view page);

// Replaces the name by the language text "FIELD_NAME_" + name when that exists.
void translate_log_field_name(thread_struct* t, sstring& name);
// Whether one of the filter's expression types or statement parameters names the log field
// exactly (a field a filter uses cannot be deleted).
bool log_filter_uses_field(thread_struct* t, const log_filter* filter, const char* name);

// Reader of a filter section (a layout word, the filters, "filter_end") into the log filters,
// or with parsing set into the log parsing filters; sets the version-5 conversion flag when the
// first value is a non-zero entry count. Leaves position on the section's last token.
void read_log_filters_text(thread_struct* t, config_option* option, config_token_position& position,
                           const char* source, config_token_position end, config_mode mode, bool parsing);
// The section as configuration text: the option word, "standard", each filter, "filter_end".
sstring write_log_filters_text(thread_struct* t, bool short_names, bool parsing);

// Registers the readers of the SearchEngines, Spiders and Worms files and of rewrite-rules files
// with the configuration reader; at start.
void register_log_processing_file_kinds();

// What a walk over the log format definitions (read once per task) does with them.
enum class log_format_scan {
    select,         // writes the select of the formats that are not syslog formats to the page
    select_syslog,  // writes the select of the syslog formats to the page
    list,           // returns the sorted names as an HTML list ("<ul>\n", "<li>" name "\n" each,
                    // "</ul><p>\n"), each with its definition's file name
    detect,         // adds the formats the sample line matches to the task's match lists
    apply,          // loads the definition log_file_format names into the configuration
};
// Every walk but apply leaves the configuration as it found it. After an error the result is
// empty and the error is raised: "{ERROR_READ_DIR_CONTENTS}", "{ERROR_NO_AUTODETECT_FORMAT_FOUND}",
// "{ERROR_COMPILING_REGEXP}", "{ERROR_UNKNOWN_LOG_FILE_FORMAT}" or a definition's reading error.
sstring scan_log_formats(thread_struct* t, log_format_scan mode, const char* sample_line = nullptr);
// Loads the configuration's chosen log format as the setup does: the syslog server's format
// first when one is named, then log_file_format (when set), then the format description strings
// that are set, lfds before alfds. Raises what loading and the strings raise ("Unknown log file
// format", "Unrecognized code %x in log format string").
void apply_chosen_log_format(thread_struct* t, const sstring& syslog_format);

// The date that log lines without one take (a date header line, or the name of the log file
// being read): the log sources set it as they open each file.
void set_current_log_date(thread_struct* t, const sstring& date);
// What the task's last log processing left: its log source's description, the entries it
// processed, and when it started (seconds).
sstring processed_log_source_description(thread_struct* t);
int64_t processed_log_entries(thread_struct* t);
// Whether the task's last log processing was a build that accepted no entry (and so failed).
bool log_processing_accepted_nothing(thread_struct* t);
int64_t log_processing_start_time(thread_struct* t);

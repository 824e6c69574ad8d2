// The log processing's own state: what a run of the log reading leaves for the task, what the
// task's threads share while they parse (settings resolved once per run, the compiled log format
// expression), and what each thread keeps while it parses lines (index map, match slots, date
// and time scratch texts). Held through the task and thread records.
//
// Threads: in logproc_state, entry_lock guards preparing the entry settings and compiling the
// log format expression (entries_prepared and regexp_ready, atomics, say they are done, and the
// settings are then only read); collected_lock guards the collected entries; the layout
// generation, the table flags and table_reads are atomics. The rest (the run's figures, the
// date, the format lists, the sweep time) is written by the reading thread, or before the
// pipeline's threads start. logproc_thread_state is per thread, no lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/compiled_regex.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/sstring.h"
#include "core/substring_index.h"
#include "core/thread_struct.h"
#include "logproc/log_date_time.h"
#include "logproc/log_filter_run.h"

// The settings the log entries read on every line, taken from the working settings once per
// run (prepare_log_entries), so no thread reads an option while another changes it.
struct log_entry_settings {
    std::string separator;  // log_field_separator; empty: blanks and tabs separate
    bool ignore_quotes = false, brackets_as_quotes = false, common_log_format = false;
    bool parse_only_with_filters = false;
    bool use_regexp = false;  // log_file_format_regular_expression is set and is not ".*"
    std::string regexp;
    int date_format = 0, time_format = 0;
    // The year of dates without one: default_log_date_year, or empty when none is set: the
    // log's year then follows from today's date.
    std::string default_year;
    int today_year = 0, today_month = 0;
    default_year_rule year_rule() const {
        return default_year.empty() ? default_year_rule(today_year, today_month) : default_year_rule(default_year);
    }
    bool global_date = false;  // a global date expression (of the data or of file names) is set
    bool date_rejection_active = false;
    bool reject_before_active = false, reject_after_active = false;  // each bound differs from its default
    int64_t reject_before = 0, reject_after = 0;
    std::string reject_before_text, reject_after_text;
    int64_t date_offset_seconds = 0;
    // What each byte can mean to the tokenizer (the char_* bits), so it can copy runs of
    // ordinary bytes at once.
    uint8_t char_class[256] = {};
    // Per tokenizer quote state (0, '"', '\'', '[' or 'C'): the char_* bits that stop a run in
    // it, and the one byte that closes it when its parts are not split at blanks (0: none).
    uint8_t quote_special[256] = {};
    char quote_close[256] = {};
};
inline constexpr uint8_t char_separator = 1, char_opens_quote = 2, char_closes_double = 4, char_closes_single = 8,
                         char_closes_bracket = 16, char_open_bracket = 32, char_end = 128;

struct log_source_summary;  // logproc/process_log_data.h
struct rewrite_rules;       // logproc/rewrite_rules.h
struct collected_entry_table;  // logproc/collected_entries.h
struct log_entry;             // logproc/log_entry.h

// One log format definition of the LogFormats directory, as the format scan lists it.
struct log_format_info {
    sstring name;       // the display name (log_file_format, or its language text)
    sstring pathname;   // the definition file
    sstring data_type;  // log_data_type
    compiled_regex autodetect;
    bool fallback = false;  // detected only where no other format fits
};

// A spider or worm definition: a name and the substring that identifies it.
struct name_and_substring {
    sstring name, substring;
};
// A search engine: its name, the referrer substring that identifies it and the regular
// expression that extracts the search phrase, compiled (a regex_t with its deleter).
class query_pattern;  // logproc/query_pattern.h

struct search_engine_definition {
    sstring name, substring, expression;
    std::shared_ptr<void> compiled;     // the library's form (search_tables.cpp), compiled on first need
                                        // when the expression has the common shape
    std::vector<std::string> required;  // texts every match holds (required_texts)
    std::shared_ptr<const query_pattern> pattern;  // the expression's common shape (none: another)
};

struct country_database_closer {
    void operator()(void* database) const;  // logproc/derived_log_fields.cpp
};

struct logproc_state {
    int64_t log_entries_processed = 0, processing_start_time = 0;  // left by the log processing
    bool accepted_nothing = false;  // a build that accepted no entry: it failed
    sstring log_source_description;
    // Log reading: the date taken from the name of the log file being read
    // (global_date_filename_regular_expression) or from the last date header line.
    sstring current_log_date;
    // The summary a scan of the log source fills (scan_log_source), set while the scan runs.
    ::log_source_summary* scan_summary = nullptr;

    // Log entries.
    std::mutex entry_lock;  // guards preparing the settings and compiling the expression
    std::atomic<bool> entries_prepared{false};
    log_entry_settings entry_settings;
    std::atomic<bool> regexp_ready{false};
    compiled_regex log_format_regexp;
    // Bumped whenever the log fields change; each thread rebuilds its index map when its own
    // copy differs.
    std::atomic<int32_t> layout_generation{0};

    // Log filters: the table of collected entries, made at its first use (under collected_lock).
    std::mutex collected_lock;
    std::unique_ptr<collected_entry_table> collected_entries;
    // A run's count of processed entries, the clock of the collected entries' stamps (set
    // before the pipeline's threads start, cleared after they end); the reader's next sweep.
    const std::atomic<int64_t>* collected_clock = nullptr;
    int64_t next_collected_sweep = 0;

    // Log formats (logproc/scan_log_formats.h): the definitions, read once per task; and the
    // names that format detection matched, kept while the setup wizard asks for them (null
    // otherwise: no detection runs).
    std::unique_ptr<std::vector<std::unique_ptr<log_format_info>>> log_format_list;
    std::unique_ptr<std::vector<sstring>> matching_log_formats, matching_syslog_formats;
    // How many of the offered lines each matched format (not syslog) took: the closest is offered first.
    std::map<sstring, int32_t> matched_line_counts;

    // The tables read from SearchEngines, Spiders and Worms (logproc/search_tables.h), each
    // filled under its lock, and whether each is read.
    locked_mutex search_engine_lock, spider_lock, worm_lock;
    std::vector<search_engine_definition> search_engines;
    std::vector<name_and_substring> spiders, worms;
    // Each table's substrings, indexed once it is read.
    substring_index search_engine_index, spider_index, worm_index;
    std::atomic<bool> search_engines_loaded{false}, spiders_loaded{false}, worms_loaded{false};
    // Raised each time any of the three tables is read (the threads' memos follow it).
    std::atomic<uint32_t> table_reads{0};

    // The country database, opened on the first country lookup of any thread (under
    // country_lock; country_database_open tells the others it is there) and shared by them:
    // libgeoip's lookups are thread safe on a memory-cached database (the *_gl calls keep each
    // lookup's result apart), and a copy per thread cost 2 MB of memory each.
    std::mutex country_lock;
    std::atomic<bool> country_database_open{false};
    std::unique_ptr<void, country_database_closer> country_database;
    // Most of the database's ranges are /16 or wider, so one lookup answers every address of
    // its /16 network: per network, 1 + its country's number, 0 while the network is not known
    // to lie in one range (or its number is past 254). Made with the database and shared by the
    // threads: any of them may note a network, and every thread notes the same number for it.
    std::unique_ptr<std::atomic<uint8_t>[]> country_networks;
    // The database's country names by number (null data: none), read and measured when it is
    // opened.
    std::vector<std::string_view> country_names;
    std::vector<uint8_t> country_names_plain;  // per number: its name holds no '%'
};

struct derived_field_texts;  // logproc/derived_log_fields.cpp
struct derived_field_texts_deleter {
    void operator()(derived_field_texts* texts) const;
};
struct remembered_agents;  // logproc/derived_log_fields.cpp
struct remembered_agents_deleter {
    void operator()(remembered_agents* agents) const;
};
struct remembered_countries;  // logproc/derived_log_fields.cpp
struct remembered_countries_deleter {
    void operator()(remembered_countries* countries) const;
};

// Hashes a text by its view, so that a lookup by view makes no std::string.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
// What a table (Spiders, Worms, SearchEngines) answered for texts looked up lately: agents,
// pages and referrers repeat from line to line. A text has one place, by its hash, and a newer
// text takes it over: every thread keeps these, and pages and referrers run to thousands, so
// their size is fixed (`Places`, a power of 2). Valid for one reading of the tables.
template <class Answer, size_t Places>
struct text_memo {
    static_assert(Places > 0 && (Places & (Places - 1)) == 0, "a place is found by masking the hash");
    static constexpr size_t places = Places;
    struct place {
        bool used = false;
        std::string text;
        Answer answer{};
    };
    uint32_t reading = 0;      // 0: none yet
    std::vector<place> found;  // `places` of them once used
};
// A search engine's answer: its row (-1: none) and the phrase its expression took.
struct search_answer {
    int32_t row = -1;
    std::string phrase;
};
// The search engines' answers for the referrers met lately that hold an engine's substring: for
// them the index is searched again and an expression runs. A referrer that holds none is
// answered by the index alone and takes no place, so the places go to the texts that repeat the
// work. A text's place is one of a set of `ways`, by its hash; a new text takes the place of the
// set used longest ago. Valid for one reading of the tables. The common expressions are matched
// without the library, so a miss costs about a thousand instructions: a place (with its texts
// some 150 bytes) is worth keeping for the searches a log repeats often, not for every one.
struct remembered_search_answers {
    static constexpr size_t sets = 256, ways = 4;
    struct place {
        size_t hash = 0;
        uint64_t used = 0;  // when last used (0: free)
        std::string text;
        search_answer answer;
    };
    uint32_t reading = 0;      // 0: none yet
    uint64_t clock = 0;        // counts the uses
    std::vector<place> found;  // sets * ways once used, a set after the other
};

struct logproc_thread_state {
    // Map from a log line's (index, subindex) to the log field there, built on first use from the
    // configuration's log fields: cell index + subindex * (max_field_index + 1), -1 for none.
    std::vector<int32_t> field_index_map;
    std::vector<uint8_t> field_subindexed;  // per index: whether its fields are subindexed
    int32_t max_field_index = -1, max_field_subindex = -1;
    rewrite_rules* current_rewrite_rules = nullptr;  // the rule list whose file is being read
    // The fixed texts of the derived fields, read from the language module on first use.
    std::unique_ptr<derived_field_texts, derived_field_texts_deleter> derived_texts;
    // Browser and system of the agent texts seen lately (a log repeats few agents).
    std::unique_ptr<remembered_agents, remembered_agents_deleter> agents;
    // The countries of the IP numbers seen lately (the database of the thread never changes).
    std::unique_ptr<remembered_countries, remembered_countries_deleter> countries;

    // The layout generation the index map was built for (-1: none yet).
    int32_t map_generation = -1;
    // Per log field: the derived-field role whose rule computes it, or -1.
    std::vector<int8_t> field_roles;
    // Per log field: the path its value takes, decided once per layout instead of on every
    // value: its role (>= 0) or one of these.
    enum field_path : int8_t {
        from_token = -1,      // read from the line's tokens
        from_item_name = -2,  // the log item's name
        from_date_time = -3,  // the date/time rule when the run computes the date/time, else the tokens
        from_any = -4,        // the date/time field that also has a role: the paths tried in turn
    };
    std::vector<int8_t> field_paths;
    // Per log field: the field it is computed from (-1 none, -2 the log item's name). Read for
    // every value computed: the field records lie apart in memory, this list in one line.
    std::vector<int32_t> first_sources;
    // Per log field n: the fields computed from it (as first or second source) are
    // dependents[dependents_start[n] .. dependents_start[n + 1]); a new value of n unsets them.
    std::vector<int32_t> dependents_start, dependents;
    // Per log field: the hierarchy dividers after which its value is a directory that gets
    // "{default}" (none when the hierarchy runs right to left or has no dividers). Asked of
    // every database field on every line.
    struct page_dividers {
        char first = 0, second = 0;
        uint8_t count = 0;
    };
    std::vector<page_dividers> default_page_dividers;
    // Per database field: the log field it is built from (-1 none) and that field's dividers
    // from the list above, for the layout generation, the field definitions' generation and
    // the field list noted below. Every line reads it; the field records lie apart in memory.
    struct database_field_source {
        int32_t log_field = -1;
        page_dividers dividers;
        bool last_use = true;  // no later database field is built from the same log field
    };
    std::vector<database_field_source> database_field_sources;
    int32_t sources_map_generation = -1;
    uint64_t sources_definitions = 0;
    const void* sources_list = nullptr;
    // The index at which the common log format's user field starts (the date/time field's
    // index less one), or -1.
    int32_t common_log_user_index = -1;
    std::vector<regex_group> log_format_matches;
    char date_text[log_date_text_size + 20] = {};
    char time_text[log_time_text_size + 7] = {};
    char date_time_text[32] = {};
    // The last apache date converted: the date part repeats from line to line. The key is the
    // twelve bytes its conversion reads; the result is the converted text or the corrupt mark.
    char last_date_key[12] = {};
    char last_date[log_date_text_size + 20] = {};
    size_t last_date_length = 0;
    bool last_date_known = false;

    // Log filters: the sub-matches of the statements' expressions, and the collected entries
    // that accept statements handed over while this thread filtered an entry (processed after it).
    std::vector<regex_group> filter_matches;
    // The copy of a field value that a statement reads while it changes the entry, and the text
    // of a page given its default-page mark: kept per thread, so that every line does not
    // allocate them again.
    std::string statement_text, default_page_text;
    std::vector<std::unique_ptr<log_entry>> handed_over_entries;
    // The quick forms of the filters of each list (0: log filters, 1: log parsing filters).
    quick_filter_list quick_filters[2];

    // Derived fields: the search engine of referrers met lately (some 650 KB a thread when
    // full).
    remembered_search_answers search_answers;
    // The referrer description of the hosts of "scheme://host/..." referrers met lately: it
    // reads nothing else of the referrer, and a log's referrers come from a few hosts.
    text_memo<std::string, 64> referrer_hosts;
    // The referrer description of the last referrer that names no host (a place of the kind
    // above, keyed by the whole text).
    text_memo<std::string, 64>::place referrer_without_host;
};

// The task's and the calling thread's log-processing state.
inline logproc_state& logproc_task(thread_struct* t) { return *t->globals->logproc; }
inline logproc_thread_state& logproc_thread(thread_struct* t) { return *t->logproc; }
// Gives back what the calling thread remembered of recent lines (agents, countries, search
// engines): a pipeline thread that reads no more lines calls it, so that a build's final merges
// do not run beside one set per thread. Made again on first use.
void forget_recent_lines(thread_struct* t);

// Takes the settings of the log entries from the working settings and forgets the compiled log
// format expression. The log-processing driver calls it before its threads start, and again
// (with the pipeline drained) whenever a header line changes the settings; the entries call it
// on first use when nobody did.
void prepare_log_entries(thread_struct* t);
// The settings of this run (prepared on first use).
const log_entry_settings& log_entry_settings_of(thread_struct* t);
// The log fields changed: every thread rebuilds its index map before it next reads a field.
void log_fields_changed(thread_struct* t);
// Builds the calling thread's index map (logproc/services.h build_log_field_index_map) for the
// current layout, without making the other threads rebuild theirs.
void build_thread_field_index_map(thread_struct* t);

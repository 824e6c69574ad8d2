// Header lines in log data.
#include "logproc/log_header_line.h"

#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "config/read_config_file.h"
#include "core/ascii.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/superitems.h"
#include "database/thread_state.h"
#include "logproc/log_filter.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

// How a header token defines a field: subindex 0, no dividers and n/n/n unless given.
struct field_def {
    // A null name marks an unused slot and ends the loop that defines a token's fields.
    const char* name;
    const char* type;
    // Tells apart the fields that share one column: a request column holds operation 1, page 2 and
    // protocol 3.
    int32_t subindex = 0;
    const char* dividers = "";
    bool left_to_right = false, leading_divider = false, case_sensitive = false;
};

// What a token needs beyond its fields: common_log_format lays out a fixed set of columns,
// date_open keeps the next token in the same column, and timestamp switches both working formats
// to seconds since 1970.
enum class special { none, common_log_format, date_open, timestamp };

struct header_token {
    const char* names[5];  // compared ignoring ASCII case
    bool exact_case;
    special action;
    field_def fields[3];
};

// The first match wins, and entries without exact_case ignore case, so the W3C token date finds
// DATE. Tokens that share a column have different subindexes: [DATE is 1 and TIME] is 2.
constexpr header_token header_tokens[] = {
    {{"[%SYSDATE%]"}, false, special::none, {{"date/time", "date/time", 1, "", true, true}}},
    {{"%Ses->client.ip%"}, false, special::none, {{"hostname", "host", 0, "."}}},
    {{"%Req->vars.auth-user%"}, false, special::none, {{"authenticated user", "flat", 0, "", false, false, true}}},
    {{"%Req->srvhdrs.clf-status%"}, false, special::none, {{"server response", "response", 0, "", false, false, true}}},
    {{"%Req->vars.p2c-cl%", "%Req->srvhdrs.content-length%"}, false, special::none,
     {{"size", "size", 0, "", false, false, true}}},
    {{"%Req->reqpb.clf-request%"}, false, special::none,
     {{"operation", "flat", 1}, {"page", "page", 2, "/?", true, true, true}, {"protocol", "flat", 3}}},
    {{"%Req->headers.referer%"}, false, special::none, {{"referrer", "url", 0, "/", true}}},
    {{"%Req->headers.host%", "CS(HOST)", "HOSTFIELD"}, false, special::none, {{"server domain", "flat"}}},
    {{"%Req->headers.user-agent%"}, false, special::none, {{"agent", "agent"}}},
    {{"%Req->reqpb.proxy-request%"}, false, special::none,
     {{"operation", "flat", 1}, {"page", "url", 2, "/", true}, {"protocol", "flat", 3}}},
    {{"COMMON_LOG_FORMAT", "CLF"}, false, special::common_log_format, {}},
    {{"[DATE"}, false, special::date_open, {{"date", "date", 1, "/", true}}},
    {{"TIME]"}, false, special::none, {{"time", "time", 2, ":", true}}},
    {{"DATE"}, false, special::none, {{"date", "date", 0, "/", true}}},
    {{"RESULT"}, false, special::none, {{"server response", "response"}}},
    {{"TIME"}, false, special::none, {{"time", "time", 0, ":", true}}},
    {{"x-timestamp"}, false, special::timestamp, {{"date/time", "date/time"}}},
    {{"URL", "CS-URI"}, false, special::none, {{"page", "page", 0, "/?", true, true}}},
    {{"HOSTNAME"}, false, special::none, {{"hostname", "host", 0, "."}}},
    {{"OPERATION"}, false, special::none, {{"operation", "flat"}}},
    {{"METHOD"}, false, special::none, {{"protocol", "flat"}}},
    {{"CS-HOST"}, false, special::none, {{"server domain", "flat"}}},
    {{"CS-STATUS"}, false, special::none, {{"server response", "response"}}},
    {{"BYTES_SENT", "BYTES"}, false, special::none, {{"size", "size", 0, "", false, false, true}}},
    {{"len", "Acct-Output-Octets", "total-bytes"}, true, special::none, {{"size", "size", 0, "", false, false, true}}},
    {{"AFP_METHOD"}, false, special::none, {{"method", "flat"}}},
    {{"AFP_STATUS"}, false, special::none, {{"status", "flat"}}},
    {{"REFERER", "CS(REFERER)"}, false, special::none, {{"referrer", "url", 0, "/", true}}},
    {{"USER", "c-username"}, false, special::none, {{"authenticated user", "flat"}}},
    {{"BROWSER", "AGENT", "CS(USER-AGENT)"}, false, special::none, {{"agent", "agent"}}},
    {{"SERVER_PORT"}, false, special::none, {{"server port", "flat", 0, "", false, false, true}}},
    {{"c-ip"}, false, special::none, {{"hostname", "host", 0, "."}}},
    {{"cs-username"}, false, special::none, {{"authenticated user", "flat"}}},
    {{"sc-status", "c-status"}, false, special::none, {{"server response", "response"}}},
    {{"cs-method", "s-operation"}, false, special::none, {{"operation", "flat"}}},
    {{"cs-version", "cs-protocol"}, false, special::none, {{"protocol", "flat"}}},
    {{"cs-uri-stem"}, false, special::none, {{"page", "page", 0, "/?", true, true}}},
    {{"sc-bytes", "x-bytes-received"}, false, special::none, {{"size", "size", 0, "", false, false, true}}},
    {{"filesize"}, false, special::none, {{"filesize", "size", 0, "", false, false, true}}},
    {{"c-agent"}, false, special::none, {{"agent", "agent"}}},
    {{"cs(Cookie)"}, false, special::none, {{"cookie", "flat"}}},
    {{"cs-referred"}, false, special::none, {{"referrer", "url", 0, "/", true}}},
    {{"i/f_name"}, false, special::none, {{"interface name", "flat"}}},
    {{"i/f_dir"}, false, special::none, {{"interface direction", "flat"}}},
    {{"proto"}, false, special::none, {{"protocol", "flat"}}},
    {{"src"}, false, special::none, {{"source", "flat"}}},
    {{"dst", "dest"}, false, special::none, {{"destination", "flat"}}},
    {{"s_port"}, false, special::none, {{"source port", "flat"}}},
    {{"icmp-type"}, false, special::none, {{"icmp type", "flat"}}},
    {{"icmp-code"}, false, special::none, {{"icmp code", "flat"}}},
    {{"sys_msgs"}, false, special::none, {{"system messages", "flat"}}},
};

const header_token* find_header_token(std::string_view token) {
    for (const header_token& entry : header_tokens)
        for (const char* name : entry.names) {
            // Names fill the array from the front, so null ends them; comparing with it would read
            // through a null pointer.
            if (!name) break;
            if (entry.exact_case ? token == name : equal_ignoring_case(token, name)) return &entry;
        }
    return nullptr;
}

// The column number comes from the caller and the rest from the table entry, so an entry serves
// whatever column its token appears in.
void define(thread_struct* t, const field_def& f, int32_t index) {
    set_log_field_definition(t, f.name, f.type, index, f.subindex, f.dividers, f.left_to_right, f.leading_divider,
                             f.case_sensitive);
}

void set_working_formats(thread_struct* t, const char* date, const char* time) {
    t->config->log_date_format_code = log_date_format_code(date);
    t->config->log_time_format_code = log_time_format_code(time);
}

void debug_line(thread_struct* t, const char* token, std::string_view line) {
    if (!debug_stream(t, OUTPUT_PARSING)) return;
    std::string text = expand_markup(t, token);
    // The log line is added after expansion, so braces in it are not taken for markup.
    text.append(line);
    text.push_back('\n');
    debug_output(t, OUTPUT_PARSING, text);
}

// Defines the seven columns of the format whatever column the token stood in, hence the unnamed
// parameter. In a line such as host - user [10/Oct/2000:13:55:36 -0700] "GET /a HTTP/1.0" 200
// 2326, the bracketed date is column 4 and the request is column 5, split by subindex into
// operation, page and protocol.
void common_log_format_setup(thread_struct* t, int32_t) {
    if (debug_stream(t, OUTPUT_PARSING))
        debug_output(t, OUTPUT_PARSING, expand_markup(t, "{MSG_DETECTED_COMMON_LOG_FORMAT}"));
    parse_config_cstring(t, "ldf dd/mmm/yyyy:hh:mm:ss ltf dd/mmm/yyyy:hh:mm:ss tbaq t lfs \"\"",
                         "(internal config setting up COMMON_LOG_FORMAT)", CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
    config_struct* c = t->config;
    set_working_formats(t, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
    c->treat_brackets_as_quotes = true;
    c->common_log_format = true;
    // An empty separator makes the header loop in parse_log_header_line split at blanks.
    c->log_field_separator = "";
    // The working values stand for the options just read; nothing copies over them.
    c->settings_copied = true;
    const struct {
        field_def f;
        int32_t index;
    } fields[] = {
        {{"hostname", "host", 0, "."}, 1},
        {{"server domain", "flat"}, 2},
        {{"authenticated user", "flat"}, 3},
        {{"date/time", "date/time", 1, "", true, true}, 4},
        {{"operation", "flat", 1}, 5},
        {{"page", "page", 2, "/?", true, true}, 5},
        {{"protocol", "flat", 3}, 5},
        {{"server response", "response"}, 6},
        {{"size", "size", 0, "", false, false, true}, 7},
    };
    for (const auto& each : fields) {
        define(t, each.f, each.index);
        RETURN_IF_ERROR(t);
    }
}

// The separator of a W3C line: tabs unless blanks clearly separate.
char w3c_separator(std::string_view line) {
    // Counts over the whole line, prefix included, so a line starting with #Fields: and a blank
    // already has one blank.
    size_t tabs = 0, blanks = 0;
    for (char c : line) {
        if (c == '\t') ++tabs;
        if (c == ' ') ++blanks;
    }
    if (blanks == 0) return '\t';
    if (tabs == 0) return ' ';
    // With both present, it takes at least three blanks to choose the blank. A #Fields: line with
    // a blank after the colon and one more inside a name has two, so it is split at tabs.
    return blanks > 2 ? ' ' : '\t';
}

// A name for a field that the token table does not know: the token without quotes and percent signs.
std::string plain_field_name(std::string_view token) {
    // For example, %Req->vars.x% gives Req->vars.x.
    std::string name;
    for (char c : token)
        if (c != '"' && c != '\'' && c != '%') name.push_back(c);
    return name;
}

}  // namespace

// Places a field at a column and subindex. It frees the position, translates the name, looks the
// field up by the translated name and fills it in, so a later call for the same column position
// wins.
void set_log_field_definition(thread_struct* t, const char* name, const char* type_name, int32_t index,
                              int32_t subindex, const char* dividers, bool left_to_right, bool leading_divider,
                              bool case_sensitive) {
    for (auto& field : t->config->log_fields)
        if (field && field->index == index && field->subindex == subindex) {
            // One column position belongs to one field. The earlier holder stays in the list with
            // index 0, which is no column; for a call with 0 and 0 this changes nothing.
            field->index = 0;
            field->subindex = 0;
        }
    sstring translated(name);
    translate_log_field_name(t, translated);
    RETURN_IF_ERROR(t);
    if (debug_stream(t, OUTPUT_PARSING)) {
        set_language_variable(t, "PARAM1", translated.text());
        set_language_variable(t, "PARAM2", std::to_string(index).c_str());
        set_language_variable(t, "PARAM3", std::to_string(subindex).c_str());
        debug_output(t, OUTPUT_PARSING, expand_markup(t, "{MSG_SET_FIELD}"));
    }
    log_field_info* field = log_field_by_name(t, translated.text());
    RETURN_IF_ERROR(t);
    // Passes the field's own expanded value back, so redefining a field does not change it.
    field->set_log_field(translated.text(), type_name, index, subindex, dividers, left_to_right, leading_divider,
                         case_sensitive, field->expanded);
}

// Final step once a header line or a format description has defined its fields. Filters, database
// fields and the index map refer to the field set, so they are brought up to date here, after the
// last field has been added and before log_fields_changed is called.
void finish_log_field_definitions(thread_struct* t) {
    // Level splitters belong to the field set they were made for.
    database_thread(t).splitters.clear();
    add_derived_log_fields(t);
    RETURN_IF_ERROR(t);
    if (t->config->track_session_information) {
        // Fields beyond every column (never read from a line), set directly: both share the
        // index 99999, and neither may take the other's place.
        bool added = false;
        const struct {
            const char* name;
            const char* type;
            const char* dividers;
            bool leading_divider, case_sensitive;
        } session_fields[] = {{"page", "page", "/?", true, true}, {"date/time", "date/time", "", true, false}};
        for (const auto& f : session_fields) {
            // A field of the same type or the same name is enough; the one already there is then
            // kept.
            if (find_log_field_by_type(t, f.type) >= 0 || find_log_field_index(t, f.name) >= 0) continue;
            log_field_info* field = log_field_by_name(t, f.name);
            RETURN_IF_ERROR(t);
            field->set_log_field(f.name, f.type, 99999, 0, f.dividers, true, f.leading_divider, f.case_sensitive,
                                 false);
            added = true;
        }
        if (added) {
            // Repeated so that fields derived from the page or date/time just added exist as well.
            add_derived_log_fields(t);
            RETURN_IF_ERROR(t);
        }
    }
    empty_post_config_setup_step(t);
    RETURN_IF_ERROR(t);
    // The filters' field codes point into the field set they were resolved against.
    for (bool parsing : {false, true}) {
        for (auto& filter : log_filter_list(t, parsing)) {
            if (!filter) continue;
            // Carried across the reset, so that resolving the codes again leaves this state as it
            // was.
            const bool was_expanded = filter->expanded;
            reset_log_filter(filter.get());
            filter->expanded = was_expanded;
            resolve_log_filter_codes(filter.get(), t);
            RETURN_IF_ERROR(t);
        }
    }
    reset_database_field_log_indexes(t);
    build_log_field_index_map(t);
    RETURN_IF_ERROR(t);
    log_fields_changed(t);
}

// Redefines log fields from a header line. The kind selects working formats, separator, bracket
// handling and how much leading text to skip; the rest is split into tokens that name the fields
// column by column, and finish_log_field_definitions then refreshes what depends on them. An
// unknown kind raises an error before any setting is changed. Earlier fields are not cleared
// first; they lose their column when a new field takes the same position.
void parse_log_header_line(thread_struct* t, std::string_view line, log_header_kind kind) {
    config_struct* c = t->config;
    size_t offset = 0;
    switch (kind) {
    case log_header_kind::webstar:
        debug_line(t, "{MSG_PARSING_LOG_FORMAT_LINE}", line);
        set_working_formats(t, "m/d/y", "hh:mm:ss");
        c->log_field_separator = "\t";
        c->treat_brackets_as_quotes = false;
        offset = 13;
        break;
    case log_header_kind::netscape:
        debug_line(t, "{MSG_PARSING_FORMAT_LINE}", line);
        set_working_formats(t, "dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
        c->treat_brackets_as_quotes = true;
        c->common_log_format = true;
        offset = 7;
        break;
    case log_header_kind::w3c: {
        debug_line(t, "{MSG_PARSING_FIELDS_LINE}", line);
        // Both spellings are nine characters long, hence the offset of 9; any other line of this
        // kind drops two characters and reads times as h:m:s.
        const bool fields_line = line.starts_with("#Fields: ") || line.starts_with("#Fields:\t");
        set_working_formats(t, "yyyy/m/d", fields_line ? "hh:mm:ss" : "h:m:s");
        offset = fields_line ? 9 : 2;
        // A separator already set to a tab is kept. Otherwise the choice goes into the working
        // value and into the option, and the two agree unless a bracket below empties the working
        // one.
        if (c->log_field_separator != "\t") {
            const char separator[2] = {w3c_separator(line), 0};
            c->log_field_separator = separator;
            set_string_option(t, "log_field_separator", 0, separator);
            RETURN_IF_ERROR(t);
        }
        // A bracket means that a column may contain blanks, as [DATE TIME] does, so brackets act
        // as quotes and the working separator becomes empty.
        if (line.find('[') != std::string_view::npos) {
            c->log_field_separator = "";
            c->treat_brackets_as_quotes = true;
        } else {
            c->treat_brackets_as_quotes = false;
        }
        break;
    }
    case log_header_kind::fw1:
        debug_line(t, "{MSG_PARSING_FW1_FORMAT_LINE}", line);
        set_working_formats(t, "ddmmmyyyy", "hh:mm:ss");
        c->log_field_separator = ";";
        c->treat_brackets_as_quotes = false;
        break;
    case log_header_kind::csv:
        debug_line(t, "{MSG_PARSING_CSV_FORMAT_LINE}", line);
        set_working_formats(t, "mm/dd/yyyy", "hh:mm:ss");
        c->log_field_separator = ",";
        c->treat_brackets_as_quotes = false;
        break;
    default:
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    // The working settings above hold until the next header; the options keep their texts.
    c->settings_copied = true;

    // When the task holds a current log date, a date field is set directly at index 0, outside the
    // numbered columns, which start at 1.
    const sstring& header_date = logproc_task(t).current_log_date;
    if (!header_date.empty()) {
        log_field_info* date = log_field_by_name(t, "date");
        RETURN_IF_ERROR(t);
        date->set_log_field("date", "date", 0, 0, "/", true, false, false, date->expanded);
        if (debug_stream(t, OUTPUT_PARSING)) {
            set_language_variable(t, "PARAM1", "date");
            set_language_variable(t, "PARAM2", "#Date");
            set_language_variable(t, "PARAM3", "#Date");
            debug_output(t, OUTPUT_PARSING, expand_markup(t, "{MSG_SET_FIELD}"));
        }
    }

    // substr throws when its start lies beyond the end, so a header shorter than the offset is
    // treated as having no columns; the final step below still runs.
    std::string_view rest = offset < line.size() ? line.substr(offset) : std::string_view();
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    int32_t column = 1;
    for (bool last = rest.empty(); !last;) {
        // Read again for each token, because a COMMON_LOG_FORMAT token empties it midway.
        const std::string separator(c->log_field_separator.view());
        // Tries the separator, then a tab, then a blank; when none is left, the remainder is the
        // last token. With blanks, date time c-ip splits at 4, then at 4 again, and c-ip ends the
        // loop.
        size_t end = rest.find(separator.empty() ? " " : separator);
        if (end == std::string_view::npos) end = rest.find('\t');
        if (end == std::string_view::npos) end = rest.find(' ');
        if (end == std::string_view::npos) {
            end = rest.size();
            last = true;
        }
        std::string_view token = rest.substr(0, end);
        rest = last ? std::string_view() : rest.substr(end + 1);
        if (!token.empty() && token.front() == '"') token.remove_prefix(1);
        if (!token.empty() && token.back() == '"') token.remove_suffix(1);
        bool advance = true;
        // An empty token or a dash defines nothing but still takes up a column, so later numbers
        // match the data: date - time puts date at 1 and time at 3.
        if (!token.empty() && token != "-") {
            const header_token* known = find_header_token(token);
            if (!known) {
                const std::string name = plain_field_name(token);
                // An unknown token still becomes a flat field under its own name; one made of
                // quotes and percent signs alone is skipped.
                if (!name.empty()) set_log_field_definition(t, name.c_str(), "flat", column, 0, "", true, false, false);
            } else if (known->action == special::common_log_format) {
                common_log_format_setup(t, column);
            } else {
                for (const field_def& f : known->fields) {
                    if (!f.name) break;
                    define(t, f, column);
                    RETURN_IF_ERROR(t);
                }
                if (known->action == special::date_open) {
                    // [DATE and TIME] are two header tokens but one bracketed column in the data,
                    // so the column number stays put. In [DATE TIME] URL, date gets column 1
                    // subindex 1, time column 1 subindex 2, and page column 2.
                    c->treat_brackets_as_quotes = true;
                    advance = false;
                } else if (known->action == special::timestamp) {
                    set_working_formats(t, "seconds_since_jan1_1970", "seconds_since_jan1_1970");
                    for (const char* type : {"date", "time"}) {
                        const int32_t n = find_log_field_by_type(t, type);
                        // Separate date and time fields become flat, as the seconds format just
                        // set does not describe them; a negative number means there is no such
                        // field.
                        if (n >= 0) {
                            log_field_info* field = log_field_at(t, n);
                            field->type_name = "flat";
                            field->type_code = 0;
                        }
                    }
                }
            }
            // Also catches errors from the unknown-token and common log format branches, which do
            // not check for themselves.
            RETURN_IF_ERROR(t);
        }
        if (advance) ++column;
    }

    // Done after the loop, since the columns can come in either order. If filesize appears beside
    // size or sc-bytes, it gives up its size type and becomes flat, leaving that type to the other
    // field.
    if (find_log_field_index(t, "filesize") >= 0 &&
        (find_log_field_index(t, "size") >= 0 || find_log_field_index(t, "sc-bytes") >= 0)) {
        log_field_info* field = log_field_at(t, find_log_field_index(t, "filesize"));
        field->type_name = "flat";
        field->type_code = 0;
    }
    finish_log_field_definitions(t);
    RETURN_IF_ERROR(t);
}

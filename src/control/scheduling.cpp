// The scheduler: schedule file, due check once a minute, and the child processes of due actions.
#include "control/scheduling.h"

#include <cstdlib>
#include <limits>

#include "config/config_file_kinds.h"
#include "config/config_struct.h"
#include "config/config_tokens.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/read_config_file.h"
#include "control/task_log.h"
#include "control/view_output.h"
#include "core/compiled_regex.h"
#include "core/error_report.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "platform/file_stamp.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "webui/services.h"

namespace {

// Modification time of the schedule file (in nanoseconds) when the list was last read; -1 for a
// missing file.
std::atomic<int64_t> schedule_mtime{std::numeric_limits<int64_t>::min()};

// The schedule belongs to the master context, so whichever thread asks works on the same list.
// Without a master, or with one that has no globals yet, the calling thread's own globals hold the
// list instead.
thread_struct* list_owner(thread_struct* t) {
    thread_struct* master = master_context.load();
    return master && master->globals ? master : t;
}

sstring schedule_path() { return get_vorivirezirevav_dir() + "schedule"; }

// Leading decimal digits as a number (0 when none).
int64_t leading_number(const char* text) {
    int64_t value = 0;
    // Reading stops at the first non-digit or once the value reaches 1000000, so the result has at
    // most seven digits and cannot overflow: "07" gives 7, "12ab" gives 12.
    for (const char* p = text; *p >= '0' && *p <= '9' && value < 1000000; ++p) value = value * 10 + (*p - '0');
    return value;
}

sstring expand(thread_struct* t, const sstring& markup) { return expand_markup_string(t, markup); }

// The "any" text of a unit: "{ANY_UNIT_NAME}" with UNIT_NAME the unit's name.
sstring any_unit_text(thread_struct* t, const char* unit) {
    // The unit name must be set before the expansion that uses it. For "month" the variable holds
    // "{SCHED_UNIT_NAME_month}".
    set_language_markup_variable(t, "UNIT_NAME", (sstring("{SCHED_UNIT_NAME_") + unit + "}").text());
    return expand(t, "{ANY_UNIT_NAME}");
}

// The label of one value of a unit as the editor shows it.
sstring unit_label(thread_struct* t, const std::string& unit, int32_t value) {
    // set_attribute recognises a posted choice by comparing it with this same text, so a change of
    // wording here changes both what is shown and what is accepted. Month 3 gives the expansion of
    // "{MONTH_3}", minute 7 gives "07".
    if (unit == "month") return expand(t, sstring("{MONTH_") + number_text(value) + "}");
    if (unit == "weekday") return expand(t, sstring("every {WEEKDAY_") + number_text(value) + "}");
    if (unit == "monthday") {
        set_language_variable(t, "PARAM1", number_text(value).text());
        return expand(t, "{DAY_N_OF_THE_MONTH}");
    }
    return sstring(value < 10 ? "0" : "") + number_text(value);
}

// A unit offers the values from first to first + count - 1: 1 to 12 for a month, 0 to 23 for an
// hour. The value -1, for "any", lies outside every range.
struct unit_kind {
    const char* word;
    int32_t count;
    int32_t first;  // the first value offered
};
// The order is shared with the values array in write_editor_html, which pairs the two by index and
// places " at " before index 3 and ":" before index 4. Reordering one means reordering the other.
constexpr unit_kind units[] = {{"month", 12, 1}, {"weekday", 7, 1}, {"monthday", 31, 1}, {"hour", 24, 0},
                               {"minute", 60, 0}};

constexpr const char* action_words[] = {"update_database",    "create_database",     "expire_database",
                                        "send_view_by_email", "generate_html_files", "convert_61_database"};
// The last word of action_words has no test of its own and takes the final return. A new action
// word needs its own branch: otherwise it would share that label, and set_attribute, which goes by
// label, would pick the first word carrying it.
const char* action_label(const std::string& word) {
    if (word == "create_database") return "{SCHEDULER_BUILD_DATABASE}";
    if (word == "update_database") return "{SCHEDULER_UPDATE_DATABASE}";
    if (word == "expire_database") return "{SCHEDULER_EXPIRE_DATABASE}";
    if (word == "generate_html_files") return "{SCHEDULER_GENERATE_HTML_FILES}";
    if (word == "send_view_by_email") return "{SCHEDULER_SEND_VIEW_BY_EMAIL}";
    return "{SCHEDULER_CONVERT_61_DATABASE}";
}

// Page text: markup of our own is expanded; outside text goes out HTML-escaped, never expanded.
void markup_out(thread_struct* t, const sstring& markup) { output_translated(t, markup.text()); }
void plain_out(thread_struct* t, const sstring& text) { add_to_cgi(t, html_escape(text).text()); }

// Expanded, this writes a select with all values and the "any" choice; collapsed, only the text of
// the current value. A collapsed "any" shows as "*" for hour and minute and as nothing for the
// other units, so hour -1 with minute 5 reads "*:05".
void write_schedule_unit_select(thread_struct* t, const unit_kind& unit, int32_t value, bool expanded,
                                const char* type, int32_t n) {
    const std::string word = unit.word;
    const bool clock_unit = word == "hour" || word == "minute";
    if (expanded) {
        markup_out(t, sstring("<select name=treevar_") + type + "_" + unit.word + "_" + number_text(n) + ">\n");
        markup_out(t, sstring("<option") + (value == -1 ? " selected" : "") + ">");
        if (clock_unit) {
            markup_out(t, "*\n");
        } else {
            add_to_cgi(t, any_unit_text(t, unit.word).text());
            add_to_cgi(t, "\n");
        }
        markup_out(t, "</option>\n");
    } else if (value == -1 && clock_unit) {
        markup_out(t, "*\n");
    }
    RETURN_IF_ERROR(t);
    for (int32_t i = unit.first; i < unit.first + unit.count; ++i) {
        const sstring label = unit_label(t, word, i);
        RETURN_IF_ERROR(t);
        if (expanded) {
            // The options carry no value attribute, so the browser sends back the label itself;
            // set_attribute turns that label into a number again. The label is already expanded
            // and therefore goes out without a second expansion.
            add_to_cgi(t, (sstring("<option") + (i == value ? " selected" : "") + ">\n" + label + "</option>\n").text());
        } else if (i == value) {
            add_to_cgi(t, label.text());
        }
    }
    if (expanded) markup_out(t, "</select>\n");
    RETURN_IF_ERROR(t);
}

// Quoted word of the schedule file: '"' and '#' as %22 and %23 so the reader gives them back.
sstring schedule_quoted(const sstring& text) {
    // The percent sign is encoded as well, so that a text which really contains %22 is written as
    // %2522 and stays distinct from an encoded quote.
    std::string out = "\"";
    for (char c : text.view()) {
        if (c == '"') out += "%22";
        else if (c == '#') out += "%23";
        else if (c == '%') out += "%25";
        else out += c;
    }
    return sstring((out + "\"").c_str());
}

// One argument the child reads back as exactly this value: the child splits its arguments at
// '+' and decodes %XX, so '%' and '+' travel as %XX, and so does a leading '-' of a value that
// must never pass for an option word.
std::string child_value_word(std::string_view text, bool value_only) {
    // With value_only, "-a+b" becomes "%2Da%2Bb"; without it the leading '-' stays and the result
    // is "-a%2Bb".
    std::string word;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') word += "%25";
        else if (c == '+') word += "%2B";
        else if (c == '-' && i == 0 && value_only) word += "%2D";
        else word += c;
    }
    return word;
}

// Words are joined by single spaces without quoting, which is enough for the error message it
// serves; the child itself is started from the argument vector.
std::string command_line_text(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace

// ---- The tree-editor object ----

void scheduled_action::write_editor_html(thread_struct* t, const char* type, int32_t n) {
    // Same order as the units table, since both are walked with one index below.
    const int32_t values[] = {month, weekday, day_of_month, hour, minute};
    if (expanded) {
        markup_out(t, "</td><td bgcolor=#f0f0f0>\n<table border=0>\n");
        markup_out(t, "<tr><td align=\"right\" valign=\"center\"><b>{SCHEDULER_WHEN_LABEL}</b></td><td>\n");
        for (int i = 0; i < 5; ++i) {
            if (i == 4) markup_out(t, ":");
            write_schedule_unit_select(t, units[i], values[i], true, type, n);
            RETURN_IF_ERROR(t);
        }
        markup_out(t, "</td></tr>\n");
        markup_out(t, "<tr><td align=\"right\" valign=\"center\"><b>{SCHEDULER_CONFIGURATION_LABEL}</b></td><td>\n");
        RETURN_IF_ERROR(t);
        load_configuration_list(t, false);
        RETURN_IF_ERROR(t);
        // Field names are built as treevar_, type, attribute, number. The attribute part must be
        // one of the names set_attribute tests, or the posted value is ignored there.
        const sstring field = sstring("treevar_") + type + "_configname_" + number_text(n);
        write_configuration_select(t, field.text(), configuration.text(), "");
        RETURN_IF_ERROR(t);
        markup_out(t, sstring("<input type=\"text\" name=\"treevar_") + type + "_configpattern_" + number_text(n) + "\"");
        // The prefix "pattern:" is 8 characters long and is not shown: "pattern:web*" fills the
        // box with "web*". For "*" or a plain name the box stays empty.
        if (configuration.starts_with("pattern:"))
            add_to_cgi(t, (sstring(" value=\"") + html_escape(configuration.view().substr(8)) + "\"").text());
        markup_out(t, ">\n</td></tr>\n");
        markup_out(t, "<tr><td align=\"right\" valign=\"center\"><b>{SCHEDULER_WHAT_TO_DO_LABEL}</b></td><td>\n");
        markup_out(t, sstring("<select name=\"treevar_") + type + "_configmode_" + number_text(n) + "\">\n");
        for (const char* word : action_words)
            markup_out(t, sstring("<option") + (action == word ? " selected" : "") + ">" + action_label(word) +
                              "</options>\n");
        markup_out(t, "</select>\n</td></tr>\n");
        markup_out(t, "<tr><td align=\"right\" valign=\"center\"><b>{SCHEDULER_EXTRA_OPTIONS_LABEL}</b></td><td>\n");
        markup_out(t, sstring("<input type=\"text\" size=\"60\" name=\"treevar_") + type + "_extraoptions_" +
                          number_text(n) + "\"  value=\"");
        plain_out(t, extra_options);
        markup_out(t, "\" />\n</td></tr>\n</table>\n");
        RETURN_IF_ERROR(t);
        return;
    }
    markup_out(t, "</td><td>\n");
    for (int i = 0; i < 5; ++i) {
        if (i == 3) markup_out(t, " at ");
        if (i == 4) markup_out(t, ":");
        write_schedule_unit_select(t, units[i], values[i], false, type, n);
        RETURN_IF_ERROR(t);
    }
    markup_out(t, "<br>");
    // The operation text holds the name or pattern as a plain parameter, never as markup.
    if (configuration == "*") {
        set_language_markup_variable(t, "PARAM2", "{SCHEDULER_ALL_CONFIGURATIONS}");
    } else if (configuration.starts_with("pattern:")) {
        set_language_variable(t, "PARAM1", html_escape(configuration.view().substr(8)).text());
        set_language_markup_variable(t, "PARAM2", "{SCHEDULER_SOME_CONFIGURATIONS}");
    } else {
        set_language_variable(t, "PARAM1", html_escape(configuration).text());
        set_language_markup_variable(t, "PARAM2", "{SCHEDULER_CONFIGURATION}");
    }
    // The action word becomes part of a markup name only when it is in action_words. Another word,
    // which a schedule file can contain, is printed as escaped text, so it cannot form markup of
    // its own. PARAM1 and PARAM2 have to be set before this point, as the operation text is
    // expanded here.
    bool known = false;
    for (const char* word : action_words) known = known || action == word;
    if (known) {
        markup_out(t, sstring("{SCHEDULER_OPERATION_") + action + "}\n");
    } else {
        plain_out(t, action);
        add_to_cgi(t, "\n");
    }
    RETURN_IF_ERROR(t);
}

// The reverse of the expanded editor: each call takes one posted field and stores it in the form
// the schedule file uses. Labels are compared in the language of this thread, so the form and its
// answer must use the same one. An attribute with another name changes nothing.
void scheduled_action::set_attribute(thread_struct* t, const char* attribute, const char* raw_value, int32_t) {
    const std::string name = attribute;
    const sstring value(raw_value);
    if (name == "month" || name == "weekday" || name == "monthday") {
        int32_t* field = name == "month" ? &month : name == "weekday" ? &weekday : &day_of_month;
        const int32_t count = name == "month" ? 12 : name == "weekday" ? 7 : 31;
        if (value == any_unit_text(t, name.c_str())) {
            *field = -1;
            return;
        }
        for (int32_t i = 1; i <= count; ++i) {
            if (unit_label(t, name, i) == value) {
                *field = i;
                return;
            }
        }
        if (name != "monthday") *field = -1;  // an unknown day of the month leaves the field alone
    } else if (name == "hour" || name == "minute") {
        int32_t* field = name == "hour" ? &hour : &minute;
        if (value == "*") {
            *field = -1;
            return;
        }
        const int64_t number = leading_number(value.text());
        // A number beyond the unit's range leaves the field as it was: "25" for an hour is
        // ignored, "07" sets 7.
        if (number <= (name == "hour" ? 23 : 59)) *field = static_cast<int32_t>(number);
    } else if (name == "configname") {
        if (value == get_language_variable(t, "ALL_CONFIGURATIONS")) {
            // The "some configurations" choice stores nothing here, because the pattern itself
            // arrives as the separate configpattern field.
            configuration = "*";
        } else if (value != get_language_variable(t, "SOME_CONFIGURATIONS")) {
            configuration = value;
        }
    } else if (name == "configpattern") {
        // The form contains the pattern box even when a plain name is selected, so an empty box
        // must not overwrite the configuration.
        if (value.length() > 0) configuration = sstring("pattern:") + value;
    } else if (name == "configmode") {
        for (const char* word : action_words) {
            if (expand(t, action_label(word)) == value) {
                action = word;
                return;
            }
        }
    } else if (name == "extraoptions") {
        extra_options = value;
    }
}

// The running flag is deliberately absent from the copied fields: it describes a run of the
// original object, not of the copy. A new editable field has to be added here, or it is lost in
// the copy.
std::unique_ptr<tree_object> scheduled_action::duplicate() const {
    auto copy = std::make_unique<scheduled_action>();
    copy->expanded = expanded;
    copy->month = month;
    copy->weekday = weekday;
    copy->day_of_month = day_of_month;
    copy->hour = hour;
    copy->minute = minute;
    copy->configuration = configuration;
    copy->action = action;
    copy->extra_options = extra_options;
    return copy;
}

// ---- The list and its file ----

scheduled_action_list_type& scheduled_actions(thread_struct* t) {
    // The list is created empty on first use. The returned reference lasts only as long as the
    // list is held: reload_schedule_if_changed may drop it, so code that works through the list
    // during runs should hold its own copy, as scheduler_tick does.
    globals_struct* globals = list_owner(t)->globals;
    if (!globals->scheduled_action_list) globals->scheduled_action_list = std::make_shared<scheduled_action_list_type>();
    return *globals->scheduled_action_list;
}

// Actions are held by shared pointers so that a run in progress keeps its action alive after a
// reload has discarded the list.
void append_scheduled_action(thread_struct* t, const schedule_entry& entry) {
    auto action = std::make_shared<scheduled_action>();
    action->expanded = entry.expanded;
    action->month = entry.month;
    action->weekday = entry.weekday;
    action->day_of_month = entry.day_of_month;
    action->hour = entry.hour;
    action->minute = entry.minute;
    action->configuration = entry.configuration;
    action->action = entry.action;
    action->extra_options = entry.extra_options;
    scheduled_actions(t).push_back(std::move(action));
}

// An entry is the start word, configuration, action, five time fields and the expanded word, nine
// tokens in all, then optional extra options. On success p is left on the last token used, not
// past it: index 8, or 9 with extra options.
bool parse_schedule_entry(thread_struct* t, config_token_position& p, config_token_position end,
                          schedule_entry& entry) {
    // The first token starts the entry and is not examined.
    if (end - p < 9) {
        RAISE(t, "{ERROR_EXPECTED_SCHEDULE_FILE_END}");
        return false;
    }
    entry.configuration = p[1];
    entry.action = p[2];
    int32_t* numbers[] = {&entry.month, &entry.weekday, &entry.day_of_month, &entry.hour, &entry.minute};
    for (int i = 0; i < 5; ++i) {
        const sstring& token = p[3 + i];
        *numbers[i] = token == "*" ? -1 : static_cast<int32_t>(std::strtol(token.text(), nullptr, 10));
    }
    entry.expanded = p[8] == "expanded";
    p += 8;
    // A following "scheduled" is the start of the next entry, so this entry has no extra options
    // and the token must stay unread.
    if (p + 1 != end && p[1] != "scheduled") {
        entry.extra_options = p[1];
        ++p;
    }
    return true;
}

namespace {

// The schedule file's reader: each entry joins the master context's list, whichever context reads.
void read_schedule_file_entry(thread_struct* t, const config_token_list& tokens, config_token_position& p,
                              const char*) {
    schedule_entry entry;
    if (!parse_schedule_entry(t, p, tokens_end(tokens), entry)) {
        TRACE_ERROR(t);
        return;
    }
    append_scheduled_action(t, entry);
}

}  // namespace

// Ties the entry reader to CONFIG_MODE_SCHEDULE, the mode reload_schedule_if_changed passes when
// it reads the file; registration has to come before that first read.
void register_schedule_file_kind() { register_config_file_kind(CONFIG_MODE_SCHEDULE, {nullptr, read_schedule_file_entry}); }

// The field order must match parse_schedule_entry. A run of "web" at 03:00 on weekday 2 starts as:
// scheduled "web" "update_database" * 2 * 3 0 "collapsed", followed by the extra options.
sstring schedule_file_line(thread_struct* t, const scheduled_action& action) {
    sstring line = sstring("scheduled ") + schedule_quoted(action.configuration) + " " +
                   schedule_quoted(action.action) + " ";
    for (int32_t value : {action.month, action.weekday, action.day_of_month, action.hour, action.minute})
        line = line + (value == -1 ? sstring("*") : number_text(value)) + " ";
    line = line + (action.expanded ? "\"expanded\" " : "\"collapsed\" ");
    return line + quote_config_value(t, action.extra_options) + " \n";
}

// The file is rebuilt entirely from the list in memory, so anything not in the list disappears
// from it. The stored modification time is not updated here: the next reload that sees a new time
// reads the file back into new objects.
void write_schedule_file(thread_struct* t) {
    sstring content;
    for (const std::shared_ptr<scheduled_action>& action : scheduled_actions(t))
        content = content + schedule_file_line(t, *action);
    const sstring path = schedule_path();
    write_whole_file(t, content, path.text());
    RETURN_IF_ERROR(t);
}

void reload_schedule_if_changed(thread_struct* t) {
    const sstring path = schedule_path();
    // To the nanosecond: two saves within one second must not leave the older list in use.
    const int64_t modified = file_modified_ns(path.text());
    const bool present = modified != -1;
    globals_struct* globals = list_owner(t)->globals;
    // The initial stored time equals neither a real file time nor -1, so the first call drops
    // whatever list there was. The exchange stores the new time in the same atomic step that
    // fetches the old one.
    if (modified != schedule_mtime.exchange(modified)) globals->scheduled_action_list.reset();
    if (globals->scheduled_action_list) return;
    // The empty list is put in place before reading because the entry reader appends to it, and
    // because a missing file then counts as an empty schedule. Later calls return early until the
    // file's time changes.
    globals->scheduled_action_list = std::make_shared<scheduled_action_list_type>();
    if (!present) return;
    read_named_config(t, path, CONFIG_MODE_SCHEDULE);
    RETURN_IF_ERROR(t);
}

// ---- The check and the runs ----

bool scheduled_action_due(const scheduled_action& action, const std::tm& now) {
    // All five fields must match, so a weekday and a day of the month together mean both at once.
    // The tm fields for month and weekday start at 0, hence the + 1: weekday 1 is Sunday, and
    // weekday 2, hour 3, minute 0 is due on Mondays at 03:00.
    const auto matches = [](int32_t field, int value) { return field == -1 || field == value; };
    return matches(action.month, now.tm_mon + 1) && matches(action.day_of_month, now.tm_mday) &&
           matches(action.weekday, now.tm_wday + 1) && matches(action.hour, now.tm_hour) &&
           matches(action.minute, now.tm_min);
}

// Meant to be called more than once a minute: further calls within the same minute only check the
// file. A minute in which no call arrives is not made up later. The time comes from activity_time,
// which must be kept current elsewhere.
void scheduler_tick(thread_struct* t) {
    reload_schedule_if_changed(t);
    RETURN_IF_ERROR(t);
    std::tm now{};
    if (!local_time_parts(activity_time.load(), now)) return;
    // The year and date are included so that the same hour and minute on another day counts as
    // new. last_tick_time must have room for these five numbers in this order.
    const int32_t minute_of_now[5] = {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min};
    int32_t* last = t->globals->last_tick_time;
    if (std::equal(minute_of_now, minute_of_now + 5, last)) return;

    // The minute counts as examined before any run, so a run that fails is not repeated
    // within it.
    std::copy(minute_of_now, minute_of_now + 5, last);
    // A copy of the list: a reload while the runs go on leaves these objects to their threads.
    const scheduled_action_list_type actions = scheduled_actions(t);
    for (const std::shared_ptr<scheduled_action>& action : actions) {
        // An action still running when it comes due again is skipped, not queued. The flag belongs
        // to the object, so two identical entries in the file run independently.
        if (!action->running && scheduled_action_due(*action, now)) {
            write_task_log(t, "RUN_SCHEDULED_TASK", action->action.text(), action->configuration.text(), "", "", "",
                           "");
            RETURN_IF_ERROR(t);
            // Set before the run starts, because the run clears it at its end. Set after starting
            // the thread, it could overwrite that clearing and keep the action from running again.
            action->running = true;
            // In the scheduler process the run happens in place: the due actions follow one
            // another and the tick returns only after their children have ended. Elsewhere each
            // run gets a thread, so the caller is not held up.
            if (t->scheduler_process) {
                run_scheduled_task(t, action);
                RETURN_IF_ERROR(t);
            } else {
                globals_struct* globals = t->globals;
                config_struct* config = t->config;
                // The lambda captures copies, since t belongs to the calling thread and may be
                // gone by then. The shared pointer keeps the action alive, while globals and
                // config are plain pointers and must outlive the thread.
                const uint64_t started = start_detached_thread([globals, config, action] {
                    thread_struct own(globals, config);
                    if (own.error_flag) {
                        // run_scheduled_task normally clears the flag, but it is not reached on
                        // this path.
                        action->running = false;
                        return;
                    }
                    run_scheduled_task(&own, action);
                    // No caller waits for this thread, so an error left in its context would go
                    // unseen unless reported here.
                    if (own.error_flag) {
                        report_error(&own);
                        clear_error(&own);
                    }
                });
                // A result of 0 means no thread was started, so nothing else would clear the flag.
                if (started == 0) action->running = false;
            }
        }
    }
}

// Turns the configuration field into the names to run. A plain name is taken as it stands without
// looking at all_names; "pattern:web*" with the names web1 and mail gives web1. A pattern that
// matches nothing is a success with an empty result; false means the expression did not compile.
bool scheduled_configuration_names(thread_struct* t, const sstring& configuration,
                                   const std::vector<sstring>& all_names, std::vector<sstring>& names) {
    names.clear();
    sstring expression;
    if (configuration == "*") {
        expression = ".*";
    } else if (configuration.starts_with("pattern:")) {
        expression = wildcard_to_regexp(sstring(configuration.view().substr(8)), true);
    } else {
        names.push_back(configuration);
        return true;
    }
    compiled_regex compiled;
    if (!compiled.compile(t, expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return false;
    }
    for (const sstring& name : all_names)
        if (compiled.matches(t, name.text())) names.push_back(name);
    return true;
}

bool scheduled_child_arguments(thread_struct* t, const scheduled_action& action, const sstring& name,
                               std::vector<std::string>& arguments) {
    for (char c : name.view()) {
        // child_value_word does not encode quotes or control characters, so a name containing one
        // is refused before any argument is built. The cast keeps bytes from 0x80 up out of the
        // control range where char is signed.
        if (c == '"' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            RAISE(t, "{ERROR_SCHEDULED_CONFIGURATION_NAME}", name);
            return false;
        }
    }
    // The name and the action are encoded as pure values, so a configuration called "-x" travels
    // as "%2Dx" and is not taken for an option.
    arguments = {std::string(program_path.view()), "-rfcf", child_value_word(name.view(), true), "-cm",
                 child_value_word(action.action.view(), true), "-v", "0", "-upb", "f", "-iso", "scheduled"};
    if (action.extra_options.length() == 0) return true;
    config_token_list words;
    // On failure the vector already holds the fixed arguments, so the caller must go by the return
    // value and not start a child from it.
    if (!tokenize_config_text(t, action.extra_options.text(), "scheduled action", CONFIG_MODE_COMMAND_LINE, words)) {
        TRACE_ERROR(t);
        return false;
    }
    // Option words keep their '-'; a '+' or '%' inside any word stays part of it.
    for (const sstring& word : words) arguments.push_back(child_value_word(word.view(), false));
    return true;
}

// Expects the caller to have set the running flag and clears it at the end, with or without an
// error. The children run one after another, and the call blocks until the last has finished.
void run_scheduled_task(thread_struct* t, const std::shared_ptr<scheduled_action>& action) {
    std::vector<sstring> names;
    if (action->configuration == "*" || action->configuration.starts_with("pattern:")) {
        // The list of configurations is needed only to expand "*" or a pattern; a single name
        // skips loading it.
        load_configuration_list(t, false);
        if (!t->error_flag) {
            const std::vector<sstring> all_names = configuration_list_names(t);
            if (!t->error_flag) scheduled_configuration_names(t, action->configuration, all_names, names);
        }
    } else {
        scheduled_configuration_names(t, action->configuration, {}, names);
    }
    for (const sstring& name : names) {
        if (t->error_flag) break;
        std::vector<std::string> arguments;
        if (!scheduled_child_arguments(t, *action, name, arguments)) break;
        // A child that cannot be started ends the loop, and the names after it are not run this
        // time.
        const int64_t pid = start_program_copy(arguments, true);
        if (pid < 0) {
            RAISE(t, "{ERROR_SCHEDULED_TASK_START}", command_line_text(arguments));
            break;
        }
        // A run takes as long as the database work needs: the wait has no time limit.
        int exit_code = 0;
        // The exit code is not examined, so the next configuration starts whatever the result of
        // this one.
        check_program_copy(pid, true, exit_code);
    }
    // Cleared after a failure too, so the action runs again when it is next due.
    action->running = false;
    // The error stays set on t for the caller: scheduler_tick returns on it, and the detached
    // thread reports it.
    if (t->error_flag) TRACE_ERROR(t);
}

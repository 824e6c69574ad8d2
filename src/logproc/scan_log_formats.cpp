// Scanning, listing, detecting and applying the log format definitions.
#include "logproc/scan_log_formats.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/config_struct.h"
#include "config/config_tokens.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "core/ascii.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/log_format_description.h"
#include "logproc/log_format_files.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"
#include "webui/services.h"

namespace {

using format_list = std::vector<std::unique_ptr<log_format_info>>;

constexpr const char* resetting_source = "(internal config resetting original config)";

// Works in two steps: the saved text is parsed into the configuration, then copied to the settings
// that t->config exposes. An error from either step stays raised, which is how the callers here
// notice it, since they ignore the return value.
bool restore_config(thread_struct* t, const sstring& saved) {
    parse_config_string(t, saved, resetting_source, CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t, false);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

// Reads one definition in the scanning mode and makes its record.
std::unique_ptr<log_format_info> read_format_info(thread_struct* t, const char* path) {
    // An option the saved configuration leaves out keeps what the previous definition set: a
    // definition without an expression must not inherit its neighbour's.
    set_string_option(t, "log_format_autodetect_regular_expression", 0, "");
    RETURN_IF_ERROR(t, nullptr);
    read_named_config(t, sstring(path), CONFIG_MODE_LOG_FORMAT);
    RETURN_IF_ERROR(t, nullptr);
    // The fields of t->config read below show this definition only after the copy.
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t, nullptr);
    auto info = std::make_unique<log_format_info>();
    info->pathname = path;
    info->name = t->config->log_file_format;
    const sstring variable = sstring("LOG_FILE_FORMAT_") + info->name;
    // The language's text for the format replaces the raw name when there is one. From here on
    // that is the format's identity: scans compare it with the configured name, and the match
    // lists and line counts are keyed by it.
    if (language_variable_exists(t, variable.text())) info->name = get_language_variable(t, variable.text());
    info->data_type = t->config->log_data_type;
    info->fallback = t->globals->detection_fallback;
    const sstring& expression = t->config->log_format_autodetect_regular_expression;
    // Detection matches lines against the expression of every record, so a definition without one
    // fails the whole read instead of being skipped.
    if (expression.empty()) {
        RAISE(t, "{ERROR_NO_AUTODETECT_FORMAT_FOUND}", path);
        return nullptr;
    }
    if (!info->autodetect.compile(t, expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", expression);
        return nullptr;
    }
    return info;
}

// The task's list, read on first use. A failed read leaves no list, so a later scan reads
// the directory again instead of working with a part of it.
format_list* log_format_list(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    // Once the list exists, a scan reads no definition file again, and the compiled expressions
    // serve every later line.
    if (task.log_format_list) return task.log_format_list.get();
    ensure_log_format_files(t);
    RETURN_IF_ERROR(t, nullptr);
    const sstring directory = log_formats_directory();
    std::unique_ptr<directory_listing> listing = open_directory_listing(directory.text());
    if (!listing) {
        RAISE(t, "{ERROR_READ_DIR_CONTENTS}", directory);
        return nullptr;
    }
    auto list = std::make_unique<format_list>();
    while (const char* path = next_directory_entry(t, listing.get(), directory.text(), true)) {
        const sstring entry(path);
        if (is_directory(t, entry.text())) continue;
        std::unique_ptr<log_format_info> info = read_format_info(t, entry.text());
        RETURN_IF_ERROR(t, nullptr);
        list->push_back(std::move(info));
    }
    close_directory_listing(listing);
    task.log_format_list = std::move(list);
    return task.log_format_list.get();
}

// The same format usually matches many lines of a sample; its name is kept once, at the place of
// its first match.
void add_once(std::vector<sstring>& names, const sstring& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Writes the table row up to the open select element; scan_log_formats adds the options and closes
// it. Only the log format menu gets a help link, an empty first option and a submit on change.
void write_select_start(thread_struct* t, bool syslog) {
    add_to_cgi(t, "<tr><td>\n");
    RETURN_IF_ERROR(t);
    if (syslog) {
        add_to_cgi(t, expand_markup(t, "{SYSLOG_FORMAT_LABEL}:&nbsp;</td><td><select name=\"cgionly_syslog\">\n"));
        RETURN_IF_ERROR(t);
        return;
    }
    add_to_cgi(t, expand_markup(t, "{OPTION_LABEL_lff}"));
    RETURN_IF_ERROR(t);
    write_help_link(t, "lff", "");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ":&nbsp;</td><td><select name=\"lff\"\n onChange=\"document.mainform.submit();\"><option selected>\n");
    RETURN_IF_ERROR(t);
}

// Loads the definition into the configuration, starting from the configuration as it was.
void apply_format(thread_struct* t, const log_format_info& info, const sstring& saved) {
    std::vector<sstring> detail_levels;
    std::vector<sstring>* previous = t->globals->detail_level_collector;
    // The collector points to a local vector, so it has to be put back before every return. That
    // is why the error test after the restore is an if and not an early return: both outcomes must
    // pass the line that resets it.
    t->globals->detail_level_collector = &detail_levels;
    restore_config(t, saved);
    if (!t->error_flag) {
        // A "syslog_required" format is read in append mode, on top of what the configuration
        // already holds, such as the settings of a syslog format applied just before.
        const config_mode mode = info.data_type == "syslog_required" ? CONFIG_MODE_APPEND : CONFIG_MODE_FILE;
        read_named_config(t, info.pathname, mode);
    }
    t->globals->detail_level_collector = previous;
    RETURN_IF_ERROR(t);
}

}  // namespace

// Orders names without regard to ASCII case, byte by byte. The unsigned comparison puts bytes
// above 127 after all ASCII, and a name that is the start of another comes first: "Apache" before
// "apache combined". Names that differ only in case count as equal.
bool compare_log_format_names(const sstring& a, const sstring& b) {
    const std::string_view x = a.view(), y = b.view();
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const auto p = static_cast<unsigned char>(ascii_lower(x[i])), q = static_cast<unsigned char>(ascii_lower(y[i]));
        if (p != q) return p < q;
    }
    return x.size() < y.size();
}

// Saves the configuration as text, gets the format list, walks it as the mode asks and restores
// the configuration at the end. A successful apply is the exception: it returns from inside the
// walk, because the changed configuration is its result. Detection leaves its findings in the
// task's state and returns an empty string.
sstring scan_log_formats(thread_struct* t, log_format_scan mode, const char* sample_line) {
    const bool syslog = mode == log_format_scan::select_syslog;
    if (syslog) mode = log_format_scan::select;  // the same walk over the other formats
    sstring result;
    if (mode == log_format_scan::select) {
        write_select_start(t, syslog);
        RETURN_IF_ERROR(t, sstring());
    }
    if (mode == log_format_scan::list) result = "<ul>\n";
    // Taken before the list is fetched: reading the definitions on first use overwrites this very
    // setting.
    const sstring configured = t->config->log_file_format;

    config_text_switches switches;
    switches.with_sections = true;
    sstring saved;
    // The snapshot must also come before the list is read, or it would hold the last definition
    // instead of the user's configuration.
    if (!config_to_text(t, switches, saved)) {
        TRACE_ERROR(t);
        return sstring();
    }

    format_list* formats = log_format_list(t);
    if (t->error_flag) {
        // Whatever the definitions read so far did to the configuration is undone.
        error_set_aside pending(t);
        // restore_config gives up at a raised error after its first step, so the pending one is
        // set aside to let the settings be copied back as well.
        restore_config(t, saved);
        TRACE_ERROR(t);
        return sstring();
    }

    logproc_state& task = logproc_task(t);
    std::vector<const log_format_info*> taken;
    for (const auto& info : *formats) {
        switch (mode) {
        case log_format_scan::select:
        case log_format_scan::select_syslog:
            // The syslog menu takes the formats of type "syslog", the other menu all the rest,
            // including "syslog_required" ones.
            if ((info->data_type == "syslog") == syslog) taken.push_back(info.get());
            break;
        case log_format_scan::list:
            taken.push_back(info.get());
            break;
        case log_format_scan::detect:
            if (info->autodetect.matches(t, sample_line)) {
                const bool is_syslog = info->data_type == "syslog";
                std::unique_ptr<std::vector<sstring>>& names =
                    is_syslog ? task.matching_syslog_formats : task.matching_log_formats;
                if (!names) names = std::make_unique<std::vector<sstring>>();
                add_once(*names, info->name);
                // Counted for every matching line, unlike the name, which is added once: a format
                // matching 15 of 20 lines has one entry and the count 15. Syslog formats are not
                // counted, as the closest format is chosen among the others.
                if (!is_syslog) ++task.matched_line_counts[info->name];
            }
            break;
        case log_format_scan::apply:
            if (info->name == configured) {
                apply_format(t, *info, saved);
                RETURN_IF_ERROR(t, sstring());
                return sstring();
            }
            break;
        }
    }

    if (mode == log_format_scan::apply) {
        RAISE(t, "{ERROR_UNKNOWN_LOG_FILE_FORMAT}", configured);
        return sstring();
    }
    if (mode != log_format_scan::detect) {
        // Sorts pointers, so the task's list keeps its own order; being stable, the sort leaves
        // names that compare equal in that order.
        std::stable_sort(taken.begin(), taken.end(), [](const log_format_info* a, const log_format_info* b) {
            return compare_log_format_names(a->name, b->name);
        });
        for (const log_format_info* info : taken) {
            // Display names come from files a user may edit: escaped like any outside text.
            const sstring shown = html_escape(info->name);
            if (mode == log_format_scan::select) {
                sstring option("<option");
                // Compares the raw name; the escaped one would miss a configured name that
                // contains markup characters.
                if (info->name == configured) option += " selected";
                option += ">";
                option += shown;
                option += "\n";
                add_to_cgi(t, option.text());
                RETURN_IF_ERROR(t, sstring());
            } else {
                // The file beside the name: what -rfcf reads from LogFormats/ (-lff takes the name).
                result += "<li>";
                result += shown;
                result += " (file <tt>";
                result += html_escape(file_name_of_path(info->pathname));
                result += "</tt>)\n";
            }
        }
        if (mode == log_format_scan::select) {
            add_to_cgi(t, "</select><td><tr>\n");
            RETURN_IF_ERROR(t, sstring());
        } else {
            result += "</ul><p>\n";
        }
    }
    restore_config(t, saved);
    RETURN_IF_ERROR(t, sstring());
    return mode == log_format_scan::list ? result : sstring();
}

void autodetect_log_format(thread_struct* t, const char* line) {
    scan_log_formats(t, log_format_scan::detect, line);
    RETURN_IF_ERROR(t);
}

void apply_log_file_format(thread_struct* t) {
    scan_log_formats(t, log_format_scan::apply);
    RETURN_IF_ERROR(t);
}

namespace {

// The match lists of the task as the detection left them, and the choice they allow.
detected_log_formats detection_result(thread_struct* t) {
    // Works on copies, so narrowing the result below leaves the task's own lists as they were.
    logproc_state& task = logproc_task(t);
    detected_log_formats found;
    if (task.matching_log_formats) found.formats = *task.matching_log_formats;
    if (task.matching_syslog_formats) found.syslog_formats = *task.matching_syslog_formats;
    // A format that reads any line of its kind gives way to the formats made for the log.
    const auto fallback = [&](const sstring& name) {
        // Without a list no definition has been read in this task, and no name can be known as a
        // fallback.
        if (!task.log_format_list) return false;
        for (const auto& info : *task.log_format_list)
            if (info->name == name) return info->fallback;
        return false;
    };
    // Fallbacks are dropped only when something else matched, so this cannot empty the list: a
    // fallback beside a specific format goes, a fallback alone stays.
    if (std::any_of(found.formats.begin(), found.formats.end(), [&](const sstring& name) { return !fallback(name); }))
        std::erase_if(found.formats, fallback);
    int32_t most = 0;
    for (const sstring& name : found.formats) {
        const auto counted = task.matched_line_counts.find(name);
        // The strict comparison gives a tie to the format that matched first: counts of 12, 15 and
        // 15 choose the second. Dropped fallbacks are no longer in the list and cannot win,
        // however many lines they matched.
        if (counted != task.matched_line_counts.end() && counted->second > most) {
            most = counted->second;
            found.closest = name;
        }
    }
    // A choice is made only when nothing is ambiguous. Two matching syslog formats prevent it even
    // when a single log format matched; no syslog format at all does not.
    if (found.formats.size() == 1 && found.syslog_formats.size() <= 1) {
        found.chosen = found.formats.front();
        if (!found.syslog_formats.empty()) found.chosen_syslog = found.syslog_formats.front();
    }
    return found;
}

}  // namespace

detected_log_formats detect_log_formats_in_log_source(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    // Matches add up in the task from line to line, so every detection has to start with fresh
    // lists and counts.
    task.matching_log_formats = std::make_unique<std::vector<sstring>>();
    task.matching_syslog_formats = std::make_unique<std::vector<sstring>>();
    task.matched_line_counts.clear();
    process_log_data(t, false, true, false);
    RETURN_IF_ERROR(t, detected_log_formats());
    return detection_result(t);
}

detected_log_formats detect_log_formats(thread_struct* t, std::string_view sample) {
    constexpr int sample_lines = 20;
    logproc_state& task = logproc_task(t);
    task.matching_log_formats = std::make_unique<std::vector<sstring>>();
    task.matching_syslog_formats = std::make_unique<std::vector<sstring>>();
    task.matched_line_counts.clear();
    int offered = 0;
    while (!sample.empty() && offered < sample_lines) {
        const size_t end = sample.find('\n');
        // Without a line feed, end is npos and substr takes the whole rest, so an unfinished last
        // line is offered too.
        std::string_view line = sample.substr(0, end);
        sample = end == std::string_view::npos ? std::string_view() : sample.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines do not use up the limit: "a\r\n\r\nb" offers "a" and "b" and counts two.
        if (line.empty()) continue;
        autodetect_log_format(t, std::string(line).c_str());
        RETURN_IF_ERROR(t, detected_log_formats());
        ++offered;
    }
    return detection_result(t);
}

// Applies in a fixed order: the syslog format if the chosen format needs one, then the chosen
// format on top of it, then the format description strings. An empty format name skips the format
// steps, since a scan for it would raise an unknown format error.
void apply_chosen_log_format(thread_struct* t, const sstring& syslog_format_named) {
    config_struct* c = t->config;
    sstring syslog_format = syslog_format_named;
    if (!syslog_format.empty() && !c->log_file_format.empty()) {
        // Only a device format is read through the syslog server's format; any other format
        // stands alone (what the syslog format sets would stay behind and reject its lines).
        apply_log_file_format(t);
        RETURN_IF_ERROR(t);
        // This first application serves to learn the format's data type, which shows in the
        // settings only after the copy.
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        if (c->log_data_type != "syslog_required") syslog_format = sstring();
    }
    if (!syslog_format.empty()) {
        const sstring chosen = c->log_file_format;
        // The scan picks its definition by the configured name, so the syslog format's name stands
        // in for the chosen one during this application. Option and settings field are set
        // together, because a later copy from the configuration would overwrite a field changed
        // alone.
        set_string_option(t, "log_file_format", 0, syslog_format.text());
        RETURN_IF_ERROR(t);
        c->log_file_format = syslog_format;
        apply_log_file_format(t);
        RETURN_IF_ERROR(t);
        // Puts the chosen name back in both places, so the application below finds the device
        // format and not the syslog format again.
        set_string_option(t, "log_file_format", 0, chosen.text());
        RETURN_IF_ERROR(t);
        c->log_file_format = chosen;
    }
    if (!c->log_file_format.empty()) {
        apply_log_file_format(t);
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
    }
    // Copied first: applying one string rebuilds the configuration the other one is read from.
    const sstring proxy = c->log_format_description_string, apache = c->apache_log_format_description_string;
    if (!proxy.empty()) {
        apply_log_format_description_string(t, proxy.text());
        RETURN_IF_ERROR(t);
    }
    if (!apache.empty()) {
        apply_apache_log_format_description_string(t, apache.text());
        RETURN_IF_ERROR(t);
    }
}

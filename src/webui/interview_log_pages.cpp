// The wizard's pages that set up a configuration from a log: where the log is, its format
// (detected from the log's first lines, or chosen), what the database counts, and the name the
// configuration is saved under.
#include <string>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "config/setup_structure.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/scan_log_formats.h"
#include "platform/files.h"
#include "sources/log_source_info.h"
#include "webui/form_submission.h"
#include "webui/interview.h"
#include "webui/option_annotation.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// The value is escaped, so a quote in it cannot end the attribute. The name is written as it
// stands and has to be a fixed word; value must not be null, since a string_view is made from it.
void wizard_write_log_page_hidden(thread_struct* t, const char* name, const char* value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi2(t, html_escape(std::string_view(value)).text(), "\">\n");
}

// A browser sends nothing for an unticked box, so the code that reads such a field compares it
// with "t" and takes a missing one as off.
void wizard_write_check_box_row(thread_struct* t, const char* name, const char* label, bool checked) {
    add_to_cgi3(t, "<tr><td></td><td>\n<input type=\"checkbox\" name=\"", name, "\" value=\"t\"");
    if (checked) add_to_cgi(t, " checked");
    add_to_cgi(t, ">\n");
    output_translated(t, label);
    add_to_cgi(t, "</td><td></td><td></td></tr>\n");
}

// The map lists what the format lacks: a feature that is missing from it counts as supported, and
// so does one with a value other than "true".
bool wizard_feature_supported(thread_struct* t, const char* feature) {
    const auto& map = t->globals->not_supported;
    const auto found = map.find(sstring(feature));
    return found == map.end() || found->second != "true";
}

// A negative index means there is no such field. which indexes the table directly, so it has to be
// one of the special_field values.
bool wizard_has_special_field(thread_struct* t, int which) { return t->globals->special_field_indices[which] >= 0; }

}  // namespace

// Checks the text first, then the place it leads to: the part of the path that exists is resolved
// and compared with the resolved data directory, so that two spellings of one place compare alike.
bool wizard_log_source_path_allowed(thread_struct* t, const sstring& path) {
    const std::string_view text = path.view();
    if (text.empty() || text.front() != '/') return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
    // below 0x20 and be refused as a control character.
    for (const char ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
    // The longest part of the path that exists, with its links and ".." resolved: a pattern or
    // a file still to come resolves through its directory.
    std::string existing(text), resolved;
    while (!resolve_real_path(existing.c_str(), resolved)) {
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            resolved = "/";
            break;
        }
        existing.erase(slash);
    }
    std::string data;
    const sstring data_directory = get_vorivirezirevav_dir();
    if (data_directory.empty() || !resolve_real_path(data_directory.text(), data)) return true;
    // The closing slashes make the prefix test work on whole names: /srv/data/ is no prefix of
    // /srv/database/, while the data directory itself, given without a slash, still matches.
    if (!data.ends_with('/')) data.push_back('/');
    if (!resolved.ends_with('/')) resolved.push_back('/');
    return !resolved.starts_with(data);
}

// The empty result is stored first, so the format page finds an object even when detection is
// skipped below. An empty list there means that no format matched, and the page then offers the
// chooser for all of them.
void autodetect_log_format_for_wizard(thread_struct* t) {
    auto& found = t->globals->webui->detected_formats;
    found = std::make_unique<detected_log_formats>();
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    // The check box on the "lp" page sends this field. Nothing gets chosen then, so Next leads to
    // the format page.
    if (cgi_variable(t, "cgionly_dontautodetect") == "t") return;
    if (t->config->log_sources.empty()) return;
    *found = detect_log_formats_in_log_source(t);
    RETURN_IF_ERROR(t);
}

// Runs both when the structure page is shown and when it is left, the second time on a
// configuration that already holds the format. Resetting first gives both runs the same starting
// point.
void apply_wizard_log_format(thread_struct* t, const sstring& syslog_format) {
    // The options a definition may leave out: another format's value would stay and misread the log.
    static constexpr const char* format_options[] = {
        "log_file_format_regular_expression", "entry_name", "treat_brackets_as_quotes", "common_log_format",
        "log_field_separator", "log_date_format", "log_time_format"};
    std::vector<internal_word> defaults;
    // An option that is not in the table, or whose default is not a single value, is passed over
    // without an error and keeps its present value.
    for (const char* name : format_options)
        if (const option_definition* option = find_option_definition(name); option && option->default_count == 1)
            defaults.push_back({name, sstring(option->default_values[0])});
    // Has to come before apply_chosen_log_format; afterwards it would wipe out what the definition
    // had just set.
    apply_internal_words(t, defaults, "(internal config before loading the chosen log format)");
    RETURN_IF_ERROR(t);
    // The filters are lists and not among the options reset above, so those of the earlier format
    // are emptied here before the new one is loaded.
    t->config->log_filters.clear();
    t->config->log_parsing_filters.clear();
    apply_chosen_log_format(t, syslog_format);
    RETURN_IF_ERROR(t);
}

void interview_page_lp(thread_struct* t, const page_descriptor*) {
    config_struct* c = t->config;
    add_to_cgi(t, "<table align=\"top\" border=\"0\" cellspacing=\"5\" width=\"100%\" cellpadding=\"0\">"
                  " <!-- start of 2-column table -->\n<tr><td valign=\"top\">\n");
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_lp}<p>\n");
    RETURN_IF_ERROR(t);
    if (c->log_sources.empty()) {
        // A first source to fill in, kept in the scratch configuration the form names.
        owned_object<log_source_info> source = new_log_source_info();
        source->expanded = true;
        c->log_sources.push_back(std::move(source));
        // show wrote the scratch file before it called this body, so the file does not hold the
        // new source yet. Without a second write the next request would start with no source
        // again.
        const sstring& scratch = t->globals->temporary_config_path;
        if (!scratch.empty()) {
            write_config_file(t, scratch.text());
            RETURN_IF_ERROR(t);
        }
    }
    generate_tree_editor(t, "logsource");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p>\n<table border=\"0\" width=\"100%\">\n<tr>\n<td>");
    if (c->log_sources.size() == 1)
        output_translated(t, "<input type=\"submit\" name=\"duplicate this {TREE_TYPE_LOG_SOURCE} (0)\""
                             " value=\"{USE_MULTIPLE_LOG_SOURCES}\">\n");
    output_translated(t, "<input type=\"submit\" name=\"showmatches\" value=\"{SHOW_MATCHES}\">\n</td>");
    // Both button names are those interview_next_button uses for the bar, so it makes no
    // difference to the next request which of the two the user presses.
    if (c->interview == "addlogdata")
        output_translated(t, "<td align=\"right\"><input type=\"submit\" name=\"cgionly_addlogfinish\" value=\"{ADD_BUTTON}\"></td>");
    else
        output_translated(t, "<td align=\"right\"><input type=\"submit\" name=\"cgionly_next\" value=\"{NEXT_BUTTON}\"></td>");
    // autodetect_log_format_for_wizard reads this field. It is written unticked each time, so the
    // choice holds for one submission only.
    add_to_cgi(t, "</tr>\n</table>\n<br><p><input type=\"checkbox\" name=\"cgionly_dontautodetect\" value=\"t\">\n");
    output_translated(t, "{DONT_AUTODETECT}</p>\n");
    RETURN_IF_ERROR(t);
    write_matching_files(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n<td width=\"1\" bgcolor=\"#000000\"><spacer type=\"block\" width=\"1\"></td>\n"
                  "<td width=\"200\" valign=\"top\">\n");
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_lp_rightcolumn}\n");
    add_to_cgi(t, "</td></tr>\n</table> <!-- end of lsu two-column table -->\n");
}

// Uses up the result that detect_format_when_due left in the request's state: each branch resets
// it, and whether that happens before or after the chooser decides what the chooser has to work
// with.
void interview_page_lff(thread_struct* t, const page_descriptor*) {
    config_struct* c = t->config;
    auto& found = t->globals->webui->detected_formats;
    if (!found) {
        RAISE_INTERNAL(t);
        return;
    }
    if (t->globals->webui->changing_format) {
        output_translated(t, "{INTERVIEW_PAGE_CONTENTS_CHANGE_lff}<p>\n");
        // Dropped before the chooser is written, so no detected list is left to narrow it. The
        // next branch drops it afterwards, because there the chooser still needs the formats
        // found.
        found.reset();
        write_log_format_chooser(t);
        RETURN_IF_ERROR(t);
    } else if (!found->formats.empty()) {
        output_translated(t, "{INTERVIEW_PAGE_CONTENTS_MULTIPLE_MATCHING_lff}<p>\n");
        write_log_format_chooser(t);
        found.reset();
        RETURN_IF_ERROR(t);
    } else {
        output_translated(t, "{INTERVIEW_PAGE_CONTENTS_NONE_MATCHING_lff}<p>\n");
        // ip is the page the form came from. Next without a choice sends "lff", and the message
        // appears; someone arriving from "lp" sends "lp" and is not scolded for a choice not yet
        // offered.
        if (cgi_variable(t, "ip") == "lff" && c->log_file_format.empty())
            output_translated(t, "<font color=\"#ff0000\">{MUST_CHOOSE_FORMAT}.</font><p>\n");
        found.reset();
        write_log_format_chooser(t);
        RETURN_IF_ERROR(t);
        // Only the two custom log types are described by a text of their own, so for other types
        // the pointer stays null and no row is written.
        const char* shortcut = c->log_data_type == "orvenkade_custom" ? "lfds"
                               : c->log_data_type == "apache_custom"  ? "alfds"
                                                                      : nullptr;
        if (shortcut) {
            add_to_cgi(t, "<ul>\n");
            write_option_table_header(t, false, false, true);
            // The first letter of the shortcut picks the setting: 'l' in lfds, 'a' in alfds. A
            // further shortcut would need a test of its own.
            write_text_option_row(t, shortcut,
                                  *shortcut == 'l' ? c->log_format_description_string
                                                   : c->apache_log_format_description_string,
                                  220, false);
            end_option_table(t);
            add_to_cgi(t, "</ul>\n");
            RETURN_IF_ERROR(t);
        }
    }
    output_translated(t, "<p>{INTERVIEW_PAGE_CONTENTS_lff_lower}<p>\n");
    RETURN_IF_ERROR(t);
}

// Loads the chosen format before it writes any choice, then offers rows for what that format
// supports and sends a fixed "f" for the rest. leave_structure_page reads the answers.
void interview_page_structure(thread_struct* t, const page_descriptor*) {
    config_struct* c = t->config;
    const sstring syslog = cgi_variable(t, "cgionly_syslog");
    // Set before the page's texts are written, so that they can use it, and escaped because it
    // becomes part of the HTML.
    set_language_variable(t, "SYSLOG", html_escape(syslog).text());
    // The format's own definition says what it can count.
    apply_wizard_log_format(t, syslog);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    // Sent along so that leave_structure_page can load the format through the same syslog format;
    // without it the next request would not know the name.
    if (!syslog.empty()) wizard_write_log_page_hidden(t, "cgionly_syslog", syslog.text());
    // A format the detection took without asking is named, so that a wrong guess can be changed.
    const sstring& detected = t->globals->webui->detected_format;
    // Empty when the user picked the format on the format page, and then there is no guess to
    // name. The button sends cgionly_changeformat, which detect_format_when_due turns into a
    // return to the format page.
    if (!detected.empty()) {
        output_translated(t, "<p>{DETECTED_FORMAT_LABEL}: <b>");
        add_to_cgi(t, html_escape(detected).text());
        output_translated(t, "</b> (<button type=\"submit\" name=\"cgionly_changeformat\" value=\"t\">"
                             "{CHANGE_FORMAT_BUTTON}</button>)</p>\n");
        RETURN_IF_ERROR(t);
    }
    output_translated(t, "<p>{INTERVIEW_PAGE_CONTENTS_structure}</p>\n<center>\n");
    write_option_table_header(t, false, false, true);
    RETURN_IF_ERROR(t);
    static constexpr std::pair<const char*, const char*> switches[] = {
        {"hits", "ch"},
        {"bandwidth", "cb"},
        {"pageviews", "cpv"},
        {"visitors", "cv"},
        {"daybyday", "cgionly_xref_datetime"},
        {"individualhosts", "cgionly_track_individual_hosts"},
        {"sessions", "tsi"},
    };
    // These features get no row, and leave_structure_page passes over empty values, so the
    // definition's own setting would stay. A format without bandwidth therefore sends cb as "f".
    for (const auto& [feature, field] : switches)
        if (!wizard_feature_supported(t, feature)) wizard_write_log_page_hidden(t, field, "f");
    // Broken links are pages with an error response, so the view needs both fields in the log.
    const bool broken_links = wizard_has_special_field(t, special_field::page) && wizard_has_special_field(t, special_field::server_response);
    // An unticked box sends nothing, so this gives the field a value in that case. When the box is
    // ticked both are sent, this one first.
    if (broken_links) wizard_write_log_page_hidden(t, "cgionly_404s", "f");
    if (wizard_feature_supported(t, "daybyday"))
        wizard_write_check_box_row(t, "cgionly_xref_datetime", "{XREF_DATETIME_TO_ALL_FIELDS}\n", false);
    if (wizard_feature_supported(t, "individualhosts"))
        wizard_write_check_box_row(t, "cgionly_track_individual_hosts", "{TRACK_INDIVIDUAL_HOSTS}\n", false);
    // Pages that gave an error are what a new site's owner asks first: offered ticked.
    if (broken_links) wizard_write_check_box_row(t, "cgionly_404s", "{INCLUDE_BROKEN_LINKS_VIEW}\n", true);
    // Of page views, hits, bandwidth and visitors the first the format supports starts ticked;
    // the rows are the option rows every option page writes.
    if (wizard_feature_supported(t, "sessions")) {
        // Starts off whatever the definition says; the setting and the value given to the row are
        // kept the same.
        c->track_session_information = false;
        write_boolean_option_row(t, "tsi", false);
        RETURN_IF_ERROR(t);
    }
    // The order of the rows is the order of preference, and the member pointer lets one loop set
    // four different settings.
    static constexpr struct {
        const char* feature;
        const char* shortcut;
        bool config_struct::*setting;
    } measures[] = {{"pageviews", "cpv", &config_struct::count_page_views},
                    {"hits", "ch", &config_struct::count_hits},
                    {"bandwidth", "cb", &config_struct::count_bandwidth},
                    {"visitors", "cv", &config_struct::count_visitors}};
    bool measure_on = false;
    for (const auto& measure : measures) {
        if (!wizard_feature_supported(t, measure.feature)) continue;
        // For a format with hits and visitors but no page views, page views is passed over, hits
        // starts ticked and visitors does not. An unsupported measure does not use up the one
        // tick.
        const bool on = !measure_on;
        measure_on = true;
        c->*measure.setting = on;
        write_boolean_option_row(t, measure.shortcut, on);
        RETURN_IF_ERROR(t);
    }
    end_option_table(t);
    add_to_cgi(t, "</center>\n");
    RETURN_IF_ERROR(t);
}

void interview_page_configname(thread_struct* t, const page_descriptor*) {
    config_struct* c = t->config;
    structure_choices choices;
    // Both boxes stand on the structure page, whose submission is the request that brings this
    // page up. A box left unticked reads as false.
    choices.day_by_day = cgi_variable(t, "cgionly_xref_datetime") == "t";
    choices.broken_links = cgi_variable(t, "cgionly_404s") == "t";
    apply_naming_step(t, choices);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    const sstring& scratch = t->globals->temporary_config_path;
    // As on the "lp" page, the file was written before this body ran, so the naming step just
    // applied has to be written again for the saving request to find it.
    if (!scratch.empty()) {
        write_config_file(t, scratch.text());
        RETURN_IF_ERROR(t);
    }
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_configname}<p>\n");
    sstring name = c->config_name;
    // "interview" is the name the scratch file is made with, not one the user gave, so it is not
    // offered as a suggestion.
    if (name.empty() || name == "interview") name = "Untitled";
    write_option_table_header(t, false, false, true);
    // interview_page_script puts the cursor in the field "cn" for this page, so the two names have
    // to stay the same.
    write_text_option_row(t, "cn", name, 220, false);
    end_option_table(t);
    add_to_cgi(t, "<p><br>\n");
    RETURN_IF_ERROR(t);
}

void interview_page_configcreated(thread_struct* t, const page_descriptor*) {
    // Comes first because this page writes a file while it is being shown; a request that fails
    // the check changes nothing.
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    // Copied, because the words applied next set the configuration's name again from this value.
    const sstring name = t->config->config_name;
    // Emptying the flow and the page keeps the saved configuration from opening in the middle of
    // the wizard, and rfcf changes from the scratch file to the new name.
    apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"cn", name}, {"rfcf", name}, {"wtcf", ""}},
                         "(internal config before writing config file)");
    RETURN_IF_ERROR(t);
    if (name.empty()) {
        RAISE(t, "{ERROR_NO_CONFIG_NAME}");
        return;
    }
    // Has to pass before the write: an error returns here, and no file is made under that name.
    check_new_configuration_name(t, name.view());
    RETURN_IF_ERROR(t);
    write_config_file(t, name.text());
    RETURN_IF_ERROR(t);
    const bool warn = !t->globals->web_server_mode && t->config->cgi_directory == "/cgi-bin/";
    // Set before the text below is translated, since the text can use it. The warning applies only
    // outside web server mode, and only while the directory is exactly "/cgi-bin/".
    set_language_variable(t, "WARN_ABOUT_CGI_BIN", warn ? "true" : "false");
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_configcreated}<p>\n");
}

// Options as form controls: one table row per option of a category, the control chosen by the
// value kind, the label with its help link, and the list editors some categories carry. Field
// names are what the form submission reads back as option words.
#include "webui/option_annotation.h"

#include <cstring>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/derived_settings.h"
#include "config/post_config.h"
#include "config/resident_configs.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "logproc/services.h"
#include "report_parts/services.h"
#include "report_parts/statistics_fonts.h"
#include "report_parts/view.h"
#include "config/database_field_info.h"
#include "control/view_output.h"
#include "sources/log_source.h"
#include "sources/log_source_info.h"
#include "webui/interview.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// The state is shared by all the row writers of this document and says what markup is open at the
// moment. It is returned by reference so that callers can assign to it; whoever opens or closes a
// table has to keep it in step.
int32_t& table_state(thread_struct* t) { return t->globals->webui->option_table_state; }

// Three states mean that a table is open inside the category's outer one: plain rows, rows under
// colour headers and rows under coordinate headers. In the other states there is nothing to close.
bool inner_table_open(int32_t state) { return state == option_table_rows || state == option_table_colors ||
                                              state == option_table_vectors; }

// Closes whatever inner table is open and records the new state, but opens nothing: the caller
// writes what the state stands for. Asking for the current state writes nothing.
void switch_option_table_state(thread_struct* t, int32_t state) {
    if (table_state(t) == state) return;
    close_option_table(t);
    RETURN_IF_ERROR(t);
    table_state(t) = state;
}

// The colour (Red, Green, Blue) or the coordinate (x, y, z) header above three-number rows.
void make_header_current(thread_struct* t, bool colors) {
    const int32_t wanted = colors ? option_table_colors : option_table_vectors;
    const int32_t state = table_state(t);
    if (state == wanted) return;
    if (state == option_table_rows || state == option_table_colors || state == option_table_vectors) {
        write_option_table_header(t, true, colors, false);
    } else {
        close_option_table(t);
        RETURN_IF_ERROR(t);
        write_option_table_header(t, true, colors, true);
    }
    RETURN_IF_ERROR(t);
    table_state(t) = wanted;
}

// Secret values never go into a page: their fields are password fields left empty, and an empty
// field leaves the stored value as it is.
bool is_secret_shortcut(std::string_view shortcut) { return shortcut == "lsfp" || shortcut == "cvsp"; }

// The label is fetched before the link is written, so an unsuccessful lookup leaves no broken link
// on the page.
void write_label_and_help(thread_struct* t, const char* shortcut) {
    const sstring label = get_option_label(t, shortcut);
    RETURN_IF_ERROR(t);
    write_help_link(t, shortcut, label.text());
    RETURN_IF_ERROR(t);
}

// Rows other than the boolean one are shown only on pages of a wizard flow or the option pages.
bool rows_shown(thread_struct* t) { return !t->config->interview.empty(); }

// Decoding works in place, so it runs on a copy and the caller's text stays as it was. The
// returned length is needed because the decoded text can be shorter: a%20b shrinks from five
// characters to three.
sstring percent_decoded(const sstring& text) {
    std::string copy(text.view());
    const int32_t length = url_decode_in_place(copy.data());
    return sstring(copy.c_str(), length);
}

std::string value_attribute(const sstring& value) { return std::string(html_escape(value.view()).view()); }

// Views without a visible subview are not offered. The options have no value attribute, so the
// browser sends the displayed text, which is the view's name; that is why the name is compared and
// written without any decoration.
void write_view_select(thread_struct* t, const char* shortcut, const sstring& value) {
    std::string html = std::string("<select name=\"") + shortcut + "\">";
    for (const auto& each : configuration_views(t->config)) {
        if (!view_has_visible_subview(each.get())) continue;
        html += "<option";
        if (each->name == value) html += " selected";
        html += ">" + value_attribute(each->name) + "\n";
    }
    html += "</select>\n";
    add_to_cgi(t, html.c_str());
}

}  // namespace

// The two flags are independent: open_table starts a new table, header_row adds the three column
// titles, and with both the titles become its first row. The empty cells at either end stand over
// the label column and after the last number.
void write_option_table_header(thread_struct* t, bool header_row, bool colors, bool open_table) {
    if (open_table) {
        add_to_cgi(t, "<table border=0>\n");
        RETURN_IF_ERROR(t);
    }
    if (!header_row) return;
    add_to_cgi(t, "<tr><td></td>");
    RETURN_IF_ERROR(t);
    const char* const labels[2][3] = {{"{X_LABEL}", "{Y_LABEL}", "{Z_LABEL}"}, {"{RED_LABEL}", "{GREEN_LABEL}", "{BLUE_LABEL}"}};
    for (const char* label : labels[colors ? 1 : 0]) {
        output_translated(t, (std::string("<td align=left><b>") + label + "</b></td>").c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<td></td></tr>\n");
    RETURN_IF_ERROR(t);
}

void end_option_table(thread_struct* t) {
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

// Writes the closing tag only when the state says an inner table is open, and leaves the state
// unchanged. A caller must set a new state afterwards, or the next call writes a second closing
// tag.
void close_option_table(thread_struct* t) {
    if (!inner_table_open(table_state(t))) return;
    end_option_table(t);
    RETURN_IF_ERROR(t);
}

// Makes sure plain rows have a table to go into. An open colour or coordinate table serves as
// well: the rows continue in it and the state stays as it is.
void open_option_rows(thread_struct* t) {
    if (inner_table_open(table_state(t))) return;
    close_option_table(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table border=0>\n");
    RETURN_IF_ERROR(t);
    table_state(t) = option_table_rows;
}

// A browser sends nothing for a checkbox that is not ticked, so the hidden field before it
// supplies f. A ticked box sends t after that f, so the order of the two fields matters. This row
// does not depend on rows_shown.
void write_boolean_option_row(thread_struct* t, const char* shortcut, bool value) {
    add_to_cgi5(t, "<tr><td></td><td colspan=3>\n<input name=\"", shortcut,
                "\" type=\"hidden\" value=\"f\">\n<input name=\"", shortcut, "\" type=\"checkbox\" ");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, value ? "checked " : "", " value=\"t\"> ");
    RETURN_IF_ERROR(t);
    write_label_and_help(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);
}

void write_integer_option_row(thread_struct* t, const char* shortcut, int64_t value) {
    if (!rows_shown(t)) return;
    add_to_cgi(t, "<tr><td align=right>");
    RETURN_IF_ERROR(t);
    write_label_and_help(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi5(t, ": </td><td colspan=\"3\"><input name=\"", shortcut, "\" type=\"text\" value=\"",
                number_text(value).text(), "\"></td></tr>\n");
    RETURN_IF_ERROR(t);
}

// The number is shown in the form format_number gives for bytes, which is text, so it is escaped
// like any other value.
void write_size_option_row(thread_struct* t, const char* shortcut, double bytes) {
    if (!rows_shown(t)) return;
    const sstring shown = format_number(t, bytes, number_format::bytes);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<tr><td align=right>");
    RETURN_IF_ERROR(t);
    write_label_and_help(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi5(t, ": </td><td colspan=3><input name=\"", shortcut, "\" type=text value=\"",
                value_attribute(shown).c_str(), "\"></td></tr>\n");
    RETURN_IF_ERROR(t);
}

void write_permissions_option_row(thread_struct* t, const char* shortcut, int32_t bits) {
    if (!rows_shown(t)) return;
    char octal[16];
    // The mask keeps the twelve permission bits, so the text never exceeds the four characters the
    // field accepts, and at least three digits are written: octal 644 gives 644, zero gives 000
    // and octal 1755 gives 1755.
    std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(bits) & 07777u);
    add_to_cgi(t, "<tr><td align=right>");
    RETURN_IF_ERROR(t);
    write_label_and_help(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi5(t, ": </td><td><input size=\"4\" maxlength=\"4\" name=\"", shortcut, "\" type=\"text\" value=\"", octal,
                "\" /></td><td></td><td></td></tr>\n");
    RETURN_IF_ERROR(t);
}

// Writes three number fields whose names carry their position. For shortcut pcsc and instance 3
// the first is pcsc-3_1_of_3; instance 0 means the option exists once, and the name has no number,
// as in ldv_1_of_3.
void write_triple_option_row(thread_struct* t, const char* shortcut, int32_t instance, int64_t first,
                             int64_t second, int64_t third) {
    if (!rows_shown(t)) return;
    add_to_cgi(t, "<tr><td align=right>");
    RETURN_IF_ERROR(t);
    std::string label(get_option_label(t, shortcut).view());
    RETURN_IF_ERROR(t);
    if (instance != 0) {
        // Both spellings of the placeholder are eight characters long, which is the length
        // replaced. A label without either is shown unchanged.
        size_t at = label.find("(number)");
        if (at == std::string::npos) at = label.find("(NUMBER)");
        if (at != std::string::npos) label.replace(at, 8, number_text(instance).text());
    }
    write_help_link(t, shortcut, label.c_str());
    RETURN_IF_ERROR(t);
    std::string html = "\n : </td>";
    std::string name = shortcut;
    if (instance != 0) name += "-" + std::string(number_text(instance).view());
    const int64_t numbers[3] = {first, second, third};
    for (int k = 1; k <= 3; ++k)
        html += "<td align=\"left\"><input name=\"" + name + "_" + std::to_string(k) +
                "_of_3\" type=\"text\" size=\"3\" value=\"" + std::to_string(numbers[k - 1]) + "\"></td>";
    html += "</tr>\n";
    add_to_cgi(t, html.c_str());
    RETURN_IF_ERROR(t);
}

// Builds one of four controls: a list of views, an empty password field, a path with its browse
// button, or a plain text field. The stored value is percent-encoded, so the fields show it
// decoded.
void write_text_option_row(thread_struct* t, const char* shortcut, const sstring& value, int32_t max_length,
                           bool path) {
    if (!rows_shown(t)) return;
    const sstring decoded = percent_decoded(value);
    add_to_cgi(t, "<tr><td align=\"right\">");
    RETURN_IF_ERROR(t);
    write_label_and_help(t, shortcut);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ":\n </td><td colspan=\"3\">\n");
    RETURN_IF_ERROR(t);
    const std::string_view name(shortcut);
    // These two options name a view, so they become a list as soon as the configuration has views.
    // Without views they fall through to the ordinary text field.
    if ((name == "vtsbe" || name == "asv") && !configuration_views(t->config).empty()) {
        write_view_select(t, shortcut, value);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
        return;
    }
    std::string html = std::string("<input name=\"") + shortcut + "\"";
    // Limits from 1 to 59 set both the width and the maximum: 20 gives a field 20 wide that
    // accepts 20 characters. For 0, 60 or more, the field is 60 wide and the browser enforces no
    // maximum.
    if (max_length > 0 && max_length < 60)
        html += " size=\"" + std::to_string(max_length) + "\" maxlength=\"" + std::to_string(max_length) + "\"";
    else
        html += " size=\"60\"";
    const bool secret = is_secret_shortcut(name);
    html += secret ? " type=\"password\" autocomplete=\"new-password\"" : " type=\"text\"";
    html += " value=\"";
    if (secret) {
        html += "\">\n";
    } else if (path) {
        sstring shown = decoded;
        // When the user has just returned from the file browser for this very option, the chosen
        // file replaces the stored value in the field. Other path options on the page keep theirs.
        if (t->globals->webui->path_browser_request == shortcut) {
            shown = percent_decoded(cgi_variable(t, "cgionly_browse_fileselected"));
        }
        // An empty path is left alone, so that an option not yet set stays visibly empty.
        if (!shown.empty()) shown = normalize_local_path(t, shown);
        html += value_attribute(shown) + "\"></td><td>";
        add_to_cgi(t, html.c_str());
        RETURN_IF_ERROR(t);
        // The button's name holds the option's shortcut, so the request says which path is to be
        // browsed for. The markup goes through output_translated because of its label token, and
        // html is emptied afterwards so that the field is not written twice.
        html = std::string("<input type=submit value=\"{BROWSE_BUTTON}\" name=\"") +
               "browsefor_" + shortcut + "\">\n";
        output_translated(t, html.c_str());
        RETURN_IF_ERROR(t);
        html.clear();
    } else {
        html += value_attribute(decoded) + "\">\n";
    }
    html += "</td></tr>\n";
    add_to_cgi(t, html.c_str());
    RETURN_IF_ERROR(t);
}

// Offers the formats that detection found, or every format when there was no detection, and then a
// second list when the chosen format is read through a syslog server's format.
void write_log_format_chooser(thread_struct* t) {
    config_struct* c = t->config;
    const detected_log_formats* found = t->globals->webui->detected_formats.get();
    add_to_cgi(t, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
    RETURN_IF_ERROR(t);
    if (found) {
        // The formats detection found: a generic one only when nothing more telling fits.
        add_to_cgi(t, "<tr><td align=\"right\">\n");
        RETURN_IF_ERROR(t);
        write_label_and_help(t, "lff");
        RETURN_IF_ERROR(t);
        // Changing the selection submits the form at once, because the options that follow depend
        // on the format.
        std::string html = ":&nbsp;</td><td><select name=\"lff\" onChange=\"document.mainform.submit();\">\n";
        // Until the user chooses, the format that read most of the log's first lines is offered.
        const sstring& selected = c->log_file_format.empty() ? found->closest : c->log_file_format;
        for (const sstring& name : found->formats) {
            // With a single format found, even a generic one is offered, as the list would
            // otherwise be empty.
            if (found->formats.size() > 1 && name.contains("(Generic)")) continue;
            html += std::string("<option") + (name == selected ? " selected" : "") + ">" +
                    value_attribute(name) + "</option>\n";
        }
        html += "</select>\n</td></tr>\n";
        add_to_cgi(t, html.c_str());
        RETURN_IF_ERROR(t);
    } else {
        // The select of every format brings its own label cell.
        scan_log_formats(t, log_format_scan::select);
        RETURN_IF_ERROR(t);
    }
    // The format's definition says whether it is read through a syslog server's format. An
    // options page saved the configuration before it shows this, so the file keeps its own fields.
    if (!c->log_file_format.empty()) {
        apply_log_file_format(t);
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
    }
    // The data type is looked at only now, after a chosen format's definition has been applied
    // above. The list of syslog formats then comes from the same place as the first list:
    // detection if it ran, otherwise the full scan.
    if (c->log_data_type == "syslog_required") {
        if (found) {
            add_to_cgi(t, "<tr><td align=\"right\">\n");
            RETURN_IF_ERROR(t);
            output_translated(t, "{SYSLOG_FORMAT_LABEL}:&nbsp;</td><td><select name=\"cgionly_syslog\">\n");
            RETURN_IF_ERROR(t);
            std::string html;
            for (const sstring& name : found->syslog_formats) html += "<option>" + value_attribute(name) + "</option>\n";
            html += "</select>\n</td></tr>\n";
            add_to_cgi(t, html.c_str());
        } else {
            scan_log_formats(t, log_format_scan::select_syslog);
        }
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

void write_matching_files(thread_struct* t) {
    // The listing is made only on request: showmatches is the name of the button that the lsu part
    // of write_category_option_rows puts on the page.
    if (cgi_variable(t, "showmatches").empty()) return;
    apply_log_source_flags(t);
    RETURN_IF_ERROR(t);
    std::vector<sstring> names;
    // Without a log source (the default configuration has none) nothing matches.
    if (!t->config->log_sources.empty()) {
        std::unique_ptr<log_source> source = make_profile_log_source(t, false);
        RETURN_IF_ERROR(t);
        // An error from opening is not acted on at once: the names are skipped, the source is
        // closed in any case, and only then does the function return.
        source->open();
        if (!t->error_flag) names = source->items();
        source->close();
        RETURN_IF_ERROR(t);
    }
    // Local files are listed only where a log may be read from: a pattern that reaches into the
    // data directory (passwords, sessions) shows nothing there.
    bool all_local = true;
    // A single source of another type is enough to switch the path filter off, since it applies to
    // names of local files.
    for (const auto& info : t->config->log_sources) all_local = all_local && info->type == "local";
    if (all_local)
        std::erase_if(names, [t](const sstring& name) { return !wizard_log_source_path_allowed(t, name); });
    add_to_cgi(t, "<br>");
    RETURN_IF_ERROR(t);
    // Tested after the filter, so a pattern whose matches were all removed gives the same answer
    // as one that matched nothing.
    if (names.empty()) {
        output_translated(t, "<br><b>{NO_MATCHING_FILES}</b><br>");
        RETURN_IF_ERROR(t);
        return;
    }
    output_translated(t, "<br><b>{MATCHING_FILES}</b>:<br><ul>");
    RETURN_IF_ERROR(t);
    for (const sstring& name : names) {
        add_to_cgi2(t, html_escape(name.view()).text(), "<br>");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</ul>\n");
    RETURN_IF_ERROR(t);
}

// Picks the control for one option. The format chooser comes first, options with a single value
// write their own editor, and those with several are recognised by shortcut or by the ending of
// the long name.
void write_option_row(thread_struct* t, config_option* option) {
    config_struct* c = t->config;
    const std::string_view shortcut(option->shortcut);
    if (shortcut == "lff") {
        // The chooser writes a table of its own, so the rows' table has to be closed before it.
        switch_option_table_state(t, option_table_none);
        RETURN_IF_ERROR(t);
        write_log_format_chooser(t);
        return TRACE_ERROR(t);
    }
    value_list& values = option->values;
    if (values.size() == 1) {
        values[0]->write_editor(t, 0, option);
        return TRACE_ERROR(t);
    }
    // With any number of values other than one, these five get no row here and no error message
    // either.
    if (shortcut == "lfi" || shortcut == "dfi" || shortcut == "crg" || shortcut == "lf" || shortcut == "lpf") return;
    const std::string_view long_name(option->long_name);
    // A missing value reads as 0 and is not marked as used, so an option with fewer values than
    // its row shows is still displayed.
    auto number = [&](size_t i) { return i < values.size() ? values[i]->as_integer() : 0; };
    auto mark_used = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < values.size(); ++i) values[i]->used = true;
    };
    if (shortcut == "ldv") {
        make_header_current(t, false);
        RETURN_IF_ERROR(t);
        mark_used(0, 3);
        write_triple_option_row(t, option->shortcut, 0, number(0), number(1), number(2));
        return TRACE_ERROR(t);
    }
    if (shortcut == "pcsc") {
        const int64_t slice = number(0);
        // The first value is the slice number and the next three are its colour. Slices beyond the
        // configured maximum are skipped before the header is made current, so they leave no stray
        // header: with a maximum of 8, slice 9 writes nothing at all.
        if (slice > c->max_pie_chart_slices) return;
        make_header_current(t, true);
        RETURN_IF_ERROR(t);
        mark_used(0, 4);
        write_triple_option_row(t, option->shortcut, static_cast<int32_t>(slice), number(1), number(2), number(3));
        return TRACE_ERROR(t);
    }
    if (long_name.ends_with("_color") && values.size() >= 3) {
        make_header_current(t, true);
        RETURN_IF_ERROR(t);
        mark_used(0, 3);
        write_triple_option_row(t, option->shortcut, 0, number(0), number(1), number(2));
        return TRACE_ERROR(t);
    }
    // Reached by an option with several values, or none, that matches no case above. A new option
    // of that shape needs its own branch.
    output_translated(t, "<b>{INTERNAL_ERROR} {INTERNAL_CONTACT}<b><br>\n");
    RETURN_IF_ERROR(t);
}

// Writes one category: an outer table, the options in the order of the option table, then the
// editor belonging to the category's number. Inner tables are opened and closed inside the outer
// one through the shared state, which starts as none.
void write_category_option_rows(thread_struct* t, int32_t category) {
    config_struct* c = t->config;
    add_to_cgi(t, "<table border=0>\n");
    RETURN_IF_ERROR(t);
    table_state(t) = option_table_none;
    if (!c->option_table) return;
    for (const auto& owned : *c->option_table) {
        config_option* option = owned.get();
        if (option->category != category || !option->holds_values()) continue;
        const std::string_view shortcut(option->shortcut);
        if (shortcut == "rfcf" || shortcut == "wtcf" || shortcut == "crg") continue;
        // Options about bandwidth or hits are hidden while the configuration does not count them.
        if ((shortcut == "mbtr" || shortcut == "bc") && !c->count_bandwidth) continue;
        if ((shortcut == "mhtr" || shortcut == "hc") && !c->count_hits) continue;
        if (shortcut == "vi") {
            // The view editor lists the views of the built database when there is one.
            post_config_setup(t);
            RETURN_IF_ERROR(t);
            if (file_exists(t, (normalize_local_path(t, c->database_directory) + "config").text())) {
                load_resident_config(t);
                RETURN_IF_ERROR(t);
            }
            close_option_table(t);
            RETURN_IF_ERROR(t);
            // Closing does not change the state, so it is reset here. Otherwise the first row
            // after the editor would be taken to have a table open already, and closing it later
            // would write one tag too many.
            table_state(t) = option_table_none;
            generate_tree_editor(t, "view");
            RETURN_IF_ERROR(t);
            continue;
        }
        if (shortcut == "sf") {
            close_option_table(t);
            RETURN_IF_ERROR(t);
            table_state(t) = option_table_none;
            write_statistics_fonts_editor(t);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (shortcut == "lsu") {
            close_option_table(t);
            RETURN_IF_ERROR(t);
            table_state(t) = option_table_none;
            generate_tree_editor(t, "logsource");
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "<input type=\"hidden\" value=\"false\" name=\"urefls\">\n"
                          "<input type=\"hidden\" value=\"false\" name=\"plss\">\n");
            RETURN_IF_ERROR(t);
            // With exactly one source, a button offers to duplicate it; the (0) in its name is the
            // index of that source.
            if (c->log_sources.size() == 1) {
                output_translated(t, "<input type=\"submit\" name=\"duplicate this {TREE_TYPE_LOG_SOURCE} (0)\""
                                     " value=\"{USE_MULTIPLE_LOG_SOURCES}\">\n");
                RETURN_IF_ERROR(t);
            }
            output_translated(t, "<input type=\"submit\" name=\"showmatches\" value=\"{SHOW_MATCHES}\">\n");
            RETURN_IF_ERROR(t);
            continue;
        }
        write_option_row(t, option);
        // The break ends the options only. The switch below still runs, so the category's own
        // editor and the closing tags are written.
        RETURN_IF_ERROR(t);
        // Until the format is "Other", the options after the chooser come from the format itself.
        if (shortcut == "lff" && c->log_file_format != "Other") break;
    }
    switch (category) {
    case 4:
        close_option_table(t);
        RETURN_IF_ERROR(t);
        table_state(t) = option_table_none;
        write_matching_files(t);
        RETURN_IF_ERROR(t);
        break;
    case 5:
        // Neither this state nor the one used for categories 9 and 10 counts as an open inner
        // table, so the editor starts outside the rows' table.
        switch_option_table_state(t, option_table_before_log_fields);
        RETURN_IF_ERROR(t);
        generate_tree_editor(t, "logfield");
        RETURN_IF_ERROR(t);
        break;
    case 8:
        close_option_table(t);
        RETURN_IF_ERROR(t);
        generate_tree_editor(t, "logfilter");
        RETURN_IF_ERROR(t);
        table_state(t) = option_table_none;
        break;
    case 9:
        switch_option_table_state(t, option_table_before_lists);
        RETURN_IF_ERROR(t);
        generate_tree_editor(t, "dbfield");
        RETURN_IF_ERROR(t);
        break;
    case 10: {
        switch_option_table_state(t, option_table_before_lists);
        RETURN_IF_ERROR(t);
        xref_groups_table_html(t);
        RETURN_IF_ERROR(t);
        break;
    }
    default:
        break;
    }
    // Ends the inner table the last rows may have left open; after that, the outer table from the
    // beginning of the function is closed.
    close_option_table(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

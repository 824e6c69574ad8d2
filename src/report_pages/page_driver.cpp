// The report page driver: applies what the submitted page asked for, keeps the page state in a
// temporary configuration, chooses the view and writes the page frame (form, filters box,
// sidebar, title, menus) around every shown element of the view.
#include "report_pages/page_driver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config/report_filters.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/name_tables.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "control/view_output.h"
#include "core/ascii.h"
#include "core/browsing_state.h"
#include "core/date_convert.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/xref_groups.h"
#include "report_pages/filters_box.h"
#include "report_pages/report_elements.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/report_table.h"
#include "report_pages/services.h"
#include "report_pages/session_reports.h"
#include "report_pages/sort_rows.h"
#include "report_parts/image_tag.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/shade_color.h"
#include "report_parts/subview.h"
#include "report_parts/subview_menus.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// The result owns its copy through free_page_descriptor, so replacing or dropping the pointer
// frees that copy. The source descriptor stays with whoever held it.
owned_descriptor copy_of(const page_descriptor* descriptor) {
    return owned_descriptor(copy_page_descriptor(descriptor), free_page_descriptor);
}

// A negative result means the database has no field in that role. Both users of the date/time role
// test for this before they treat the result as a field number.
int32_t special(thread_struct* t, int role) { return t->globals->special_field_indices[role]; }

bool mode_is(thread_struct* t, const char* mode) { return t->config->configuration_mode == mode; }

// Applies internal words and then, as these steps of the page always have, takes every working
// setting from the options again (not only those of the words).
void apply_words_and_copy_settings(thread_struct* t, std::initializer_list<internal_word> words, const char* source) {
    // A word that fails ends the step here, before the copy, so the working settings keep their
    // earlier values and do not take over half-applied options.
    apply_internal_words(t, words, source);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

// The option `filters` := the configuration's descriptor, and P := a copy of it.
void take_configuration_filters(thread_struct* t, owned_descriptor& page) {
    // The option text is built from the configuration's descriptor, so a caller must change that
    // descriptor before calling this. The assignment to page below frees the copy it held: a raw
    // pointer taken earlier from page.get() must not be used afterwards.
    apply_current_filters(t);
    RETURN_IF_ERROR(t);
    page = copy_of(t->config->report_page_descriptor.get());
}

// Saves the present configuration over the temporary file. With no path set there is nothing to
// save to and the call does nothing, so callers need not test for a temporary configuration first.
// Changes made to the configuration after this call are not in the file until it is called again.
void write_config_to_temp(thread_struct* t) {
    const sstring& path = t->globals->report_pages->temp_config_path;
    if (path.empty()) return;
    write_config_file(t, path.text());
    RETURN_IF_ERROR(t);
}

// A submitted date range: "daterange:" + from + "-" + to on the date/time field.
void apply_date_range(thread_struct* t, owned_descriptor& page) {
    // Builds one end of the range from three submitted fields whose names differ only in the
    // suffix, "from" or "to". The time part is filled with underscores because the form supplies
    // only day, month and year.
    auto side = [t](const char* which) {
        std::string text = std::string(cgi_variable(t, (std::string("cgionly_daterange_day_") + which).c_str()).view()) +
                           "/" +
                           std::string(cgi_variable(t, (std::string("cgionly_daterange_month_") + which).c_str()).view()) +
                           "/" +
                           std::string(cgi_variable(t, (std::string("cgionly_daterange_year_") + which).c_str()).view()) +
                           " __:__:__";
        // Pads a one-digit day to two digits. A day of 5 makes the text start with "5/", so
        // text[1] is the slash and the text becomes "05/..."; a day of 12 has '2' in that place
        // and stays as it is.
        if (text.size() > 1 && text[1] == '/') text.insert(0, "0");
        return text;
    };
    const int32_t date_field = special(t, special_field::date_time);
    if (date_field < 0) {
        RAISE(t, "{ERROR_NO_DATE_TIME_FIELD}");
        return;
    }
    // The limit goes to the configuration's descriptor first; take_configuration_filters then
    // carries it into the filters option and the page's copy, so the three agree.
    const std::string limit = "daterange:" + side("from") + "-" + side("to");
    set_page_descriptor_limit_text(t, t->config->report_page_descriptor.get(), date_field, limit.c_str());
    RETURN_IF_ERROR(t);
    take_configuration_filters(t, page);
}

void clear_all_filters(thread_struct* t, owned_descriptor& page) {
    page_descriptor* own = t->config->report_page_descriptor.get();
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        // Each field gets a new limit on its root item, which replaces whatever limit it had. The
        // loop changes only the configuration's descriptor, so the option and the page's copy are
        // brought up to date once, after the last field.
        const int32_t root = current_field_item(t, field, true);
        RETURN_IF_ERROR(t);
        set_page_descriptor_limit(own, field, init_field_limit_item(t, field, root));
        RETURN_IF_ERROR(t);
    }
    take_configuration_filters(t, page);
}

// The rows a table's check boxes ticked become the limit of the table's field, for this page and
// the pages after it.
void apply_checked_rows(thread_struct* t, owned_descriptor& page) {
    const sstring items = checked_limit_items(t);
    if (items.empty()) return;
    // The field number comes from the submitted form, so it is checked against the number of
    // database fields before it serves as an index. Text that is not a number reads as 0, which
    // passes the check and selects the first field.
    const int32_t field = static_cast<int32_t>(std::strtol(cgi_variable(t, "cgionly_table_dbfieldnum").text(), nullptr, 10));
    if (field < 0 || field >= num_database_fields(t->globals)) {
        RAISE_INTERNAL(t);
        return;
    }
    // The last item's ";" ends nothing.
    const sstring limit = items.substr(0, items.length() - 1);
    // Items "a;b;" arrive here as "a;b". The text replaces the field's limit in the
    // configuration's descriptor, and the refreshed state is saved again because
    // generate_report_page has already written the temporary file by the time it applies the
    // checked rows.
    set_page_descriptor_limit_text(t, t->config->report_page_descriptor.get(), field, limit.text());
    RETURN_IF_ERROR(t);
    take_configuration_filters(t, page);
    RETURN_IF_ERROR(t);
    write_config_to_temp(t);
}

// The page state goes into a new temporary configuration that the page's links and form name.
void start_temporary_config(thread_struct* t) {
    globals_struct* g = t->globals;
    // The old path is cleared before a new one is asked for, so a failure on the next lines does
    // not leave the previous page's path in place.
    g->temporary_config_path = sstring();
    const sstring path = temporary_config_path(t, task_request(t).client_host, file_name_of_path(t->config->config_name).text());
    RETURN_IF_ERROR(t);
    // The path is stored before the write because write_config_to_temp reads it from here. The
    // rfcf option is set before the write too, so that the saved configuration and the page's form
    // both name this file.
    g->report_pages->temp_config_path = path;
    apply_words_and_copy_settings(t, {{"rfcf", browsing_state_link(path)}}, "(internal config switching rfcf 2)");
    RETURN_IF_ERROR(t);
    // make_data_available leaves the cm option at "createdatabase". It is put back to "vs" before
    // the state is saved; otherwise the temporary configuration would carry the rebuild into the
    // requests that load it.
    if (t->globals->report_pages->rebuild_requested) {
        apply_words_and_copy_settings(t, {{"cm", "vs"}}, "(internal config resetting cm vs)");
        RETURN_IF_ERROR(t);
    }
    write_config_to_temp(t);
}

// Shows or hides a view element, as a show/hide link asked, and keeps the choice for the pages
// that follow.
void set_view_element_shown(thread_struct* t, bool shown, const sstring& element) {
    // The file is rewritten only when show_view_element reports a switch, so asking for an
    // element's present state costs no write.
    const bool switched = show_view_element(t, shown, element.text());
    RETURN_IF_ERROR(t);
    if (switched) write_config_to_temp(t);
}

// Only the value is escaped. The name goes into the tag as it stands, so it must be a literal
// without quotes or markup.
void write_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi(t, (sstring("<input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escape(value) + "\">\n")
                      .text());
}

// Opens the page's form and leaves it open: generate_report_page writes the closing tag after the
// subviews and the view menu, so inputs written in between, such as those of the
// data-not-available box, are submitted with it. The fields start empty, or at -1 where a number
// is expected, because 0 would be a valid number.
void write_page_form(thread_struct* t) {
    open_form(t, "name=\"pageForm\"");
    RETURN_IF_ERROR(t);
    write_hidden_field(t, "rfcf", t->config->read_from_config_file);
    RETURN_IF_ERROR(t);
    static constexpr const char* empty_fields[] = {"cgionly_editFilters", "cgionly_editSessionFilters",
                                                   "cgionly_clearAllFilters", "cgionly_clearAllSessionFilters",
                                                   "cgionly_scriptsubmit"};
    static constexpr const char* minus_fields[] = {"cgionly_editFilters_viewNum", "cgionly_editFilters_subviewNum",
                                                   "cgionly_editFilters_dbfieldnum"};
    // The first empty field is written apart from the others so that the three number fields
    // follow it directly; the last loop therefore starts at index 1.
    write_hidden_field(t, empty_fields[0], "");
    RETURN_IF_ERROR(t);
    for (const char* name : minus_fields) {
        write_hidden_field(t, name, "-1");
        RETURN_IF_ERROR(t);
    }
    for (size_t i = 1; i < std::size(empty_fields); ++i) {
        write_hidden_field(t, empty_fields[i], "");
        RETURN_IF_ERROR(t);
    }
}

// The first subview decides for the whole view. A view sent by email gets a sidebar only when
// running_statistics_url is set; write_subview applies the same condition to the more-information
// link.
bool sidebar_on(thread_struct* t, const subview* first) {
    if (!subview_has_element(first, "ViewSidebar")) return false;
    return !(mode_is(t, "send_view_by_email") && t->config->running_statistics_url.empty());
}

// The title bar of a view or subview: the name in the subview-name font.
void write_name_bar(thread_struct* t, const sstring& name, bool close) {
    // With close false the table cell is left open, so the caller can add to the bar, as
    // write_subview does with the more-information link. That caller must then write the closing
    // row and table tags itself.
    add_to_cgi(t, "<table border=\"0\" width=\"100%\"><tr><td bgcolor=\"#e0e0e0\" align=\"center\">\n");
    RETURN_IF_ERROR(t);
    const int32_t font = report_text_type("subview_name");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, html_escape(name).text());
    RETURN_IF_ERROR(t);
    end_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    if (close) add_to_cgi(t, "</td></tr></table>\n");
}

// " (more information)": the view that shows this subview alone.
void write_more_info_link(thread_struct* t, page_descriptor* page, const subview* s) {
    // Only views with exactly one subview qualify. A view with the subview's name wins and ends
    // the search; a view whose subview merely has the same type is remembered while the search
    // goes on, and a later one replaces it. If views 2 and 5 match by type and none by name, the
    // target is 5.
    const std::vector<std::unique_ptr<view>>& views = configuration_views(t->config);
    int32_t target = -1;
    for (size_t n = 0; n < views.size(); ++n) {
        const view& v = *views[n];
        if (v.subviews.size() != 1) continue;
        if (v.name == s->name) {
            target = static_cast<int32_t>(n);
            break;
        }
        if (v.subviews[0]->type == s->type) target = static_cast<int32_t>(n);
    }
    // Without a target there is nothing to link to, and generated HTML files get no such link. The
    // caller's title bar stays valid either way, since nothing has been written yet.
    if (target < 0 || mode_is(t, "generate_html_files")) return;
    sstring label, url;
    make_link(t, page, t->config->report_page_descriptor.get(), target, "", "", false, label, url);
    RETURN_IF_ERROR(t);
    if (url.empty()) return;
    // The address is written without quotes around it because make_link delivers it already
    // quoted; write_scope_checkbox strips those same quotes where it needs the bare address.
    add_to_cgi(t, (sstring(" (<a href=") + url + ">").text());
    RETURN_IF_ERROR(t);
    output_translated(t, "{MORE_INFO}</a>)");
}

void write_bookmark(thread_struct* t) {
    config_struct* c = t->config;
    const sstring directory = get_vorivirezirevav_dir() + "Bookmarks/";
    make_directory_path(t, directory.text(), true, static_cast<uint32_t>(c->temporary_config_file_permissions));
    RETURN_IF_ERROR(t);
    // The configuration's name becomes part of a file path below, so it is checked before the path
    // is put together.
    check_config_name(t, c->config_name.view());
    RETURN_IF_ERROR(t);
    sstring name;
    // Takes the first free number. If "web-0" and "web-1" exist in the directory, the bookmark of
    // configuration "web" becomes "web-2", and an existing bookmark is not overwritten.
    for (int64_t n = 0;; ++n) {
        name = c->config_name + "-" + number_text(n);
        if (!file_exists(t, (directory + name).text())) break;
    }
    // The gb option is turned off before both writes. If it were still on in the saved files,
    // opening the bookmark or following a link from this page would ask for another bookmark.
    apply_words_and_copy_settings(t, {{"gb", "f"}}, "(internal config turning off gb)");
    RETURN_IF_ERROR(t);
    write_config_file(t, (directory + name).text());
    RETURN_IF_ERROR(t);
    write_config_to_temp(t);
    RETURN_IF_ERROR(t);
    setup_server_hostname(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table border=\"0\" width=\"100%\"><tr>\n<td align=\"center\" bgcolor=\"#e0e0e0\">\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<font size=\"-1\">{BOOKMARK_CREATED}:<br>\n");
    RETURN_IF_ERROR(t);
    const sstring quoted = name.contains_char(' ') ? sstring("%22") + name + "%22" : name;
    const sstring link = server_url_link(t, (sstring("?view+") + url_escape(t, quoted.text(), false)).text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, link.text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</font></td></tr></table>\n");
}

// The element menus under the last subview.
void write_scope_checkbox(thread_struct* t, page_descriptor* page) {
    const config_struct* c = t->config;
    const int32_t font = report_text_type("value");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t);
    sstring text = "<input name=\"shmaav\" type=\"checkbox\" ";
    if (c->show_hide_menus_affect_all_views) text += "checked ";
    sstring label, url;
    // The link carries the opposite of the present setting: a checked box links to "shmaav+f", an
    // unchecked one to "shmaav+t". Clicking the box loads that address, so the change takes effect
    // with the new page and not with a form submission.
    make_link(t, page, page, current_view_number(t),
              c->show_hide_menus_affect_all_views ? "shmaav+f" : "shmaav+t", "", true, label, url);
    RETURN_IF_ERROR(t);
    // Drops the first and last character, the quotes make_link puts around the address. The
    // address goes inside a quoted script string within a double-quoted attribute, which a further
    // double quote would end early.
    if (url.length() >= 2) url = url.substr(1, url.length() - 2);
    text += sstring(" onClick=\"location='") + url + "';\" value=t> ";
    add_to_cgi(t, text.text());
    RETURN_IF_ERROR(t);
    const sstring option_label = get_option_label(t, "shmaav");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, html_escape(option_label).text());
    RETURN_IF_ERROR(t);
    end_statistics_font(t, font);
}

void write_session_notes(thread_struct* t, const subview* s) {
    const config_struct* c = t->config;
    const int32_t notes = report_text_type("notes");
    add_to_cgi(t, "<p align=\"center\">\n");
    RETURN_IF_ERROR(t);
    // Writes one note with a duration in it. PARAM1 has to be set right before the text is
    // expanded, as both notes use the same variable. A return inside the lambda leaves only the
    // lambda, which is why the error is tested again after each call.
    auto note = [&](uint64_t seconds, const char* token) {
        start_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
        const sstring words = format_duration_words(t, seconds, true);
        RETURN_IF_ERROR(t);
        set_language_variable(t, "PARAM1", words.text());
        output_translated(t, token);
        RETURN_IF_ERROR(t);
        end_statistics_font(t, notes);
    };
    // A negative setting is raised to 0 before the cast. Cast directly, -1 would become the
    // largest 64-bit value and the note would show an absurd duration.
    note(static_cast<uint64_t>(std::max(c->session_timeout, 0)), "{SESSION_TIMEOUT_NOTE}\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<br>\n");
    RETURN_IF_ERROR(t);
    note(static_cast<uint64_t>(std::max(c->max_session_duration, 0)), "{MAX_SESSION_DURATION_NOTE}\n");
    RETURN_IF_ERROR(t);
    if (!t->globals->interactive && s->type == "session_paths") {
        add_to_cgi(t, "<br>\n");
        RETURN_IF_ERROR(t);
        start_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
        output_translated(t, "{MAX_PATH_SEGMENT_NOTE}\n");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, notes);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</p>\n");
}

// The subview filter F of step 7: its own, else the page's saved one or the view's.
sstring subview_filter(thread_struct* t, const view* v, const subview* s) {
    // The nearest filter wins. A subview's own text is used alone and is not combined with the
    // view's; "inherit" on the subview moves on to the view, and "inherit" on both gives the
    // filters that generate_report_page saved before the first subview.
    if (s->filter != "inherit") return s->filter;
    if (v->filter == "inherit") return t->globals->report_pages->saved_page_filters;
    return v->filter;
}

void apply_filter_text(thread_struct* t, page_descriptor* page, const sstring& text) {
    // The same text goes into both descriptors: the page's, which the element writers receive, and
    // the configuration's, from which the filters option is then rebuilt. Changing only one would
    // let the elements and the option disagree.
    parse_report_filters(t, page, text.text());
    RETURN_IF_ERROR(t);
    parse_report_filters(t, t->config->report_page_descriptor.get(), text.text());
    RETURN_IF_ERROR(t);
    apply_current_filters(t);
}

void set_progress_token(thread_struct* t, const char* token, double total) {
    const sstring status(expand_markup(t, token));
    RETURN_IF_ERROR(t);
    set_progress_status(t, status.text(), total);
}

// One subview of the view: its filters, heading, bookmark, filters box and element.
void write_subview(thread_struct* t, page_descriptor* page, view* v, subview* s, int32_t count) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // The number counts from 1 and includes hidden subviews, because generate_report_page advances
    // it after each call, whether or not anything was written.
    const int32_t number = current_subview_number(t);
    const bool several = v->subviews.size() > 1;
    // The same condition under which generate_report_page starts the progress display, so a
    // sub-status is reported only while that display is running.
    if (several && !mode_is(t, "generate_html_files")) {
        set_language_variable(t, "SUBVIEWNAME", s->name.text());
        set_language_variable(t, "SUBVIEWNUM", number_text(number).text());
        set_language_variable(t, "NUMSUBVIEWS", number_text(count).text());
        const sstring status(expand_markup(t, "{GENERATING_SUBVIEW}"));
        RETURN_IF_ERROR(t);
        set_progress_sub_status(t, status.text());
        update_progress(t, number);
        RETURN_IF_ERROR(t);
    }
    // The current subview must be set before anything is written: generate_view_body and the
    // element writers ask for it and are not passed it.
    set_current_subview(t, s);
    sort_key_from_label(s);
    // An exported table is written even if its subview is hidden. Otherwise interactive pages
    // follow show and the other kinds follow showOffline, so one subview can appear in one kind of
    // page and be absent from the other.
    const bool shown = mode_is(t, "export_view_table") || (g->interactive ? s->show : s->showOffline);
    if (!shown) return;
    // A sort order chosen on the page is stored in the subview, and the key is worked out again
    // from the new label. It is saved at once so that the links of this page lead to pages with
    // the same order. The row limit below is kept in the same way.
    if (!g->report_pages->sort_change.empty()) {
        s->sortBy = g->report_pages->sort_change;
        sort_key_from_label(s);
        write_config_to_temp(t);
        RETURN_IF_ERROR(t);
    }
    if (task_request(g).request_row_limit > 0) {
        s->maxTableRows = task_request(g).request_row_limit;
        write_config_to_temp(t);
        RETURN_IF_ERROR(t);
    }
    refresh_subview_type(s, false, true);
    RETURN_IF_ERROR(t);
    // Puts this subview's filters in force for its heading, boxes and element. The matching call
    // after generate_view_body restores the page's filters, so one subview's filter does not leak
    // into the next subview or into the view menu.
    apply_filter_text(t, page, subview_filter(t, v, s));
    RETURN_IF_ERROR(t);
    if (several) {
        write_name_bar(t, s->name, false);
        RETURN_IF_ERROR(t);
        if (!(mode_is(t, "send_view_by_email") && c->running_statistics_url.empty())) {
            write_more_info_link(t, page, s);
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, "</td></tr></table>\n");
        RETURN_IF_ERROR(t);
    }
    if (c->generate_bookmark) {
        write_bookmark(t);
        RETURN_IF_ERROR(t);
    }
    // A box of its own appears only for a subview that does not inherit its filters;
    // generate_report_page has already written the box for the page's filters.
    if (s->filter != "inherit") {
        write_filters_box(t, page, true, false);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t,
               "<br>\n<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n"
               "<tr><td width=\"10\"><spacer type=\"block\" width=\"10\" height=\"1\"></td><td>\n");
    RETURN_IF_ERROR(t);
    generate_view_body(t, page);
    RETURN_IF_ERROR(t);
    apply_filter_text(t, page, g->report_pages->saved_page_filters);
    RETURN_IF_ERROR(t);
    // The menus belong to the view and are written once, with the last subview, while the page's
    // own filters are back in force, so their links carry those and not the filters of the subview
    // above. Each menu also needs an interactive page.
    if (number == count) {
        add_to_cgi(t, "<p>\n<center>\n");
        RETURN_IF_ERROR(t);
        if (subview_has_element(s, "ShowHideMenus") && g->interactive) {
            write_view_element_menu(t, s, page, -1, -1);
            RETURN_IF_ERROR(t);
        }
        if (subview_has_element(s, "SortMenu") && g->interactive) {
            add_to_cgi(t, "&nbsp;&nbsp;&nbsp;\n");
            RETURN_IF_ERROR(t);
            write_sort_menu(t, s, page);
            RETURN_IF_ERROR(t);
        }
        if (subview_has_element(s, "ShowHideScopeCheckbox") && g->interactive) {
            write_scope_checkbox(t, page);
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, "</center><p>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</td></tr></table><p>\n");
}

// A report filter on one page becomes the page that the paths element asks about, and the
// filter goes; the page's browsing state keeps the change for the pages after it.
void take_page_filter_as_paths_page(thread_struct* t, page_descriptor* descriptor) {
    // The page name is taken out of the filter first, then stored as the ppp option, and only then
    // is the filter lifted. Lifting it earlier would lose the name. If no single page is found,
    // nothing changes and the filter stays in force.
    sstring page;
    const bool found = filtered_paths_page(t, descriptor, page);
    RETURN_IF_ERROR(t);
    if (!found) return;
    apply_internal_words(t, {{"ppp", page}}, "(internal config copying page filter to ppp)");
    RETURN_IF_ERROR(t);
    lift_page_filter(t, descriptor);
    RETURN_IF_ERROR(t);
    apply_current_filters(t);
    RETURN_IF_ERROR(t);
    const sstring& temp = t->globals->report_pages->temp_config_path;
    if (!temp.empty()) {
        write_config_file(t, temp.text());
        RETURN_IF_ERROR(t);
    }
}

}  // namespace

int32_t report_text_type(const char* name) {
    // A linear search by exact name. An unknown name gives 0, the same as the first name in the
    // table, so a misspelt name shows up as the wrong font and not as an error.
    for (size_t i = 0; i < report_text_type_names.size(); ++i)
        if (std::strcmp(report_text_type_names[i], name) == 0) return static_cast<int32_t>(i);
    return 0;
}

void apply_current_filters(thread_struct* t) {
    config_struct* c = t->config;
    // Without a descriptor the filters option keeps its present text. Otherwise the descriptor is
    // the source and the option is overwritten, so code that changes a limit must call this before
    // it writes the configuration or builds links from the option.
    if (!c->report_page_descriptor) return;
    // The descriptor text holds limit patterns a viewer wrote: it goes in as one quoted word.
    const sstring text = page_descriptor_to_text(c->report_page_descriptor.get());
    apply_internal_words(t, {{"filters", text}}, "(internal config applying limits)");
    RETURN_IF_ERROR(t);
}

void select_current_view(thread_struct* t) {
    config_struct* c = t->config;
    std::vector<std::unique_ptr<view>>& views = configuration_views(c);
    // The types are refreshed for the subviews of all views, not just the chosen one, since the
    // choice is not yet made and the sidebar and menu look at the other views too.
    for (auto& v : views)
        for (auto& s : v->subviews) {
            refresh_subview_type(s.get(), false, true);
            RETURN_IF_ERROR(t);
        }
    const sstring checks = cgi_variable(t, "cgionly_doChecksOptionNum");
    static constexpr const char* switch_prefix = "limit_to_checked_and_switch_to_view_";
    // The button's value carries the target view after the prefix:
    // "limit_to_checked_and_switch_to_view_3" makes "3" the active view. The plain
    // "limit_to_checked" leaves the view as it is.
    if (!checks.empty() && checks != "limit_to_checked" && checks.starts_with(switch_prefix))
        c->active_statistics_view = checks.substr_from(static_cast<int32_t>(std::strlen(switch_prefix)));
    if (c->active_statistics_view == "overview") c->active_statistics_view = expand_markup(t, "{OVERVIEW_LABEL}");
    RETURN_IF_ERROR(t);
    const sstring& wanted = c->active_statistics_view;
    int64_t number = std::strtoll(wanted.text(), nullptr, 10);
    // strtoll gives 0 both for "0" and for text that does not start with a number, so the text
    // itself is compared to tell them apart. "Sessions" reads as 0, is not "0", and is therefore
    // looked up by name, without regard to case; "4" is used directly as an index.
    if (number == 0 && wanted != "0" && wanted != "NsNu") {
        bool found = false;
        for (size_t n = 0; n < views.size() && !found; ++n) {
            // A view without a visible subview cannot be reached by name, except when a table is
            // exported, as write_subview then shows hidden subviews as well.
            const bool takes_part = view_has_visible_subview(views[n].get()) || mode_is(t, "export_view_table");
            if (takes_part && views[n]->name.equals_nocase(wanted.text())) {
                number = static_cast<int64_t>(n);
                found = true;
            }
        }
        if (!found) {
            const sstring overview(expand_markup(t, "{OVERVIEW_LABEL}"));
            RETURN_IF_ERROR(t);
            // These few names are accepted even when no view bears them; number is still 0 then,
            // so the first view is shown. Another unknown name is an error.
            if (wanted != "calendar" && wanted != "initial" && wanted != "Overview" && wanted != overview) {
                RAISE(t, "{ERROR_UNKNOWN_VIEW}", wanted);
                return;
            }
        }
    }
    // Checked for numbers and names alike, and also when the list of views is empty.
    // generate_report_page indexes the views with the stored number without a check of its own.
    if (number < 0 || number >= static_cast<int64_t>(views.size())) {
        RAISE(t, "{ERROR_INVALID_VIEW_NUMBER}", number_text(number), number_text(static_cast<int64_t>(views.size())));
        return;
    }
    set_current_view_number(t, static_cast<int32_t>(number));
}

void generate_report_page(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    report_pages_state& state = *g->report_pages;
    // The page works on its own copy, so filters applied while it is written do not alter the
    // caller's descriptor. The configuration's descriptor is a third object, and the steps below
    // keep it and this copy in line.
    owned_descriptor page = copy_of(descriptor);
    if (!c->report_page_descriptor) {
        // The configuration's own filters start as the page's.
        c->report_page_descriptor = owned_object<page_descriptor>(copy_page_descriptor(descriptor), free_page_descriptor);
    }
    set_entry_name_variable(t);
    RETURN_IF_ERROR(t);
    // The submitted filter changes come before the temporary configuration is started, so its
    // first write already holds them. If a date range and the clearing of filters arrive together,
    // the clearing comes second and wins.
    if (!cgi_variable(t, "cgionly_daterange_submit").empty()) {
        apply_date_range(t, page);
        RETURN_IF_ERROR(t);
    }
    if (!cgi_variable(t, "cgionly_clearAllFilters").empty()) {
        clear_all_filters(t, page);
        RETURN_IF_ERROR(t);
    }
    if (!cgi_variable(t, "cgionly_clearAllSessionFilters").empty()) {
        apply_words_and_copy_settings(t, {{"sif", "nofilters"}}, "(internal config clearing session filters)");
        RETURN_IF_ERROR(t);
    }
    // Only interactive pages keep state in a temporary file. Other pages leave the path alone.
    if (g->interactive) {
        start_temporary_config(t);
        // No later request reads a console view's temporary configuration: where the data
        // directory cannot take it (full, or read-only), the page is written without it.
        if (t->error_flag && !g->cgi_mode) clear_error(t);
        RETURN_IF_ERROR(t);
    }
    if (configuration_views(c).empty()) {
        // A configuration that names no views shows the standard ones.
        create_default_views(t);
        RETURN_IF_ERROR(t);
    }
    select_current_view(t);
    RETURN_IF_ERROR(t);
    apply_checked_rows(t, page);
    RETURN_IF_ERROR(t);

    std::vector<std::unique_ptr<view>>& views = configuration_views(c);
    view* v = views[static_cast<size_t>(current_view_number(t))].get();
    if (v->subviews.empty()) {
        RAISE_INTERNAL(t);
        return;
    }
    set_current_view(t, v, current_view_number(t));
    // The first subview is made current before the show and hide requests, the sidebar, the title
    // and the view menu are handled, because those steps work on the current subview. The number
    // starts at 1 and the loop further down counts on from there.
    set_current_subview_number(t, 1);
    subview* first = v->subviews.front().get();
    set_current_subview(t, first);
    if (!state.show_view_element.empty()) {
        set_view_element_shown(t, true, state.show_view_element);
        RETURN_IF_ERROR(t);
    }
    if (!state.hide_view_element.empty()) {
        set_view_element_shown(t, false, state.hide_view_element);
        RETURN_IF_ERROR(t);
    }
    write_page_form(t);
    RETURN_IF_ERROR(t);

    const bool calendar = first->type == "calendar";
    // A calendar ignores filters altogether. Otherwise the view's own filter text replaces the
    // configuration's, and "inherit" takes the filters option as the steps above left it.
    const sstring view_filter = calendar ? sstring("nofilters") : v->filter == "inherit" ? c->filters : v->filter;
    parse_report_filters(t, page.get(), view_filter.text());
    RETURN_IF_ERROR(t);
    // The shared pointer owns the copy and the thread's page_desc only points into it, so
    // page_desc is valid just as long as current_page_descriptor is not replaced. The copy is made
    // after the filters are parsed, so it includes them.
    state.current_page_descriptor = std::shared_ptr<page_descriptor>(copy_page_descriptor(page.get()), free_page_descriptor);
    t->report_pages->page_desc = state.current_page_descriptor.get();

    write_filters_box(t, page.get(), false, !calendar && v->filter == "inherit");
    RETURN_IF_ERROR(t);
    // The answer is kept in a variable because it is needed twice: here to open the surrounding
    // table and near the end to close it. Asking again later could give another answer once the
    // current subview has changed.
    const bool sidebar = sidebar_on(t, first);
    if (sidebar) {
        add_to_cgi(t,
                   "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n"
                   "<tr><td valign=\"top\" bgcolor=\"#ffffff\">\n");
        RETURN_IF_ERROR(t);
        write_view_sidebar(t, page.get());
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>\n<td valign=\"top\" width=\"100%\">\n");
        RETURN_IF_ERROR(t);
    }
    if (subview_has_element(get_current_subview(t), "ViewTitle")) {
        write_name_bar(t, v->name, true);
        RETURN_IF_ERROR(t);
    }
    if (c->place_view_menu_at_top) {
        write_view_menu(t, page.get());
        RETURN_IF_ERROR(t);
    }
    // Must be set before the subview loop: write_subview overwrites the filters option through
    // apply_filter_text and uses this text to put it back, and subview_filter returns it for a
    // subview and view that both inherit.
    state.saved_page_filters = c->filters;
    write_view_instructions(t, page.get());
    RETURN_IF_ERROR(t);

    // The light and the slice colours of the pictures and legends, whether or not the sidebar
    // (which sets them up too) is shown.
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    const int32_t count = static_cast<int32_t>(v->subviews.size());
    const bool progress = count > 1 && !mode_is(t, "generate_html_files");
    if (progress) {
        set_progress_token(t, "{GENERATING_SUBVIEWS}", count);
        RETURN_IF_ERROR(t);
    }
    for (int32_t index = 0; index < count; ++index) {
        write_subview(t, page.get(), v, v->subviews[static_cast<size_t>(index)].get(), count);
        RETURN_IF_ERROR(t);
        set_current_subview_number(t, current_subview_number(t) + 1);
    }
    if (progress) finish_progress(t);
    if (!c->place_view_menu_at_top) {
        write_view_menu(t, page.get());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</form><p>\n");
    RETURN_IF_ERROR(t);
    if (sidebar) {
        add_to_cgi(t, "</td></tr></table>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<p>\n");
}

void generate_view_body(thread_struct* t, page_descriptor* descriptor) {
    subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    // A copy of the type, so the comparisons below do not depend on the subview while the elements
    // are written.
    const sstring type = s->type;
    bool known = false;
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        // A type such as "field:" followed by a database field's name asks for that field's table.
        // The known flag keeps such a type from reaching the error branch below, which is meant
        // for types that nothing handled.
        if (type == (sstring("field:") + database_field_name(t, field)).text()) {
            known = true;
            generate_report_table(t, descriptor, field);
            RETURN_IF_ERROR(t);
        }
    }
    if (type == "overview") {
        write_overview(t, descriptor);
    } else if (type == "date_graph") {
        generate_date_graph_element(t, descriptor);
    } else if (type == "days_of_week_computed" || type == "average_days_of_week" || type == "hours_of_day_computed" ||
               type == "average_hours_of_day" || type == "search_terms_computed" || type == "entry_pages" ||
               type == "exit_pages" || type == "sessions" || type == "time_per_page") {
        // These reports do not belong to a single database field, so 0 is passed for the field
        // number.
        generate_report_table(t, descriptor, 0);
    } else if (type == "sessions_summary") {
        write_sessions_summary(t, descriptor);
    } else if (type == "calendar") {
        write_calendar(t, descriptor);
    } else if (type == "session_paths" || type == "session_page_paths") {
        const bool page_paths = type == "session_page_paths";
        if (page_paths) {
            take_page_filter_as_paths_page(t, descriptor);
            // The branches test error_flag and do not return, so a failure in either kind of path
            // report falls through to the one check after the chain.
            if (!t->error_flag) write_page_paths(t, descriptor);
        } else
            write_session_paths(t, descriptor, {});
        if (!t->error_flag) add_to_cgi(t, "<p>\n");
        if (!t->error_flag && subview_has_element(s, "MoreFewerAllLinks"))
            write_more_fewer_all_links(t, descriptor, page_paths, !page_paths);
    } else if (!known) {
        // An element of a type that nothing writes (a field the database lacks, a misspelt
        // type) is the configuration's fault: said, not left out of the page.
        RAISE(t, "{ERROR_UNKNOWN_REPORT_ELEMENT}", s->name, type);
        return;
    }
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p>\n");
    RETURN_IF_ERROR(t);
    if (s->session_based) {
        write_session_notes(t, s);
        RETURN_IF_ERROR(t);
    }
}

std::vector<int32_t> date_graph_items(thread_struct* t, page_descriptor* descriptor, int32_t date_field) {
    // A graph shows no more bars than it has pixel columns: counting a row per second of a large
    // log would cost seconds and draw nothing more. The finest level whose items fit twice the
    // width is shown instead of the bottom level.
    const size_t most = static_cast<size_t>(std::max(2 * t->config->date_line_graph_width, 1));
    std::vector<int32_t> level;
    // Starts from the first level under the field's present limit, so the graph covers only what
    // the filters leave. Item number 0 marks the end of the walk.
    field_limit* limit = page_descriptor_limit(descriptor, date_field);
    for (int32_t item = first_item_under_limit(limit, 0); item != 0; item = next_item_under_limit(limit))
        level.push_back(item);
    RETURN_IF_ERROR(t, level);
    // Each round replaces every item that has subitems by those subitems. With a width of 400,
    // most is 800: 31 items with 24 subitems each give 744 and are accepted. If each of those has
    // 60, thirteen give 780 and the fourteenth 840, so the round is dropped and the 744 items are
    // returned.
    while (!level.empty()) {
        std::vector<int32_t> finer;
        bool deeper = false;
        for (const int32_t item : level) {
            std::unique_ptr<field_limit, void (*)(field_limit*)> one(init_field_limit_item(t, date_field, item),
                                                                     destroy_field_limit);
            RETURN_IF_ERROR(t, level);
            if (field_limit_subitem_count(one.get(), 0) == 0) {
                finer.push_back(item);  // a leaf stays as it is
                continue;
            }
            deeper = true;
            for (int32_t child = first_item_under_limit(one.get(), 0); child != 0; child = next_item_under_limit(one.get()))
                finer.push_back(child);
            if (finer.size() > most) return level;
        }
        // A round in which no item had subitems means the bottom is reached. Without this test the
        // loop would go on with the same items for ever.
        if (!deeper) break;
        level = std::move(finer);
    }
    return level;
}

void generate_date_graph_element(thread_struct* t, page_descriptor* descriptor) {
    const int32_t date_field = special(t, special_field::date_time);
    // A database without dates is not an error here: the page says so in place of the graph and
    // carries on with its other subviews.
    if (date_field < 0) {
        add_to_cgi(t,
                   "<center>Can't generate date/time graph because there is no date/time data in the "
                   "database</center><p>\n");
        return;
    }
    // A negative group means that no cross-reference group can answer for this field under the
    // present filters, so the box explaining this takes the graph's place before rows are
    // collected.
    const int32_t group = find_xref_group_for_filters(t, descriptor, date_field);
    RETURN_IF_ERROR(t);
    if (group < 0) {
        write_data_not_available_box(t, descriptor, date_field);
        return;
    }
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    collected_table table;
    if (subview_has_element(s, "OnlyBottomLevelItems")) {
        const std::vector<int32_t> items = date_graph_items(t, descriptor, date_field);
        RETURN_IF_ERROR(t);
        table = collect_items_table(t, descriptor, date_field, items);
    } else {
        table = collect_field_table(t, descriptor, date_field);
    }
    RETURN_IF_ERROR(t);
    std::vector<report_row>& rows = table.rows;
    const bool reverse = s->sortBy == "reverse_chronologically" || s->sortBy == "reverse_chronological";
    // The graph draws the rows in the order given, so they are sorted by time here, whichever way
    // they were collected. Both spellings of the reverse order are accepted.
    reverse ? sort_rows_reverse_chronologically(t, rows, date_field) : sort_rows_chronologically(t, rows, date_field);
    RETURN_IF_ERROR(t);
    // The subview number keeps the pictures of one page apart: subview 2 gets "lg2.gif", or
    // "rclg2.gif" when reversed.
    const sstring picture = sstring(reverse ? "rclg" : "lg") +
                            number_text(current_subview_number(t)) + ".gif";
    // Held for the whole picture, released on every path.
    scoped_lock hold(t, graphics_lock);
    generate_date_graph(t, descriptor, date_field, rows.data(), static_cast<int32_t>(rows.size()), picture.text());
    hold.release();
    RETURN_IF_ERROR(t);
}

void write_view_sidebar(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    setup_pie_chart_colors(t);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">");
    RETURN_IF_ERROR(t);
    const rgb_color base = shade_color(t, 0, 0, 1, c->view_sidebar_background_color);
    RETURN_IF_ERROR(t);
    struct shades {
        double cell, top, bottom;
    };
    // Writes one sidebar row: a thin line in the top shade, the cell, and a thin line in the
    // bottom shade, all derived from the configured background colour. The current view's row has
    // no link, and an empty url leaves the link out of other rows as well. Errors leave only the
    // lambda, so callers test for them after each call.
    auto entry = [&](const shades& shade, const sstring& label_html, const sstring& url, bool current,
                     const char* font_open, const char* font_close) {
        const sstring cell = shade_color_hex(base, shade.cell), top = shade_color_hex(base, shade.top),
                      bottom = shade_color_hex(base, shade.bottom);
        sstring text = "<tr><td>\n<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n";
        text += sstring("<tr><td bgcolor=\"") + top +
                "\" height=\"1\"><spacer type=\"block\" height=\"1\" width=\"1\"></td></tr>\n<tr>\n";
        text += sstring("<td align=\"left\" bgcolor=\"") + cell +
                "\">\n<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\"><tr>\n";
        text += sstring("<td width=\"100%\" bgcolor=\"") + cell + "\" align=\"left\">\n";
        add_to_cgi(t, text.text());
        RETURN_IF_ERROR(t);
        const int32_t font = report_text_type("menu_contents");
        start_statistics_font(t, font);
        RETURN_IF_ERROR(t);
        sstring body;
        if (current) {
            body = sstring("&nbsp;") + label_html;
        } else {
            if (!url.empty()) body += sstring("<a href=") + url + ">";
            body += sstring("&nbsp;") + font_open + label_html + font_close;
            if (!url.empty()) body += "</a>\n";
        }
        add_to_cgi(t, body.text());
        RETURN_IF_ERROR(t);
        end_statistics_font(t, font);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, (sstring("</td></tr></table>\n</td>\n</tr>\n<tr><td bgcolor=\"") + bottom +
                       "\" height=\"1\"><spacer type=\"block\" height=\"1\" width=\"1\"></td></tr>\n</table>\n</td></tr>\n")
                          .text());
    };
    // Start-over names just the configuration, without the temporary one, so the filters and
    // choices gathered while browsing are left behind.
    const sstring start_url = sstring("\"") + program_url_name(t) + "?view+%22" +
                              url_escape(t, c->config_name.text(), false) + "%22\"";
    RETURN_IF_ERROR(t);
    const sstring start_label(expand_markup(t, "{START_OVER}"));
    RETURN_IF_ERROR(t);
    entry({0.5, 0.8, 0.3}, start_label, start_url, false, "<font color=\"#000000\"><b>", "</b></font>");
    RETURN_IF_ERROR(t);
    const std::vector<std::unique_ptr<view>>& views = configuration_views(c);
    for (size_t n = 0; n < views.size(); ++n) {
        const view* v = views[n].get();
        const bool visible = view_has_visible_subview(v);
        // A hidden view is left out unless hidden_views_url is set. In that case it is listed in
        // grey and leads to that address instead of to the view.
        if (!visible && c->hidden_views_url.empty()) continue;
        sstring label, url;
        if (visible) {
            make_link(t, descriptor, descriptor, static_cast<int32_t>(n), "", "", true, label, url);
            RETURN_IF_ERROR(t);
        } else {
            url = sstring("\"") + html_escape(c->hidden_views_url) + "\"";
        }
        bool missing = false;
        // Only a view with a single subview can be tied to one field. It is marked when no
        // cross-reference group serves that field under the present filters;
        // subview_database_field gives -1 for subviews without a field, and these are not tested.
        if (v->subviews.size() == 1) {
            const int32_t field = subview_database_field(v->subviews[0].get());
            if (field != -1) {
                missing = find_xref_group_for_filters(t, descriptor, field) < 0;
                RETURN_IF_ERROR(t);
            }
        }
        sstring name = html_escape(v->name);
        // Spaces are replaced after the escaping. In the other order the ampersands of the
        // inserted entities would be escaped and appear as text.
        name.replace_all(t, " ", "&nbsp;");
        const bool current = static_cast<int32_t>(n) == current_view_number(t);
        // The order of the tests sets the precedence: current, then hidden, then missing data. The
        // current row swaps the top and bottom shades, 0.3 and 0.8 in place of 0.8 and 0.3, which
        // makes it look pressed in.
        if (current) {
            entry({0.4, 0.3, 0.8}, name, url, true, "", "");
        } else if (!visible) {
            entry({0.7, 0.9, 0.6}, name, url, false, "<font color=\"#808080\">", "</font>");
        } else if (missing) {
            entry({0.7, 0.9, 0.6}, name, url, false, "<font color=\"#ff6060\">", "</font>");
        } else {
            entry({0.5, 0.8, 0.3}, name, url, false, "", "");
        }
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
}

void write_view_menu(thread_struct* t, page_descriptor* descriptor) {
    config_struct* c = t->config;
    if (mode_is(t, "send_view_by_email")) return;
    // At the top of the page the current subview is the first one; below the subviews it is the
    // last one that write_subview made current. The element setting that counts therefore depends
    // on place_view_menu_at_top.
    if (!subview_has_element(get_current_subview(t), "ViewMenu")) return;
    RETURN_IF_ERROR(t);
    add_to_cgi(t, (sstring("<center>\n<input type=\"hidden\" name=rfcf value=\"") +
                   html_escape(browsing_state_link(t->globals->report_pages->temp_config_path)) + "\">\n")
                      .text());
    RETURN_IF_ERROR(t);
    const int32_t label_font = report_text_type("menu_label"), contents_font = report_text_type("menu_contents");
    start_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "{VIEW_MENU_TITLE}: ");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, contents_font);
    RETURN_IF_ERROR(t);
    // Each option's value is a full address, and choosing one loads it directly. The form is not
    // submitted for a change of view.
    add_to_cgi(t,
               "<select name=\"cgionly_viewmenu\" class=\"FormLt1\" "
               "onChange=\"location=this.options[this.selectedIndex].value;\">\n");
    RETURN_IF_ERROR(t);
    const std::vector<std::unique_ptr<view>>& views = configuration_views(c);
    for (size_t n = 0; n < views.size(); ++n) {
        if (!view_has_visible_subview(views[n].get()) && c->hidden_views_url.empty()) continue;
        write_view_menu_option(t, descriptor, views[n]->name.text(), static_cast<int32_t>(n));
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select>\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, contents_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p>\n</center>\n");
}

void write_view_menu_option(thread_struct* t, page_descriptor* descriptor, const char* label, int32_t view_number) {
    sstring link_label, url;
    make_link(t, descriptor, descriptor, view_number, "", "", false, link_label, url);
    RETURN_IF_ERROR(t);
    // No option is written for a view without an address, since choosing it would lead nowhere.
    // The value is not quoted here because make_link supplies the quotes.
    if (url.empty()) return;
    sstring text = "<option ";
    if (view_number == current_view_number(t)) text += "selected ";
    text += sstring(" value=") + url + "> " + html_escape(sstring(label)) + "\n";
    add_to_cgi(t, text.text());
}

void write_data_not_available_box(thread_struct* t, page_descriptor* descriptor, int32_t field) {
    const int32_t label_font = report_text_type("label"), text_font = report_text_type("text");
    add_to_cgi(t, "<br><hr width=\"400\">\n<table border=\"0\" width=\"400\" align=\"center\">\n<tr><td align=\"center\">\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "<font size=\"+2\" color=\"#ff0000\">{DATA_NOT_AVAILABLE_TITLE}</font>\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, label_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr><tr><td>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "<br>\n{DATA_NOT_AVAILABLE_TEXT_USER}<p>\n");
    RETURN_IF_ERROR(t);
    // The user is authenticated before is_administrator is asked. Others see only the general
    // text, without the field names and the button.
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    if (is_administrator(t)) {
        output_translated(t, "{DATA_NOT_AVAILABLE_TEXT_ADMIN1}\n");
        RETURN_IF_ERROR(t);
        const int32_t fields = num_database_fields(t->globals);
        std::vector<int32_t> needed;
        for (int32_t i = 0; i < fields; ++i) {
            const bool limited = field_limit_is_set(page_descriptor_limit(descriptor, i), true);
            // The fields needed together are those the filters limit plus the one being reported,
            // which is included even when it has no limit.
            if (limited || i == field) needed.push_back(i);
        }
        sstring names;
        for (const int32_t i : needed) {
            if (!names.empty()) names += ", ";
            names += html_escape(database_field_name(t, i));
        }
        add_to_cgi(t, names.text());
        RETURN_IF_ERROR(t);
        output_translated(t, "{DATA_NOT_AVAILABLE_TEXT_ADMIN2}\n");
        RETURN_IF_ERROR(t);
        // One hidden input for each ordered pair of different fields: fields 2, 5 and 7 give six,
        // from 2_5 to 7_5. make_data_available looks for exactly these names, so the two must
        // change together.
        for (const int32_t i : needed)
            for (const int32_t j : needed) {
                if (i == j) continue;
                add_to_cgi(t, (sstring("<input type=\"hidden\" name=\"cgionly_xrefneeded_") + number_text(i) + "_" +
                               number_text(j) + "\" value=\"t\">\n")
                                  .text());
                RETURN_IF_ERROR(t);
            }
        add_to_cgi(t, "<p align=\"center\">\n<input type=\"checkbox\" name=\"cgionly_verifymakedataavailable\" value=\"t\">\n");
        RETURN_IF_ERROR(t);
        // If the button was pressed and this box still appears, the checkbox text is shown in bold
        // red to draw attention to the confirmation that make_data_available insists on.
        const bool pressed = !cgi_variable(t, "cgionly_makedataavailable").empty();
        if (pressed) add_to_cgi(t, "<font color=\"#ff0000\"><b>");
        output_translated(t, "{MAKE_DATA_AVAILABLE_CHECKBOX}<br>\n");
        RETURN_IF_ERROR(t);
        if (pressed) add_to_cgi(t, "</b></font>");
        output_translated(t,
                          "</p>\n<p align=\"center\">\n<input type=\"submit\" name=\"cgionly_makedataavailable\" "
                          "value=\"{MAKE_DATA_AVAILABLE}\">\n</p>\n");
        RETURN_IF_ERROR(t);
    }
    end_statistics_font(t, text_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr></table>\n<hr width=\"400\"><br><br>\n");
}

void make_data_available(thread_struct* t) {
    config_struct* c = t->config;
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    // The request needs both an administrator and the ticked confirmation box. Otherwise it
    // returns without an error and without a change.
    if (!is_administrator(t) || cgi_variable(t, "cgionly_verifymakedataavailable") != "t") return;
    empty_post_config_setup_step(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    // The named configuration is read again before its groups are changed, because the result is
    // written back under the same name further down.
    read_named_config(t, c->config_name, CONFIG_MODE_FILE);
    RETURN_IF_ERROR(t);
    clear_xref_groups(t);
    RETURN_IF_ERROR(t);
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t i = 0; i < fields; ++i)
        for (int32_t j = 0; j < fields; ++j) {
            // The names are built from valid field numbers and then looked up, so a submitted pair
            // with a number outside the database is never used as an index.
            const std::string name = "cgionly_xrefneeded_" + std::to_string(i) + "_" + std::to_string(j);
            if (!cgi_variable(t, name.c_str()).empty()) {
                set_fields_cross_referenced(t, i, j, true);
                RETURN_IF_ERROR(t);
            }
        }
    // Completing the groups comes after the last pair is set and before the write, so the file
    // receives the finished groups.
    complete_xref_groups(t);
    RETURN_IF_ERROR(t);
    write_config_file(t, c->config_name.text());
    RETURN_IF_ERROR(t);
    // Tells start_temporary_config to put the cm option back to "vs" in the page's saved state,
    // since the words below switch it to "createdatabase" for this request.
    t->globals->report_pages->rebuild_requested = true;
    apply_words_and_copy_settings(t, {{"i", ""}, {"ip", ""}, {"cm", "createdatabase"}}, "(internal handling rebuilddb)");
}

// A view's cells in the tree editor (its name, filters and every subview with its controls) and
// the setter that applies the fields they submit.
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/field_text.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/report_filters.h"
#include "control/name_tables.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/services.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/subview_menus.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

// Draws a view as table cells with form fields, and applies the values those fields send back.
// view::write_editor_html writes the view's own name and filter, then hands each subview to
// write_subview_row, which adds the controls only when the subview is open. A field name is made
// of "treevar_view_", an attribute and the view and subview numbers, and view::set_attribute
// compares that same attribute word, so the two sides must change together. The type and sort
// selects submit labels, which the setter turns back into stored names. Output goes out piece by
// piece, with an error check after nearly every step.
constexpr int32_t editor_notes_font = 18;

// View 2 and subview 0 give "2,0". Field names end with this text and button names carry it in
// parentheses.
std::string subview_address(int32_t v, int32_t s) { return std::to_string(v) + "," + std::to_string(s); }

// An image button of the tree editor; its name comes back as the button's form variable.
void write_editor_button(thread_struct* t, const std::string& name, const char* picture) {
    const sstring source = report_image_url(t) + picture;
    // The name is escaped because it contains the object word, which is language text and may hold
    // characters that would end the attribute.
    add_to_cgi(t, (sstring("<input type=\"image\" name=\"") + html_escape(sstring(name.c_str())) +
                   "\" border=\"0\" width=\"14\" height=\"12\" src=\"" + html_escape(source) + "\">\n")
                      .text());
}

// The database is built once its "config" file exists; its fields can then be listed and filters
// described, which needs its item tables (the tree editor loads them before it writes a view).
bool editor_database_ready(thread_struct* t) {
    const sstring& directory = t->config->database_directory;
    if (directory.empty()) return false;
    // Both "db" and "db/" lead to "db/config".
    const sstring path = directory.ends_with_char('/') ? directory + "config" : directory + "/config";
    if (!file_exists(t, path.text())) return false;
    return t->globals->database && t->globals->database->items_initialised;
}

// The filters row of a view or a subview: what the filter text limits, and the link that edits it.
void write_filter_cell(thread_struct* t, const sstring& filter, const char* enclosing, const std::string& edit_link) {
    output_translated(t, "<tr><td>{VIEW_OPTIONS_FILTERS}:</td><td>");
    RETURN_IF_ERROR(t);
    // Without a usable database the row is closed here, so no edit link is offered.
    if (!editor_database_ready(t)) {
        output_translated(t, "({VIEW_OPTIONS_FILTERS_NO_DATABASE})");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        return;
    }
    // The word "inherit" means that there is no filter of its own; the caller's text names the
    // enclosing level that applies instead.
    if (filter == "inherit") {
        output_translated(t, enclosing);
        RETURN_IF_ERROR(t);
    } else {
        // A temporary descriptor, used only to have the filter text parsed into one limit per
        // field. The unique_ptr frees it on each of the early returns below.
        std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> limits(init_page_descriptor(t),
                                                                             free_page_descriptor);
        RETURN_IF_ERROR(t);
        parse_report_filters(t, limits.get(), filter.text());
        RETURN_IF_ERROR(t);
        sstring described;
        const int32_t fields = num_database_fields(t->globals);
        for (int32_t field = 0; field < fields; ++field) {
            const field_limit* limit = page_descriptor_limit(limits.get(), field);
            // Fields the filter does not limit are left out of the description.
            if (!field_limit_is_set(limit, true)) continue;
            const sstring name = database_field_name(t, field);
            RETURN_IF_ERROR(t);
            const sstring label = field_limit_to_label(limit);
            RETURN_IF_ERROR(t);
            // Field names and limit patterns are the configuration's text: escaped, never expanded.
            if (!described.empty()) described += "<b>;</b> ";
            // Only the name and the label go through the escape; the separator is added outside it
            // because it is markup. Two limited fields give "name label", the bold semicolon, then
            // "name label".
            described += html_escape(name + " " + label);
        }
        // A filter text other than "inherit" may still limit no field at all, and then the cell
        // says that there is none.
        if (described.empty()) {
            output_translated(t, "({FILTER_NONE})");
            RETURN_IF_ERROR(t);
        } else {
            add_to_cgi(t, described.text());
            RETURN_IF_ERROR(t);
        }
    }
    // edit_link is only the opening anchor tag; the translated text that follows closes it.
    add_to_cgi(t, edit_link.c_str());
    RETURN_IF_ERROR(t);
    output_translated(t, "&nbsp;&nbsp;&nbsp;&nbsp;{FILTER_EDIT}</a>");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
}

// The options have no value attribute, so the browser submits their visible text.
// set_subview_type_from_label finds the type again from that label, and both must therefore build
// the labels in the same way.
void write_subview_type_select(thread_struct* t, const subview* s, int32_t v, int32_t sv) {
    add_to_cgi(t, ("<select name=\"treevar_view_type_" + subview_address(v, sv) +
                   "\" onChange=\"document.optionsForm.submit();\">\n")
                      .c_str());
    RETURN_IF_ERROR(t);
    const int32_t fields = num_database_fields(t->globals);
    const int32_t visitor_id = t->globals->special_field_indices[special_field::visitor_id];
    for (int32_t field = 0; field < fields; ++field) {
        // The visitor id field is not offered as a subview type.
        if (field == visitor_id) continue;
        const sstring name = database_field_name(t, field);
        RETURN_IF_ERROR(t);
        const sstring label = field_view_label(t, field);
        RETURN_IF_ERROR(t);
        // A field type is stored as "field:" and the database field name, so a field called "page"
        // is compared as "field:page".
        const bool selected = s->type == sstring("field:") + name;
        add_to_cgi(t, (sstring("<option") + (selected ? " selected" : "") + ">" + html_escape(label) + "\n").text());
        RETURN_IF_ERROR(t);
    }
    // The special types follow the fields; their stored type is the bare name, without a prefix.
    for (const char* type : report_element_type_names) {
        const sstring label = expand_markup_string(t, sstring("{SUBVIEW_TYPE_") + type + "}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, (sstring("<option name=\"") + type + "\"" + (s->type == type ? " selected" : "") + ">" +
                       html_escape(label) + "\n")
                          .text());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select><br>");
}

// The element switch: choosing an element submits the form, which shows it when hidden and hides
// it when shown; hidden ones are in parentheses.
void write_view_element_toggle_select(thread_struct* t, const subview* s, int32_t v, int32_t sv) {
    // The list starts with an empty option and none is marked as selected. When another control
    // submits the form, this select therefore sends an empty value, which set_attribute ignores;
    // without that option the first element would be switched on every submit.
    add_to_cgi(t, ("<select name=\"treevar_view_toggleviewelement_" + subview_address(v, sv) +
                   "\" onChange=\"document.optionsForm.submit();\">\n<option>\n")
                      .c_str());
    RETURN_IF_ERROR(t);
    for (const sstring& element : s->offered_elements) {
        // The value is the element's own name and the label is only for display, so the setter
        // needs no lookup by label here. Parentheses show the state at the time of drawing.
        const bool enabled = subview_has_element(s, element.text());
        const sstring label = expand_markup_string(t, sstring("{VIEW_ELEMENTS_") + element + "}");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, (sstring("<option value=\"") + html_escape(element) + "\">\n" + (enabled ? "" : "(") +
                       html_escape(label) + (enabled ? "" : ")") + "\n")
                          .text());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select>");
}

void write_subview_number_row(thread_struct* t, const char* label, const char* attribute, int32_t value, int32_t v,
                              int32_t sv) {
    output_translated(t, (std::string("<tr><td>") + label + ":</td><td>\n").c_str());
    RETURN_IF_ERROR(t);
    // For maxTableRows of subview 0 in view 2 the field is called "treevar_view_maxTableRows_2,0".
    add_to_cgi(t, (std::string("<input type=text size=3 name=\"treevar_view_") + attribute + "_" +
                   subview_address(v, sv) + "\" value=\"" + std::to_string(value) + "\">\n</td></tr>\n")
                      .c_str());
}

// A hidden "false" before the box: an unticked box sends nothing, so the "false" stands.
void write_subview_checkbox_row(thread_struct* t, const char* label, const char* attribute, bool value, int32_t v,
                                int32_t sv) {
    // Both inputs share this name and the hidden one has to stay first: a ticked box sends "false"
    // and then "true", and the later value is the one that must stand.
    const std::string name = std::string("treevar_view_") + attribute + "_" + subview_address(v, sv);
    add_to_cgi(t, ("<tr><td></td><td>\n<input type=\"hidden\" value=\"false\" name=\"" + name +
                   "\">\n<input type=checkbox value=\"true\" name=\"" + name + "\"" + (value ? " checked" : " ") +
                   ">\n")
                      .c_str());
    RETURN_IF_ERROR(t);
    output_translated(t, (std::string(label) + "</td></tr>\n").c_str());
}

// Writes the controls of an open subview as a table of its own inside the subview's cell. The
// order of the rows is free, but each attribute word used here needs its branch in
// view::set_attribute.
void write_subview_editor_rows(thread_struct* t, const subview* s, int32_t v, int32_t sv) {
    add_to_cgi(t, "<table border=0 cellpadding=0 cellspacing=0>\n");
    RETURN_IF_ERROR(t);
    write_filter_cell(t, s->filter, "({USE_ENCLOSING_VIEW_FILTER})",
                      "<a href=\"JavaScript:editSubviewFilters(" + std::to_string(v) + ", " + std::to_string(sv) +
                          ");\">");
    RETURN_IF_ERROR(t);

    output_translated(t, "<tr><td>{VIEW_OPTIONS_TYPE}:</td><td>");
    RETURN_IF_ERROR(t);
    write_subview_type_select(t, s, v, sv);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, editor_notes_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "{FIELDS_LISTED_ARE_IN_BUILT_DATABASE}");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, editor_notes_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);

    output_translated(t, "<tr><td>{VIEW_OPTIONS_SORT_BY}:</td><td>");
    RETURN_IF_ERROR(t);
    // The null page descriptor asks for the editor's form of the select; the subview's stored sort
    // key is passed as the selected one.
    write_sort_select(t, s, nullptr, v, sv, s->sortBy);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);

    output_translated(t, "<tr><td>{VIEW_OPTIONS_SHOW_HIDE}:</td><td>\n");
    RETURN_IF_ERROR(t);
    write_view_element_toggle_select(t, s, v, sv);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<br>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, editor_notes_font);
    RETURN_IF_ERROR(t);
    output_translated(t, "{OPTIONS_MENU_NOTE}");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, editor_notes_font);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);

    // The attribute column must match the words that view::set_attribute compares; a submitted
    // value with an unknown word is dropped without an error.
    const struct {
        const char* label;
        const char* attribute;
        int32_t value;
    } numbers[] = {{"{VIEW_OPTIONS_MAX_ROWS}", "maxTableRows", s->maxTableRows},
                   {"{VIEW_OPTIONS_MAX_ROWS_OFFLINE}", "maxTableRowsOffline", s->maxTableRowsOffline},
                   {"{VIEW_OPTIONS_MAX_DEPTH_OFFLINE}", "maxDepthOffline", s->maxDepthOffline}};
    for (const auto& n : numbers) {
        write_subview_number_row(t, n.label, n.attribute, n.value, v, sv);
        RETURN_IF_ERROR(t);
    }
    // The two boxes are independent: show counts for interactive pages and showOffline for offline
    // ones, as view_has_visible_subview tests them.
    write_subview_checkbox_row(t, "{VIEW_OPTIONS_SHOW_SUBVIEW}", "show", s->show, v, sv);
    RETURN_IF_ERROR(t);
    write_subview_checkbox_row(t, "{VIEW_OPTIONS_SHOW_SUBVIEW_OFFLINE}", "showOffline", s->showOffline, v, sv);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
}

// The row of subview sv: its buttons, then its controls when open or its name when closed.
void write_subview_row(thread_struct* t, subview* s, int32_t v, int32_t sv, bool last, const sstring& object_word) {
    // Done before any cell is written, so that the controls below read the subview in its
    // refreshed state.
    refresh_subview_type(s, false, false);
    RETURN_IF_ERROR(t);
    const std::string address = " (" + subview_address(v, sv) + ")";
    // The cell has room for four pictures of 14 pixels: 4 x 14 = 56.
    add_to_cgi(t, "<tr><td width=\"56\" valign=\"top\">\n");
    RETURN_IF_ERROR(t);
    // The button name is the command itself: an English verb, the object word and the address,
    // such as "delete this", the word, then "(2,0)".
    write_editor_button(t, "delete this " + std::string(object_word.view()) + address, "x.gif");
    RETURN_IF_ERROR(t);
    // The last subview cannot go lower. A blank picture of the same size takes the button's place,
    // so the buttons after it stay in line with the other rows.
    if (last)
        write_image_tag(t, "blank.gif", 14, 12, false);
    else
        write_editor_button(t, "lower this " + std::string(object_word.view()) + address, "lower.gif");
    RETURN_IF_ERROR(t);
    write_editor_button(t, "duplicate this " + std::string(object_word.view()) + address, "duplicate.gif");
    RETURN_IF_ERROR(t);
    // Marks the row the tree editor wants in sight, so that a link ending in "#target" lands on
    // it. Both numbers must match, since subview numbers start again at 0 in each view.
    if (tree_target_index(t) == v && tree_target_subindex(t) == sv) {
        add_to_cgi(t, "<a name=\"target\"></a>");
        RETURN_IF_ERROR(t);
    }
    // The verb names what a click will do, while the arrow shows the present state: an open
    // subview has the down arrow and the word "collapse".
    write_editor_button(t, (s->expanded ? "collapse this " : "expand this ") + std::string(object_word.view()) + address,
                        s->expanded ? "down14.gif" : "right14.gif");
    RETURN_IF_ERROR(t);
    if (s->expanded) {
        // Ends the button cell opened above and starts the content cell; the closing tags at the
        // end serve both the open and the closed form.
        add_to_cgi(t, (sstring("</td><td bgcolor=#e0e0e0 width=100%>\n<input type=text size=60 name=\"treevar_view_name_") +
                       subview_address(v, sv).c_str() + "\" value=\"" + html_escape(s->name) + "\"><br>\n")
                          .text());
        RETURN_IF_ERROR(t);
        write_subview_editor_rows(t, s, v, sv);
        RETURN_IF_ERROR(t);
    } else {
        add_to_cgi(t, (sstring("</td><td><b>") + html_escape(s->name) + "</b>").text());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</td></tr>\n");
}

// The type the editor's select submitted, by its label: a database field's view label or the
// label of a special type. An unknown label keeps the type the subview had (an empty type would
// be saved and break its page) and is reported.
void set_subview_type_from_label(thread_struct* t, subview* s, const sstring& label) {
    // Fields are searched before the special types, and the first match ends the search. If two
    // entries have the same label, the earlier one is taken.
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        const sstring field_label = field_view_label(t, field);
        RETURN_IF_ERROR(t);
        // Compared with the plain label: the select escapes it for the page, but the browser sends
        // back the unescaped text.
        if (field_label != label) continue;
        const sstring name = database_field_name(t, field);
        RETURN_IF_ERROR(t);
        s->type = sstring("field:") + name;
        // The refresh has to follow the assignment, so that it works from the new type.
        refresh_subview_type(s, false, false);
        return;
    }
    for (const char* type : report_element_type_names) {
        const sstring type_label = expand_markup_string(t, sstring("{SUBVIEW_TYPE_") + type + "}");
        RETURN_IF_ERROR(t);
        if (type_label != label) continue;
        s->type = type;
        refresh_subview_type(s, false, false);
        return;
    }
    // Reached only when neither loop matched; s->type has not been touched by then.
    RAISE(t, "{ERROR_UNKNOWN_SUBVIEW_TYPE}", label);
}

// The expand-all or collapse-all row of a view's subviews.
void write_every_subview_row(thread_struct* t, const char* verb, int32_t v, const sstring& object_word,
                             const char* picture, const char* text) {
    add_to_cgi(t, "<tr><td valign=\"top\">\n");
    RETURN_IF_ERROR(t);
    // Three blanks stand where a subview row has its delete, lower and duplicate buttons, which
    // puts this button in the expand column.
    for (int i = 0; i < 3; ++i) {
        write_image_tag(t, "blank.gif", 14, 12, false);
        RETURN_IF_ERROR(t);
    }
    // The address is the view number alone, as in "(2)", because the command concerns all of its
    // subviews.
    write_editor_button(t, std::string(verb) + " every " + std::string(object_word.view()) + " (" + std::to_string(v) + ")",
                        picture);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td><td width=\"100%\">\n");
    RETURN_IF_ERROR(t);
    // Must come before the output below, whose text may name the object through this variable.
    set_language_variable(t, "OBJECTNAME", object_word.text());
    output_translated(t, text);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
}

}  // namespace

void view::write_editor_html(thread_struct* t, const char* list_name, int32_t v) {
    // The markup starts by closing a cell, so the caller must have opened a row and a cell for the
    // view's buttons. A closed view shows its escaped name and none of its subviews.
    if (!expanded) {
        add_to_cgi(t, (sstring("</td><td><b>") + html_escape(name) + "</b>\n").text());
        return;
    }
    add_to_cgi(t, (sstring("</td><td bgcolor=#f0f0f0>\n<input type=text size=60 name=\"treevar_view_name_") +
                   std::to_string(v).c_str() + "\" value=\"" + html_escape(name) + "\"><br>\n")
                      .text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table border=\"0\">\n");
    RETURN_IF_ERROR(t);
    write_filter_cell(t, filter, "({USE_ENCLOSING_PAGE_FILTER})",
                      "<a href=\"JavaScript:editViewFilters('" + std::to_string(v) + "');\">");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);

    // The word is fetched once and passed to each button, so the commands of all subview rows use
    // the same word.
    const sstring object_word = get_language_variable(t, "TREE_TYPE_SUBVIEW");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<table border=\"0\" width=\"100%\">\n");
    RETURN_IF_ERROR(t);
    write_every_subview_row(t, "expand", v, object_word, "rright.gif", "{TREE_EDITOR_EXPAND_ALL}");
    RETURN_IF_ERROR(t);
    write_every_subview_row(t, "collapse", v, object_word, "ddown.gif", "{TREE_EDITOR_COLLAPSE_ALL}");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<tr><td valign=\"top\"><br></td></tr>\n");
    RETURN_IF_ERROR(t);
    const int32_t count = static_cast<int32_t>(subviews.size());
    for (int32_t sv = 0; sv < count; ++sv) {
        // The index of the last subview is count - 1; with 3 subviews only number 2 is drawn
        // without a lower button.
        write_subview_row(t, subviews[static_cast<size_t>(sv)].get(), v, sv, sv == count - 1, object_word);
        RETURN_IF_ERROR(t);
    }

    // Duplicates the last subview, or makes a first one in a view without any.
    add_to_cgi(t, "<tr><td valign=\"top\"><br>\n");
    RETURN_IF_ERROR(t);
    write_image_tag(t, "blank.gif", 14, 12, false);
    RETURN_IF_ERROR(t);
    // In view 2 with 3 subviews the address is (2,2), the last one. With no subviews it is (2,0),
    // although no subview 0 exists yet.
    write_editor_button(t,
                        "duplicate this " + std::string(object_word.view()) + " (" +
                            subview_address(v, count > 0 ? count - 1 : 0) + ")",
                        "duplicate.gif");
    RETURN_IF_ERROR(t);
    write_image_tag(t, "blank.gif", 14, 12, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td><td><br>\n");
    RETURN_IF_ERROR(t);
    set_language_variable(t, "OBJECTNAME", object_word.text());
    output_translated(t, "{TREE_EDITOR_CREATE}");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n</table>\n");
}

// Applies one submitted field. An sv of -1 addresses the view itself, which takes only its name
// here; other attributes for the view, and unknown ones for a subview, change nothing.
void view::set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t sv) {
    const std::string_view a(attribute);
    if (sv == -1) {
        if (a == "name") name = value;
        return;
    }
    // A number outside the list is ignored, which also guards the index on the next line.
    if (sv < 0 || sv >= static_cast<int32_t>(subviews.size())) return;
    subview* s = subviews[static_cast<size_t>(sv)].get();
    const sstring x(value);
    if (a == "name") {
        s->name = x;
    } else if (a == "show") {
        // Any text other than "true" turns the flag off.
        s->show = x == "true";
    } else if (a == "showOffline") {
        s->showOffline = x == "true";
    } else if (a == "sortBy") {
        s->sortBy = x;
        // The select submits a label, so sortBy holds that label only until this call replaces it
        // with the key.
        sort_key_from_label(s);
    } else if (a == "maxDepthOffline") {
        s->maxDepthOffline = decimal_attribute_value(value);
    } else if (a == "maxTableRows") {
        s->maxTableRows = decimal_attribute_value(value);
    } else if (a == "maxTableRowsOffline") {
        s->maxTableRowsOffline = decimal_attribute_value(value);
    } else if (a == "toggleviewelement") {
        // The empty first option of the select: nothing was chosen.
        if (x.empty()) return;
        // Refreshed first, because the check below asks what the subview offers.
        refresh_subview_type(s, false, false);
        RETURN_IF_ERROR(t);
        // A name the type does not offer would only be stored, never shown.
        if (!subview_offers_element(s, value)) return;
        // Flips the state found now, not the one on the drawn page, so submitting the same element
        // twice brings back the first state.
        set_subview_element_enabled(s, value, !subview_has_element(s, value));
    } else if (a == "type") {
        set_subview_type_from_label(t, s, x);
    }
}

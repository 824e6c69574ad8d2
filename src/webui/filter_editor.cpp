// The report filter editor: the all-fields page (each field's filter, remove and edit links) and
// the single-field page (the field's items as a tree of check boxes, and a wildcard or regular
// expression box). The filters being edited travel in a temporary configuration.
#include "webui/filter_editor.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/report_filters.h"
#include "config/resident_configs.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "control/view_output.h"
#include "core/ascii.h"
#include "core/browsing_state.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/subitem_lists.h"
#include "database/xref_groups.h"
#include "report_pages/page_driver.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/admin_page_frame.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// filter_editor_frame puts this style in the head of its frame, and write_editor_page puts it in
// front of the scripts when it replaces that head.
constexpr const char* filter_page_style = "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n";
// More items than this and "Expand All" warns that the page grows long.
constexpr int32_t expand_all_warning_items = 500;

// What the three "cgionly_editFilters_" variables name.
struct filter_editor_target {
    // Number and pointer go together: read_filter_editor_target sets a number back to -1 whenever
    // it finds no entry for it. The pointers are borrowed from the configuration's list of views
    // and must not outlive it.
    int32_t view_number = -1, subview_number = -1;
    view* target_view = nullptr;
    subview* target_subview = nullptr;
    int32_t field = -1;  // -1: all fields
    // Empty when the form named no field and "all" when it sent -1. Since the field number is -1
    // in both cases, generate_filter_editor tells them apart by this name.
    sstring field_name;
};


// The value is read as decimal up to the first character that doesn't fit: "12x" gives 12 and a
// text without digits gives 0. Zero is a usable index, so callers first ask whether the variable
// was sent.
int32_t editor_form_number(thread_struct* t, const char* name) {
    return static_cast<int32_t>(std::strtol(cgi_variable(t, name).text(), nullptr, 10));
}

// A number that names no entry counts as none; a subview without its view is ignored.
void read_filter_editor_target(thread_struct* t, filter_editor_target& target) {
    // Without this variable the target keeps its defaults: no view, no subview and no field name.
    if (!form_field_set(t, "cgionly_editFilters")) return;
    std::vector<std::unique_ptr<view>>& views = configuration_views(t->config);
    if (form_field_set(t, "cgionly_editFilters_viewNum")) {
        target.view_number = editor_form_number(t, "cgionly_editFilters_viewNum");
        if (target.view_number >= 0 && static_cast<size_t>(target.view_number) < views.size())
            target.target_view = views[target.view_number].get();
        else
            target.view_number = -1;
    }
    if (form_field_set(t, "cgionly_editFilters_subviewNum")) {
        target.subview_number = editor_form_number(t, "cgionly_editFilters_subviewNum");
        // The number is checked against the subviews of the view found just above, so the view has
        // to be read first.
        if (target.target_view && target.subview_number >= 0 &&
            static_cast<size_t>(target.subview_number) < target.target_view->subviews.size())
            target.target_subview = target.target_view->subviews[target.subview_number].get();
        else
            target.subview_number = -1;
    }
    if (form_field_set(t, "cgionly_editFilters_dbfieldnum")) {
        target.field = editor_form_number(t, "cgionly_editFilters_dbfieldnum");
        if (target.field == -1) {
            target.field_name = "all";
        } else {
            target.field_name = database_field_name(t, target.field);
            RETURN_IF_ERROR(t);
        }
    }
}

// The filter text of the targeted subview, or of the view when no subview is targeted.
sstring& target_filter_text(filter_editor_target& target) {
    // This returns a reference into the configuration, so assigning to it changes the stored
    // filter. There must be a targeted view when no subview is set; callers test target_view
    // before they call.
    return target.target_subview ? target.target_subview->filter : target.target_view->filter;
}

// The configuration owns the descriptor. generate_filter_editor creates one if there is none,
// before the editor code uses this pointer.
page_descriptor* editor_descriptor(thread_struct* t) { return t->config->report_page_descriptor.get(); }

// Start and end must be called with the same type name, since both look the text type up from it.
void editor_start_font(thread_struct* t, const char* type) { start_statistics_font(t, report_text_type(type)); }
void editor_end_font(thread_struct* t, const char* type) { end_statistics_font(t, report_text_type(type)); }

// A run of the page in one text type: the text goes through the token expansion (only our own
// texts come here).
void editor_write_in_font(thread_struct* t, const char* type, const char* text) {
    editor_start_font(t, type);
    RETURN_IF_ERROR(t);
    output_translated(t, text);
    RETURN_IF_ERROR(t);
    editor_end_font(t, type);
}

// A page of the editor: the style of its links and its scripts in the head; its form carries the
// fields named in `carried` and, after them, `more`.
void write_editor_page(thread_struct* t, const char* title, const char* scripts, const char* form_attributes,
                       const sstring& temp_path, std::initializer_list<const char*> carried,
                       std::vector<hidden_page_word> more, const std::function<void()>& body) {
    // The frame comes with the temporary configuration's word and the carried fields; the head,
    // the form attributes and the extra fields are then filled in on top.
    admin_page_frame frame = filter_editor_frame(t, title, temp_path, carried);
    // This string must live until write_admin_page returns, because the frame is handed its
    // character pointer.
    const std::string head = std::string(filter_page_style) + (scripts ? scripts : "");
    frame.head = head.c_str();
    frame.form_attributes = form_attributes;
    for (hidden_page_word& word : more) frame.page_words.push_back(std::move(word));
    write_admin_page(t, frame, body);
}

// ---- The tree of the single-field page ----

struct item_tree_writer {
    // Writes the tree row by row, each item followed by its children if it is open. It holds a
    // reference to the open flags, so the caller's flags must outlive it. The members are filled
    // by position in write_single_field_body, so their order matters.
    thread_struct* t;
    int32_t field;
    int32_t root;
    const expanded_item_flags& open;
    bool check_all, uncheck_all;
    bool date_time_field;

    // An item outside the flag list counts as closed, so the caller needs no range check of its
    // own. The field itself must be a valid index.
    bool is_open(int32_t item) const {
        const auto& flags = open[static_cast<size_t>(field)];
        return item >= 0 && static_cast<size_t>(item) < flags.size() && flags[static_cast<size_t>(item)] != 0;
    }

    // Unchecking wins if both requests are set. Checking all ticks every item but number 1.
    // Without either request, the ticks come from the items listed in the field's current limit,
    // and a field without a limit has none.
    bool checked(int32_t item) const {
        if (uncheck_all) return false;
        if (check_all) return item != 1;
        const field_limit* limit = page_descriptor_limit(editor_descriptor(t), field);
        return limit && std::find(limit->items.begin(), limit->items.end(), item) != limit->items.end();
    }

    // The items directly under the item, sorted: date/time items by their time, others by their
    // text regardless of case (item number breaks ties, so the order is total).
    std::vector<int32_t> children(field_limit* limit) {
        std::vector<int32_t> items;
        // The limit holds the position of the walk between the calls, and item 0 marks its end. On
        // an error the items gathered so far are returned, so callers must test the error state
        // and not the list.
        for (int32_t item = first_item_under_limit(limit, 0); item != 0; item = next_item_under_limit(limit)) {
            RETURN_IF_ERROR(t, items);
            items.push_back(item);
        }
        RETURN_IF_ERROR(t, items);
        std::vector<std::pair<std::string, int32_t>> keyed;
        std::vector<std::pair<int64_t, int32_t>> timed;
        for (int32_t item : items) {
            const char* text = item_text(t, field, item);
            RETURN_IF_ERROR(t, items);
            // Dates are compared as seconds because their text doesn't sort by time: written day
            // first, 10/Jan would come after 02/Feb of the same year.
            if (date_time_field) {
                const int64_t seconds = date_time_string_to_seconds(t, text);
                RETURN_IF_ERROR(t, items);
                timed.emplace_back(seconds, item);
            } else {
                keyed.emplace_back(ascii_uppercase(text), item);
            }
        }
        items.clear();
        if (date_time_field) {
            std::sort(timed.begin(), timed.end());
            for (const auto& each : timed) items.push_back(each.second);
        } else {
            // Pairs compare by text first and then by item number. With ALPHA as item 3, beta as
            // item 7 and Alpha as item 9, the order is 3, 9, 7.
            std::sort(keyed.begin(), keyed.end());
            for (const auto& each : keyed) items.push_back(each.second);
        }
        return items;
    }

    void write_row(int32_t item, int32_t depth) {
        // Each row has its own limit for its item, used to count and walk the sub-items. The smart
        // pointer frees it on every way out, including the error returns.
        std::unique_ptr<field_limit, void (*)(field_limit*)> copy(init_field_limit_item(t, field, item),
                                                                   destroy_field_limit);
        RETURN_IF_ERROR(t);
        const char* raw_text = item_text(t, field, item);
        RETURN_IF_ERROR(t);
        const sstring text(raw_text);
        const std::string number = std::to_string(item);
        // The item number is in both the name and the value of the check box, so each box is a
        // separate form field: item 12 is sent as singlefilter_12.
        std::string row = "<tr><td><input type=\"checkbox\" name=\"singlefilter_" + number + "\" value=\"" + number + "\"";
        if (checked(item)) row += " checked";
        row += ">\n</td>\n<td>";
        // Four fixed spaces per level show the nesting, so a row at depth 2 is indented by eight.
        for (int32_t d = 0; d < depth; ++d) row += "&nbsp;&nbsp;&nbsp;&nbsp;\n";
        add_to_cgi(t, row.c_str());
        const bool has_subitems = field_limit_subitem_count(copy.get(), 0) > 0;
        RETURN_IF_ERROR(t);
        const bool open_here = is_open(item);
        // The root has no button because its children are written whether or not it is flagged
        // open. Rows without a button get a blank picture of the same 14 by 12 size, which keeps
        // the texts aligned.
        if (item != root && has_subitems) {
            const char* picture = open_here ? "down14.gif" : "right14.gif";
            // The picture file is made sure of; the button names it by its address.
            make_image_tag(t, picture, 14, 12, false);
            RETURN_IF_ERROR(t);
            // The button's name carries both the action and the item. For item 12 it is
            // expandfieldlimit12 while closed and collapsefieldlimit12 while open.
            const std::string button = std::string("<input type=\"image\" name=\"") +
                                       (open_here ? "collapsefieldlimit" : "expandfieldlimit") + number +
                                       "\" border=\"0\" width=\"14\" height=\"12\" src=\"" +
                                       std::string(html_escape(report_image_url(t) + picture).view()) + "\">\n";
            add_to_cgi(t, button.c_str());
        } else {
            write_image_tag(t, "blank.gif", 14, 12, false);
            RETURN_IF_ERROR(t);
        }
        editor_start_font(t, "filters_text");
        RETURN_IF_ERROR(t);
        // The top row stands for the whole field, so it is labelled as "no filter" instead of
        // showing its item text.
        if (item == root) {
            output_translated(t, " {NO_FILTER}\n");
            RETURN_IF_ERROR(t);
        } else {
            // Item texts come from the log: escaped, never expanded.
            const sstring name = item_display_name(t, field, text.text());
            RETURN_IF_ERROR(t);
            add_to_cgi(t, (sstring(" ") + html_escape(name) + "\n").text());
        }
        editor_end_font(t, "filters_text");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>");
        // A closed item ends here, and its descendants are not looked up at all. That keeps the
        // page small for fields with many items.
        if (!(open_here || item == root) || !has_subitems) return;
        // All children are collected before any is written: the walk uses the thread's one
        // flag buffer slot, which the rows below would reuse.
        const std::vector<int32_t> below = children(copy.get());
        RETURN_IF_ERROR(t);
        for (int32_t child : below) {
            // The recursion goes one level deeper per call, so it is as deep as the open part of
            // the hierarchy.
            write_row(child, depth + 1);
            RETURN_IF_ERROR(t);
        }
    }
};

// The open items of every field from `expanded_edit_limits_items`.
expanded_item_flags editor_read_expanded_items(thread_struct* t) {
    std::vector<int32_t> counts;
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) counts.push_back(item_count(t, field));
    return read_expanded_items_text(t->config->expanded_edit_limits_items.view(), counts);
}

// The open and close requests of the form for the field; true when a flag was asked to change.
bool apply_tree_requests(thread_struct* t, int32_t field, expanded_item_flags& open) {
    const webui_state& state = *t->globals->webui;
    std::vector<uint8_t>& flags = open[static_cast<size_t>(field)];
    // Slot 0 is unused, so a list of 4 flags covers items 1 to 3.
    const int32_t count = static_cast<int32_t>(flags.size()) - 1;
    bool changed = false;
    auto inside = [count](int32_t item) { return item >= 1 && item <= count; };
    // -1 means no such request. A number outside the field's items changes no flag but still
    // reports a change, which merely makes the caller store the same flags again.
    if (state.expand_field_limit != -1) {
        if (inside(state.expand_field_limit)) flags[static_cast<size_t>(state.expand_field_limit)] = 1;
        changed = true;
    }
    if (state.collapse_field_limit != -1) {
        if (inside(state.collapse_field_limit)) flags[static_cast<size_t>(state.collapse_field_limit)] = 0;
        changed = true;
    }
    // Every item up to the highest number: the newest item can have sub-items too.
    if (state.expand_all_limits)
        for (int32_t item = 1; item <= count; ++item) {
            // Expanding all opens just the items that have something under them, so the saved text
            // doesn't fill up with leaves.
            const bool has_subitems = count_subitems(t, field, item) > 0;
            RETURN_IF_ERROR(t, changed);
            if (has_subitems && !flags[static_cast<size_t>(item)]) {
                flags[static_cast<size_t>(item)] = 1;
                changed = true;
            }
        }
    // This pass comes after the expand pass, so if both are requested everything ends up closed.
    if (state.collapse_all_limits)
        for (int32_t item = 1; item <= count; ++item)
            if (flags[static_cast<size_t>(item)]) {
                flags[static_cast<size_t>(item)] = 0;
                changed = true;
            }
    return changed;
}

// The tree of check boxes and the matches box; the page's expand and collapse buttons change the
// open items, which are saved with the filters before the tree is written.
void write_single_field_body(thread_struct* t, int32_t field, int32_t count, const sstring& temp_path) {
    add_to_cgi(t, "<center>\n<table border=0 cellpadding=5><tr>\n<td bgcolor=#e0e0e0 valign=top width=30%>\n<center>\n");
    editor_write_in_font(t, "instructions", "{EDIT_FILTER_INSTRUCTIONS}<p>\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<input type=\"submit\" name=\"applylimit\" value=\"{APPLY_FILTER_BUTTON}\"><p>\n"
                         "</center>\n<br><hr><br>\n<center>\n"
                         "<input type=\"submit\" name=\"expandalllimits\" value=\"{EXPAND_ALL}\">\n");
    RETURN_IF_ERROR(t);
    // The warning names the count through PARAM1, which must be set before the text is expanded. A
    // field with 500 items gets no warning, one with 501 does.
    if (count > expand_all_warning_items) {
        set_language_variable(t, "PARAM1", std::to_string(count).c_str());
        editor_write_in_font(t, "notes", "<br>{EXPAND_ALL_WARNING}<br>\n");
        RETURN_IF_ERROR(t);
    }
    output_translated(t, "<br>\n<input type=\"submit\" name=\"collapsealllimits\" value=\"Collapse All\">\n<br>\n"
                         "<input type=\"submit\" name=\"cgionly_checkalllimits\" value=\"Check All\">\n<br>\n"
                         "<input type=\"submit\" name=\"cgionly_uncheckalllimits\" value=\"Uncheck All\">\n<br>\n"
                         "</center>\n<p><hr><p>\n");
    RETURN_IF_ERROR(t);
    editor_write_in_font(t, "text", "{EDIT_FILTER_NOTES}<p>\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td><td valign=\"top\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");

    expanded_item_flags open = editor_read_expanded_items(t);
    RETURN_IF_ERROR(t);
    const bool changed = apply_tree_requests(t, field, open);
    RETURN_IF_ERROR(t);
    if (changed) {
        // The flags of all fields go back as one text, not just those of this field, because the
        // stored text holds one piece per field and is replaced as a whole.
        apply_internal_words(t, {{"eeli", expanded_items_text(open)}}, "(internal config expanding/collapsing limits)");
        RETURN_IF_ERROR(t);
    }
    // Saving doesn't depend on a changed flag: generate_filter_editor may have put a new limit in
    // the descriptor before this page was started.
    save_filter_editing(t, temp_path);
    RETURN_IF_ERROR(t);

    // The matches box shows the field's pattern as the user typed it.
    const field_limit* limit = page_descriptor_limit(editor_descriptor(t), field);
    const bool regexp = limit && !limit->regexp.empty();
    std::string box = "<tr><td></td><td><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n<tr>\n";
    add_to_cgi(t, box.c_str());
    output_translated(t, "<td>{EDIT_FILTERS_MATCHES_LABEL}:&nbsp;</td>\n");
    RETURN_IF_ERROR(t);
    box = "<td><input type=\"text\" size=\"50\" name=\"cgionly_filtermatches\"";
    // The wildcard is shown if there is one, otherwise the regular expression. Either is escaped
    // because it is placed inside a quoted attribute.
    if (limit && !limit->wildcard.empty())
        box += " value=\"" + std::string(html_escape(limit->wildcard).view()) + "\"";
    else if (regexp)
        box += " value=\"" + std::string(html_escape(limit->regexp).view()) + "\"";
    box += "></td>\n</tr>\n<tr>\n<td></td>\n<td><input type=\"checkbox\" name=\"cgionly_filtermatches_regexp\" value=\"t\"";
    if (regexp) box += " checked";
    box += "> ";
    add_to_cgi(t, box.c_str());
    output_translated(t, "{EDIT_FILTERS_REGEXP_CHECKBOX}</td>\n</tr>\n</table>\n</td></tr><tr><td colspan=\"2\"><hr></td></tr>");
    RETURN_IF_ERROR(t);

    // The tree starts at the field's current root item, which may differ from item 1.
    const int32_t root = current_field_item(t, field, true);
    RETURN_IF_ERROR(t);
    item_tree_writer tree{t,
                          field,
                          root,
                          open,
                          form_field_set(t, "cgionly_checkalllimits"),
                          form_field_set(t, "cgionly_uncheckalllimits"),
                          field == t->globals->special_field_indices[special_field::date_time]};
    tree.write_row(root, 0);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n</center>\n</td>\n</tr></table>\n</center>\n");
    RETURN_IF_ERROR(t);
}

// Sets the name used by the title and writes the page around write_single_field_body. The view,
// subview and field numbers are carried in the form, so each button brings the user back to the
// same field and the same target.
void write_single_field_page(thread_struct* t, filter_editor_target& target, const sstring& temp_path) {
    const int32_t field = target.field;
    const int32_t count = item_count(t, field);
    // A plain variable: the title and the bar escape it where they write it.
    set_language_variable(t, "FIELDNAME", target.field_name.text());
    write_editor_page(t, "{EDIT_FILTER_TITLE}", nullptr, "", temp_path,
                      {"cgionly_editfilters", "cgionly_editFilters", "cgionly_editFilters_viewNum",
                       "cgionly_editFilters_subviewNum", "cgionly_editFilters_dbfieldnum"},
                      {}, [&] { write_single_field_body(t, field, count, temp_path); });
}

// ---- The all-fields page ----

constexpr const char* all_filters_scripts =
    "<script type=\"text/javascript\">\n<!--\n"
    "function editFilters(viewNum, subviewNum, dbfieldnum) {\n"
    "  document.editAllFiltersForm.cgionly_editFilters_viewNum.value = viewNum;\n"
    "  document.editAllFiltersForm.cgionly_editFilters_subviewNum.value = subviewNum;\n"
    "  document.editAllFiltersForm.cgionly_editFilters_dbfieldnum.value = dbfieldnum;\n"
    "  document.editAllFiltersForm.cgionly_scriptsubmit.value = true;\n"
    "  document.editAllFiltersForm.submit();\n"
    "}\n"
    "function setFilters(dbfieldnum, filters) {\n"
    "  document.editAllFiltersForm.cgionly_setFilters_dbfieldnum.value = dbfieldnum;\n"
    "  document.editAllFiltersForm.cgionly_setFilters_filters.value = filters;\n"
    "  document.editAllFiltersForm.cgionly_scriptsubmit.value = true;\n"
    "  document.editAllFiltersForm.submit();\n"
    "}\n"
    "function clearAllFilters(filters) {\n"
    "  document.editAllFiltersForm.cgionly_clearAllFilters.value = true;\n"
    "  document.editAllFiltersForm.cgionly_scriptsubmit.value = true;\n"
    "  document.editAllFiltersForm.submit();\n"
    "}\n"
    "//-->\n</script>\n";

// Clears a filter by giving the field a fresh limit on its root item. The new limit is handed to
// the descriptor and is not freed here.
void editor_reset_field_to_root(thread_struct* t, int32_t field) {
    const int32_t root = current_field_item(t, field, true);
    RETURN_IF_ERROR(t);
    set_page_descriptor_limit(editor_descriptor(t), field, init_field_limit_item(t, field, root));
}

// Writes the name, the filter summary, the remove cell and the edit cell of one field. A link that
// doesn't apply is replaced by its label in grey, so every row has the same four cells.
void write_field_row(thread_struct* t, const filter_editor_target& target, int32_t field) {
    const field_limit* limit = page_descriptor_limit(editor_descriptor(t), field);
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t);
    std::string row = field == 0 ? "" : "<tr>\n";
    row += "<td align=left>\n";
    add_to_cgi(t, row.c_str());
    editor_start_font(t, "filters_label");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, (html_escape(name) + "\n").text());
    editor_end_font(t, "filters_label");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n<td align=left>\n");
    editor_start_font(t, "filters_text");
    RETURN_IF_ERROR(t);
    // Limit texts hold patterns a viewer typed: escaped, never expanded.
    const sstring summary = field_limit_summary(limit);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, html_escape(summary).text());
    editor_end_font(t, "filters_text");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");

    const std::string number = std::to_string(field);
    if (field_limit_is_set(limit, true)) {
        const int32_t root = current_field_item(t, field, true);
        RETURN_IF_ERROR(t);
        // This limit is built just to get the text of an unfiltered field. The remove link passes
        // that text to setFilters, so removing a filter is handled as setting the field to its
        // root.
        std::unique_ptr<field_limit, void (*)(field_limit*)> unfiltered(init_field_limit_item(t, field, root),
                                                                         destroy_field_limit);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "<td align=center>");
        editor_start_font(t, "filters_text");
        RETURN_IF_ERROR(t);
        const sstring root_text = field_limit_to_text(unfiltered.get());
        RETURN_IF_ERROR(t);
        add_to_cgi(t, ("<a href=\"JavaScript:setFilters(" + number + ", '" + std::string(html_escape(root_text).view()) +
                       "')\">\n")
                          .c_str());
        output_translated(t, "{REMOVE_FILTER}</a>");
        RETURN_IF_ERROR(t);
        editor_end_font(t, "filters_text");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>");
    } else {
        add_to_cgi(t, "<td align=center>");
        editor_write_in_font(t, "filters_text", "<font color=#A0A0A0>{REMOVE_FILTER}</font>");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>");
    }

    // A negative group means that none was found for filtering on this field together with the
    // present filters. The field then can't be edited and gets the grey label.
    const int32_t group = find_xref_group_for_filters(t, editor_descriptor(t), field);
    RETURN_IF_ERROR(t);
    if (group >= 0) {
        add_to_cgi(t, "<td align=center>\n");
        // The three numbers come back as the target of the next request. Field 5 of view 2 without
        // a subview gives editFilters(2, -1, 5), and the -1 is read back as no subview.
        const std::string link = "<a href=\"JavaScript:editFilters(" + std::to_string(target.view_number) + ", " +
                                 std::to_string(target.subview_number) + ", " + number + ");\">{EDIT_FILTER_LABEL}</a>";
        editor_write_in_font(t, "filters_text", link.c_str());
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>\n");
    } else {
        add_to_cgi(t, "<td align=center>");
        editor_write_in_font(t, "filters_text", "<font color=#A0A0A0>{EDIT_FILTER_LABEL}</font>");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>");
    }
    add_to_cgi(t, "</tr>\n");
}

// The table of the fields with their filters and the links that edit or remove them.
void write_all_filters_body(thread_struct* t, const filter_editor_target& target) {
    page_descriptor* descriptor = editor_descriptor(t);
    const int32_t fields = num_database_fields(t->globals);
    // Taking over the enclosing page's filter and adding to it make sense only for a view or
    // subview, which has a filter text of its own.
    if (target.target_view) {
        output_translated(t, "<center>\n<input type=\"submit\" value=\"{USE_ENCLOSING_PAGE_FILTER}\" "
                             "name=\"cgionly_inheritfilters\">\n</center>\n<center>\n"
                             "<input type=\"checkbox\" checked name=\"cgionly_incremental\" value=\"t\">\n"
                             "{ADD_TO_FILTER}\n</center>\n<br><hr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<p>\n<table border=1 cellpadding=2 cellspacing=0 align=center>\n<tr>\n");
    struct heading {
        const char* cell;
        const char* label;
    };
    // The last heading spans two columns, because each field row ends with separate cells for
    // removing and editing.
    static constexpr heading headings[] = {{"<td align=left bgcolor=#d9d9fd>\n", "{EDIT_FILTERS_FIELD_LABEL}\n"},
                                           {"<td align=left bgcolor=#d9d9fd>\n", "{EDIT_FILTERS_FILTERS_LABEL}\n"},
                                           {"<td align=center colspan=2 bgcolor=#d9d9fd>\n", "{EDIT_FILTERS_EDIT_LABEL}\n"}};
    for (const heading& each : headings) {
        add_to_cgi(t, each.cell);
        editor_write_in_font(t, "filters_label", each.label);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td>\n");
    }
    add_to_cgi(t, "</tr>\n");
    select_current_view(t);
    RETURN_IF_ERROR(t);
    const int32_t visitor_field = t->globals->special_field_indices[special_field::visitor_id];
    bool any = false;
    for (int32_t field = 0; field < fields; ++field) {
        // This is tested before the visitor field is skipped. A visitor filter has no row of its
        // own, but it still makes the link that removes all filters appear.
        any = any || field_limit_is_set(page_descriptor_limit(descriptor, field), true);
        if (field == visitor_field) continue;
        write_field_row(t, target, field);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n<p>\n");
    if (any) {
        add_to_cgi(t, "<center>\n");
        editor_write_in_font(t, "filters_text", "<a href=\"JavaScript:clearAllFilters()\">\n{REMOVE_ALL_FILTERS}</a>");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</center>\n<p>\n");
    }
    // The name applylimits belongs to this page; the single-field page sends applylimit. The two
    // lead to different branches, so the names must stay distinct.
    output_translated(t, "<center>\n<input type=submit name=applylimits value=\"{APPLY_FILTERS_BUTTON}\"><p>\n"
                         "</center>\n");
    RETURN_IF_ERROR(t);
}

// The all-fields page's buttons and links, then the page itself. Returns without a page when
// the run is to go on to the report page.
void generate_all_filters_editor(thread_struct* t, const sstring& temp_path) {
    // The target is read again from the form, so this page can also follow an "apply" on the
    // single-field page. The body uses only its view and subview numbers and view pointer, not the
    // field.
    filter_editor_target target;
    read_filter_editor_target(t, target);
    RETURN_IF_ERROR(t);
    page_descriptor* descriptor = editor_descriptor(t);
    const int32_t fields = num_database_fields(t->globals);

    if (form_field_set(t, "applylimits")) {
        // Without a targeted view there is no filter text to store, so the run goes straight on to
        // the report page.
        if (!target.target_view) return;
        // The text is taken from the descriptor before the words below reset the filters to none.
        // The edited filters then live on in the view or subview.
        sstring text = page_descriptor_to_text(descriptor);
        // The mark is added to the end of the filter text as one more piece after a comma, so it
        // is stored together with the filters.
        if (form_field_set(t, "cgionly_incremental")) text += ",incremental";
        target_filter_text(target) = text;
        apply_internal_words(t, {{"f", "nofilters"}}, "(internal config resetting filters)");
        RETURN_IF_ERROR(t);
        apply_current_filters(t);
        return TRACE_ERROR(t);
    }
    if (form_field_set(t, "cgionly_inheritfilters")) {
        // The word "inherit" replaces the stored filter. When this view is opened for editing
        // later, generate_filter_editor reads it as "nofilters".
        if (target.target_view) target_filter_text(target) = "inherit";
        apply_internal_words(t, {{"f", "nofilters"}}, "(internal config clearing el)");
        return TRACE_ERROR(t);
    }
    if (form_field_set(t, "cgionly_setFilters_filters")) {
        const int32_t field = editor_form_number(t, "cgionly_setFilters_dbfieldnum");
        // A field number out of range is ignored, and the page is written with the filters as they
        // were.
        if (field >= 0 && field < fields) {
            set_page_descriptor_limit_text(t, descriptor, field, cgi_variable(t, "cgionly_setFilters_filters").text());
            RETURN_IF_ERROR(t);
            apply_current_filters(t);
            RETURN_IF_ERROR(t);
        }
    }
    if (form_field_set(t, "cgionly_clearAllFilters")) {
        // The loop covers every field, including the visitor field that has no row in the table.
        for (int32_t field = 0; field < fields; ++field) {
            editor_reset_field_to_root(t, field);
            RETURN_IF_ERROR(t);
        }
        apply_current_filters(t);
        RETURN_IF_ERROR(t);
    }
    // The changes are saved before the page is written, because the page's form names the
    // temporary configuration and the next request starts from it.
    save_filter_editing(t, temp_path);
    RETURN_IF_ERROR(t);

    // The form name and the hidden fields must match the names used in all_filters_scripts, which
    // fills them in before submitting. The field number starts at -1, so a submit that doesn't go
    // through editFilters comes back to the all-fields page.
    write_editor_page(t, "{EDIT_FILTERS_TITLE}", all_filters_scripts, "name=\"editAllFiltersForm\"", temp_path,
                      {"cgionly_editFilters", "cgionly_editFilters_viewNum", "cgionly_editFilters_subviewNum"},
                      {{"cgionly_scriptsubmit", sstring()},
                       {"cgionly_editFilters_dbfieldnum", sstring("-1")},
                       {"cgionly_setFilters_dbfieldnum", sstring()},
                       {"cgionly_setFilters_filters", sstring()},
                       {"cgionly_clearAllFilters", sstring()}},
                      [&] { write_all_filters_body(t, target); });
}

}  // namespace

// ---- What the pages make of the choices ----

sstring single_field_limit_text(const sstring& checked_items, const sstring& typed, bool regexp) {
    // A typed pattern wins over the check boxes. "*.gif" becomes "matches:*.gif", or
    // "regexp:*.gif" with the regular expression box ticked. With nothing typed the checked items
    // are returned; if that is empty too, the caller leaves the limit alone.
    if (!typed.empty()) return sstring(regexp ? "regexp:" : "matches:") + typed;
    return checked_items;
}

// The first three types are matched by exact name. Any other type, including an empty one, gives a
// visitor filter, so a new type needs a test before the last line.
sstring session_filter_text(const sstring& type, const sstring& page, const sstring& visitor,
                            const sstring& session_id) {
    if (type == "nofilters") return sstring("nofilters");
    if (type == "contains") return sstring("contains:") + page;
    if (type == "sessionid") return sstring("sessionid:") + session_id;
    return sstring("visitorid:") + visitor;
}

// Each field has a piece ended by ';', with every open item number followed by ','. For fields of
// 3 and 2 items, "1,3,;2,;" opens items 1 and 3 of the first and item 2 of the second. Unusable
// parts are skipped without an error.
expanded_item_flags read_expanded_items_text(std::string_view text, const std::vector<int32_t>& item_counts) {
    expanded_item_flags flags;
    // One extra slot lets the item number serve as the index. A negative count is treated as 0, so
    // each field has at least slot 0.
    for (int32_t count : item_counts) flags.emplace_back(static_cast<size_t>(std::max(count, 0)) + 1, 0);
    size_t field = 0;
    // Pieces beyond the last field are ignored, and fields without a piece stay closed.
    while (field < flags.size()) {
        const size_t end = text.find(';');
        if (end == std::string_view::npos) break;  // a piece without its ';' counts for nothing
        std::string_view piece = text.substr(0, end);
        text.remove_prefix(end + 1);
        // A number counts only when a comma follows it: "1,3" opens item 1 and drops the 3.
        for (size_t comma; (comma = piece.find(',')) != std::string_view::npos; piece.remove_prefix(comma + 1)) {
            const std::string number(piece.substr(0, comma));
            if (number.empty()) continue;
            char* stop = nullptr;
            const long long item = std::strtoll(number.c_str(), &stop, 10);
            // Numbers with other characters after them, below 1 or above the field's item count
            // are dropped. The count can have changed since the text was saved. A number too large
            // for the type is clamped by strtoll and fails the range test as well.
            if (*stop != '\0' || item < 1 || static_cast<size_t>(item) >= flags[field].size()) continue;
            flags[field][static_cast<size_t>(item)] = 1;
        }
        ++field;
    }
    return flags;
}

// The inverse of read_expanded_items_text: flags 0,1,0,1 give "1,3,;". A field with nothing open
// still writes its ';', since the reader finds each field by its position.
sstring expanded_items_text(const expanded_item_flags& flags) {
    std::string text;
    for (const auto& field : flags) {
        for (size_t item = 0; item < field.size(); ++item)
            if (field[item]) text += std::to_string(item) + ",";
        text += ';';
    }
    return sstring(std::string_view(text));
}

bool text_less_nocase(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
        // The cast fixes the order of bytes above 127, which come before ASCII characters whether
        // or not the platform's plain char is signed.
        if (x != y) return static_cast<signed char>(x) < static_cast<signed char>(y);
    }
    // When one text is the beginning of the other, the shorter comes first. Texts that differ only
    // in case are then ordered by their exact bytes, so "A" comes before "a" and the two don't
    // count as equal.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// ---- The steps both editors share ----

sstring prepare_filter_editing(thread_struct* t) {
    config_struct* c = t->config;
    settle_settings(t);
    RETURN_IF_ERROR(t, sstring());
    // The editors show the configuration's items: only to a user who may view it.
    authenticate_user(t);
    RETURN_IF_ERROR(t, sstring());
    const bool allowed = user_may_access_configuration(t, c->config_name.text());
    RETURN_IF_ERROR(t, sstring());
    // The name is encoded as plain text so that markup in it isn't expanded when the message is
    // shown.
    if (!allowed) {
        RAISE(t, "You do not have permission to use the " +
                     std::string(encode_plain_markup_value(c->config_name.view()).view()) + " configuration");
        return sstring();
    }
    load_resident_config(t);
    RETURN_IF_ERROR(t, sstring());
    // A thread that doesn't own the database state leaves the connection alone.
    if (owns_database_state(t)) {
        connect_database(t);
        RETURN_IF_ERROR(t, sstring());
    }
    // The path is derived from the client's host and the configuration's file name, not from the
    // configuration's full path.
    const sstring path = temporary_config_path(t, task_request(t).client_host, file_name_of_path(c->config_name).text());
    RETURN_IF_ERROR(t, sstring());
    init_page_descriptors(t);
    RETURN_IF_ERROR(t, sstring());
    return path;
}

void save_filter_editing(thread_struct* t, const sstring& temp_path) {
    // The run is switched to the temporary configuration before the file is written. A failure
    // here returns before anything is written.
    apply_internal_words(t, {{"rfcf", browsing_state_link(temp_path)}}, "(internal config switching rfcf 2)");
    RETURN_IF_ERROR(t);
    write_config_file(t, temp_path.text());
    RETURN_IF_ERROR(t);
}

admin_page_frame filter_editor_frame(thread_struct* t, const char* title, const sstring& temp_path,
                                     std::initializer_list<const char*> carried) {
    // In statistics viewing mode the bar title is null instead of the page title. The end text
    // closes the form as well as the page.
    admin_page_frame frame{.title = title,
                           // A viewer edits the filters of the statistics, not the configuration.
                           .bar_title = t->config->configuration_mode == "view_statistics" ? nullptr : title,
                           .head = filter_page_style,
                           .body_attributes = "bgcolor=#ffffff",
                           .page_words = {{"rfcf", browsing_state_link(temp_path)}},
                           .end = "</form>\n</body>\n</html>\n"};
    // The values are taken from the current request, so a carried field reaches the next request
    // unchanged. They follow the configuration word in the order given by the caller.
    for (const char* name : carried) frame.page_words.push_back({name, cgi_variable(t, name)});
    return frame;
}

// Handles one request of the editor: it prepares the configuration, finds the target, brings the
// descriptor up to date with the form and then picks a page. The target holds pointers into the
// views, so it is read after prepare_filter_editing has loaded the configuration.
void generate_filter_editor(thread_struct* t) {
    config_struct* c = t->config;
    webui_state& state = *t->globals->webui;
    const sstring temp_path = prepare_filter_editing(t);
    RETURN_IF_ERROR(t);
    filter_editor_target target;
    read_filter_editor_target(t, target);
    RETURN_IF_ERROR(t);
    // The descriptor is needed by every step below, so one is made if the configuration has none.
    // The configuration owns it, with free_page_descriptor as the function that frees it.
    if (!c->report_page_descriptor) {
        c->report_page_descriptor = owned_object<page_descriptor>(init_page_descriptor(t), free_page_descriptor);
        RETURN_IF_ERROR(t);
    }
    // The stored filter of the view is loaded only when the request has edit_limits. The editor's
    // own pages don't carry that field, so their requests don't overwrite the filters being
    // edited.
    if (target.target_view && form_field_set(t, "edit_limits")) {
        sstring text = target_filter_text(target);
        if (text == "inherit") text = "nofilters";
        parse_report_filters(t, editor_descriptor(t), text.text());
        RETURN_IF_ERROR(t);
        apply_current_filters(t);
        RETURN_IF_ERROR(t);
    }
    if (target.field_name == "all") {
        generate_all_filters_editor(t, temp_path);
        return TRACE_ERROR(t);
    }
    // This also catches a request that named no field at all, where the number is still -1 and the
    // name is empty.
    if (target.field < 0 || target.field >= num_database_fields(t->globals)) {
        RAISE_INTERNAL(t);
        return;
    }
    const sstring typed = cgi_variable(t, "cgionly_filtermatches");
    // The filters travel as one text with ',' between the fields: a pattern holding one would
    // spill into the next field and show an empty report.
    if (typed.contains_char(',')) {
        RAISE(t, "{ERROR_FILTER_PATTERN_COMMA}");
        return;
    }
    const sstring limit_text =
        single_field_limit_text(state.single_filter_text, typed, form_field_set(t, "cgionly_filtermatches_regexp"));
    // An empty text means nothing was typed or checked, and the field keeps its present limit. The
    // descriptor takes over the newly parsed one.
    if (!limit_text.empty()) {
        // Patterns are capped and items never added by the limit parser: the text is a viewer's.
        set_page_descriptor_limit(editor_descriptor(t), target.field,
                                  parse_field_limit(t, target.field, limit_text.text()));
        RETURN_IF_ERROR(t);
    }
    // Applying puts the filters into effect, stores them in the targeted view or subview if there
    // is one, and goes back to the all-fields page. Other requests, such as expanding an item,
    // show the single-field page again.
    if (form_field_set(t, "applylimit")) {
        apply_current_filters(t);
        RETURN_IF_ERROR(t);
        if (target.target_view) target_filter_text(target) = page_descriptor_to_text(editor_descriptor(t));
        generate_all_filters_editor(t, temp_path);
        return TRACE_ERROR(t);
    }
    write_single_field_page(t, target, temp_path);
    TRACE_ERROR(t);
}

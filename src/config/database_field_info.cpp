// Database field definitions: the field record, the `database_field_info` section, the field's
// cells in the tree editor and the table of fields counted together.
#include "config/database_field_info.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/field_text.h"
#include "control/services.h"
#include "core/text_formats.h"
#include "config/read_command_line_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/services.h"
#include "report_parts/services.h"
#include "webui/services.h"

namespace {

using field_list = std::vector<std::unique_ptr<database_field_info>>;

// The list can be null. The functions below that only look at it treat that as having no fields,
// while clearing and appending raise an internal error.
field_list* fields_of(thread_struct* t) { return database_field_list(t); }


// A variable that was not sent gives false, the same as one sent with another value.
bool cgi_variable_is(thread_struct* t, const char* name, const char* value) {
    const auto& variables = task_request(t).cgi_variables;
    const auto found = variables.find(sstring(name));
    return found != variables.end() && found->second == value;
}

// The separate date and time log fields are folded into the date/time field: a database field
// cannot be built from them.
bool is_separate_date_or_time_field(thread_struct* t, int32_t log_field) {
    const int32_t* roles = t->globals->field_type_codes;
    return log_field == roles[log_field_role::date] || log_field == roles[log_field_role::time];
}

// Older layout: the list grows with empty places up to n, and field n (from 1) is replaced.
void place_numbered_database_field(field_list* fields, int32_t n, std::unique_ptr<database_field_info> field) {
    while (static_cast<int32_t>(fields->size()) < n) fields->emplace_back();
    (*fields)[n - 1] = std::move(field);
}

// Releases what depends on the number of database fields before the list changes.
void release_field_structures(thread_struct* t) {
    // Does nothing while no items are loaded, so callers may run it before every change to the
    // list without first asking about the database.
    if (database_items_loaded(t)) close_database(t, t->globals);
}

// The fields were replaced: groups, matrix, special fields and item tables follow them.
void finish_database_fields(thread_struct* t) {
    // Each step runs only if the one before it raised nothing, so an error leaves the later
    // structures as they were. Call this after the list has its final content, since these
    // structures are rebuilt for the fields then present.
    clear_xref_groups(t);
    RETURN_IF_ERROR(t);
    reset_xref_matrix(t);
    RETURN_IF_ERROR(t);
    set_special_field_indices(t);
    RETURN_IF_ERROR(t);
    // Items that are still loaded are left alone; the tables are made only when there are none.
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
}

}  // namespace

database_field_info::database_field_info(globals_struct* globals, config_struct* config)
    : globals(globals), config(config), name("untitled") {}

// The base is built fresh instead of being copied, which is why the expanded state is carried over
// by hand in the body. The cached log field index is not copied either, so a copy does not take
// over the original's resolved index.
database_field_info::database_field_info(const database_field_info& other)
    : tree_object(), globals(other.globals), config(other.config), name(other.name),
      suppressTop(other.suppressTop), suppressBottom(other.suppressBottom), includeBottom(other.includeBottom) {
    expanded = other.expanded;
}

// The index is looked up by name on first use and then cached; -1 means not resolved yet. The
// lookup may add a log field, so a plain query can lengthen the log field list. On an error the
// result is 0 and the cache stays at -1. Since 0 is also a valid index, callers must test the
// error flag, not the number.
int32_t database_field_info::database_field_log_index(thread_struct* t) {
    if (log_field_number == -1) {
        const int32_t number = find_or_add_log_field(t, name.text());
        RETURN_IF_ERROR(t, 0);
        log_field_number = number;
    }
    return log_field_number;
}

// An index outside the list falls back to the first log field, and an empty list gives null. After
// a failed lookup the index is 0, so a pointer may come back although an error is raised: check
// the error flag before using it.
log_field_info* database_field_info::database_field_log_field(thread_struct* t) {
    const int32_t number = database_field_log_index(t);
    const auto& fields = config->log_fields;
    if (number < 0 || number >= static_cast<int32_t>(fields.size())) return fields.empty() ? nullptr : fields[0].get();
    return fields[number].get();
}

// Both spellings have to match because the section reader creates this field under the language
// module's text, while the plain English name can also be in use.
bool database_field_info::has_visitor_id_name(thread_struct* t) const {
    return name == "visitor id" || name == get_language_variable(t, "FIELD_NAME_visitor id");
}

// The attribute names are the middle part of the control names made by write_editor_html:
// treevar_dbfield_suppressTop_2 carries suppressTop. An unknown attribute changes no member, but
// the definitions are still reported as changed.
void database_field_info::set_attribute(thread_struct* t, const char* attribute, const char* value,
                                        int32_t second_number) {
    const std::string_view a(attribute);
    if (a == "name") {
        name = value;
        log_field_number = -1;  // the field now stands on another log field
    } else if (a == "suppressTop") {
        suppressTop = decimal_attribute_value(value);
    } else if (a == "suppressBottom") {
        suppressBottom = decimal_attribute_value(value);
    } else if (a == "includeBottom") {
        // Only the exact word "true" turns the flag on; any other text turns it off. The editor's
        // hidden input relies on this by sending "false".
        includeBottom = std::strcmp(value, "true") == 0;
    }
    field_definitions_changed(t);
}

std::unique_ptr<tree_object> database_field_info::duplicate() const {
    return std::make_unique<database_field_info>(*this);
}

// Refuses the deletion by raising an error, so the caller must look at the error flag afterwards.
// While another field has the same name the deletion passes at once, because a view that refers to
// the name still finds a field. Without any views there is nothing to check.
void database_field_info::before_delete(thread_struct* t) {
    const field_list* fields = fields_of(t);
    if (fields)
        for (const auto& other : *fields)
            if (other && other.get() != this && other->name == name) return;
    if (!t->config->views || t->config->views->empty()) return;
    sstring subview_name, view_name;
    // Views refer to a field by name through the type text, for example "field:page" for a field
    // named page.
    const bool shown = find_subview_of_type(t, ("field:" + std::string(name.view())).c_str(), subview_name, view_name);
    RETURN_IF_ERROR(t);
    if (shown) RAISE(t, "{ERROR_CANT_DELETE_DB_FIELD_VIEW}", name, subview_name, view_name);
}

// The database is closed because its structures depend on the number of fields, which has just
// grown.
void database_field_info::after_insert(thread_struct* t) {
    close_database(t, t->globals);
    if (t->error_flag) TRACE_ERROR(t);
}

// Looks the log field up by name instead of through database_field_log_index, which could add a
// log field merely because the question was asked. A field without a log field may be deleted.
bool database_field_info::may_be_deleted(thread_struct* t) {
    const log_field_info* log_field = log_field_by_name(t, name.text());
    return !(log_field && log_field->has_visitor_id_type());
}

// Both forms start by closing a table cell that the caller has opened. The collapsed form shows
// just the name; the expanded one nests a table of controls, whose names end in n so that the
// values sent back can be matched to this field.
void database_field_info::write_editor_html(thread_struct* t, const char* list_name, int32_t n) {
    const std::string number = std::to_string(n);
    if (!expanded) {
        add_to_cgi3(t, "</td><td><b>", html_escape(name).text(), "</b>\n");
        RETURN_IF_ERROR(t);
        if (has_visitor_id_name(t)) {
            add_to_cgi(t, expand_markup_string(t, " {VISITOR_ID_DESCRIPTION}\n").text());
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, "</td></tr>\n");
        return;
    }
    add_to_cgi(t, "</td><td bgcolor=#f0f0f0>\n<table border=0 cellspacing=0 cellpadding=0>\n");
    RETURN_IF_ERROR(t);

    add_to_cgi(t, expand_markup_string(t, "<tr><td>{BASED_ON_LOG_FIELD}:</td>\n").text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ("<td><select name=\"treevar_dbfield_name_" + number + "\">\n").c_str());
    RETURN_IF_ERROR(t);
    // Resolved before the log fields are counted: this call may add one, and the loop below must
    // reach it to mark it as selected.
    const int32_t own_log_field = database_field_log_index(t);
    RETURN_IF_ERROR(t);
    const int32_t log_fields = num_log_fields(t);
    for (int32_t i = 0; i < log_fields; ++i) {
        log_field_info* log_field = log_field_at(t, i);
        if (!log_field) continue;
        if (is_separate_date_or_time_field(t, i)) continue;
        const sstring shown = html_escape(log_field->name);
        // The option's value is the log field's name, not its index, because set_attribute stores
        // what is chosen as the field's new name.
        const std::string option = std::string("<option value=\"") + shown.text() + "\"" +
                                   (i == own_log_field ? " selected" : "") + ">&gt; " + shown.text() + "</option>\n";
        add_to_cgi(t, option.c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select></td></tr>\n");
    RETURN_IF_ERROR(t);

    // Runs parallel to the labels below: entry i of one belongs to entry i of the other, so both
    // must be kept in the same order.
    const std::pair<const char*, int32_t> limits[] = {{"suppressTop", suppressTop}, {"suppressBottom", suppressBottom}};
    const char* labels[] = {"<tr><td>{SUPPRESS_ABOVE_LABEL}:</td>", "<tr><td>{SUPPRESS_BELOW_LABEL}:</td>"};
    for (int i = 0; i < 2; ++i) {
        add_to_cgi(t, expand_markup_string(t, labels[i]).text());
        RETURN_IF_ERROR(t);
        const std::string input = std::string("<td><input type=text size=3 name=\"treevar_dbfield_") + limits[i].first +
                                  "_" + number + "\" value=\"" + std::to_string(limits[i].second) + "\"></td></tr>\n";
        add_to_cgi(t, input.c_str());
        RETURN_IF_ERROR(t);
    }

    // A browser sends nothing for an unticked checkbox, so a hidden input of the same name
    // supplies "false". With the box ticked both are sent, "false" first and "true" after it, so
    // the order of the two inputs matters.
    const std::string flag = "treevar_dbfield_includeBottom_" + number;
    add_to_cgi(t, ("<tr><td colspan=2><input type=hidden name=\"" + flag + "\" value=\"false\"><input type=checkbox name=\"" +
                   flag + "\" value=\"true\"" + (includeBottom ? " checked" : "") + ">")
                      .c_str());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, expand_markup_string(t, "{INCLUDE_LEAVES_LABEL}</td></tr>\n").text());
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
}

// Null means either that n is out of range or that the place is empty, which the older numbered
// layout can leave behind.
database_field_info* database_field_at(thread_struct* t, int32_t n) {
    const field_list* fields = fields_of(t);
    if (!fields || n < 0 || n >= static_cast<int32_t>(fields->size())) return nullptr;
    return (*fields)[n].get();
}

// Needed when log fields have moved or changed, since the cached indexes would then point at the
// wrong ones. Each field resolves its name again on next use.
void reset_database_field_log_indexes(thread_struct* t) {
    field_list* fields = fields_of(t);
    if (!fields) return;
    for (auto& field : *fields)
        if (field) field->log_field_number = -1;
}

// Resolving the fields may add log fields as a side effect, and an error also gives false, so test
// the error flag before trusting a negative answer.
bool has_visitor_id_database_field(thread_struct* t) {
    field_list* fields = fields_of(t);
    if (!fields) return false;
    for (auto& field : *fields) {
        if (!field) continue;
        const log_field_info* log_field = field->database_field_log_field(t);
        RETURN_IF_ERROR(t, false);
        if (log_field && log_field->has_visitor_id_type()) return true;
    }
    return false;
}

// Only empties the list. The structures that depend on the fields must be released beforehand, as
// the section reader does.
void clear_database_fields(thread_struct* t) {
    field_list* fields = fields_of(t);
    if (!fields) {
        RAISE_INTERNAL(t);
        return;
    }
    while (!fields->empty()) fields->pop_back();
}

void remove_database_fields_without_log_field(thread_struct* t) {
    field_list* fields = fields_of(t);
    if (!fields) return;
    // Empty places do not count as unbacked, so they stay in the list.
    auto unbacked = [t](const std::unique_ptr<database_field_info>& field) {
        return field && find_log_field_index(t, field->name.text()) < 0;
    };
    // Leaves early when nothing would be removed, so that the database is not closed and the
    // groups and matrix are not reset for no reason.
    if (std::none_of(fields->begin(), fields->end(), unbacked)) return;
    release_field_structures(t);
    RETURN_IF_ERROR(t);
    std::erase_if(*fields, unbacked);
    finish_database_fields(t);
    RETURN_IF_ERROR(t);
}

// Takes ownership of the field; if there is no list, the field is destroyed on return. Dependent
// structures are not touched, so a caller adding several fields can release once before and finish
// once after.
void append_database_field(thread_struct* t, std::unique_ptr<database_field_info> field) {
    field_list* fields = fields_of(t);
    if (!fields) {
        RAISE_INTERNAL(t);
        return;
    }
    fields->push_back(std::move(field));
}

// Writes the standard layout that read_database_field_info_text takes back, in the same order:
// name, suppressTop, suppressBottom, includeBottom, expanded state. With limits 3 and 0, a
// collapsed field with leaves gives "3 0 true collapsed" after its name, or "3 0 t collapsed" with
// short names. Empty places are skipped, so reading the text back closes the gaps.
sstring write_database_field_info_text(thread_struct* t, bool short_names) {
    sstring text(short_names ? "dfi\n" : "database_field_info\n");
    text += "  standard\n";
    const field_list* fields = fields_of(t);
    if (fields)
        for (const auto& field : *fields) {
            if (!field) continue;
            text += "  ";
            text += config_word(field->name);
            text += (" " + std::to_string(field->suppressTop) + " " + std::to_string(field->suppressBottom) + " ").c_str();
            text += field->includeBottom ? (short_names ? "t " : "true ") : (short_names ? "f " : "false ");
            text += field->expanded ? "expanded " : "collapsed ";
            text += "\n";
        }
    text += "  field_end";
    return text;
}

// Handles two layouts, told apart by the first word: "standard" starts a whole list that runs to
// field_end, and a number introduces a single field of the older form. When the result is not to
// be applied, the words are still read and checked, but the field list stays untouched.
void read_database_field_info_text(thread_struct* t, config_option* option, config_token_position& position,
                                   const char* source, config_token_position end, config_mode mode) {
    ensure_language_module(t);
    RETURN_IF_ERROR(t);
    const bool apply =
        owns_database_state(t) && mode != CONFIG_MODE_LOG_FORMAT && mode != CONFIG_MODE_CONFIG_LIST;
    field_value_reader in{t, option, source, position, end};

    // The layout word is checked before anything is released or cleared.
    const sstring first = in.text();
    RETURN_IF_ERROR(t);
    const int32_t number = leading_number(first);
    if (number == 0 && first != "standard") {
        RAISE(t, "{ERROR_INVALID_DFI_LAYOUT}", source);
        return;
    }
    // The limit also bounds the growth of the list, because place_numbered_database_field fills
    // the gap up to the number: 5 on an empty list makes four empty places and puts the field at
    // index 4.
    if (number > max_numbered_field) {
        RAISE(t, "{ERROR_FIELD_NUMBER_TOO_LARGE}", number, source);
        return;
    }

    if (number != 0) {
        // One field of the older numbered layout; the reader completes the list at the end.
        t->config->version5_conversion_pending = true;
        sstring name = in.text();
        RETURN_IF_ERROR(t);
        translate_log_field_name(t, name);
        RETURN_IF_ERROR(t);
        const sstring layout = in.text();
        RETURN_IF_ERROR(t);
        if (layout != "extended2") {
            RAISE(t, "{ERROR_EXTENDED2_REQUIRED}", layout, source);
            return;
        }
        auto field = std::make_unique<database_field_info>(t->globals, t->config);
        field->name = name;
        field->suppressTop = in.integer();
        field->suppressBottom = in.integer();
        // The word is still present in this layout and has to be consumed, or the next read would
        // take it for includeBottom.
        in.flag();  // not used any more
        field->includeBottom = in.flag();
        RETURN_IF_ERROR(t);
        // Comes after the last read, so a field that is not applied has still had its words
        // consumed.
        if (!apply) return;
        release_field_structures(t);
        RETURN_IF_ERROR(t);
        place_numbered_database_field(fields_of(t), number, std::move(field));
        return;
    }

    // Append mode keeps the present fields and adds the new ones behind them; the other applying
    // modes start from an empty list.
    const bool replace = apply && mode != CONFIG_MODE_APPEND;
    if (apply) {
        release_field_structures(t);
        RETURN_IF_ERROR(t);
    }
    if (replace) {
        clear_database_fields(t);
        RETURN_IF_ERROR(t);
        // The setup page that chose visitor counting gets its visitor-id field first.
        if (cgi_variable_is(t, "ip", "structure") && (cgi_variable_is(t, "cv", "t") || cgi_variable_is(t, "tsi", "t"))) {
            auto visitor_id = std::make_unique<database_field_info>(t->globals, t->config);
            // This is the language module's text, which has_visitor_id_name also accepts.
            visitor_id->name = get_language_variable(t, "FIELD_NAME_visitor id");
            append_database_field(t, std::move(visitor_id));
        }
    }

    // Since field_end closes the list, it cannot serve as a field name here. It is compared before
    // the name is translated.
    for (;;) {
        sstring name = in.text();
        RETURN_IF_ERROR(t);
        if (name == "field_end") break;
        translate_log_field_name(t, name);
        RETURN_IF_ERROR(t);
        auto field = std::make_unique<database_field_info>(t->globals, t->config);
        field->name = name;
        field->suppressTop = in.integer();
        field->suppressBottom = in.integer();
        field->includeBottom = in.flag();
        // Any word other than "expanded" leaves the field collapsed.
        field->expanded = in.text() == "expanded";
        RETURN_IF_ERROR(t);
        // The check above covers all the reads of this field, so one that was read only in part
        // never enters the list.
        if (apply) append_database_field(t, std::move(field));
    }
    if (!apply) return;
    // Runs once for the whole list, not per field, because it resets the groups and the matrix and
    // may build the item tables.
    finish_database_fields(t);
}

// Draws the upper half of a square table, so each pair of different fields gets one checkbox. The
// names hold both indexes, smaller first: xref0x2 stands for fields 0 and 2. The visitor id field
// gets neither row nor column. With fewer than two fields there is no pair and nothing is written.
void xref_groups_table_html(thread_struct* t) {
    const int32_t count = num_database_fields(t->globals);
    if (count < 2) return;
    const int32_t visitor_id = t->globals->special_field_indices[special_field::visitor_id];
    const std::string last = std::to_string(count - 1);

    add_to_cgi(t, expand_markup_string(t, "{SIMULTANEOUS_LIMITS_TEXT}\n").text());
    RETURN_IF_ERROR(t);
    write_help_link(t, "crg", "");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p>\n<table border=1 cellspacing=0 cellpadding=3>\n<tr><td></td>\n");
    RETURN_IF_ERROR(t);
    for (int32_t i = 0; i < count; ++i) {
        if (i == visitor_id) continue;
        add_to_cgi3(t, "<td bgcolor=#e0e0e0 align=center><b>", html_escape(database_field_name(t, i)).text(),
                    "</b></td>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</tr>\n");
    RETURN_IF_ERROR(t);

    // Stops before the last field, whose row would hold only blanks and its pair with itself.
    for (int32_t j = 0; j <= count - 2; ++j) {
        if (j == visitor_id) continue;
        const sstring bold_name =
            sstring("<b>") + html_escape(database_field_name(t, j)) + "</b>";
        RETURN_IF_ERROR(t);
        // That missing last row would leave the last field's own pair out of the form, so it is
        // sent as a hidden input in the rows written here: xref3x3 with four fields.
        add_to_cgi3(t, "<tr>\n<td bgcolor=#e0e0e0 align=right><input type=hidden name=\"xref",
                    (last + "x" + last + "\">").c_str(), (bold_name + "</td>\n").text());
        RETURN_IF_ERROR(t);
        for (int32_t k = 0; k < count; ++k) {
            if (k == visitor_id) continue;
            const std::string pair = "xref" + std::to_string(j) + "x" + std::to_string(k);
            std::string cell;
            // This pair already has its checkbox in the row of the smaller index, so the cell
            // stays blank.
            if (k < j) {
                cell = "<td>&nbsp;</td>\n";
            } else if (k == j) {
                // A field always goes with itself, so the pair is sent as a fixed value and not
                // offered as a choice.
                cell = "<td align=center bgcolor=#f0f0f0><input type=hidden name=\"" + pair + "\" value=\"t\"></td>\n";
            } else {
                const bool together = fields_cross_referenced(t, j, k);
                RETURN_IF_ERROR(t);
                cell = "<td align=center bgcolor=#f0f0f0><input type=checkbox name=\"" + pair + "\" value=\"t\"" +
                       (together ? " checked" : "") + "></td>\n";
            }
            add_to_cgi(t, cell.c_str());
            RETURN_IF_ERROR(t);
        }
        // Repeats the name at the right end, next to the checkboxes, because the left part of the
        // lower rows is blank.
        add_to_cgi3(t, "<td bgcolor=#e0e0e0 align=left>", bold_name.text(), "</td>\n</tr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
}

// Log field definitions: the field record, its type code, the `log_field_info` section and the
// field's cells in the tree editor.
#include "config/log_field_info.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/field_text.h"
#include "core/text_formats.h"
#include "config/read_command_line_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/services.h"

namespace {

// Matches the deleter type the list entries take. Entries added in this file, empty places
// included, carry this same function.
void destroy_log_field_record(log_field_info* field) { destroy_log_field(field); }

// Skips empty places, which the older numbered layout can leave in the list until their own field
// is read.
int32_t count_log_fields_named(thread_struct* t, const sstring& name) {
    int32_t count = 0;
    for (const auto& field : t->config->log_fields)
        if (field && field->name == name) ++count;
    return count;
}

// A flag of the editor: a hidden "false" followed by a check box "true" of the same name, so an
// unticked box still submits false and a ticked one's later true wins.
void write_flag_row(thread_struct* t, const char* attribute, int32_t n, bool on, const char* label_token) {
    // The control's name carries the attribute and the field's number, for example
    // treevar_logfield_caseSensitive_3.
    const std::string field = std::string("treevar_logfield_") + attribute + "_" + std::to_string(n);
    const std::string html = "<tr><td colspan=2><input type=hidden name=\"" + field +
                             "\" value=\"false\"><input type=checkbox name=\"" + field + "\" value=\"true\"" +
                             (on ? " checked" : "") + ">";
    add_to_cgi(t, html.c_str());
    add_to_cgi(t, expand_markup_string(t, label_token).text());
    add_to_cgi(t, "</td></tr>\n");
}

// The value is escaped because it stands inside a quoted HTML attribute: a quote in a name or
// divider would otherwise end it early. `small` narrows the box for the numeric attributes.
void write_text_row(thread_struct* t, const char* label_token, const char* attribute, int32_t n,
                    const sstring& value, bool small) {
    add_to_cgi(t, "<tr><td>");
    add_to_cgi(t, expand_markup_string(t, label_token).text());
    const std::string html = std::string(":</td><td><input type=text") + (small ? " size=3" : "") +
                             " name=\"treevar_logfield_" + attribute + "_" + std::to_string(n) + "\" value=\"" +
                             html_escape(value).text() + "\"></td></tr>\n";
    add_to_cgi(t, html.c_str());
}

// Refuses the deletion when this is the only log field of its name and the user (a filter
// statement or expression) names it.
bool filters_use_field(thread_struct* t, const std::vector<owned_object<log_filter>>& filters, const sstring& name) {
    // The result is false both when no filter names the field and when a check raised an error, so
    // callers must look at the error flag before trusting it.
    for (const auto& filter : filters) {
        if (!filter) continue;
        const bool used = log_filter_uses_field(t, filter.get(), name.text());
        if (t->error_flag) return false;
        if (used) return true;
    }
    return false;
}

// Older layout: the list grows with empty places up to n, and field n (from 1) is replaced.
void place_numbered_log_field(thread_struct* t, int32_t n, std::unique_ptr<log_field_info> field) {
    // For n = 3 and an empty list, three empty places are made and the field goes into fields[2].
    // The first two stay null until their own fields are read; check_numbered_field_gaps raises an
    // error for those that never come.
    auto& fields = t->config->log_fields;
    while (static_cast<int32_t>(fields.size()) < n) fields.emplace_back(nullptr, destroy_log_field_record);
    fields[n - 1] = owned_object<log_field_info>(field.release(), destroy_log_field_record);
}

}  // namespace

// A new field starts as an untitled "flat" one with dividers "/?", read left to right with a
// leading divider, not case sensitive and collapsed.
log_field_info::log_field_info(globals_struct* globals, config_struct* config) : globals(globals), config(config) {
    set_log_field("untitled", "flat", 0, 0, "/?", true, true, false, false);
}

// The copy goes through set_log_field, so its type code starts at 0 and is worked out again on
// first use instead of being taken from the other field. The tree_object base is started afresh,
// not copied.
log_field_info::log_field_info(const log_field_info& other)
    : tree_object(), globals(other.globals), config(other.config), first_source_field(other.first_source_field),
      second_source_field(other.second_source_field) {
    set_log_field(other.name.text(), other.type_name.text(), other.index, other.subindex,
                  other.hierarchyDividers.text(), other.leftToRightHierarchy, other.leadingDivider,
                  other.caseSensitive, other.expanded);
}

void log_field_info::set_log_field(const char* new_name, const char* new_type_name, int32_t new_index,
                                   int32_t new_subindex, const char* dividers, bool left_to_right,
                                   bool leading_divider, bool case_sensitive, bool is_expanded) {
    // "path" in any letter case is stored as "page", so code that compares names need only know
    // the one spelling.
    name = strings_equal_nocase(new_name, "path") ? "page" : new_name;
    type_name = new_type_name;
    index = new_index;
    subindex = new_subindex;
    hierarchyDividers = dividers;
    leftToRightHierarchy = left_to_right;
    leadingDivider = leading_divider;
    caseSensitive = case_sensitive;
    expanded = is_expanded;
    // Zero means not worked out yet. It must be reset whenever the type name changes, or
    // log_field_type_code would keep returning the code of the old type.
    type_code = 0;
}

// Turns the type name into a code from 1 to log_field_type_count and keeps it in type_code, so
// later calls cost nothing. The result is 0 only after an error.
int32_t log_field_info::log_field_type_code(thread_struct* t) {
    if (type_code != 0) return type_code;
    // The type's own name first: it is what the format files give, and no shown label is
    // expanded for it (some dozen markup expansions a field at start).
    for (int32_t n = 1; n <= log_field_type_count; ++n)
        if (strings_equal_nocase(type_name.text(), field_type_name(n))) return type_code = n;
    // The second pass compares with the labels in the configured language, because the editor's
    // menu submits the label shown and set_attribute stores it as the type name.
    for (int32_t n = 1; n <= log_field_type_count; ++n) {
        const char* type = field_type_name(n);
        const sstring label = expand_markup_string(t, (std::string("{LOG_FIELD_TYPE_") + type + "}").c_str());
        RETURN_IF_ERROR(t, 0);
        if (strings_equal_nocase(type_name.text(), label.text())) return type_code = n;
    }
    // type_code stays 0 here, so each later call searches again and raises the same error until
    // the type name is changed.
    RAISE(t, "{ERROR_UNKNOWN_LOG_FIELD_TYPE}", type_name);
    return 0;
}

bool log_field_info::has_visitor_id_type() const { return type_name == "visitorid" || type_name == "visitor id"; }

// Changes one attribute from its text form. A name that matches no branch changes nothing in the
// field, but field_definitions_changed is still called.
void log_field_info::set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) {
    const std::string_view a(attribute);
    if (a == "name") {
        name = value;
    } else if (a == "type") {
        type_name = value;
        // The kept code belongs to the old type name; clearing it makes the next
        // log_field_type_code call look up the new one.
        type_code = 0;
    } else if (a == "index") {
        index = decimal_attribute_value(value);
    } else if (a == "subindex") {
        subindex = decimal_attribute_value(value);
    } else if (a == "hierarchyDividers") {
        hierarchyDividers = value;
    } else if (a == "leftToRightHierarchy") {
        // Only the exact word "true" switches a flag on; any other text, such as "True" or "1",
        // switches it off.
        leftToRightHierarchy = std::strcmp(value, "true") == 0;
    } else if (a == "leadingDivider") {
        leadingDivider = std::strcmp(value, "true") == 0;
    } else if (a == "caseSensitive") {
        caseSensitive = std::strcmp(value, "true") == 0;
    }
    field_definitions_changed(t);
}

std::unique_ptr<tree_object> log_field_info::duplicate() const { return std::make_unique<log_field_info>(*this); }

// Refuses a deletion by raising an error. The field's users are searched in order: database
// fields, log filters, then parsing filters, and the first user found decides the message.
void log_field_info::before_delete(thread_struct* t) {
    // The count includes this field while it is still in the list, so more than 1 means another
    // field of the same name remains. Users refer to the field by name and will still find that
    // one.
    if (count_log_fields_named(t, name) > 1) return;
    const int32_t database_fields = num_database_fields(t->globals);
    for (int32_t i = 0; i < database_fields; ++i) {
        database_field_info* database_field = database_field_at(t, i);
        if (!database_field) continue;
        log_field_info* log_field = database_field->database_field_log_field(t);
        // Finding the log field behind a database field can raise an error, in which case the
        // returned pointer must not be used.
        RETURN_IF_ERROR(t);
        if (log_field && log_field->name == name) {
            RAISE(t, "{ERROR_CANT_DELETE_LOG_FIELD_DB}", name);
            return;
        }
    }
    const bool used_by_filter = filters_use_field(t, t->config->log_filters, name);
    // An error during the search also gives false, so without this check the function would go on
    // to the parsing filters with an error pending.
    RETURN_IF_ERROR(t);
    if (used_by_filter) {
        RAISE(t, "{ERROR_CANT_DELETE_LOG_FIELD_FILTER}", name);
        return;
    }
    const bool used_by_parsing_filter = filters_use_field(t, t->config->log_parsing_filters, name);
    RETURN_IF_ERROR(t);
    if (used_by_parsing_filter) RAISE(t, "{ERROR_CANT_DELETE_LOG_FIELD_PARSING_FILTER}", name);
}

// Derived fields and visitor id fields are fixed. write_editor_html uses the same test to show
// them without any controls.
bool log_field_info::may_be_deleted(thread_struct* t) { return !is_derived() && !has_visitor_id_type(); }

// Writes one of three forms: a plain name marked "(derived)" for a field that may not be deleted,
// a bold name for a collapsed field, or a table of controls for an expanded one. Each form begins
// by closing the table cell that the caller has open.
void log_field_info::write_editor_html(thread_struct* t, const char* list_name, int32_t n) {
    const sstring shown_name = html_escape(name);
    if (!may_be_deleted(t)) {
        add_to_cgi3(t, "</td><td>", shown_name.text(), " (derived)\n");
        return;
    }
    if (!expanded) {
        add_to_cgi3(t, "</td><td><b>", shown_name.text(), "</b>\n");
        return;
    }
    add_to_cgi(t, "</td><td bgcolor=#f0f0f0>\n<table border=0 cellspacing=0 cellpadding=0>\n");
    RETURN_IF_ERROR(t);
    write_text_row(t, "{LOG_FIELD_NAME_LABEL}", "name", n, name, false);
    RETURN_IF_ERROR(t);

    // The menu's entries carry no value of their own: the label shown is what is submitted.
    const int32_t own_type = log_field_type_code(t);
    // An unknown type raises its error here, before any part of the menu is written.
    RETURN_IF_ERROR(t);
    add_to_cgi(t, ("<tr><td>Type:</td><td><select name=\"treevar_logfield_type_" + std::to_string(n) + "\">\n").c_str());
    for (int32_t code = 1; code <= log_field_type_count; ++code) {
        const sstring label =
            expand_markup_string(t, (std::string("{LOG_FIELD_TYPE_") + field_type_name(code) + "}").c_str());
        RETURN_IF_ERROR(t);
        // The chosen label comes back as the type name, and the second pass of log_field_type_code
        // matches it to its code again. Both places must therefore build the label from the same
        // LOG_FIELD_TYPE_ variable.
        add_to_cgi3(t, code == own_type ? "<option selected>" : "<option>", html_escape(label).text(),
                    "</option>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select></td></tr>\n");
    RETURN_IF_ERROR(t);

    write_text_row(t, "{LOG_FIELD_INDEX_LABEL}", "index", n, sstring(std::to_string(index).c_str()), true);
    RETURN_IF_ERROR(t);
    write_text_row(t, "{LOG_FIELD_SUBINDEX_LABEL}", "subindex", n, sstring(std::to_string(subindex).c_str()), true);
    RETURN_IF_ERROR(t);
    write_text_row(t, "{LOG_FIELD_HIERARCHY_DIVIDERS_LABEL}", "hierarchyDividers", n, hierarchyDividers, false);
    RETURN_IF_ERROR(t);
    write_flag_row(t, "leftToRightHierarchy", n, leftToRightHierarchy, "{LOG_FIELD_LEFT_RIGHT_LABEL}");
    RETURN_IF_ERROR(t);
    write_flag_row(t, "leadingDivider", n, leadingDivider, "{LOG_FIELD_LEADING_DIVIDER_LABEL}");
    RETURN_IF_ERROR(t);
    write_flag_row(t, "caseSensitive", n, caseSensitive, "{LOG_FIELD_CASE_SENSITIVE_LABEL}");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

// A null pointer is harmless here, as deleting null does nothing.
void destroy_log_field(log_field_info* field) { std::default_delete<log_field_info>()(field); }

// Compares the stored type name and not the type code, so no label is expanded and no error can be
// raised.
bool has_size_type_log_field(thread_struct* t) {
    for (const auto& field : t->config->log_fields)
        if (field && field->type_name == "size") return true;
    return false;
}

void append_log_field(thread_struct* t, std::unique_ptr<log_field_info> field) {
    // release() gives up the pointer without deleting the field; from here on the list entry owns
    // it.
    t->config->log_fields.emplace_back(field.release(), destroy_log_field_record);
}

void clear_log_fields(thread_struct* t) {
    // Fields are destroyed one at a time from the end, the last added first.
    auto& fields = t->config->log_fields;
    while (!fields.empty()) fields.pop_back();
}

// Counts from 0, unlike the field numbers of the older layout, which begin at 1. Null means either
// a number out of range or an empty place, so callers must test the result.
log_field_info* log_field_at(thread_struct* t, int32_t n) {
    const auto& fields = t->config->log_fields;
    if (n < 0 || n >= static_cast<int32_t>(fields.size())) return nullptr;
    return fields[n].get();
}

// Empty places are counted too, so this can be more than the number of fields present.
int32_t num_log_fields(thread_struct* t) { return static_cast<int32_t>(t->config->log_fields.size()); }

// Writes the "standard" layout that read_log_field_info_text reads back. The order of values
// (name, type, index, subindex, dividers, three flags, expanded word) must stay the same in both.
sstring write_log_field_info_text(thread_struct* t, bool short_names) {
    sstring text(short_names ? "lfi\n" : "log_field_info\n");
    text += "  standard\n";
    // A type picked in the editor's menu is stored as its label, so a visitor id field may carry
    // this label instead of the names has_visitor_id_type knows.
    const sstring visitor_id_label = get_language_variable(t, "LOG_FIELD_TYPE_visitorid");
    const char* yes = short_names ? "t " : "true ";
    const char* no = short_names ? "f " : "false ";
    for (const auto& field : t->config->log_fields) {
        // Derived fields are left out because the reader calls add_derived_log_fields after
        // loading; writing them as well would give them twice.
        if (!field || field->is_derived() || field->has_visitor_id_type() || field->type_name == visitor_id_label)
            continue;
        text += "  ";
        text += config_word(field->name);
        text += " ";
        text += config_word(field->type_name);
        // The index and subindex are plain decimal numbers: index 3 and subindex 0 give " 3 0 ".
        text += (" " + std::to_string(field->index) + " " + std::to_string(field->subindex) + " ").c_str();
        text += config_word(field->hierarchyDividers);
        text += " ";
        text += field->leftToRightHierarchy ? yes : no;
        text += field->leadingDivider ? yes : no;
        text += field->caseSensitive ? yes : no;
        // Written in full even with short names, since the reader takes only the exact word
        // "expanded" as expanded.
        text += field->expanded ? "expanded " : "collapsed ";
        text += "\n";
    }
    // The reader stops at this word, so it is written even when the list has no fields.
    text += "  field_end";
    return text;
}

// Reads either layout, told apart by the first word: a number starts a single field of the older
// layout, "standard" starts the whole list, and anything else is an error.
void read_log_field_info_text(thread_struct* t, config_option* option, config_token_position& position,
                              const char* source, config_token_position end, config_mode mode) {
    ensure_language_module(t);
    RETURN_IF_ERROR(t);
    // In these three modes the values are still read, which keeps the reading in step with the
    // text, but the configuration's field list is left as it was.
    const bool apply =
        mode != CONFIG_MODE_LOG_FORMAT && mode != CONFIG_MODE_CONFIG_LIST && mode != CONFIG_MODE_DEFAULTS;
    field_value_reader in{t, option, source, position, end};

    const sstring first = in.text();
    RETURN_IF_ERROR(t);
    const int32_t number = leading_number(first);
    if (number != 0) {
        // One field of the older numbered layout; the reader completes the list at the end.
        t->config->version5_conversion_pending = true;
        // The limit also bounds how many empty places place_numbered_log_field may add for a
        // single large number.
        if (number > max_numbered_field) {
            RAISE(t, "{ERROR_FIELD_NUMBER_TOO_LARGE}", number, source);
            return;
        }
        auto field = std::make_unique<log_field_info>(t->globals, t->config);
        const sstring name = in.text();
        const sstring type = in.text();
        // Values no longer needed must still be read, or each later one would be taken from the
        // wrong place.
        in.text();  // not used any more
        const int32_t index = in.integer();
        int32_t subindex = in.integer();
        const sstring dividers = in.text();
        const bool left_to_right = in.flag();
        const bool leading_divider = in.flag();
        in.text();
        in.text();
        const sstring expanded_word = in.text();
        in.text();
        // One check covers all the reads above; it must come before the values are used.
        RETURN_IF_ERROR(t);
        // A subindex of 1 is kept only for date/time and operation. For example, "page" with
        // subindex 1 gets 0, while "date/time" keeps its 1; other values, such as 2, are not
        // changed.
        if (subindex == 1 && name != "date/time" && name != "operation") subindex = 0;
        // Case sensitivity is not read from this layout; the field is always made case sensitive.
        field->set_log_field(name.text(), type.text(), index, subindex, dividers.text(), left_to_right,
                             leading_divider, true, expanded_word == "expanded");
        if (apply) place_numbered_log_field(t, number, std::move(field));
        return;
    }
    if (first != "standard") {
        RAISE(t, "{ERROR_INVALID_LFI_LAYOUT}", source);
        return;
    }
    // Append mode keeps the fields already present; the other applying modes replace them. The
    // list is emptied before the new fields are read, so an error further on leaves it only partly
    // filled.
    if (apply && mode != CONFIG_MODE_APPEND) clear_log_fields(t);

    for (;;) {
        sstring name = in.text();
        RETURN_IF_ERROR(t);
        // The name is translated before the comparison below, so the end word is tested in its
        // translated form as well.
        translate_log_field_name(t, name);
        RETURN_IF_ERROR(t);
        if (name == "field_end") break;
        const sstring type = in.text();
        const int32_t index = in.integer();
        const int32_t subindex = in.integer();
        const sstring dividers = in.text();
        const bool left_to_right = in.flag();
        const bool leading_divider = in.flag();
        const bool case_sensitive = in.flag();
        const sstring expanded_word = in.text();
        RETURN_IF_ERROR(t);
        // The skip comes after all nine values are read, so the next round starts at the next
        // field's name.
        if (!apply) continue;
        auto field = std::make_unique<log_field_info>(t->globals, t->config);
        field->set_log_field(name.text(), type.text(), index, subindex, dividers.text(), left_to_right,
                             leading_divider, case_sensitive, expanded_word == "expanded");
        append_log_field(t, std::move(field));
    }
    if (!apply) return;
    // Derived fields are added once all the standard ones are in the list, and the index map is
    // built last so that it covers the finished list.
    add_derived_log_fields(t);
    RETURN_IF_ERROR(t);
    build_log_field_index_map(t);
    RETURN_IF_ERROR(t);
}

// Raises an error for the first empty place among the log fields, then among the database fields.
// Run it only after all numbered fields are read, as places still waiting for their field look the
// same as missing ones.
void check_numbered_field_gaps(thread_struct* t) {
    const auto& log_fields = t->config->log_fields;
    for (size_t i = 0; i < log_fields.size(); ++i)
        if (!log_fields[i]) {
            // Numbers in the text begin at 1, so an empty place at position 2 is reported as field
            // 3.
            RAISE(t, "{ERROR_FIELD_NUMBERS_MISSING}", "log_field_info", static_cast<int64_t>(i + 1));
            return;
        }
    const int32_t database_fields = num_database_fields(t->globals);
    for (int32_t i = 0; i < database_fields; ++i)
        if (!database_field_at(t, i)) {
            RAISE(t, "{ERROR_FIELD_NUMBERS_MISSING}", "database_field_info", i + 1);
            return;
        }
}

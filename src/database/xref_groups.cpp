// Cross-reference groups: the matrix of fields counted together, completing the groups from it,
// choosing a group for a report's filters, and the configuration section.
#include "database/xref_groups.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "webui/services.h"

namespace {


// The caller passes its own line, so the internal error points at the function that needed the
// state rather than at this helper. A null result means the error is already raised.
database_state* state_or_raise(thread_struct* t, int line) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) raise_internal_error(t, VANTREL_FILE, line);
    return state;
}

// The groups may be replaced only in the task's own database state.
database_state* owned_state_or_raise(thread_struct* t, int line) {
    database_state* state = state_or_raise(t, line);
    // A context can reach a state that belongs to other globals. It may read the groups there, but
    // clearing or freeing them through this check raises an internal error.
    if (state && state->owner != t->globals) {
        raise_internal_error(t, VANTREL_FILE, line);
        return nullptr;
    }
    return state;
}

// The matrix is stored row by row: with a side of 5, the pair (2, 3) is byte 2 * 5 + 3 = 13.
// Fields beyond the side count as not cross-referenced instead of being read out of bounds.
// Neither index may be negative.
bool matrix_byte(const database_state* state, int32_t a, int32_t b) {
    return a < state->xref_matrix_side && b < state->xref_matrix_side &&
           state->xref_matrix[static_cast<size_t>(a) * state->xref_matrix_side + b] != 0;
}

// Whether every field of the group is cross-referenced with the field.
bool all_cross_referenced(const database_state* state, const xref_group& group, int32_t field) {
    return std::all_of(group.fields.begin(), group.fields.end(),
                       [&](int32_t member) { return matrix_byte(state, member, field); });
}

// The order counts: {1, 2} and {2, 1} are different groups, and item combinations are given in the
// group's field order.
bool same_fields(const xref_group& a, const xref_group& b) { return a.fields == b.fields; }

void append_group(database_state* state, xref_group&& group) {
    for (const xref_group& existing : state->xref_groups)
        if (same_fields(existing, group)) return;
    state->xref_groups.push_back(std::move(group));
}

bool group_size_ok(thread_struct* t, const xref_group& group) {
    if (static_cast<int32_t>(group.fields.size()) <= max_xref_group_fields) return true;
    RAISE(t, "{ERROR_XREF_GROUP_FIELDS_LIMIT}", max_xref_group_fields);
    return false;
}

// The numeric form: 1-based field numbers, ',' between the fields of a group, ';' between groups.
bool read_numeric_groups(thread_struct* t, const sstring& token, bool storing, std::vector<xref_group>& groups) {
    // For example "1,3;2" gives the groups {0, 2} and {1}. Groups are parsed and checked even when
    // they are not stored, so a faulty list is refused either way.
    const int32_t count = num_database_fields(t->globals);
    std::string_view rest = token.view();
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        // When no separator is left, find returns npos, substr then takes the whole remainder, and
        // the emptied view ends the loop. The comma split below works the same way.
        std::string_view part = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        xref_group group;
        while (!part.empty()) {
            const size_t comma = part.find(',');
            const std::string number_text(part.substr(0, comma));
            part = comma == std::string_view::npos ? std::string_view() : part.substr(comma + 1);
            char* end = nullptr;
            const long long number = std::strtoll(number_text.c_str(), &end, 10);
            // Testing the end pointer refuses text after the digits, such as "3x". A number too
            // large for long long comes back as the largest value and fails the range test.
            if (number_text.empty() || *end != '\0' || number < 1 || number > count) {
                RAISE(t, "{ERROR_XREF_GROUP_NUMBER}", number_text, count);
                return false;
            }
            group.fields.push_back(static_cast<int32_t>(number - 1));
        }
        if (!group_size_ok(t, group)) return TRACE_ERROR(t), false;
        // Empty parts, as in "1;;2", produce no group.
        if (storing && !group.fields.empty()) groups.push_back(std::move(group));
    }
    return true;
}

}  // namespace

bool xref_group_has_field(const xref_group& group, int32_t field) {
    return std::find(group.fields.begin(), group.fields.end(), field) != group.fields.end();
}

// Only the groups go; the matrix keeps its pairs. free_xref_groups drops both.
void clear_xref_groups(thread_struct* t) {
    database_state* state = owned_state_or_raise(t, __LINE__);
    if (!state) return;
    state->xref_groups.clear();
}

void free_xref_groups(thread_struct* t) {
    database_state* state = owned_state_or_raise(t, __LINE__);
    if (!state) return;
    state->xref_groups.clear();
    state->xref_matrix.clear();
    // The side must go to 0 together with the bytes, because matrix_byte relies on it for its
    // bounds.
    state->xref_matrix_side = 0;
}

void reset_xref_matrix(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    // A single zero byte with side 1 means that no pair is marked; grow_xref_matrix enlarges it
    // when a higher field number is used.
    state->xref_matrix.assign(1, 0);
    state->xref_matrix_side = 1;
}

void grow_xref_matrix(thread_struct* t, int32_t n) {
    database_state* state = state_or_raise(t, __LINE__);
    // Indices run from 0 to side - 1, so the matrix already covers n whenever n is below the side.
    if (!state || n < state->xref_matrix_side) return;
    const int32_t old_side = state->xref_matrix_side;
    // The side goes beyond what n needs, so that rising field numbers do not cause a copy each
    // time: n = 3 gives 7, which covers fields 0 to 6.
    const int32_t side = 2 * n + 1;
    std::vector<uint8_t> grown(static_cast<size_t>(side) * side, 0);
    // A cell's offset depends on the side, so the rows are copied one at a time to their new
    // starts. The added cells stay 0.
    for (int32_t row = 0; row < old_side; ++row)
        std::copy_n(state->xref_matrix.begin() + static_cast<size_t>(row) * old_side, old_side,
                    grown.begin() + static_cast<size_t>(row) * side);
    state->xref_matrix = std::move(grown);
    state->xref_matrix_side = side;
}

bool fields_cross_referenced(thread_struct* t, int32_t a, int32_t b) {
    if (a < 0 || b < 0) {
        RAISE_INTERNAL(t);
        return false;
    }
    // Even this query may enlarge, and so reallocate, the matrix. An absent pair then reads as 0.
    grow_xref_matrix(t, std::max(a, b));
    RETURN_IF_ERROR(t, false);
    return matrix_byte(t->globals->database, a, b);
}

void set_fields_cross_referenced(thread_struct* t, int32_t a, int32_t b, bool value) {
    if (a < 0 || b < 0) return RAISE_INTERNAL(t);
    grow_xref_matrix(t, std::max(a, b));
    RETURN_IF_ERROR(t);
    database_state* state = t->globals->database;
    const size_t side = state->xref_matrix_side;
    // Both cells are written to keep the matrix symmetric, which lets all_cross_referenced look at
    // one direction only. With a equal to b this marks the diagonal, meaning that the field is
    // counted on its own.
    state->xref_matrix[a * side + b] = value;
    state->xref_matrix[b * side + a] = value;
}

void find_xref_special_fields(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    // The position is an index into the group's fields, not a field number, and -1 when the group
    // lacks the field or there is no such field. It has to be found again after groups are added
    // or extended.
    const int32_t date_time = t->globals->special_field_indices[special_field::date_time];
    for (xref_group& group : state->xref_groups) {
        group.date_time_position = -1;
        for (size_t i = 0; i < group.fields.size(); ++i)
            if (group.fields[i] == date_time && date_time >= 0) group.date_time_position = static_cast<int32_t>(i);
    }
}

int32_t find_xref_group_for_filters(thread_struct* t, const page_descriptor* descriptor, int32_t field) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return -1;
    const int32_t count = num_database_fields(t->globals);
    std::vector<int32_t> needed;
    for (int32_t f = 0; f < count; ++f) {
        const field_limit* limit = page_descriptor_limit(descriptor, f);
        if (!limit) continue;
        const bool restricts = field_limit_is_set(limit, true);
        RETURN_IF_ERROR(t, -1);
        if (restricts) needed.push_back(f);
    }
    // The field to report on must be in the group even when no filter restricts it. The test
    // avoids listing it twice.
    if (std::find(needed.begin(), needed.end(), field) == needed.end()) needed.push_back(field);
    for (size_t g = 0; g < state->xref_groups.size(); ++g) {
        const xref_group& group = state->xref_groups[g];
        // The first match in list order wins, as in choose_group of the tally, but here the limits
        // are left unchanged.
        if (std::all_of(needed.begin(), needed.end(), [&](int32_t f) { return xref_group_has_field(group, f); }))
            return static_cast<int32_t>(g);
    }
    return -1;
}

void complete_xref_groups(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    const int32_t count = num_database_fields(t->globals);
    // Each marked pair must end up inside some group. With 0-1, 0-2, 1-2 and the diagonal marked,
    // (0,0) makes {0}, (0,1) extends it to {0, 1} and (0,2) to {0, 1, 2}; the remaining pairs are
    // then covered. Without 1-2, field 2 cannot join {0, 1} and (0,2) makes the new group {0, 2}.
    for (int32_t a = 0; a < count; ++a) {
        for (int32_t c = 0; c < count; ++c) {
            if (!matrix_byte(state, a, c)) continue;
            bool done = false;
            for (const xref_group& group : state->xref_groups)
                if (xref_group_has_field(group, a) && xref_group_has_field(group, c)) done = true;
            if (done) continue;
            for (xref_group& group : state->xref_groups) {
                // A full group takes no more fields: the pair goes to another or a new group.
                if (static_cast<int32_t>(group.fields.size()) >= max_xref_group_fields) continue;
                const bool has_a = xref_group_has_field(group, a), has_c = xref_group_has_field(group, c);
                int32_t joining = -1;
                // A group holding both fields was ruled out above, so at most one of them is
                // missing when the group is a candidate. A group with neither field of a pair is
                // passed over.
                if (a == c && !has_a)
                    joining = a;
                else if (has_a && !has_c)
                    joining = c;
                else if (has_c && !has_a)
                    joining = a;
                // The new field must be marked with every member already there; otherwise the
                // group would count together a pair that was not asked for.
                if (joining < 0 || !all_cross_referenced(state, group, joining)) continue;
                group.fields.push_back(joining);
                done = true;
                break;
            }
            if (done) continue;
            xref_group made;
            made.fields.push_back(a);
            // A diagonal cell makes a group of one field, without listing it twice.
            if (c != a) made.fields.push_back(c);
            state->xref_groups.push_back(std::move(made));
        }
    }
}

void mark_form_xref_pairs(thread_struct* t) {
    reset_xref_matrix(t);
    RETURN_IF_ERROR(t);
    const std::vector<sstring>* selection = xref_form_selection(t);
    // Without a selection the matrix stays empty, so completing the groups afterwards adds none.
    if (!selection) return;
    const int32_t count = num_database_fields(t->globals);
    for (const sstring& entry : *selection) {
        std::string_view text = entry.view();
        // The prefix itself begins with an 'x' and has to go before the separator is searched.
        // "xref3x5" becomes "3x5" and marks fields 3 and 5; these numbers start at 0, unlike those
        // of the numeric configuration form.
        if (text.substr(0, 4) == "xref") text.remove_prefix(4);
        const size_t x = text.find('x');
        if (x == std::string_view::npos) continue;
        const int a = std::atoi(std::string(text.substr(0, x)).c_str());
        const int b = std::atoi(std::string(text.substr(x + 1)).c_str());
        // Entries naming a field the database does not have are skipped without an error.
        if (a < 0 || b < 0 || a >= count || b >= count) continue;
        set_fields_cross_referenced(t, a, b, true);
        RETURN_IF_ERROR(t);
    }
}

void rebuild_xref_groups(thread_struct* t) {
    // The order matters: old groups must be gone, since completion would extend them; the pairs
    // must be marked before completion reads them; and the date-time positions come last, when the
    // groups have their final fields. Each step stops the rebuild on an error.
    free_xref_groups(t);
    RETURN_IF_ERROR(t);
    clear_xref_groups(t);
    RETURN_IF_ERROR(t);
    mark_form_xref_pairs(t);
    RETURN_IF_ERROR(t);
    complete_xref_groups(t);
    RETURN_IF_ERROR(t);
    find_xref_special_fields(t);
    RETURN_IF_ERROR(t);
}

sstring write_xref_groups(thread_struct* t, bool short_names) {
    std::string text = "cross_reference_groups\n";
    // Without a database state the section is still written, with no groups between its first and
    // last lines.
    const database_state* state = t->globals ? t->globals->database : nullptr;
    if (state) {
        for (const xref_group& group : state->xref_groups) {
            text += "  ";
            for (int32_t field : group.fields) {
                const sstring name = database_field_name(t, field);
                RETURN_IF_ERROR(t, sstring());
                // Quotes keep a name with a space together as one token. A group of date time and
                // page becomes: "date time" page xref_group_end.
                if (name.find_char(' ') >= 0)
                    text += "\"" + std::string(name.view()) + "\" ";
                else
                    text += std::string(name.view()) + " ";
            }
            text += "xref_group_end\n";
        }
    }
    text += "xref_groups_end\n";
    return sstring(std::string_view(text));
}

namespace {

// Every field but the visitor id is counted at least on its own, beside the groups listed.
void complete_groups_with_every_field(thread_struct* t) {
    database_state* state = t->globals->database;
    // The matrix is rebuilt from the groups, so every pair marked next is already covered by one.
    // Only the diagonal marks of fields in no group can then add something, and as such a field is
    // paired with no other, it gets a group of its own.
    reset_xref_matrix(t);
    RETURN_IF_ERROR(t);
    for (const xref_group& g : state->xref_groups)
        for (int32_t a : g.fields)
            for (int32_t b : g.fields) {
                set_fields_cross_referenced(t, a, b, true);
                RETURN_IF_ERROR(t);
            }
    const int32_t count = num_database_fields(t->globals);
    // No fields (the defaults, read before the data directory is known): no language texts.
    const sstring visitor_id_name = count > 0 ? get_language_variable(t, "FIELD_NAME_visitor id") : sstring();
    for (int32_t field = 0; field < count; ++field) {
        const sstring name = database_field_name(t, field);
        RETURN_IF_ERROR(t);
        if (name == visitor_id_name || name == "visitor id") continue;
        set_fields_cross_referenced(t, field, field, true);
        RETURN_IF_ERROR(t);
    }
    complete_xref_groups(t);
    RETURN_IF_ERROR(t);
    find_xref_special_fields(t);
    RETURN_IF_ERROR(t);
}

}  // namespace

void apply_xref_groups_section(thread_struct* t, config_option* option, config_token_position& position,
                               const char* source, config_token_position end, config_mode mode) {
    // When nothing may be stored, the tokens are still consumed, so the position moves on past the
    // section.
    const bool storing = owns_database_state(t) && mode != CONFIG_MODE_LOG_FORMAT && mode != CONFIG_MODE_CONFIG_LIST;
    const int32_t count = num_database_fields(t->globals);
    if (storing && count > max_xref_database_fields) {
        RAISE(t, "{ERROR_TOO_MANY_DATABASE_FIELDS}", max_xref_database_fields);
        return;
    }
    // The groups are read completely before the old ones are replaced: a refused section
    // changes nothing.
    std::vector<xref_group> groups;
    xref_group group;
    // Names are looked up only where a group can be stored: the defaults (no fields yet, read
    // before the data directory and its language files are known) load no language texts.
    const bool naming = storing && count > 0;
    const sstring visitor_id_name = naming ? get_language_variable(t, "FIELD_NAME_visitor id") : sstring();
    const bool previous_version = storing && t->globals->database->reading_previous_version;
    bool finished = false;
    // The position stands on the last token consumed, so the next one is at position + 1 and must
    // lie before the end. It is left on the section's last token.
    while (!finished && position + 1 < end) {
        const sstring& token = *++position;
        if (token == "default") {
            // The word adds no group. Standing alone it leaves the list empty, and completion then
            // gives each field except the visitor id a group of its own.
            finished = true;
        } else if (token.find_char(',') >= 0 || token.find_char(';') >= 0) {
            if (!read_numeric_groups(t, token, storing, groups)) return TRACE_ERROR(t);
            // The numeric form holds all groups in one token, so nothing more is read after it.
            finished = true;
        } else if (token == "xref_groups_end") {
            finished = true;
        } else if (token == "xref_group_end") {
            if (!group_size_ok(t, group)) return TRACE_ERROR(t);
            if (storing && !group.fields.empty() &&
                std::none_of(groups.begin(), groups.end(), [&](const xref_group& g) { return same_fields(g, group); }))
                groups.push_back(group);
            // Starting from a new object also resets the recorded positions, not just the fields.
            group = xref_group();
        } else {
            // The visitor id is never cross-referenced (it is counted through the sessions); a
            // database of the previous version counted it as a column, whose place is recorded.
            if (!naming) continue;
            const bool visitor_id = token == visitor_id_name || token == "visitor id";
            if (visitor_id && !previous_version) continue;
            sstring name = visitor_id ? visitor_id_name : token;
            // A token may be the untranslated name. If the language has a text for it, that text
            // is what the field lookup receives; otherwise the token is looked up as written.
            const std::string translated = "FIELD_NAME_" + std::string(token.view());
            if (!visitor_id && language_variable_exists(t, translated.c_str()))
                name = get_language_variable(t, translated.c_str());
            const int32_t field = find_database_field_index(t, name.text());
            // Unknown names and repeats within a group are passed over without an error.
            if (field < 0 || xref_group_has_field(group, field)) continue;
            // Taken before the field is added, so it equals the index the field is about to get:
            // after two fields it is 2.
            if (visitor_id) group.visitor_id_position = static_cast<int32_t>(group.fields.size());
            group.fields.push_back(field);
        }
    }
    if (!storing) return;
    free_xref_groups(t);
    RETURN_IF_ERROR(t);
    clear_xref_groups(t);
    RETURN_IF_ERROR(t);
    database_state* state = t->globals->database;
    // Repeats are dropped here as well, because the numeric form does not check for them.
    for (xref_group& read : groups) append_group(state, std::move(read));
    complete_groups_with_every_field(t);
}

void ensure_xref_groups(thread_struct* t) {
    const database_state* state = t->globals ? t->globals->database : nullptr;
    // Does nothing once there are groups, so it can be called repeatedly. With no fields yet there
    // is nothing to complete.
    if (!state || !state->xref_groups.empty() || num_database_fields(t->globals) == 0) return;
    complete_groups_with_every_field(t);
}

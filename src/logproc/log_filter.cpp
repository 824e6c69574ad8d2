// The log filter record: attributes and their defaults, normalising editor texts, resolving
// names into codes and caches, the configuration text of the filter lists, the description and
// the editor row.
#include "logproc/log_filter.h"

#include <cstdlib>
#include <string>

#include "config/config_struct.h"
#include "control/name_tables.h"
#include "config/config_tokens.h"
#include "config/config_types.h"
#include "config/field_lookup.h"
#include "config/field_text.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/pisocket.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "logproc/logproc_state.h"
#include "logproc/rewrite_rules.h"
#include "logproc/services.h"
#include "platform/clock.h"
#include "webui/services.h"

// A filter lives as sixteen texts, and this table fixes their order: set_attribute looks a key up
// here, the editor builds its form names from it, and the configuration text stores the values in
// the same sequence. The codes, compiled expressions and parsed lists are derived from those texts
// by resolve_log_filter_codes and dropped by reset_log_filter, so a changed text must be followed
// by a reset before it takes effect. A new key has to go in at the same place as its attribute
// number.
const char* const filter_attribute_keys[filter_attribute_count] = {
    "type",
    "leftExpressionType",
    "leftExpressionValue",
    "expressionOperator",
    "rightExpressionType",
    "rightExpressionValue",
    "thenStatementType",
    "thenStatementParam1",
    "thenStatementParam2",
    "thenStatementParam3",
    "thenStatementParam4",
    "elseStatementType",
    "elseStatementParam1",
    "elseStatementParam2",
    "elseStatementParam3",
    "elseStatementParam4",
};

// None of these four lookups checks its range. Valid codes are 1 to 4 for filter types, 2 to 15
// for operators, 101 to 108 for expression types and 1 to 35 for statements, and the loops in this
// file stay within them.
const char* filter_type_name(int32_t code) { return filter_statement_type_names[static_cast<size_t>(code - 1)]; }
const char* filter_operator_name(int32_t code) { return filter_operator_names[static_cast<size_t>(code - 2)]; }
const char* filter_expression_type_name(int32_t code) {
    return filter_expression_type_names[static_cast<size_t>(code - 101)];
}
const char* filter_statement_name(int32_t code) { return filter_action_names[static_cast<size_t>(code - 1)]; }

namespace {

// Statements that compile value1 as a regular expression.
bool statement_uses_regexp(int32_t code) {
    // Statement 30 falls in the gap between the ranges, so its value1 is not compiled.
    return code == 11 || code == 12 || (code >= 24 && code <= 29) || (code >= 31 && code <= 33);
}
// Statements that reach outside the system: rule files, commands, connections.
bool statement_reaches_outside(int32_t code) { return code == 13 || code == 34 || code == 35; }

// Decimal `atol`: leading blanks and sign, digits up to the first other byte, 0 when none.
int32_t decimal_value(const sstring& text) { return static_cast<int32_t>(std::atol(text.text())); }

// Works on a copy, so the attribute keeps its escapes and can be written out or resolved again.
sstring decoded(thread_struct* t, const sstring& raw) {
    sstring value = raw;
    value.unescape(t);
    return value;
}

// One number carries two meanings: 101 to 108 are the fixed expression types, while other names
// give the log field's position in the list. A fixed name therefore wins over a field of the same
// name. An unknown name adds a field, which is why prepare_log_filters compares the field count
// before and after.
int32_t expression_type_code(thread_struct* t, const sstring& name) {
    if (name.empty()) return expr_none;
    for (int32_t i = 1; i <= 8; ++i)
        if (name == filter_expression_type_name(100 + i)) return 100 + i;
    return find_or_add_log_field(t, name.text());
}

// Negative codes are kept apart from field positions: -1 means no field was given, -2 the entire
// line. As with the operands, an unknown name adds a log field.
int32_t field_parameter_code(thread_struct* t, const sstring& name) {
    if (name.empty()) return -1;
    if (name == "entire_line") return -2;
    return find_or_add_log_field(t, name.text());
}

// Returns 0 for whatever is not a field, including the fixed expression types from 101 up, so such
// an operand never turns on numeric or date comparison by itself.
int32_t field_type_of(thread_struct* t, int32_t code) {
    if (code < 0 || code >= 100) return 0;
    log_field_info* field = log_field_at(t, code);
    if (!field) return 0;
    const int32_t type = field->log_field_type_code(t);
    if (t->error_flag) clear_error(t);  // an unknown type only means "not a number or date"
    return type;
}

// value2 of the multi-field collect statements: names separated by ",", "*KEY*" marking the key.
void parse_field_list(thread_struct* t, filter_statement& s) {
    // For "a,*KEY*,b" the list becomes the position of a, then -1, then the position of b, and
    // key_position is 1. The -1 keeps the list aligned with the written columns. Names are only
    // looked up here, unlike the field parameters, so this adds no field to the format.
    s.field_list.clear();
    s.key_position = 0;
    std::string_view rest = s.value2.view();
    int32_t position = 0;
    for (;;) {
        const size_t comma = rest.find(',');
        const std::string name(rest.substr(0, comma));
        if (name == "*KEY*") {
            s.key_position = position;
            s.field_list.push_back(-1);
        } else {
            s.field_list.push_back(find_log_field_index(t, name.c_str()));
        }
        ++position;
        // The test comes after the push, so the last name, which has no comma behind it, is still
        // stored. An empty value2 also passes through once and leaves one entry.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

// value2 of the pairs statement: pair divider "////" name/value divider ["////" name=field|...].
void parse_pair_dividers(filter_statement& s) {
    // With "&////=////a=x|b=y" the pair divider is "&", the name/value divider is "=", and the map
    // sends a to x and b to y. Only the first "////" is required. Without it pairs_valid stays
    // false and the dividers are left empty from the reset before.
    const std::string_view text = s.value2.view();
    const size_t first = text.find("////");
    s.pairs_valid = first != std::string_view::npos;
    if (!s.pairs_valid) return;
    s.pair_divider = sstring(text.substr(0, first));
    std::string_view rest = text.substr(first + 4);
    const size_t second = rest.find("////");
    // With no second "////" the position is npos, and substr then takes the whole remainder as the
    // name/value divider.
    s.name_value_divider = sstring(rest.substr(0, second));
    s.listed_name_map.clear();
    if (second == std::string_view::npos) return;
    rest.remove_prefix(second + 4);
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        const std::string_view item = rest.substr(0, bar);
        const size_t equals = item.find('=');
        // An item without "=" is skipped. The split is at the first "=", so "a=x=y" maps a to
        // "x=y", and a name listed twice keeps its last value.
        if (equals != std::string_view::npos)
            s.listed_name_map[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

// Fills one side of the filter from five neighbouring attributes: the statement's name at base and
// its four parameters at base + 1 to base + 4. The enum must keep each group together in that
// order. Errors are left on the thread, and the caller checks them after each side.
void resolve_statement(thread_struct* t, log_filter* f, filter_statement& s, bool then) {
    const int base = then ? attr_then_type : attr_else_type;
    const sstring& name = f->attributes[base];
    s.reset();
    // An empty name is allowed and leaves the code at 0 from the reset. A name that is given but
    // unknown is an error.
    if (!name.empty()) {
        s.code = filter_statement_code(name.view());
        if (s.code == 0) {
            RAISE(t, "{ERROR_UNKNOWN_FILTER_STATEMENT_TYPE}", name);
            return;
        }
        // The trusted mark is set when the filter is read from configuration text, and the check
        // here stops an unmarked filter before its parameters are decoded or a connection object
        // is made.
        if (statement_reaches_outside(s.code) && !f->trusted) {
            RAISE(t, "{ERROR_FILTER_STATEMENT_NOT_ALLOWED}", name);
            return;
        }
    }
    s.value1 = decoded(t, f->attributes[base + 1]);
    s.value2 = decoded(t, f->attributes[base + 2]);
    s.field1_text = decoded(t, f->attributes[base + 3]);
    s.field2_text = decoded(t, f->attributes[base + 4]);
    RETURN_IF_ERROR(t);
    s.field1 = field_parameter_code(t, s.field1_text);
    s.field2 = field_parameter_code(t, s.field2_text);
    RETURN_IF_ERROR(t);
    // Done for every statement, whether or not it takes a number. Text without leading digits
    // gives 0, and "12abc" gives 12.
    s.number = decimal_value(s.value1);
    if (statement_uses_regexp(s.code)) s.regexp_compiled = s.regexp.compile(t, s.value1.text(), false);
    if (s.code == 26 || s.code == 33) parse_field_list(t, s);
    if (s.code == 27) parse_pair_dividers(s);
    if (s.code == 35) s.connection = std::make_unique<filter_peer_connection>();
}

// Must run with resolve_lock held, since it writes the derived members without further locking.
// The steps depend on each other: values are decoded before they are converted or compiled, and
// operand codes come before the field types that choose the kind of comparison. On an error it
// returns midway, leaving earlier members filled. The filter is then not marked resolved, so the
// next call starts over.
void resolve_unlocked(log_filter* f, thread_struct* t) {
    check_log_filter(f, t);
    RETURN_IF_ERROR(t);
    const sstring& type = f->attributes[attr_type];
    f->type_code = 0;
    for (int32_t i = 1; i <= 4; ++i)
        if (type == filter_type_name(i)) f->type_code = i;
    if (f->type_code == 0) {
        RAISE(t, "{ERROR_UNKNOWN_FILTER_TYPE}", type);
        return;
    }
    // The attributes keep the texts as given: decoding happens once, into the resolved copies,
    // so resolving again never decodes twice.
    f->left_value = decoded(t, f->attributes[attr_left_value]);
    f->right_value = decoded(t, f->attributes[attr_right_value]);
    RETURN_IF_ERROR(t);
    f->left_type_code = expression_type_code(t, f->attributes[attr_left_type]);
    f->right_type_code = expression_type_code(t, f->attributes[attr_right_type]);
    RETURN_IF_ERROR(t);
    const int32_t left_field_type = field_type_of(t, f->left_type_code);
    const int32_t right_field_type = field_type_of(t, f->right_type_code);
    auto numeric = [](int32_t type) { return type == log_field_type_integer || type == log_field_type_response; };
    // One numeric operand is enough: a response field compared with a typed value is compared as
    // numbers. The date flag below works the same way, and both flags can be set at once when the
    // two fields differ in type.
    f->numeric_compare = numeric(left_field_type) || numeric(right_field_type);
    f->compare_as_dates =
        left_field_type == log_field_type_date_time || right_field_type == log_field_type_date_time;

    resolve_statement(t, f, f->then_statement, true);
    RETURN_IF_ERROR(t);
    resolve_statement(t, f, f->else_statement, false);
    RETURN_IF_ERROR(t);

    // This is a reference to the attribute itself, so the older name "matches" is replaced in the
    // stored text too and is written out in its new form.
    sstring& op = f->attributes[attr_operator];
    if (op == "matches") op = "matches_using_regexp";
    f->operator_code = filter_operator_code(op.view());
    if (f->operator_code < 0) {
        RAISE(t, "{ERROR_UNKNOWN_FILTER_OPERATOR_TYPE}", op);
        return;
    }

    // The constant operands, converted once.
    f->left_number = decimal_value(f->left_value);
    f->right_number = decimal_value(f->right_value);
    // Only operands typed in as values can be converted ahead of time; a field operand has no
    // fixed date to convert here.
    if (f->compare_as_dates) {
        if (f->left_type_code == expr_value) f->left_date = date_time_string_to_seconds(t, f->left_value.text());
        if (f->right_type_code == expr_value) f->right_date = date_time_string_to_seconds(t, f->right_value.text());
        RETURN_IF_ERROR(t);
    }
    // The limit is fixed at the moment of resolving and does not move with the clock until the
    // filter is reset and resolved again. A right value of 30 puts it 2,592,000 seconds back. The
    // cast comes before the multiplication because 32 bits would overflow from 24,856 days on.
    f->older_than_limit = current_time_seconds() - static_cast<int64_t>(f->right_number) * 86400;
    // Both matching operators share one compiled expression: a wildcard pattern is first turned
    // into a regular expression. The flag starts as false, so it is true only when the current
    // operator uses a pattern and compile reported success.
    f->right_regexp_compiled = false;
    if (f->operator_code == op_matches_using_regexp) {
        f->right_regexp_compiled = f->right_regexp.compile(t, f->right_value.text(), false);
    } else if (f->operator_code == op_matches_using_wildcards) {
        const sstring pattern = wildcard_to_regexp(f->right_value, true);
        f->right_regexp_compiled = f->right_regexp.compile(t, pattern.text(), false);
    }
}

// With decode false, the caller gets text meant to be placed into another template; the final
// texts shown or compared are asked for with decode true.
sstring own_markup(thread_struct* t, const std::string& token, bool decode) {
    return expand_markup_string_maybe_decode(t, sstring(token.c_str()), decode);
}

}  // namespace

// ---- names ----

void filter_statement::reset() {
    // Returns the statement to the state of one that was never resolved. The field codes go to -1
    // rather than 0, because 0 is a valid field position. Clearing the connection pointer destroys
    // the connection object the statement owned.
    code = 0;
    value1 = value2 = field1_text = field2_text = sstring();
    field1 = field2 = -1;
    number = 0;
    regexp.release();
    regexp_compiled = false;
    field_list.clear();
    key_position = 0;
    pair_divider = name_value_divider = sstring();
    listed_name_map.clear();
    pairs_valid = false;
    connection.reset();
}

// "accept" and "goto" are extra spellings of codes 2 and 23 and are tested ahead of the table.
// Zero stands for both an empty and an unknown name, so resolve_statement tests for the empty one
// first.
int32_t filter_statement_code(std::string_view name) {
    if (name == "accept") return 2;
    if (name == "goto") return 23;
    for (int32_t i = 1; i <= 35; ++i)
        if (name == filter_statement_name(i)) return i;
    return 0;
}

// Unknown names give -1 instead of a neutral code, because having no operator is a valid answer
// for filters without a condition. check_log_filter refuses the missing operator where a condition
// is needed.
int32_t filter_operator_code(std::string_view name) {
    if (name.empty() || name == "none") return op_none;
    if (name == "matches") return op_matches_using_regexp;
    for (int32_t i = 2; i <= 15; ++i)
        if (name == filter_operator_name(i)) return i;
    return -1;
}

// ---- the record ----

namespace {
// Moved by every filter made, resolved, reset or destroyed (a new filter may take a freed one's
// address).
std::atomic<uint32_t> changes{0};
}  // namespace

// A caller that kept an earlier number can tell by comparing for inequality that some filter has
// changed since. The number does not say which filter, and it wraps around at 32 bits, so greater
// or less means nothing.
uint32_t log_filter_changes() { return changes.load(std::memory_order_acquire); }

// The defaults make an unconditional filter, so a new one passes check_log_filter although its
// operator and operands are empty. The numbered layout relies on this when it fills gaps in the
// list.
log_filter::log_filter() {
    attributes[attr_type] = "do_b";
    attributes[attr_then_type] = "goto_next_filter";
    changes.fetch_add(1, std::memory_order_acq_rel);
}

log_filter::~log_filter() { changes.fetch_add(1, std::memory_order_acq_rel); }

// Handed to owned_object as the deleter in append_log_filter and when a numbered filter is put in
// place, so the lists free their filters through it.
void destroy_log_filter(log_filter* filter) { delete filter; }

std::unique_ptr<log_filter> log_filter_construct() { return std::make_unique<log_filter>(); }

// Copies the texts and the two marks but none of the resolved data, because compiled expressions
// and connections belong to one filter. The copy has to be resolved itself before its codes can be
// used. Whether the filter was open in the editor is not carried over.
std::unique_ptr<tree_object> log_filter::duplicate() const {
    auto copy = std::make_unique<log_filter>();
    for (int i = 0; i < filter_attribute_count; ++i) copy->attributes[i] = attributes[i];
    copy->in_parsing_list = in_parsing_list;
    copy->trusted = trusted;
    return copy;
}

// Keeps the attributes and throws away all that was derived from them. It takes resolve_lock first
// and rule_lock second; other code needing both must use that order or two threads can block each
// other. The mutex is not recursive, so calling this while already holding resolve_lock would
// hang.
void reset_log_filter(log_filter* f) {
    std::lock_guard<std::mutex> hold(f->resolve_lock);
    f->resolved.store(false);
    changes.fetch_add(1, std::memory_order_acq_rel);
    f->expanded = false;
    f->type_code = f->operator_code = f->left_type_code = f->right_type_code = 0;
    f->left_value = f->right_value = sstring();
    f->right_regexp.release();
    f->right_regexp_compiled = false;
    f->then_statement.reset();
    f->else_statement.reset();
    std::lock_guard<std::mutex> rules(f->rule_lock);
    f->rule_list.reset();
}

// The new text is stored first, then the old derived data is dropped, and last the text is
// normalised, since an editor form may send a translated label instead of the internal name. An
// unknown key raises an error and changes nothing.
void log_filter::set_attribute(thread_struct* t, const char* key, const char* value, int32_t second_number) {
    int found = -1;
    for (int i = 0; i < filter_attribute_count; ++i)
        if (std::string_view(key) == filter_attribute_keys[i]) found = i;
    if (found < 0) return RAISE_INTERNAL(t);
    attributes[found] = value;
    const bool was_expanded = expanded;
    reset_log_filter(this);
    expanded = was_expanded;  // an edited filter stays open in the editor
    normalize_log_filter_attributes(this, t);
}

// Turns what the editor showed back into internal names. For each known name it expands the
// language token, and where an attribute equals the expanded text it stores the name. The texts
// therefore have to be compared in the same language they were shown in. Text that matches no
// label is left alone, and the result tells whether anything was altered.
bool normalize_log_filter_attributes(log_filter* f, thread_struct* t) {
    bool changed = false;
    auto set = [&](int a, const char* name) {
        if (f->attributes[a] != name) {
            f->attributes[a] = name;
            changed = true;
        }
    };
    // A token that cannot be expanded counts as no match. The error is cleared so that one missing
    // text does not stop the remaining comparisons.
    auto shown_as = [&](int a, const std::string& token) {
        const sstring shown = own_markup(t, token, true);
        if (t->error_flag) {
            clear_error(t);
            return false;
        }
        return f->attributes[a] == shown;
    };
    const sstring& type = f->attributes[attr_type];
    // Only conditional filters get operand types filled in; the unconditional ones may leave them
    // empty. An operand set to "none" is not empty and stays, so check_log_filter can still report
    // it.
    if (type == "if_a_then_b_else_c" || type == "if_a_then_b_c") {
        if (f->attributes[attr_left_type].empty()) set(attr_left_type, "value");
        if (f->attributes[attr_right_type].empty()) set(attr_right_type, "value");
    }
    for (int32_t i = 1; i <= 4; ++i)
        if (shown_as(attr_type, std::string("{FILTER_TYPE_") + filter_type_name(i) + "}")) set(attr_type, filter_type_name(i));
    for (int32_t i = 2; i <= 15; ++i)
        if (shown_as(attr_operator, std::string("{FILTER_OP_") + filter_operator_name(i) + "}"))
            set(attr_operator, filter_operator_name(i));
    for (int32_t i = 1; i <= 8; ++i) {
        const std::string token = std::string("{FILTER_EXPRESSION_TYPE_") + filter_expression_type_name(100 + i) + "}";
        for (int a : {attr_left_type, attr_right_type})
            if (shown_as(a, token)) set(a, filter_expression_type_name(100 + i));
    }
    // These six attributes are the ones that can name a log field: both operand types and the last
    // two parameters of each statement. The same six are used in log_filter_uses_field and when
    // names are translated on reading.
    const int field_attributes[] = {attr_left_type, attr_right_type, attr_then_param3,
                                    attr_then_param4, attr_else_param3, attr_else_param4};
    const int32_t count = num_log_fields(t);
    for (int32_t n = 0; n < count; ++n) {
        const log_field_info* field = log_field_at(t, n);
        if (!field) continue;
        const std::string token = "{FIELD_NAME_" + std::string(field->name.view()) + "}";
        const std::string name(field->name.view());
        // The plain comparison comes first because expanding the token is the costly part and this
        // runs for each field and attribute.
        for (int a : field_attributes)
            if (f->attributes[a] != name && shown_as(a, token)) set(a, name.c_str());
    }
    // Older field names are mapped after the labels, so a label that was just turned into "path"
    // also ends as "page".
    for (int a : field_attributes) {
        if (f->attributes[a] == "path") set(a, "page");
        if (f->attributes[a] == "datetime") set(a, "date/time");
    }
    for (int32_t i = 1; i <= 35; ++i) {
        const std::string token = std::string("{FILTER_STATEMENT_") + filter_statement_name(i) + "}";
        for (int a : {attr_then_type, attr_else_type})
            if (shown_as(a, token)) set(a, filter_statement_name(i));
    }
    return changed;
}

// Unconditional filters pass without a check. For the others at most one error is raised, in the
// order operator, left, right. An empty operand type is accepted here; only the word "none" is
// refused.
void check_log_filter(log_filter* f, thread_struct* t) {
    const sstring& type = f->attributes[attr_type];
    if (type != "if_a_then_b_else_c" && type != "if_a_then_b_c") return;
    const sstring& op = f->attributes[attr_operator];
    if (op.empty() || op == "none") {
        RAISE(t, "{ERROR_NO_FILTER_OPERATOR}");
    } else if (f->attributes[attr_left_type] == "none") {
        RAISE(t, "{ERROR_NO_FILTER_LEFT_TYPE}");
    } else if (f->attributes[attr_right_type] == "none") {
        RAISE(t, "{ERROR_NO_FILTER_RIGHT_TYPE}");
    }
}

// Several threads may ask for the same filter. The lock lets one do the work, and the test under
// the lock makes the others return once it is done. The flag is stored with release only after all
// derived members are written, so a thread that reads it as true with acquire sees them complete.
// After an error the flag stays false and a later call tries again.
void resolve_log_filter_codes(log_filter* f, thread_struct* t) {
    std::lock_guard<std::mutex> hold(f->resolve_lock);
    if (f->resolved.load(std::memory_order_acquire)) return;
    resolve_unlocked(f, t);
    RETURN_IF_ERROR(t);
    f->resolved.store(true, std::memory_order_release);
    changes.fetch_add(1, std::memory_order_acq_rel);
}

// Resolves both lists, the parsing filters first, skipping those already done. It stops at the
// first filter that fails and leaves the error on the thread.
void prepare_log_filters(thread_struct* t) {
    const int32_t fields_before = num_log_fields(t);
    for (bool parsing : {true, false}) {
        for (auto& filter : log_filter_list(t, parsing)) {
            if (!filter || filter->resolved.load()) continue;
            resolve_log_filter_codes(filter.get(), t);
            RETURN_IF_ERROR(t);
        }
    }
    // A filter that named a field the format lacks added it: the entries' layout changed.
    if (num_log_fields(t) != fields_before) log_fields_changed(t);
}

// Goes by the names in the attributes, so it can be called before anything is resolved. Statements
// 24 to 33 count on either side, even when the filter's type would not run that side. An unknown
// or empty name gives 0 and falls outside the range.
bool log_filters_collect_entries(thread_struct* t) {
    for (bool parsing : {true, false})
        for (auto& filter : log_filter_list(t, parsing)) {
            if (!filter) continue;
            for (const filter_attribute side : {attr_then_type, attr_else_type}) {
                const int32_t code = filter_statement_code(filter->attributes[side].view());
                if (code >= 24 && code <= 33) return true;
            }
        }
    return false;
}

// ---- configuration text ----

sstring log_filter_to_text(log_filter* f, thread_struct* t) {
    // Writes the attributes in their numbered order and then the editor state, seventeen items in
    // all, which is what read_log_filters_text takes for each filter. Empty attributes are written
    // too, because the reader goes by position alone.
    sstring text;
    for (int i = 0; i < filter_attribute_count; ++i) {
        // The reader decodes %XX once: a '%' of the value itself is written as %25 so the value
        // reads back exactly.
        sstring value = f->attributes[i];
        // A value of "%20" is written as "%2520" and reads back as "%20"; without this step it
        // would come back as a blank.
        if (value.contains_char('%')) value.replace_all(t, "%", "%25");
        text += quote_config_value(t, value);
        text += ' ';
    }
    text += f->expanded ? "expanded " : "collapsed ";
    return text;
}

// Hands out the configuration's own list by reference, so changes made through it take effect
// there at once.
std::vector<owned_object<log_filter>>& log_filter_list(thread_struct* t, bool parsing) {
    return parsing ? t->config->log_parsing_filters : t->config->log_filters;
}

void clear_log_filter_list(thread_struct* t, bool parsing) { log_filter_list(t, parsing).clear(); }

// The list takes over ownership. The filter's list mark is set here, so code that places a filter
// some other way has to set it itself.
void append_log_filter(thread_struct* t, std::unique_ptr<log_filter> filter, bool parsing) {
    filter->in_parsing_list = parsing;
    log_filter_list(t, parsing).emplace_back(filter.release(), destroy_log_filter);
}

// A name with no matching language variable stays as it is. The result is the language's text for
// the field and not the name passed in.
void translate_log_field_name(thread_struct* t, sstring& name) {
    sstring variable = sstring("FIELD_NAME_") + name;
    if (language_variable_exists(t, variable.text())) name = get_language_variable(t, variable.text());
}

// Compares the stored texts exactly, case included, without translating labels or resolving
// anything. A null filter or name gives false.
bool log_filter_uses_field(thread_struct* t, const log_filter* filter, const char* name) {
    if (!filter || !name) return false;
    for (int a : {attr_left_type, attr_right_type, attr_then_param3, attr_then_param4, attr_else_param3,
                  attr_else_param4})
        if (filter->attributes[a] == name) return true;
    return false;
}

// Produces the section that read_log_filters_text accepts: the option's name, the word "standard",
// one line per filter, and "filter_end". An empty list still gets both words. If a filter cannot
// be written the whole text is given up, so no partial section is returned.
sstring write_log_filters_text(thread_struct* t, bool short_names, bool parsing) {
    sstring text = parsing ? (short_names ? "lpf" : "log_parsing_filters") : (short_names ? "lf" : "log_filters");
    text += "\n  standard\n";
    for (auto& filter : log_filter_list(t, parsing)) {
        if (!filter) continue;
        text += "  ";
        text += log_filter_to_text(filter.get(), t);
        RETURN_IF_ERROR(t, sstring());
        text += "\n";
    }
    text += "  filter_end";
    return text;
}

// The first token selects the layout: a number other than 0 means a single filter for that place
// in the list, "standard" means a full list up to "filter_end", and anything else is an error. In
// both layouts the filters are built outside the configuration and put in only after their tokens
// were read without error.
void read_log_filters_text(thread_struct* t, config_option* option, config_token_position& position,
                           const char* source, config_token_position end, config_mode mode, bool parsing) {
    // Checking modes parse the filters and drop them; mode 4 adds to the list; others replace it.
    const bool keep = mode != CONFIG_MODE_LOG_FORMAT && mode != CONFIG_MODE_CONFIG_LIST;
    const bool append_only = mode == CONFIG_MODE_APPEND;
    // A filter that arrives in a web mode is left unmarked, and resolve_statement then refuses the
    // statements that reach outside.
    const bool trusted = !is_web_mode(mode);
    field_value_reader in{t, option, source, position, end};
    const sstring first = in.text();
    RETURN_IF_ERROR(t);
    const int32_t number = static_cast<int32_t>(std::atol(first.text()));
    if (number != 0) {
        // One filter of the older numbered layout.
        t->config->version5_conversion_pending = true;
        if (in.text() != "extended") {
            // A failed read also differs from "extended", so the reader's own error is let through
            // before the layout error is raised.
            RETURN_IF_ERROR(t);
            RAISE(t, "{ERROR_EXTENDED_FILTER_REQUIRED}", source);
            return;
        }
        auto filter = log_filter_construct();
        filter->trusted = trusted;
        // The older layout has its own order: both fourth parameters are missing from the main
        // run. After the number and "extended", these fourteen are tokens 3 to 16, and the fourth
        // else-parameter comes last as token 19.
        const int order[] = {attr_type,        attr_left_type,   attr_left_value,  attr_operator, attr_right_type,
                             attr_right_value, attr_then_type,   attr_then_param1, attr_then_param2,
                             attr_then_param3, attr_else_type,   attr_else_param1, attr_else_param2,
                             attr_else_param3};
        for (int a : order) filter->attributes[a] = in.text();
        in.text();                      // token 17: not used
        const sstring word18 = in.text();  // token 18: the editor state, or the fourth then-parameter
        filter->attributes[attr_else_param4] = in.text();
        RETURN_IF_ERROR(t);
        if (word18 == "expanded" || word18 == "collapsed")
            filter->expanded = word18 == "expanded";
        else
            filter->attributes[attr_then_param4] = word18;
        if (filter->attributes[attr_operator] == "matches") filter->attributes[attr_operator] = "matches_using_regexp";
        if (!keep) return;
        // The upper limit matters because the list is filled up to this number next; a huge number
        // would otherwise create that many filters.
        if (number < 0 || number > max_numbered_field) {
            RAISE(t, "{ERROR_FIELD_NUMBER_TOO_LARGE}", number, source);
            return;
        }
        // Numbers start at 1. If the list holds two filters and number 5 arrives, three default
        // ones are appended and the last of them, at index 4, is replaced. A filter already at
        // that place is destroyed by the assignment.
        auto& list = log_filter_list(t, parsing);
        while (static_cast<int32_t>(list.size()) < number) append_log_filter(t, log_filter_construct(), parsing);
        filter->in_parsing_list = parsing;
        list[static_cast<size_t>(number - 1)] = owned_object<log_filter>(filter.release(), destroy_log_filter);
        return;
    }
    if (first != "standard") {
        RAISE(t, "{ERROR_INVALID_FILTER_LAYOUT}", first, option ? option->long_name : "");
        return;
    }
    std::vector<std::unique_ptr<log_filter>> read;
    // The loop ends only at "filter_end" or on an error. The type is read separately because that
    // first token may be the end word instead.
    for (;;) {
        const sstring type = in.text();
        RETURN_IF_ERROR(t);
        if (type == "filter_end") break;
        auto filter = log_filter_construct();
        filter->trusted = trusted;
        filter->attributes[attr_type] = type;
        // Relies on the attribute numbers running on from the left type in the order the writer
        // used.
        for (int a = attr_left_type; a < filter_attribute_count; ++a) filter->attributes[a] = in.text();
        filter->expanded = in.text() == "expanded";
        RETURN_IF_ERROR(t);
        if (filter->attributes[attr_operator] == "matches") filter->attributes[attr_operator] = "matches_using_regexp";
        for (int a : {attr_left_type, attr_right_type, attr_then_param3, attr_then_param4, attr_else_param3,
                      attr_else_param4}) {
            translate_log_field_name(t, filter->attributes[a]);
            RETURN_IF_ERROR(t);
        }
        read.push_back(std::move(filter));
    }
    // Nothing changes unless the whole section was read.
    if (!keep) return;
    // Append mode leaves the present filters in front of the new ones. Otherwise the old list
    // goes, even if the section held no filters.
    if (!append_only) clear_log_filter_list(t, parsing);
    for (auto& filter : read) append_log_filter(t, std::move(filter), parsing);
}

// ---- description and editor ----

void set_filter_description_variables(log_filter* f, thread_struct* t, int32_t number) {
    static const char* const names[filter_attribute_count] = {
        "THIS_FILTER_TYPE",
        "THIS_FILTER_LEFT_EXPRESSION_TYPE",
        "THIS_FILTER_LEFT_EXPRESSION_VALUE",
        "THIS_FILTER_EXPRESSION_OPERATOR",
        "THIS_FILTER_RIGHT_EXPRESSION_TYPE",
        "THIS_FILTER_RIGHT_EXPRESSION_VALUE",
        "THIS_FILTER_THEN_STATEMENT_TYPE",
        "THIS_FILTER_THEN_STATEMENT_PARAM1",
        "THIS_FILTER_THEN_STATEMENT_PARAM2",
        "THIS_FILTER_THEN_STATEMENT_PARAM3",
        "THIS_FILTER_THEN_STATEMENT_PARAM4",
        "THIS_FILTER_ELSE_STATEMENT_TYPE",
        "THIS_FILTER_ELSE_STATEMENT_PARAM1",
        "THIS_FILTER_ELSE_STATEMENT_PARAM2",
        "THIS_FILTER_ELSE_STATEMENT_PARAM3",
        "THIS_FILTER_ELSE_STATEMENT_PARAM4",
    };
    // Callers count from 0, while the text shown to the user counts from 1.
    set_language_variable(t, "THIS_FILTER_NUMBER", std::to_string(number + 1).c_str());
    for (int i = 0; i < filter_attribute_count; ++i) set_language_variable(t, names[i], f->attributes[i].text());
}

// Builds the sentence from the inside out: the filter's attributes become language variables, then
// each statement and operand is expanded into a variable of its own, and last the template for the
// filter's type brings them together. The variables are overwritten on each call, so the result
// must be used as returned and not expanded again later.
sstring log_filter_description(log_filter* f, thread_struct* t) {
    set_filter_description_variables(f, t, 0);
    // A statement's description names its own parameters as THIS_FILTER_STATEMENT_PARAM1..4.
    for (int side : {attr_then_type, attr_else_type}) {
        // Both sides use the same four variable names, so a side's description has to be expanded
        // before the loop moves on and overwrites them.
        for (int i = 1; i <= 4; ++i)
            set_language_variable(t, ("THIS_FILTER_STATEMENT_PARAM" + std::to_string(i)).c_str(),
                                  f->attributes[side + i].text());
        const sstring text =
            own_markup(t, "{FILTER_STATEMENT_DESCRIPTION_" + std::string(f->attributes[side].view()) + "}", false);
        set_language_variable(
            t, side == attr_then_type ? "FILTER_THEN_STATEMENT_DESCRIPTION" : "FILTER_ELSE_STATEMENT_DESCRIPTION",
            text.text());
    }
    for (int side : {attr_left_type, attr_right_type}) {
        const sstring& type = f->attributes[side];
        std::string word;
        bool is_type = type.empty();
        // An operand type that is neither empty nor one of the eight fixed names is taken as a log
        // field, and gets the "field" template with the field's name instead of a type and a
        // value.
        for (int i = 1; i <= 8 && !is_type; ++i) is_type = type == filter_expression_type_name(100 + i);
        if (is_type) {
            word = type.empty() ? "none" : std::string(type.view());
            set_language_variable(t, "THIS_EXPRESSION_TYPE", word.c_str());
            set_language_variable(t, "THIS_EXPRESSION_VALUE", f->attributes[side + 1].text());
        } else {
            word = "field";
            set_language_variable(t, "THIS_EXPRESSION_FIELD_TYPE", type.text());
        }
        const sstring text = own_markup(t, "{FILTER_EXPRESSION_DESCRIPTION_" + word + "}", false);
        set_language_variable(t,
                              side == attr_left_type ? "FILTER_LEFT_EXPRESSION_DESCRIPTION"
                                                     : "FILTER_RIGHT_EXPRESSION_DESCRIPTION",
                              text.text());
    }
    sstring description = own_markup(t, "{FILTER_DESCRIPTION_" + std::string(f->attributes[attr_type].view()) + "}", true);
    // A missing text gives an empty description instead of an error, so the page around it can
    // still be written.
    if (t->error_flag) {
        clear_error(t);
        return sstring();
    }
    return description;
}

namespace {

// For the left operand type of filter 3 in a tree type "x" this gives
// "treevar_x_leftExpressionType_3". The middle part is a key that set_attribute knows.
std::string field_name_for(const char* tree_type, int key, int32_t number) {
    return std::string("treevar_") + tree_type + "_" + filter_attribute_keys[key] + "_" + std::to_string(number);
}

// The option has no value attribute, so the browser sends back the shown text. That is why
// normalize_log_filter_attributes has to turn labels into names again. The selected mark is
// decided by the internal name, ignoring case. An empty token shows the name itself.
void write_option(thread_struct* t, const sstring& current, const char* name, const std::string& token) {
    const sstring shown = token.empty() ? sstring(name) : own_markup(t, token, true);
    RETURN_IF_ERROR(t);
    const bool selected = current.equals_nocase(name);
    add_to_cgi3(t, selected ? "<option selected>" : "<option>", html_escape(shown).text(), "</option>\n");
}

// Leaves the element open; the caller writes the options and the closing tag.
void write_select_start(thread_struct* t, const char* tree_type, int key, int32_t number) {
    add_to_cgi3(t, "<select name=\"", field_name_for(tree_type, key, number).c_str(), "\">\n");
}

// Fields are listed under their internal names, with no translation, and null entries are skipped.
void write_field_options(thread_struct* t, const sstring& current) {
    const int32_t count = num_log_fields(t);
    for (int32_t n = 0; n < count; ++n) {
        const log_field_info* field = log_field_at(t, n);
        if (!field) continue;
        write_option(t, current, field->name.text(), "");
        RETURN_IF_ERROR(t);
    }
}

void write_text_input(thread_struct* t, const char* tree_type, int key, int32_t number, const sstring& value, int size) {
    add_to_cgi5(t, "<input type=text size=", std::to_string(size).c_str(), " name=\"",
                field_name_for(tree_type, key, number).c_str(), "\" value=\"");
    RETURN_IF_ERROR(t);
    add_to_cgi2(t, html_escape(value).text(), "\">");
}

// Offers the fixed expression types and the log fields in one list, as both are stored in the same
// attribute. The text box edits the attribute right after it, so type_key must be one of the two
// operand types.
void write_operand_row(thread_struct* t, log_filter* f, const char* tree_type, int32_t number, const char* label,
                       int type_key) {
    add_to_cgi3(t, "<tr><td>", expand_markup(t, label), ":</td><td>");
    write_select_start(t, tree_type, type_key, number);
    // Without an empty option marked as selected, the browser would preselect the first real
    // entry, and saving the form would change an operand that was left blank.
    add_to_cgi(t, f->attributes[type_key].empty() ? "<option selected></option>\n" : "<option></option>\n");
    for (int32_t i = 1; i <= 8; ++i)
        write_option(t, f->attributes[type_key], filter_expression_type_name(100 + i),
                     std::string("{FILTER_EXPRESSION_TYPE_") + filter_expression_type_name(100 + i) + "}");
    write_field_options(t, f->attributes[type_key]);
    add_to_cgi(t, "</select> ");
    write_text_input(t, tree_type, type_key + 1, number, f->attributes[type_key + 1], 40);
    add_to_cgi(t, "</td></tr>\n");
}

// Takes the number of the then or else type and reaches the four parameters by adding 1 to 4, as
// resolve_statement does. The first two are free text and the last two are chosen from the log
// fields.
void write_statement_editor(thread_struct* t, log_filter* f, const char* tree_type, int32_t number, int side) {
    add_to_cgi(t, "<table border=0>\n<tr><td>Action:</td><td>");
    write_select_start(t, tree_type, side, number);
    for (int32_t i = 1; i <= 35; ++i)
        write_option(t, f->attributes[side], filter_statement_name(i),
                     std::string("{FILTER_STATEMENT_") + filter_statement_name(i) + "}");
    add_to_cgi(t, "</select></td></tr>\n");
    for (int i : {1, 2}) {
        add_to_cgi3(t, "<tr><td>", expand_markup(t, i == 1 ? "{FILTER_VALUE1}" : "{FILTER_VALUE2}"), ":</td><td>");
        write_text_input(t, tree_type, side + i, number, f->attributes[side + i], 60);
        add_to_cgi(t, "</td></tr>\n");
    }
    for (int i : {3, 4}) {
        add_to_cgi3(t, "<tr><td>", i == 3 ? "field1" : "field2", ":</td><td>");
        write_select_start(t, tree_type, side + i, number);
        add_to_cgi(t, f->attributes[side + i].empty() ? "<option selected></option>\n" : "<option></option>\n");
        write_field_options(t, f->attributes[side + i]);
        add_to_cgi(t, "</select></td></tr>\n");
    }
    add_to_cgi(t, "</table>\n");
}

}  // namespace

// Continues a table row that the caller has begun, closing its current cell and opening a new one
// that is left open. A collapsed filter shows only its description, an expanded one the whole
// form. The letters A, B and C in the form stand for the condition, the then statement and the
// else statement, as in the type names.
void log_filter::write_editor_html(thread_struct* t, const char* tree_type, int32_t number) {
    add_to_cgi3(t, "&nbsp;<font color=#808080>[", std::to_string(number + 1).c_str(), "]</font>");
    RETURN_IF_ERROR(t);
    if (!expanded) {
        const sstring description = log_filter_description(this, t);
        add_to_cgi3(t, "</td><td>", html_escape(description).text(), "\n");
        return;
    }
    add_to_cgi(t, "</td><td bgcolor=#f0f0f0>\n");
    write_select_start(t, tree_type, attr_type, number);
    for (int32_t i = 1; i <= 4; ++i)
        write_option(t, attributes[attr_type], filter_type_name(i),
                     std::string("{FILTER_TYPE_") + filter_type_name(i) + "}");
    add_to_cgi(t, "</select>\n<table border=0>\n<tr><td>A:");
    write_help_link(t, "lf", "");
    if (t->error_flag) clear_error(t);  // the help link is an extra
    add_to_cgi(t, "</td><td><table border=0>\n<tr><td>Operation:</td><td>");
    write_select_start(t, tree_type, attr_operator, number);
    add_to_cgi(t, attributes[attr_operator].empty() ? "<option selected></option>\n" : "<option></option>\n");
    for (int32_t i = 2; i <= 15; ++i)
        write_option(t, attributes[attr_operator], filter_operator_name(i),
                     std::string("{FILTER_OP_") + filter_operator_name(i) + "}");
    add_to_cgi(t, "</select></td></tr>\n");
    write_operand_row(t, this, tree_type, number, "{FILTER_VALUE1}", attr_left_type);
    write_operand_row(t, this, tree_type, number, "{FILTER_VALUE2}", attr_right_type);
    add_to_cgi(t, "</table></td></tr>\n<tr><td>B:</td><td>");
    write_statement_editor(t, this, tree_type, number, attr_then_type);
    add_to_cgi(t, "</td></tr>\n<tr><td>C:</td><td>");
    write_statement_editor(t, this, tree_type, number, attr_else_type);
    add_to_cgi(t, "</td></tr>\n</table>\n");
}

// ---- filter output ----

bool filter_output_on(thread_struct* t) { return debug_stream(t, OUTPUT_FILTERS) != nullptr; }

void filter_output_line(thread_struct* t, std::string_view a, std::string_view b, std::string_view c,
                        std::string_view d) {
    // Tested before the line is put together, so nothing is allocated when filter output is off.
    if (!filter_output_on(t)) return;
    std::string line;
    // The extra 1 is for the newline. The four parts and the newline go out in one call.
    line.reserve(a.size() + b.size() + c.size() + d.size() + 1);
    line.append(a).append(b).append(c).append(d).push_back('\n');
    debug_output(t, OUTPUT_FILTERS, line);
}

void filter_output_token(thread_struct* t, const char* token) {
    // Skips the expansion of the text when filter output is off. If the expansion fails, nothing
    // is written and the error stays on the thread for the caller.
    if (!filter_output_on(t)) return;
    const char* text = expand_markup(t, token);
    RETURN_IF_ERROR(t);
    debug_output(t, OUTPUT_FILTERS, std::string(text) + "\n");
}

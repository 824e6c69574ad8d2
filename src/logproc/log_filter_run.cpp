// One filter meeting one entry: the filter types, the operands and operators of the expression,
// and the statements (those of collected entries and external peers live in their own files).
#include "logproc/log_filter_run.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "core/ascii.h"
#include "core/compiled_regex.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "logproc/collected_entries.h"
#include "logproc/entry_rules.h"
#include "logproc/filter_peers.h"
#include "logproc/log_entry.h"
#include "logproc/log_filter.h"
#include "logproc/logproc_state.h"
#include "logproc/rewrite_rules.h"
#include "sources/nslookup.h"
#include "sources/services.h"

namespace {

// How deep filter-number operands are nested on this thread.
thread_local int32_t filter_number_depth = 0;

enum operand_kind { kind_text = 0, kind_date = 1, kind_integer = 2, kind_boolean = 3 };

// An operand's text is a view of the filter's own texts or the entry's fields (every filter
// runs on every line: copying them cost more than comparing them); held keeps a text nothing
// else keeps. The text is always followed by a NUL.
struct operand {
    int kind = kind_text;
    std::string_view text;
    std::string held;
    int64_t number = 0;  // the integer or the date in seconds
    bool boolean = false;
};

const char* result_name(filter_outcome result) {
    switch (result) {
        case filter_outcome::accept_as_page_view: return "accept_as_page_view";
        case filter_outcome::accept_as_hit: return "accept_as_hit";
        case filter_outcome::reject: return "reject";
        case filter_outcome::next_filter: return "goto_next_filter";
        default: return "goto_filter_number";
    }
}

// The numbers of the dotted text as one unsigned 32-bit number (missing parts 0).
uint32_t ip_number(std::string_view text) {
    uint32_t value = 0;
    int parts = 0;
    const char* p = text.data();
    while (parts < 4) {
        uint32_t part = 0;
        while (*p >= '0' && *p <= '9') part = part * 10 + static_cast<uint32_t>(*p++ - '0');
        value = (value << 8) | (part & 0xff);
        ++parts;
        if (*p != '.') break;
        ++p;
    }
    return value << (8 * (4 - parts));
}

bool starts_with_digit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// <0, 0, >0: IP numbers when both texts are numeric addresses, else bytes. Both texts end in
// a NUL.
int compare_texts(std::string_view a, std::string_view b) {
    if (starts_with_digit(a) && starts_with_digit(b) && is_numeric_ip(a.data()) && is_numeric_ip(b.data())) {
        const uint32_t x = ip_number(a), y = ip_number(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return a.compare(b);
}

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    return end.size() <= text.size() && equal_ignoring_case(text.substr(text.size() - end.size()), end);
}

// ends_with ignoring case, the end already lowercased.
bool ends_with_lowered(std::string_view text, std::string_view end) {
    if (end.size() > text.size()) return false;
    const char* tail = text.data() + (text.size() - end.size());
    for (size_t i = 0; i < end.size(); ++i)
        if (ascii_lower(tail[i]) != end[i]) return false;
    return true;
}

// Whether the text holds the constant (as std::string_view::find): the search moves on by the
// table of the byte under the constant's last place, which for a long constant skips most of
// the text.
bool contains_skipping(std::string_view text, std::string_view constant, const skip_table& skip) {
    const size_t n = constant.size();
    if (n > text.size()) return false;
    const char last = constant[n - 1];
    const char* data = text.data();
    for (size_t i = n - 1; i < text.size(); i += skip[static_cast<uint8_t>(data[i])])
        if (data[i] == last && std::memcmp(data + i - (n - 1), constant.data(), n - 1) == 0) return true;
    return false;
}

// Whether the n bytes at a and b are equal, the first byte compared before any call: most texts
// a filter tests differ from its constant there, and many constants are one byte long.
bool same_bytes_first_byte_first(const char* a, const char* b, size_t n) {
    return n == 0 || (a[0] == b[0] && (n == 1 || std::memcmp(a + 1, b + 1, n - 1) == 0));
}

// Where the text first holds `find` (not empty), as std::string_view::find: a search text of
// one byte (the usual "?") is found by memchr alone.
size_t first_place(std::string_view text, std::string_view find) {
    if (find.size() != 1) return text.find(find);
    const void* at = text.empty() ? nullptr : std::memchr(text.data(), find[0], text.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

bool is_text_operator(int32_t op) {
    return op == op_contains || op == op_starts_with || op == op_ends_with || op == op_matches_using_regexp ||
           op == op_matches_using_wildcards;
}

// contains, starts_with and ends_with (ignoring case) on two texts.
bool text_operator_holds(int32_t op, std::string_view left, std::string_view right) {
    switch (op) {
        case op_contains: return left.find(right) != std::string_view::npos;
        case op_starts_with: return left.compare(0, right.size(), right) == 0;
        default: return ends_with_ignoring_case(left, right);
    }
}

// The outcome of a statement that only decides, or false when it does more.
bool deciding_statement(int32_t code, filter_outcome& outcome) {
    switch (code) {
        case 0:
        case 1: outcome = filter_outcome::next_filter; return true;
        case 2: outcome = filter_outcome::accept_as_page_view; return true;
        case 3: outcome = filter_outcome::accept_as_hit; return true;
        case 4: outcome = filter_outcome::reject; return true;
        default: return false;
    }
}

// The quick form of a statement, or code 0 when it runs the general way.
quick_statement quick_statement_of(const filter_statement& s) {
    quick_statement q;
    // The entire line (-2) and a missing field (-1) go the general way.
    if (s.field1 < 0) return q;
    switch (s.code) {
        case 9: q.value = s.value1.view(); break;
        case 10:
            if (s.field2 < 0 || s.field2 == s.field1) return q;
            q.source = s.field2;
            break;
        case 5: case 6: case 7: case 8:
            if (s.value1.empty()) return q;
            q.value = s.value1.view();
            q.put = s.value2.view();
            break;
        case 14: case 15: q.value = s.value1.view(); break;
        case 20: case 21: break;
        case 18: case 19:
            if (s.field2 < 0) return q;
            q.source = s.field2;
            q.value = s.value1.view();
            q.put = s.value2.view();
            break;
        default: return q;
    }
    q.code = s.code;
    q.field = s.field1;
    return q;
}

// The outcome or quick form of each side's statement (else, then).
void statement_sides(quick_filter& q, const filter_statement* const (&sides)[2]) {
    for (int side = 0; side < 2; ++side) {
        q.runs_statement[side] = !deciding_statement(sides[side]->code, q.outcome[side]);
        if (q.runs_statement[side]) q.statement[side] = quick_statement_of(*sides[side]);
    }
}

quick_filter quick_form(const log_filter* f) {
    quick_filter q;
    q.filter = f;
    if (!f || !f->resolved.load(std::memory_order_acquire)) return q;
    const filter_statement* sides[2] = {&f->else_statement, &f->then_statement};
    q.statements = f->type_code == 3 || f->type_code == 4;
    if (q.statements) {
        q.both = f->type_code == 3;
        statement_sides(q, sides);
        return q;
    }
    if (f->type_code != 1 && f->type_code != 2) return q;
    q.chain = q.both = f->type_code == 2;
    const int32_t op = f->operator_code;
    // Equality of texts only: a numeric or date field compares otherwise.
    const bool text_equality = (op == op_equals || op == op_not_equals) && !f->numeric_compare && !f->compare_as_dates;
    // An expression that did not compile raises on every line: the general way.
    const bool matching = (op == op_matches_using_regexp || op == op_matches_using_wildcards) && f->right_regexp_compiled;
    if (!text_equality && !matching && op != op_contains && op != op_starts_with && op != op_ends_with) return q;
    const int32_t left = f->left_type_code, right = f->right_type_code;
    if (left < 0 || left >= expr_none || (right != expr_value && right != expr_none)) return q;
    statement_sides(q, sides);
    q.field = left;
    q.op = op;
    q.constant = f->right_value.view();
    return q;
}

// Whether the quick form may stand in an ends_with run on the field: it only decides, and a text
// that does not end so goes on to the next filter.
bool ending_member(const quick_filter& q, int32_t field) {
    return q.field >= 0 && q.field == field && q.op == op_ends_with && !q.chain && !q.constant.empty() &&
           !q.runs_statement[0] && !q.runs_statement[1] && q.outcome[0] == filter_outcome::next_filter;
}

// Marks the runs of two or more ends_with filters on one field and makes their tables.
void mark_ending_runs(quick_filter_list& quick) {
    std::vector<quick_filter>& filters = quick.filters;
    quick.endings.clear();
    for (size_t first = 0; first < filters.size();) {
        const int32_t field = filters[first].field;
        size_t end = first;
        while (end < filters.size() && end - first < 64 && ending_member(filters[end], field)) ++end;
        if (end - first < 2) {
            first = std::max(end, first + 1);
            continue;
        }
        ending_table& table = quick.endings.emplace_back();
        table.fill(0);
        for (size_t k = 0; k < end - first; ++k)
            table[static_cast<uint8_t>(filters[first + k].constant.back())] |= uint64_t{1} << k;
        filters[first].run = static_cast<int32_t>(end - first);
        filters[first].table = static_cast<int32_t>(quick.endings.size() - 1);
        first = end;
    }
}

filter_outcome run_numbered_filter(thread_struct* t, log_filter* f, log_entry& entry, const sstring& value, bool parsing) {
    auto& list = log_filter_list(t, parsing);
    const int32_t n = static_cast<int32_t>(std::atol(value.text()));
    if (n < 1 || n > static_cast<int32_t>(list.size()) || !list[static_cast<size_t>(n - 1)]) {
        RAISE(t, "{ERROR_NO_SUCH_FILTER_NUMBER}", value);
        return filter_outcome::reject;
    }
    if (filter_number_depth >= max_filter_number_depth) {
        RAISE(t, "{ERROR_FILTER_NUMBER_TOO_DEEP}", max_filter_number_depth);
        return filter_outcome::reject;
    }
    ++filter_number_depth;
    const filter_outcome result = run_one_log_filter(t, list[static_cast<size_t>(n - 1)].get(), entry, n - 1, parsing);
    --filter_number_depth;
    return result;
}

bool filter_operand_value(thread_struct* t, log_filter* f, log_entry& entry, bool left, bool parsing, operand& out) {
    const int32_t code = left ? f->left_type_code : f->right_type_code;
    const sstring& value = left ? f->left_value : f->right_value;
    switch (code) {
        case expr_entire_line:
            out.text = entry.line.view();
            return true;
        case expr_variable:
            out.held = get_language_variable(t, value.text()).view();
            RETURN_IF_ERROR(t, false);
            out.text = out.held;
            return true;
        case expr_regular_expression:
            out.text = value.view();
            return true;
        case expr_filter_number_result:
        case expr_filter_number_accepts:
        case expr_filter_number_rejects: {
            const filter_outcome result = run_numbered_filter(t, f, entry, value, parsing);
            RETURN_IF_ERROR(t, false);
            if (code == expr_filter_number_result) {
                out.text = result_name(result);
            } else {
                out.kind = kind_boolean;
                out.boolean = code == expr_filter_number_accepts ? is_accepted(result) : result == filter_outcome::reject;
            }
            return true;
        }
        default:
            break;
    }
    const bool constant = code == expr_none || code == expr_value;
    if (constant) {
        out.text = value.view();
    } else {
        out.text = entry.get_log_field_text(t, code);
        RETURN_IF_ERROR(t, false);
    }
    const int32_t op = f->operator_code;
    if (op == op_none || op == 1) {
        RAISE(t, "{MSG_NO_FILTER_OPERATOR_SELECTED}");
        return false;
    }
    if (is_text_operator(op)) return true;
    if (op == op_and || op == op_or) {
        RAISE(t, "{ERROR_BOOLEAN_OPERATION_NONBOOLEAN_VALUES}");
        return false;
    }
    if (op == op_older_than) {
        out.kind = kind_date;
        out.number = left ? date_time_string_to_seconds(t, out.text.data()) : f->older_than_limit;
        RETURN_IF_ERROR(t, false);
        return true;
    }
    if (f->compare_as_dates) {
        out.kind = kind_date;
        if (code == expr_value)
            out.number = left ? f->left_date : f->right_date;
        else
            out.number = date_time_string_to_seconds(t, out.text.data());
        RETURN_IF_ERROR(t, false);
    } else if (f->numeric_compare) {
        out.kind = kind_integer;
        out.number = code == expr_value ? (left ? f->left_number : f->right_number)
                                        : static_cast<int32_t>(std::atol(out.text.data()));
    }
    return true;
}

bool regexp_found(thread_struct* t, log_filter* f, std::string_view text) {
    if (!f->right_regexp_compiled) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", f->right_value);
        return false;
    }
    const regex_result found = f->right_regexp.search(t, text.data());
    if (found == regex_result::too_complex) {
        RAISE(t, "{ERROR_REGEXP_TOO_COMPLEX}", f->right_value);
        return false;
    }
    return found == regex_result::matched;
}

// Whether the filter's compiled expression matches the text (NUL-terminated), tried only when
// the text holds every one of the texts each match holds (none empty). Kept out of line: the
// common filters' tests stay small.
[[gnu::noinline]] bool matches_holding(thread_struct* t, log_filter* f, std::string_view text,
                                       const std::vector<std::string>& required) {
    for (const std::string& wanted : required)
        if (!memmem(text.data(), text.size(), wanted.data(), wanted.size())) return false;
    return regexp_found(t, f, text);
}

// ---- statements ----

void raise_field_required(thread_struct* t, const sstring& text) { RAISE(t, "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}", text); }

std::vector<regex_group>& match_buffer(thread_struct* t) { return logproc_thread(t).filter_matches; }

// The field's value copied into the thread's statement text, where it holds until this thread's
// next statement copies a value: changing the entry may move the text the value lies in.
const std::string& statement_field_copy(thread_struct* t, log_entry& entry, int32_t field) {
    std::string& text = logproc_thread(t).statement_text;
    const std::string_view value = statement_field_text(t, entry, field);
    if (t->error_flag)
        text.clear();
    else
        text.assign(value);
    return text;
}

std::string group_text(const std::string& text, const regex_group& g) {
    if (g.begin < 0 || g.end < g.begin || static_cast<size_t>(g.end) > text.size()) return std::string();
    return text.substr(static_cast<size_t>(g.begin), static_cast<size_t>(g.end - g.begin));
}

// Matches value1 of the statement against the text with sub-matches; false on no match or error.
bool statement_match(thread_struct* t, const filter_statement& s, const std::string& text) {
    if (!s.regexp_compiled) {
        RAISE(t, "{ERROR_COMPILING_REGEXP}", s.value1);
        return false;
    }
    const size_t groups = static_cast<size_t>(count_log_fields(t)) + 11;
    return s.regexp.match_groups(t, text.c_str(), groups, match_buffer(t));
}

// The replacement statement `code` (5 the first, 6 the last, 7 every occurrence, 8 what
// follows the first) of `find` (not empty) by `put` in the field's value.
void replace_in_field(thread_struct* t, log_entry& entry, int32_t field, int32_t code, std::string_view find,
                      std::string_view put) {
    // Most values hold no search text: they are searched where they lie and copied only to
    // be changed.
    const std::string_view value = statement_field_text(t, entry, field);
    RETURN_IF_ERROR(t);
    const size_t at = code == 6 ? value.rfind(find) : first_place(value, find);
    if (at == std::string_view::npos) return;
    std::string& text = logproc_thread(t).statement_text;
    if (code == 8) {
        text.assign(value.substr(0, at + find.size()));
        text.append(put);
    } else {
        text.assign(value);
        text.replace(at, find.size(), put);
        if (code == 7) {
            // Searching on after the inserted text ends even when it holds the search text.
            for (size_t next = text.find(find, at + put.size()); next != std::string::npos;
                 next = text.find(find, next + put.size()))
                text.replace(next, find.size(), put);
        }
    }
    set_statement_field(t, entry, field, text);
}

void replacement_statement(thread_struct* t, const filter_statement& s, log_entry& entry) {
    const int32_t field = statement_field1(t, s);
    RETURN_IF_ERROR(t);
    // An empty search text would match everywhere and never end.
    if (s.value1.empty()) return;
    replace_in_field(t, entry, field, s.code, s.value1.view(), s.value2.view());
}

// Copies the source field's value into the target field (two different log fields, neither the
// whole line); the value that was copied.
std::string_view copy_field_value(thread_struct* t, log_entry& entry, int32_t target, int32_t source) {
    // Setting a field leaves every other field's text where it lies: the value is copied
    // straight from one into the other.
    const std::string_view value = entry.get_log_field_text(t, source);
    RETURN_IF_ERROR(t, value);
    entry.set_log_field_value(t, target, value, entry.holds_no_percent(source));
    return value;
}

// output: the filter output is on.
void setting_field_message(thread_struct* t, const filter_statement& s, std::string_view value, bool output) {
    if (!output) return;
    set_language_variable(t, "PARAM1", s.field1_text.text());
    set_language_variable(t, "PARAM2", std::string(value).c_str());
    filter_output_token(t, "{MSG_SETTING_FIELD}");
}

void add_numerically_to_variable(thread_struct* t, const filter_statement& s) {
    const sstring current = get_language_variable(t, s.value1.text());
    RETURN_IF_ERROR(t);
    const long a = std::atol(current.text()), b = std::atol(s.value2.text());
    const std::string sum = std::to_string(a + b);
    set_language_variable(t, s.value1.text(), sum.c_str());
    filter_output_line(t, "Set variable ", s.value1.view(), " to ",
                       sum + " (" + std::to_string(a) + " + " + std::to_string(b) + ")");
}

void rewrite_field(thread_struct* t, log_filter* f, const filter_statement& s, log_entry& entry) {
    const int32_t target = statement_field1(t, s);
    const int32_t source = statement_field2(t, s);
    RETURN_IF_ERROR(t);
    const rewrite_rules* rules = nullptr;
    {
        std::lock_guard<std::mutex> hold(f->rule_lock);
        if (!f->rule_list) {
            f->rule_list = load_rewrite_rules(t, s.value1);
            RETURN_IF_ERROR(t);
        }
        rules = f->rule_list.get();
    }
    const std::string value = statement_field_value(t, entry, source);
    RETURN_IF_ERROR(t);
    std::optional<std::string> result = apply_rewrite_rules(t, *rules, value);
    RETURN_IF_ERROR(t);
    if (result) set_statement_field(t, entry, target, *result);
}

void change_case(thread_struct* t, const filter_statement& s, log_entry& entry, bool upper) {
    const int32_t field = statement_field1(t, s);
    RETURN_IF_ERROR(t);
    const std::string value = statement_field_value(t, entry, field);
    RETURN_IF_ERROR(t);
    set_statement_field(t, entry, field, upper ? ascii_uppercase(value) : ascii_lowercase(value));
}

void concatenate(thread_struct* t, const filter_statement& s, log_entry& entry, bool into_second) {
    const int32_t one = statement_field1(t, s);
    RETURN_IF_ERROR(t);
    const int32_t two = statement_field2(t, s);
    RETURN_IF_ERROR(t);
    const std::string first = statement_field_value(t, entry, one);
    RETURN_IF_ERROR(t);
    const std::string second = statement_field_value(t, entry, two);
    RETURN_IF_ERROR(t);
    const std::string joined = std::string(s.value1.view()) + first + std::string(s.value2.view()) + second;
    const int32_t target = into_second ? two : one;
    set_statement_field(t, entry, target, joined);
    RETURN_IF_ERROR(t);
    filter_output_line(t, "Set \"", statement_field_name(t, target), "\" field to ", joined);
}

void dns_lookup(thread_struct* t, const filter_statement& s, log_entry& entry) {
    const int32_t field = statement_field1(t, s);
    RETURN_IF_ERROR(t);
    const std::string value = statement_field_value(t, entry, field);
    RETURN_IF_ERROR(t);
    if (!is_numeric_ip(value.c_str())) return;
    const char* name = reverse_lookup(t, value.c_str());
    RETURN_IF_ERROR(t);
    set_statement_field(t, entry, field, name);
}

filter_outcome run_statement(thread_struct* t, log_filter* f, const filter_statement& s, log_entry& entry, bool then,
                             bool output) {
    switch (s.code) {
        case 0:  // an empty statement (the else part of most filters) does nothing
        case 1: return filter_outcome::next_filter;
        case 2: return filter_outcome::accept_as_page_view;
        case 3: return filter_outcome::accept_as_hit;
        case 4: return filter_outcome::reject;
        case 5: case 6: case 7: case 8:
            replacement_statement(t, s, entry);
            break;
        case 9: {
            const int32_t field = statement_field1(t, s);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            set_statement_field(t, entry, field, s.value1.view());
            break;
        }
        case 10: {
            const int32_t target = statement_field1(t, s);
            const int32_t source = target == -1 ? -1 : statement_field2(t, s);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            if (target >= 0 && source >= 0 && target != source) {
                const std::string_view value = copy_field_value(t, entry, target, source);
                RETURN_IF_ERROR(t, filter_outcome::reject);
                setting_field_message(t, s, value, output);
                break;
            }
            const std::string& value = statement_field_copy(t, entry, source);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            set_statement_field(t, entry, target, value);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            setting_field_message(t, s, value, output);
            break;
        }
        case 11: case 12: {
            const int32_t target = statement_field1(t, s);
            const int32_t source = target == -1 ? -1 : statement_field2(t, s);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            const std::string& value = statement_field_copy(t, entry, source);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            if (!statement_match(t, s, value)) break;
            const std::vector<regex_group>& groups = match_buffer(t);
            const std::string result = s.code == 11 ? group_text(value, groups[1])
                                                    : expand_match_references(s.value2.view(), value, groups);
            set_statement_field(t, entry, target, result);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            if (s.code == 12) setting_field_message(t, s, result, output);
            break;
        }
        case 13:
            rewrite_field(t, f, s, entry);
            break;
        case 14: case 15: {
            const int32_t field = statement_field1(t, s);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            const std::string value = statement_field_value(t, entry, field);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            set_statement_field(t, entry, field,
                                s.code == 14 ? value + std::string(s.value1.view()) : std::string(s.value1.view()) + value);
            break;
        }
        case 16:
            add_numerically_to_variable(t, s);
            break;
        case 17:
            set_language_variable(t, s.value1.text(), s.value2.text());
            filter_output_line(t, "Set variable ", s.value1.view(), " to ", s.value2.view());
            break;
        case 18: case 19:
            concatenate(t, s, entry, s.code == 19);
            break;
        case 20: case 21:
            change_case(t, s, entry, s.code == 21);
            break;
        case 22:
            dns_lookup(t, s, entry);
            break;
        case 23:
            return jump_to_filter(s.number - 1);
        default:
            if (s.code >= 24 && s.code <= 33) return run_collected_entry_statement(t, f, s, entry);
            if (s.code == 34) return run_set_field_from_command(t, s, entry);
            if (s.code == 35) return run_set_fields_from_tcpip_server(t, s, entry);
            RAISE(t, "{ERROR_UNKNOWN_FILTER_STATEMENT_TYPE}", f->attributes[then ? attr_then_type : attr_else_type]);
            return filter_outcome::reject;
    }
    return t->error_flag ? filter_outcome::reject : filter_outcome::next_filter;
}

// The quick forms of the statements that make a new value of a field, built in the thread's
// statement text: add_suffix (14) and add_prefix (15) of the constant, the ASCII case (20 lower,
// 21 upper), concatenate (18 into the first field, 19 into the second) of value1, the first
// field, value2 and the second field.
void build_into_field(thread_struct* t, const quick_statement& s, log_entry& entry) {
    std::string& text = logproc_thread(t).statement_text;
    const std::string_view first = entry.get_log_field_text(t, s.field);
    RETURN_IF_ERROR(t);
    if (s.code == 14) {
        text.assign(first).append(s.value);
    } else if (s.code == 15) {
        text.assign(s.value).append(first);
    } else if (s.code == 20 || s.code == 21) {
        text.assign(first);
        for (char& c : text) c = s.code == 21 ? ascii_upper(c) : ascii_lower(c);
    } else {
        // The first value is copied before the second is read: computing a field may move others.
        text.assign(s.value).append(first);
        const std::string_view second = entry.get_log_field_text(t, s.source);
        RETURN_IF_ERROR(t);
        text.append(s.put).append(second);
    }
    entry.set_log_field_value(t, s.code == 19 ? s.source : s.field, text);
}

// Runs a statement through its quick form (s.code != 0): as do_filter_statement.
[[gnu::always_inline]] inline filter_outcome run_quick_statement(thread_struct* t, const quick_statement& s,
                                                                 log_entry& entry) {
    if (s.code == 9)
        entry.set_log_field_value(t, s.field, s.value);
    else if (s.code == 10)
        copy_field_value(t, entry, s.field, s.source);
    else if (s.code <= 8)
        replace_in_field(t, entry, s.field, s.code, s.value, s.put);
    else
        build_into_field(t, s, entry);
    if (t->error_flag) {
        TRACE_ERROR(t);
        return filter_outcome::reject;
    }
    return filter_outcome::next_filter;
}

// The statement of one side of a quick filter (0 else, 1 then).
[[gnu::always_inline]] inline filter_outcome run_quick_side(thread_struct* t, const quick_filter& q, int side,
                                                            log_filter* f, log_entry& entry) {
    if (!q.runs_statement[side]) return q.outcome[side];
    if (q.statement[side].code != 0) return run_quick_statement(t, q.statement[side], entry);
    return do_filter_statement(t, f, entry, side == 1, false);
}

// The statements of an if_a_then_b_c whose test held, out of line: the common filters' tests
// stay small.
[[gnu::noinline]] filter_outcome run_chained_statements(thread_struct* t, const quick_filter& q, log_filter* f,
                                                        log_entry& entry) {
    return run_quick_statements(t, q, f, entry);
}

}  // namespace

int32_t statement_field1(thread_struct* t, const filter_statement& s) {
    if (s.field1 == -1) raise_field_required(t, s.field1_text);
    return s.field1;
}

int32_t statement_field2(thread_struct* t, const filter_statement& s) {
    if (s.field2 == -1) raise_field_required(t, s.field2_text);
    return s.field2;
}

std::string_view statement_field_text(thread_struct* t, log_entry& entry, int32_t field) {
    if (field == -2) return entry.line.view();
    return entry.get_log_field_text(t, field);
}

std::string statement_field_value(thread_struct* t, log_entry& entry, int32_t field) {
    const std::string_view value = statement_field_text(t, entry, field);
    RETURN_IF_ERROR(t, std::string());
    return std::string(value);
}

void set_statement_field(thread_struct* t, log_entry& entry, int32_t field, std::string_view value) {
    if (field == -2) {
        // The new line keeps the date header and the log item of the old one.
        const std::string date(entry.current_log_date.view()), item(entry.log_item_name.view());
        entry.set_log_entry_line(t, value, date, item);
        RETURN_IF_ERROR(t);
        return;
    }
    entry.set_log_field_value(t, field, value);
    RETURN_IF_ERROR(t);
}

std::string statement_field_name(thread_struct* t, int32_t field) {
    if (field == -2) return "entire_line";
    return std::string(log_field_name(t, field).view());
}

filter_outcome do_filter_statement(thread_struct* t, log_filter* f, log_entry& entry, bool then, bool output) {
    if (output) {
        filter_output_token(t, then ? "{MSG_DOING_FILTER_STATEMENT_B}" : "{MSG_DOING_FILTER_STATEMENT_C}");
        RETURN_IF_ERROR(t, filter_outcome::reject);
    }
    const filter_outcome result =
        run_statement(t, f, then ? f->then_statement : f->else_statement, entry, then, output);
    if (t->error_flag) {
        TRACE_ERROR(t);
        return filter_outcome::reject;
    }
    return result;
}

filter_outcome run_filter_statements(thread_struct* t, log_filter* f, log_entry& entry, bool output) {
    filter_outcome result = do_filter_statement(t, f, entry, true, output);
    if (f->type_code == 3 && !t->error_flag && !is_final(result)) result = do_filter_statement(t, f, entry, false, output);
    return result;
}

bool evaluate_filter_expression(thread_struct* t, log_filter* f, log_entry& entry, bool parsing, bool output) {
    if (output) {
        filter_output_token(t, "{MSG_EVALUATING_FILTER_EXPRESSION}");
        RETURN_IF_ERROR(t, false);
    }
    operand left, right;
    if (!filter_operand_value(t, f, entry, true, parsing, left)) {
        TRACE_ERROR(t);
        return false;
    }
    // A right operand that reads the entry may derive fields or run another filter, which can
    // change or move the text the left one views: the left text is kept first.
    const int32_t right_code = f->right_type_code;
    if (right_code != expr_none && right_code != expr_value && right_code != expr_regular_expression &&
        left.text.data() != left.held.data()) {
        left.held = left.text;
        left.text = left.held;
    }
    if (!filter_operand_value(t, f, entry, false, parsing, right)) {
        TRACE_ERROR(t);
        return false;
    }
    const int32_t op = f->operator_code;
    switch (op) {
        case op_contains:
        case op_starts_with:
        case op_ends_with: return text_operator_holds(op, left.text, right.text);
        case op_and:
        case op_or:
            if (left.kind != kind_boolean || right.kind != kind_boolean) {
                RAISE(t, "{ERROR_BOOLEAN_OPERATION_NONBOOLEAN_VALUES}");
                return false;
            }
            return op == op_and ? left.boolean && right.boolean : left.boolean || right.boolean;
        case op_matches_using_regexp:
        case op_matches_using_wildcards:
            return regexp_found(t, f, left.text);
        default:
            break;
    }
    int order;
    if (left.kind == kind_integer || left.kind == kind_date) {
        order = left.number < right.number ? -1 : left.number > right.number ? 1 : 0;
    } else if (op == op_equals || op == op_not_equals) {
        order = left.text == right.text ? 0 : 1;
    } else {
        order = compare_texts(left.text, right.text);
    }
    switch (op) {
        case op_equals: return order == 0;
        case op_not_equals: return order != 0;
        case op_less_than: return order < 0;
        case op_greater_than: return order > 0;
        case op_greater_than_or_equal: return order >= 0;
        case op_less_than_or_equal:
        case op_older_than: return order <= 0;
        default:
            RAISE_INTERNAL(t);
            return false;
    }
}

filter_outcome run_one_log_filter(thread_struct* t, log_filter* f, log_entry& entry, int32_t number, bool parsing) {
    // Asked once per filter: every filter meets every line, and the question is not free.
    const bool output = filter_output_on(t);
    if (output) {
        set_filter_description_variables(f, t, number);
        const sstring description = log_filter_description(f, t);
        set_language_variable(t, "FILTER_DESCRIPTION", description.text());
        set_language_variable(t, "THIS_FILTER_NUMBER", std::to_string(number + 1).c_str());
        filter_output_token(t, "{MSG_FILTERING}");
        RETURN_IF_ERROR(t, filter_outcome::reject);
    }
    if (!f->resolved.load(std::memory_order_acquire)) {
        resolve_log_filter_codes(f, t);
        RETURN_IF_ERROR(t, filter_outcome::reject);
    }
    filter_outcome result = filter_outcome::reject;
    switch (f->type_code) {
        case 1:
        case 2: {
            const bool holds = evaluate_filter_expression(t, f, entry, parsing, output);
            RETURN_IF_ERROR(t, filter_outcome::reject);
            if (!holds && f->type_code == 2) return filter_outcome::next_filter;
            if (output) {
                filter_output_token(t, holds ? "{MSG_FILTER_EXPRESSION_TRUE}" : "{MSG_FILTER_EXPRESSION_FALSE}");
                RETURN_IF_ERROR(t, filter_outcome::reject);
            }
            if (f->type_code == 1) {
                result = do_filter_statement(t, f, entry, holds, output);
                break;
            }
            result = do_filter_statement(t, f, entry, true, output);
            if (!t->error_flag && !is_final(result)) result = do_filter_statement(t, f, entry, false, output);
            break;
        }
        case 3:
        case 4:
            result = run_filter_statements(t, f, entry, output);
            break;
        default:
            RAISE_INTERNAL(t);
            break;
    }
    if (t->error_flag) {
        TRACE_ERROR(t);
        return filter_outcome::reject;
    }
    return result;
}

const quick_filter_list& quick_filters_of(thread_struct* t, bool parsing) {
    const auto& list = log_filter_list(t, parsing);
    quick_filter_list& quick = logproc_thread(t).quick_filters[parsing ? 1 : 0];
    const uint32_t changes = log_filter_changes();
    // A list put in another order changes no filter: its elements are compared too.
    const auto* elements = reinterpret_cast<const unsigned char*>(list.data());
    const size_t bytes = list.size() * sizeof(list[0]);
    if (quick.made && quick.list == &list && quick.size == list.size() && quick.changes == changes &&
        (bytes == 0 || std::memcmp(quick.order.data(), elements, bytes) == 0))
        return quick;
    quick.order.assign(elements, elements + bytes);
    quick.filters.clear();
    for (const auto& filter : list) quick.filters.push_back(quick_form(filter.get()));
    size_t total = 0;
    for (const quick_filter& q : quick.filters) total += q.constant.size();
    quick.constants.clear();
    quick.constants.reserve(total);  // no reallocation below: the views stay valid
    for (quick_filter& q : quick.filters) {
        const size_t at = quick.constants.size();
        if (q.op == op_ends_with)
            for (char c : q.constant) quick.constants.push_back(ascii_lower(c));
        else
            quick.constants.append(q.constant);
        q.constant = std::string_view(quick.constants).substr(at, q.constant.size());
    }
    mark_ending_runs(quick);
    quick.required.clear();
    for (quick_filter& q : quick.filters) {
        if (q.field < 0 || (q.op != op_matches_using_regexp && q.op != op_matches_using_wildcards)) continue;
        const sstring expression = q.op == op_matches_using_regexp ? q.filter->right_value
                                                                   : wildcard_to_regexp(q.filter->right_value, true);
        quick.required.push_back(required_texts(expression.text()));
        q.required = static_cast<int32_t>(quick.required.size() - 1);
    }
    quick.skips.clear();
    for (quick_filter& q : quick.filters) {
        const size_t n = q.constant.size();
        if (q.field < 0 || q.op != op_contains || n < 2 || n > 255) continue;
        skip_table& skip = quick.skips.emplace_back();
        skip.fill(static_cast<uint8_t>(n));
        for (size_t k = 0; k + 1 < n; ++k) skip[static_cast<uint8_t>(q.constant[k])] = static_cast<uint8_t>(n - 1 - k);
        q.skips = static_cast<int32_t>(quick.skips.size() - 1);
    }
    quick.list = &list;
    quick.size = list.size();
    quick.changes = changes;
    quick.made = true;
    return quick;
}

filter_outcome run_quick_filter(thread_struct* t, const quick_filter_list& quick, const quick_filter& q,
                                log_filter* f, log_entry& entry, std::string_view text, bool& ran_statement) {
    bool holds;
    const size_t n = q.constant.size();
    if (q.op == op_equals || q.op == op_not_equals) {
        holds = (text.size() == n && same_bytes_first_byte_first(text.data(), q.constant.data(), n)) ==
                (q.op == op_equals);
    } else if (q.op == op_ends_with) {
        holds = ends_with_lowered(text, q.constant);
    } else if (q.skips >= 0) {
        holds = contains_skipping(text, q.constant, quick.skips[static_cast<size_t>(q.skips)]);
    } else if (q.op == op_starts_with) {
        holds = text.size() >= n && same_bytes_first_byte_first(text.data(), q.constant.data(), n);
    } else if (q.required >= 0) {
        holds = matches_holding(t, f, text, quick.required[static_cast<size_t>(q.required)]);
        if (t->error_flag) {
            TRACE_ERROR(t);
            return filter_outcome::reject;
        }
    } else {
        holds = text_operator_holds(q.op, text, q.constant);
    }
    if (q.chain) [[unlikely]] {
        if (!holds) return filter_outcome::next_filter;
        ran_statement = true;
        return run_chained_statements(t, q, f, entry);
    }
    if (!q.runs_statement[holds]) return q.outcome[holds];
    ran_statement = true;
    return run_quick_side(t, q, holds, f, entry);
}

filter_outcome run_quick_statements(thread_struct* t, const quick_filter& q, log_filter* f, log_entry& entry) {
    filter_outcome result = run_quick_side(t, q, 1, f, entry);
    if (q.both && !t->error_flag && !is_final(result)) result = run_quick_side(t, q, 0, f, entry);
    return result;
}

filter_outcome run_log_filter(thread_struct* t, log_entry& entry, int32_t index, bool parsing) {
    auto& list = log_filter_list(t, parsing);
    if (index < 0 || index >= static_cast<int32_t>(list.size()) || !list[static_cast<size_t>(index)]) {
        RAISE_INTERNAL(t);
        return filter_outcome::reject;
    }
    return run_one_log_filter(t, list[static_cast<size_t>(index)].get(), entry, index, parsing);
}

filter_outcome run_quick_endings(const quick_filter_list& quick, size_t first, std::string_view text, int32_t& ran) {
    const quick_filter* members = quick.filters.data() + first;
    // A member whose constant cannot end the text goes on to the next filter: only the
    // candidates of the last byte are tested, in their order.
    uint64_t candidates =
        text.empty() ? 0 : quick.endings[static_cast<size_t>(members[0].table)][static_cast<uint8_t>(ascii_lower(text.back()))];
    for (; candidates != 0; candidates &= candidates - 1) {
        const int k = std::countr_zero(candidates);
        const quick_filter& q = members[k];
        if (ends_with_lowered(text, q.constant) && is_final(q.outcome[1])) {
            ran = k + 1;
            return q.outcome[1];
        }
    }
    ran = members[0].run;
    return filter_outcome::next_filter;
}

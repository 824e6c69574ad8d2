// Options and their typed values: construction, texts, cloning, comparison and the lookups in
// the configuration record's option table.
#include "config/config_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/write_config.h"
#include "core/ascii.h"
#include "core/error_trace.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"

namespace {

// Only the word is folded, so the name must already be in lower case: a capital in it would match
// nothing. The loop stops where the shorter text ends, and the last test requires both to have
// ended, so "log" does not match "log_filter".
bool equals_folded(const char* word, const char* lower_name) {
    for (; *word && *lower_name; ++word, ++lower_name)
        if (ascii_lower(*word) != *lower_name) return false;
    return *word == 0 && *lower_name == 0;
}
}  // namespace

// ---- values ----

string_value::string_value(thread_struct* t, const char* text) { replace_text(t, text); }

string_value::~string_value() {
    if (text_) SFREE(text_);
}

// Null is stored as an empty text. Because the copy is complete before the old buffer is freed,
// the argument may even point into the value's present text. False means that the allocation
// failed.
bool string_value::replace_text(thread_struct* t, const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    // The copy is made before the old text goes, so a failure leaves the value as it was.
    char* copy = static_cast<char*>(SMALLOC(t, n + 1, "Setting sstring value"));
    if (!copy) return false;
    std::memcpy(copy, text, n + 1);
    if (text_) SFREE(text_);
    text_ = copy;
    return true;
}

bool string_value::read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                              config_token_position& position, config_token_position end) {
    return read_string_value(t, *this, option, source, value_number, position, end);
}

std::unique_ptr<config_value> string_value::clone(thread_struct* t) const {
    // The copy must not share the original's buffer: replace_text frees whatever buffer it finds
    // in the copy, and each destructor frees its own.
    std::unique_ptr<string_value> copy(new string_value(*this));
    if (!copy->replace_text(t, text())) return nullptr;
    return copy;
}

// Comparing counts as using: both values are marked before the types are even looked at, so
// check_unused_options will not report them as unused. A value of an unrelated class is simply
// unequal.
bool string_value::same_value(config_value* other) {
    used = true;
    other->used = true;
    auto* o = dynamic_cast<string_value*>(other);
    return o && std::strcmp(text(), o->text()) == 0;
}

bool pathname_value::read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                                config_token_position& position, config_token_position end) {
    return read_pathname_value(t, *this, option, source, value_number, position, end);
}

// The copy is made as a pathname_value so that later words for it still go through
// read_pathname_value and not through the plain string reader.
std::unique_ptr<config_value> pathname_value::clone(thread_struct* t) const {
    std::unique_ptr<pathname_value> copy(new pathname_value(*this));
    if (!copy->replace_text(t, text())) return nullptr;
    return copy;
}

bool boolean_value::read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                               config_token_position& position, config_token_position end) {
    return read_boolean_value(t, *this, option, source, value_number, position, end);
}

const char* boolean_value::value_text(thread_struct* t, bool short_form) const {
    if (short_form) return value ? "t" : "f";
    return value ? "true" : "false";
}

std::unique_ptr<config_value> boolean_value::clone(thread_struct* t) const {
    return std::make_unique<boolean_value>(*this);
}

bool boolean_value::same_value(config_value* other) {
    used = true;
    other->used = true;
    auto* o = dynamic_cast<boolean_value*>(other);
    return o && o->value == value;
}

bool integer_value::read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                               config_token_position& position, config_token_position end) {
    return read_integer_value(t, *this, option, source, value_number, position, end);
}

// Integers have one form, so the short_form flag changes nothing.
const char* integer_value::value_text(thread_struct* t, bool short_form) const { return long_to_temp(t, value); }

std::unique_ptr<config_value> integer_value::clone(thread_struct* t) const {
    return std::make_unique<integer_value>(*this);
}

// The two no_integer constants stand for a missing limit on their side. A minimum of 1 with a
// maximum of 12 gives "{integer 1 - 12}", and a minimum of 0 alone gives "{integer >= 0}".
const char* integer_value::syntax_text(thread_struct* t) const {
    bool has_minimum = minimum != no_integer_minimum;
    bool has_maximum = maximum != no_integer_maximum;
    if (!has_minimum && !has_maximum) return "{integer}";
    if (!has_maximum) return temp_concat3(t, "{integer >= ", long_to_temp(t, minimum), "}");
    if (!has_minimum) return temp_concat3(t, "{integer <= ", long_to_temp(t, maximum), "}");
    return temp_concat5(t, "{integer ", long_to_temp(t, minimum), " - ", long_to_temp(t, maximum), "}");
}

bool integer_value::same_value(config_value* other) {
    used = true;
    other->used = true;
    auto* o = dynamic_cast<integer_value*>(other);
    return o && o->value == value;
}

bool permissions_value::read_value(thread_struct* t, config_option* option, const char* source,
                                   int32_t value_number, config_token_position& position,
                                   config_token_position end) {
    return read_permissions_value(t, *this, option, source, value_number, position, end);
}

const char* permissions_value::value_text(thread_struct* t, bool short_form) const {
    char buffer[16];
    // Octal with at least three digits: 0644 gives "644", 0 gives "000" and 01755 gives "1755". A
    // 32-bit value needs at most 11 octal digits, so the buffer is large enough.
    std::snprintf(buffer, sizeof buffer, "%03o", static_cast<unsigned>(value));
    // The buffer ends with this call, so the caller gets a temporary copy.
    return temp_copy(t, buffer);
}

std::unique_ptr<config_value> permissions_value::clone(thread_struct* t) const {
    return std::make_unique<permissions_value>(*this);
}

bool permissions_value::same_value(config_value* other) {
    used = true;
    other->used = true;
    auto* o = dynamic_cast<permissions_value*>(other);
    return o && o->value == value;
}

bool size_value::read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                            config_token_position& position, config_token_position end) {
    return read_size_value(t, *this, option, source, value_number, position, end);
}

const char* size_value::value_text(thread_struct* t, bool short_form) const {
    const sstring text =
        format_number(t, value, short_form ? number_format::bytes | number_format::short_units : number_format::bytes);
    // The formatted text is a local object, and a pointer into it would dangle after the return.
    return temp_copy(t, text.text());
}

std::unique_ptr<config_value> size_value::clone(thread_struct* t) const { return std::make_unique<size_value>(*this); }

bool size_value::same_value(config_value* other) {
    used = true;
    other->used = true;
    auto* o = dynamic_cast<size_value*>(other);
    // The doubles are compared exactly, without a tolerance; a NaN is unequal even to itself.
    return o && o->value == value;
}

int64_t size_value::as_integer() const {
    // Out-of-range doubles would make the conversion undefined.
    if (std::isnan(value)) return 0;
    // As a double this constant rounds up to 2^63, which is already one too large for int64_t, so
    // equality has to be caught too. The next lower double, 2^63 - 1024, still converts.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    // The conversion drops the fraction toward zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<int64_t>(value);
}

// ---- options ----

config_option::config_option(bool holds_values, bool is_protected, int32_t group, int32_t category, int32_t number,
                             const char* long_name, const char* shortcut, value_list values)
    : long_name(long_name),
      shortcut(shortcut),
      values(std::move(values)),
      category(category),
      is_protected(is_protected),
      holds_values_(holds_values),
      group_(group),
      number_(number) {}

const char* config_option::to_config_text(thread_struct* t, bool short_names, bool empty_as_word) {
    return option_to_config_text(t, this, short_names, empty_as_word);
}

// Takes ownership and appends, making the table on first use. Names are not checked for
// duplicates; a lookup by name finds the earlier option. Appending also keeps the existing places
// valid for first_option_named.
void add_option_definition(thread_struct* t, std::unique_ptr<config_option> option) {
    config_struct* c = t->config;
    if (!c->option_table) c->option_table = std::make_unique<option_list>();
    c->option_table->push_back(std::move(option));
}

namespace {
// The first option of the table with this long name. The table begins with one option for each
// definition, in their order, so the definition's place is tried first.
config_option* first_option_named(const option_list& table, const char* long_name) {
    // The place is only a hint and counts when the name found there agrees. A negative place, one
    // past the end of a table still being filled, or another name there leads to the full scan.
    const int place = option_definition_place(long_name);
    if (place >= 0 && static_cast<size_t>(place) < table.size() &&
        std::strcmp(table[static_cast<size_t>(place)]->long_name, long_name) == 0)
        return table[static_cast<size_t>(place)].get();
    for (auto& option : table)
        if (std::strcmp(option->long_name, long_name) == 0) return option.get();
    return nullptr;
}
}  // namespace

// For names that must exist: a missing option or table raises an internal error and gives null.
// Code that is unsure asks option_exists, which raises nothing. The table keeps ownership of the
// result.
config_option* find_option(thread_struct* t, const char* long_name) {
    if (t->config->option_table)
        if (config_option* option = first_option_named(*t->config->option_table, long_name)) return option;
    RAISE_INTERNAL(t);
    return nullptr;
}

// Shortcuts have no place hint, so this scans from the start and the first match wins. The
// comparison is case-sensitive, unlike option_matches_word.
config_option* find_option_by_shortcut(thread_struct* t, const char* shortcut) {
    if (t->config->option_table)
        for (auto& option : *t->config->option_table)
            if (std::strcmp(option->shortcut, shortcut) == 0) return option.get();
    RAISE_INTERNAL(t);
    return nullptr;
}

bool option_exists(thread_struct* t, const char* long_name) {
    return t->config->option_table && first_option_named(*t->config->option_table, long_name);
}

bool option_matches_word(const config_option* option, const char* word) {
    // One leading dash is dropped, so "-lf" and "lf" are the same word, while "--lf" is compared
    // as "-lf".
    if (*word == '-') ++word;
    // The option with the shortcut lf answers to this extra word besides its own two names.
    if (std::strcmp(option->shortcut, "lf") == 0 && equals_folded(word, "log_filter")) return true;
    return equals_folded(word, option->long_name) || equals_folded(word, option->shortcut);
}

std::unique_ptr<config_option> clone_option(const config_option* option, thread_struct* t) {
    value_list values;
    values.reserve(option->values.size());
    for (const auto& value : option->values) {
        std::unique_ptr<config_value> copy = value->clone(t);
        // A failed clone gives null, and the values copied so far are released with the list; the
        // original option is not touched.
        RETURN_IF_ERROR(t, nullptr);
        values.push_back(std::move(copy));
    }
    // The copy is built as an option that holds values even when the original is a template, so
    // checks that pass over templates do look at the copy.
    auto copy = std::make_unique<config_option>(true, option->is_protected, option->group(), option->category,
                                                option->number(), option->long_name, option->shortcut,
                                                std::move(values));
    // The constructor takes no section, so it is carried over separately; section_of relies on it
    // to find the reader and writer.
    copy->section = option->section;
    return copy;
}

// The order of the arguments matters, because only the first option's values are walked. Values a,
// b match a, b, c, but the reverse is false, since the third has no partner. An unset value in the
// first option makes the result false. Values are marked used up to the first difference, so the
// call is not free of side effects.
bool option_same_as(config_option* option, config_option* other) {
    if (std::strcmp(option->shortcut, other->shortcut) != 0) return false;
    for (size_t i = 0; i < option->values.size(); ++i) {
        config_value* value = option->values[i].get();
        if (!value->set) return false;
        if (i >= other->values.size()) return false;
        if (!value->same_value(other->values[i].get())) return false;
    }
    return true;
}

namespace {
// The language variable `prefix` + shortcut; a missing one gives its name, or raises when
// `required`.
sstring option_text(const config_option* option, thread_struct* t, const char* prefix, bool required) {
    init_language_module(t);
    RETURN_IF_ERROR(t, sstring());
    // The shortcut is used as it stands: lf with the label prefix gives OPTION_LABEL_lf.
    sstring name = sstring(prefix) + option->shortcut;
    if (language_variable_exists(t, name.text())) return get_language_variable(t, name.text());
    if (!required) return name;
    RAISE(t, "{ERROR_UNDEFINED_VARIABLE}", name);
    return sstring();
}
}  // namespace

// A label without a translation shows its variable name instead of stopping the page; the two
// descriptions below raise an error in that case.
sstring option_label(const config_option* option, thread_struct* t) {
    return option_text(option, t, "OPTION_LABEL_", false);
}

sstring option_short_description(const config_option* option, thread_struct* t) {
    return option_text(option, t, "OPTION_SHORT_DESCRIPTION_", true);
}

sstring option_long_description(const config_option* option, thread_struct* t) {
    return option_text(option, t, "OPTION_LONG_DESCRIPTION_", true);
}

// Builds one option per definition, in the order of the definitions, which first_option_named
// depends on for its place hint. The definitions must be loaded first, and a failure there leaves
// the present table alone.
bool define_all_options(thread_struct* t) {
    if (!load_option_table(t)) {
        TRACE_ERROR(t);
        return false;
    }
    // Replacing the list destroys the options of an earlier table, so pointers obtained from
    // find_option before this call must not be used afterwards.
    t->config->option_table = std::make_unique<option_list>();
    for (const option_definition& d : option_definitions()) {
        value_list values;
        for (int i = 0; i < d.value_count; ++i) {
            const option_value_spec& spec = d.values[i];
            switch (spec.kind) {
                case value_kind::string: values.push_back(std::make_unique<string_value>(t, "")); break;
                case value_kind::pathname: values.push_back(std::make_unique<pathname_value>(t, "")); break;
                // The starting value belongs to the definition, so every boolean of an option with
                // several values starts the same.
                case value_kind::boolean: values.push_back(std::make_unique<boolean_value>(d.starts_true)); break;
                case value_kind::integer:
                    values.push_back(std::make_unique<integer_value>(0, spec.minimum, spec.maximum));
                    break;
                case value_kind::permissions: values.push_back(std::make_unique<permissions_value>(0)); break;
                case value_kind::size: values.push_back(std::make_unique<size_value>(0.0)); break;
            }
            // The string constructors cannot report a failed copy through a result, so the error
            // flag is checked after each value. On failure the table stays with the options added
            // so far.
            RETURN_IF_ERROR(t, false);
        }
        auto option = std::make_unique<config_option>(!d.is_template, d.protected_flag, d.group, d.category, 0,
                                                      d.long_name, d.shortcut, std::move(values));
        option->section = d.section;
        add_option_definition(t, std::move(option));
    }
    return true;
}

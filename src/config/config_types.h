// Options and their typed values: one `config_option` per entry of the configuration record's
// option table, each with zero (section options) to thirteen `config_value` objects. Also the
// lookups by name, whole-option cloning and comparison, and the option's label texts.
#pragma once
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/config_tokens.h"
#include "config/option_table.h"
#include "core/sstring.h"

struct thread_struct;
class config_option;

class config_value {
public:
    config_value() = default;
    virtual ~config_value() = default;
    config_value(const config_value&) = default;
    config_value& operator=(const config_value&) = delete;

    virtual bool is_text() const { return false; }
    // Reads this value from the token after `position` (see get_from_config.h); false after
    // raising, with the value unchanged.
    virtual bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                            config_token_position& position, config_token_position end) = 0;
    // The value as text; anything but a text kind's own text lives in the temporary pool.
    virtual const char* value_text(thread_struct* t, bool short_form) const = 0;
    // The same kind, value, limits and marks; null after raising (out of memory).
    virtual std::unique_ptr<config_value> clone(thread_struct* t) const = 0;
    virtual const char* syntax_text(thread_struct* t) const = 0;
    // Marks both values used, then tells whether they are equal; false for another kind.
    virtual bool same_value(config_value* other) = 0;
    // The value's form control, in a row of the option table, on the option-editing pages.
    virtual void write_editor(thread_struct* t, int32_t position, config_option* option) = 0;
    virtual int64_t as_integer() const = 0;

    bool set = false;   // given by configuration text or a setter
    bool used = false;  // read by a getter or compared
};

// A text owned by the value, allocated through the allocation layer.
class string_value : public config_value {
public:
    string_value(thread_struct* t, const char* text);  // string_value_init
    ~string_value() override;                          // string_value_destroy
    bool is_text() const override { return true; }
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    const char* value_text(thread_struct* t, bool short_form) const override { return text(); }
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    const char* syntax_text(thread_struct* t) const override { return "{value}"; }
    bool same_value(config_value* other) override;
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;
    int64_t as_integer() const override { return 0; }  // never asked

    const char* text() const { return text_ ? text_ : ""; }
    // Replaces the text by a copy; on an allocation failure raises and keeps the old text.
    bool replace_text(thread_struct* t, const char* text);

protected:
    string_value(const string_value& other) : config_value(other) {}
    char* text_ = nullptr;
};

class pathname_value : public string_value {
public:
    pathname_value(thread_struct* t, const char* text) : string_value(t, text) {}
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    const char* syntax_text(thread_struct* t) const override { return "{pathname}"; }
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;

private:
    pathname_value(const pathname_value& other) : string_value(other) {}
};

class boolean_value : public config_value {
public:
    explicit boolean_value(bool value) : value(value) {}
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    const char* value_text(thread_struct* t, bool short_form) const override;
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    const char* syntax_text(thread_struct* t) const override { return "( true | false )"; }
    bool same_value(config_value* other) override;
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;
    int64_t as_integer() const override { return value ? 1 : 0; }

    bool value;
};

class integer_value : public config_value {
public:
    integer_value(int32_t value, int32_t minimum = no_integer_minimum, int32_t maximum = no_integer_maximum)
        : value(value), minimum(minimum), maximum(maximum) {}
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    const char* value_text(thread_struct* t, bool short_form) const override;
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    // "{integer}", "{integer >= 0}", "{integer <= 9}" or "{integer 1 - 9}".
    const char* syntax_text(thread_struct* t) const override;
    bool same_value(config_value* other) override;
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;
    int64_t as_integer() const override { return value; }

    int32_t value;
    int32_t minimum, maximum;  // INT32_MIN / INT32_MAX: no limit
};

// Unix permission bits.
class permissions_value : public config_value {
public:
    explicit permissions_value(int32_t value) : value(value) {}
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    const char* value_text(thread_struct* t, bool short_form) const override;  // "%03o"
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    const char* syntax_text(thread_struct* t) const override { return "{permissions}"; }
    bool same_value(config_value* other) override;
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;
    int64_t as_integer() const override { return value; }

    int32_t value;
};

// A number of bytes.
class size_value : public config_value {
public:
    explicit size_value(double value, double minimum = 0.0, double maximum = DBL_MAX)
        : value(value), minimum(minimum), maximum(maximum) {}
    bool read_value(thread_struct* t, config_option* option, const char* source, int32_t value_number,
                    config_token_position& position, config_token_position end) override;
    // A byte size with units ("10 Meg", short "10M"); a plain number while a table is exported.
    const char* value_text(thread_struct* t, bool short_form) const override;
    std::unique_ptr<config_value> clone(thread_struct* t) const override;
    const char* syntax_text(thread_struct* t) const override { return "{size in bytes}"; }
    bool same_value(config_value* other) override;
    void write_editor(thread_struct* t, int32_t position, config_option* option) override;
    int64_t as_integer() const override;  // truncated toward zero

    double value;
    double minimum, maximum;
};

using value_list = std::vector<std::unique_ptr<config_value>>;

class config_option {
public:
    // The names are texts that live as long as the program (not copied, not owned).
    config_option(bool holds_values, bool is_protected, int32_t group, int32_t category, int32_t number,
                  const char* long_name, const char* shortcut, value_list values = {});
    virtual ~config_option() = default;
    config_option(const config_option&) = delete;
    config_option& operator=(const config_option&) = delete;

    // The option as one line of configuration text (see write_config.h).
    virtual const char* to_config_text(thread_struct* t, bool short_names, bool empty_as_word);
    // False for the template of a repeatable option, whose instances are its clones.
    virtual bool holds_values() const { return holds_values_; }
    // Ties together the instances of one repeatable option (11: pie-chart slice colours).
    virtual int32_t group() const { return group_; }
    virtual int32_t number() const { return number_; }

    const char* long_name;
    const char* shortcut;
    value_list values;
    int32_t category;   // 1..25; 25 holds the obsolete options
    bool is_protected;  // not changeable from web words by a non-administrator
    option_section section = option_section::none;  // the definition's section (config_sections.h)

private:
    bool holds_values_;
    int32_t group_;
    int32_t number_;
};

// Gives the context's configuration record a new option table holding every option of the
// built-in definitions, in their order, with their initial values (before any defaults).
bool define_all_options(thread_struct* t);

// Appends an option to the context's option table (made on first use).
void add_option_definition(thread_struct* t, std::unique_ptr<config_option> option);

// Lookups in the context's option table, first match from the start, names byte for byte.
// An unknown name is a program fault: raises "{ERROR_INTERNAL_MISC}" and gives null.
config_option* find_option(thread_struct* t, const char* long_name);
config_option* find_option_by_shortcut(thread_struct* t, const char* shortcut);
bool option_exists(thread_struct* t, const char* long_name);
// Whether a word names the option: one leading '-' skipped, ASCII case folded, long name or
// shortcut; "log_filter" also names `log_filters`.
bool option_matches_word(const config_option* option, const char* word);

// A copy that holds values (cloning a template gives an ordinary option); null after raising.
std::unique_ptr<config_option> clone_option(const config_option* option, thread_struct* t);
// Same shortcut and, position by position, every value of `option` set and equal to the
// other's; marks the compared values used.
bool option_same_as(config_option* option, config_option* other);

// "OPTION_LABEL_<shortcut>" and the descriptions from the language module. A missing label
// gives the variable's name; a missing description raises "{ERROR_UNDEFINED_VARIABLE}".
sstring option_label(const config_option* option, thread_struct* t);
sstring option_short_description(const config_option* option, thread_struct* t);
sstring option_long_description(const config_option* option, thread_struct* t);

// Applying one option word and its values to the context's option table.
#include "config/apply_option_word.h"

#include <cstring>
#include <memory>
#include <string>

#include "config/config_sections.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/option_table.h"
#include "config/read_config_file.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "webui/services.h"

namespace {

constexpr int32_t pie_slice_group = 11;

sstring request_page_word(thread_struct* t) {
    if (!t->globals) return sstring();
    auto it = task_request(t).cgi_variables.find(sstring("i"));
    return it == task_request(t).cgi_variables.end() ? sstring() : it->second;
}

// Modes whose text the site itself wrote or the command line gave: every option word applies.
bool mode_applies_everything(config_mode mode) {
    return mode == CONFIG_MODE_INTERNAL || mode == CONFIG_MODE_COMMAND_LINE || mode == CONFIG_MODE_DEFAULTS;
}

// A viewer may only view: what starts or tunes a build is theirs only where the configuration
// read so far lets viewers rebuild.
bool viewer_may_change(thread_struct* t, const config_option* option) {
    if (option->is_protected || option_protected_from_web(option->long_name)) return false;
    const option_definition* definition = find_option_definition(option->long_name);
    if (!definition || !definition->build_setting) return true;
    const bool rebuild_allowed = get_boolean_option(t, "allow_viewers_to_rebuild", 0);
    if (t->error_flag) {
        clear_error(t);
        return false;
    }
    return rebuild_allowed;
}

bool refused_for_web_user(thread_struct* t, const config_option* option, const char* source, config_mode mode) {
    if (!is_web_mode(mode) || (is_administrator(t) && may_change(t))) return false;
    if (viewer_may_change(t, option)) return false;
    // The administrator's words outside a checked form (a link, another site's form) are a
    // viewer's: say which door they missed.
    if (is_administrator(t)) RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
    else RAISE(t, "{ERROR_CGI_PROTECTED}", option->long_name, source);
    return true;
}

void raise_missing_value(thread_struct* t, const char* word, int32_t value_number, const char* source) {
    sstring end_text = get_language_variable(t, "END_OF_CONFIG");
    RAISE(t, "{ERROR_UNEXPECTED_CONFIG_TOKEN}", "Value", value_number, word, source, end_text);
}

// get_hits takes true/false/t/f or an empty text; any other text leaves the value as it was.
bool read_get_hits_value(thread_struct* t, config_option* copy, config_value* value, const char* source,
                         int32_t value_number, config_token_position& position, config_token_position end) {
    string_value text(t, "");
    if (!read_string_value(t, text, copy, source, value_number, position, end)) return false;
    const char* s = text.text();
    const bool is_true = strings_equal_nocase(s, "true") || strings_equal_nocase(s, "t");
    const bool is_false = strings_equal_nocase(s, "false") || strings_equal_nocase(s, "f") || !*s;
    auto* flag = dynamic_cast<boolean_value*>(value);
    if (flag && (is_true || is_false)) {
        flag->value = is_true;
        flag->set = true;
        t->config->settings_copied = false;
    }
    return true;
}

// Reads the values of an ordinary option into a copy and puts it in place.
void apply_option(thread_struct* t, size_t place, config_token_position& position, const char* source,
                  config_token_position end, config_mode mode);

// Words of older versions. True when the word was one (handled, or an error was raised).
bool apply_obsolete_word(thread_struct* t, config_token_position& position, const char* source,
                         config_token_position end, config_mode mode) {
    const obsolete_word* obsolete = find_obsolete_word(position->view());
    if (!obsolete) return false;
    const sstring word = *position;
    for (int32_t n = 1; n <= obsolete->value_count; ++n)
        if (position + n >= end) {
            raise_missing_value(t, word.text(), n, source);
            return true;
        }

    switch (obsolete->action) {
    case obsolete_action::ignore:
        position += obsolete->value_count;
        return true;
    case obsolete_action::separator: {
        ++position;
        if (*position != "true") return true;
        // Read as a log_field_separator word in this text's own mode.
        const config_token_list tokens{sstring("log_field_separator"), sstring(obsolete->target)};
        config_token_position at = tokens_begin(tokens);
        apply_command_line_option(t, at, obsolete->source_description, tokens_end(tokens), mode);
        if (t->error_flag) TRACE_ERROR(t);
        return true;
    }
    case obsolete_action::convert: {
        // The value is read by the target option's own reader, with this text's rights.
        const option_list& table = *t->config->option_table;
        for (size_t i = 0; i < table.size(); ++i) {
            if (std::strcmp(table[i]->shortcut, obsolete->target) != 0) continue;
            apply_option(t, i, position, source, end, mode);
            if (t->error_flag) TRACE_ERROR(t);
            return true;
        }
        RAISE_INTERNAL(t);
        return true;
    }
    }
    return true;
}

void apply_option(thread_struct* t, size_t place, config_token_position& position, const char* source,
                  config_token_position end, config_mode mode) {
    option_list& table = *t->config->option_table;
    config_option* found = table[place].get();
    std::unique_ptr<config_option> copy = clone_option(found, t);
    RETURN_IF_ERROR(t);

    const std::string_view shortcut = found->shortcut;
    for (size_t v = 0; v < copy->values.size(); ++v) {
        const int32_t number = static_cast<int32_t>(v + 1);
        if (shortcut == "gh")
            read_get_hits_value(t, copy.get(), copy->values[v].get(), source, number, position, end);
        else
            copy->values[v]->read_value(t, copy.get(), source, number, position, end);
        RETURN_IF_ERROR(t);
    }
    // A section whose values are read the ordinary way (report fonts) takes them once all are read.
    if (const config_section* section = section_of(found); section && section->read_values) {
        section->read_values(t, copy.get(), source, mode);
        RETURN_IF_ERROR(t);
    }

    // A web request may name only configurations inside the configuration directories,
    // however the option is spelt.
    if (is_web_mode(mode) && std::strcmp(copy->long_name, "read_from_config_file") == 0 && !copy->values.empty()) {
        check_cgi_config_path(t, sstring(copy->values[0]->value_text(t, false)));
        RETURN_IF_ERROR(t);
    }

    if (found->group() == pie_slice_group) {
        // One instance per slice number; a new slice is appended, the template never replaced.
        const int64_t slice = copy->values[0]->as_integer();
        size_t i = 0;
        for (; i < table.size(); ++i) {
            config_option* o = table[i].get();
            if (o->holds_values() && o->group() == pie_slice_group && !o->values.empty() &&
                o->values[0]->as_integer() == slice)
                break;
        }
        if (i == table.size()) {
            add_option_definition(t, std::move(copy));
            RETURN_IF_ERROR(t);
            return;
        }
        place = i;
    }

    // An unchanged value never changes the table and never meets the protection check.
    if (option_same_as(table[place].get(), copy.get())) return;

    if (!mode_applies_everything(mode) && copy->category <= 3) {
        const sstring page = request_page_word(t);
        if (page != "preferences" && page != "chooseserverdir") return;
    }
    if (refused_for_web_user(t, copy.get(), source, mode)) return;

    table[place] = std::move(copy);
}

}  // namespace

bool option_protected_from_web(const char* long_name) {
    const option_definition* definition = find_option_definition(long_name);
    return definition && (definition->protected_flag || definition->protected_wider);
}

void apply_command_line_option(thread_struct* t, config_token_position& position, const char* source,
                               config_token_position end, config_mode mode) {
    if (!t->config->option_table) return RAISE_INTERNAL(t);
    const option_list& table = *t->config->option_table;
    const char* word = position->text();
    // The table begins with one option for each definition, in their order: the definition
    // found by name is the option's place, unless the word names none.
    const int defined = find_option_definition_index(*word == '-' ? word + 1 : word);
    size_t place = 0;
    if (defined >= 0 && static_cast<size_t>(defined) < table.size() &&
        option_matches_word(table[static_cast<size_t>(defined)].get(), word))
        place = static_cast<size_t>(defined);
    else
        while (place < table.size() && !option_matches_word(table[place].get(), word)) ++place;

    if (place == table.size()) {
        if (apply_obsolete_word(t, position, source, end, mode)) {
            RETURN_IF_ERROR(t);
            return;
        }
        RAISE(t, "{ERROR_UNKNOWN_CONFIG_COMMAND}", word, source);
        return;
    }

    config_option* option = table[place].get();
    if (const config_section* section = section_of(option); section && section->read) {
        // Section readers take the tokens themselves; a web user may not replace a protected
        // section (log sources, log fields, filters) at all.
        if (refused_for_web_user(t, option, source, mode)) return;
        read_config_section(t, option, position, source, end, mode);
        RETURN_IF_ERROR(t);
        return;
    }
    apply_option(t, place, position, source, end, mode);
    RETURN_IF_ERROR(t);
}

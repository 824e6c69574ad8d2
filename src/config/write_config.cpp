// Writing the option table as configuration text, and configuration files from it.
#include "config/write_config.h"

#include <string>
#include <string_view>

#include "config/config_sections.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

constexpr int32_t command_line_category = 23;
constexpr int32_t last_written_category = 24;  // 25 holds the obsolete options
constexpr int32_t last_global_category = 3;

// When an option is left out of the text.
enum class leave_out {
    always,
    when_global,
    unless_browsing_state,
    unless_browsing_state_or_tab,
    unless_browsing_state_or_filters,
    unless_sections
};

struct exclusion {
    const char* long_name;
    leave_out rule;
};

// One run's words are never saved. The command-line password is a secret that must not
// outlive the command line that gave it.
constexpr exclusion exclusions[] = {
    {"write_to_config_file", leave_out::always},
    {"read_from_config_file", leave_out::always},
    {"log_format_autodetect_regular_expression", leave_out::always},
    {"web_server", leave_out::always},
    {"command_line_password", leave_out::always},
    {"view_info", leave_out::when_global},
    {"database_field_info", leave_out::when_global},
    {"active_category", leave_out::unless_browsing_state_or_tab},
    {"generate_bookmark", leave_out::unless_browsing_state},
    {"filters", leave_out::unless_browsing_state_or_filters},
    {"database_field_info", leave_out::unless_sections},
    {"cross_reference_groups", leave_out::unless_sections},
    {"log_field_info", leave_out::unless_sections},
};

// The command-line options that belong to every configuration text, global or not.
constexpr const char* per_configuration_command_line_options[] = {"configuration_mode", "filters",
                                                                  "session_information_filters"};

bool rule_applies(leave_out rule, const config_text_switches& s) {
    switch (rule) {
    case leave_out::always: return true;
    case leave_out::when_global: return s.global;
    case leave_out::unless_browsing_state: return !s.with_browsing_state;
    case leave_out::unless_browsing_state_or_tab: return !s.with_browsing_state && !s.with_active_category;
    case leave_out::unless_browsing_state_or_filters: return !s.with_browsing_state && !s.with_filters;
    case leave_out::unless_sections: return !s.with_sections;
    }
    return false;
}

bool left_out(const config_option* option, const config_text_switches& switches) {
    const std::string_view name = option->long_name;
    for (const exclusion& e : exclusions)
        if (name == e.long_name && rule_applies(e.rule, switches)) return true;
    if (option->category == command_line_category && !switches.global) {
        for (const char* kept : per_configuration_command_line_options)
            if (name == kept) return false;
        return true;
    }
    return false;
}

// The option's line without the line end; a section's text in place of its option's line (empty
// when the section holds nothing to write).
bool option_line(thread_struct* t, const config_option* option, bool short_names, bool empty_as_word,
                 sstring& line) {
    if (write_config_section(t, option, short_names, empty_as_word, line)) {
        RETURN_IF_ERROR(t, false);
        return true;
    }
    line = sstring(short_names ? option->shortcut : option->long_name);
    line.append_char(' ');
    for (const auto& value : option->values) {
        const char* text = value->value_text(t, short_names);
        RETURN_IF_ERROR(t, false);
        line.append(config_value_word(t, text, empty_as_word));
        RETURN_IF_ERROR(t, false);
        line.append_char(' ');
    }
    return true;
}

// The text as comment lines: each line break (LF, CR LF, or a lone CR, which also ends a comment
// for the reader) becomes a line feed followed by "# ", so no part of it can be read as options.
std::string comment_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\n# ";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A language text shown as it stands after expansion; false after an error.
bool append_language_text(thread_struct* t, std::string& out, const char* markup) {
    const char* text = expand_markup(t, markup);
    RETURN_IF_ERROR(t, false);
    out += comment_text(text);
    return true;
}

bool append_header(thread_struct* t, page_buffer& buffer) {
    std::string header = "# ";
    if (!append_language_text(t, header, "{PRODUCT_NAME}")) return TRACE_ERROR(t), false;
    header += std::string(" ") + version_text + " ";
    if (!append_language_text(t, header, "{AUTOGENERATED_CONFIG_FILE}")) return TRACE_ERROR(t), false;
    header += "\n# ";
    if (!append_language_text(t, header, "{CONFIGURATION_NAME_TEXT}")) return TRACE_ERROR(t), false;
    header += ": " + comment_text(t->config->config_name.view()) + "\n\n";
    buffer.append(header.c_str());
    RETURN_IF_ERROR(t, false);
    return true;
}

bool append_category_banner(thread_struct* t, page_buffer& buffer, int32_t category) {
    std::string banner = "##\n## ";
    if (!append_language_text(t, banner, "{CONFIG_FILE_CATEGORY_LABEL}")) return TRACE_ERROR(t), false;
    banner += ": ";
    const std::string name = std::string("{CATEGORY_NAME_") + option_category_word(category) + "}";
    if (!append_language_text(t, banner, name.c_str())) return TRACE_ERROR(t), false;
    banner += "\n##\n";
    buffer.append(banner.c_str());
    RETURN_IF_ERROR(t, false);
    return true;
}

// The description and syntax comment written before the first option of a shortcut.
bool append_description(thread_struct* t, page_buffer& buffer, const config_option* option) {
    const sstring description = option_short_description(option, t);
    RETURN_IF_ERROR(t, false);
    std::string comment = "\n# ";
    if (!append_language_text(t, comment, description.text())) return TRACE_ERROR(t), false;
    comment += "\n# ";
    if (!append_language_text(t, comment, "{CONFIG_FILE_FORMAT_LABEL}")) return TRACE_ERROR(t), false;
    comment += std::string(": ") + option->shortcut + " ";
    for (const auto& value : option->values) {
        const char* syntax = value->syntax_text(t);
        RETURN_IF_ERROR(t, false);
        comment += std::string(" ") + syntax;
    }
    comment += "\n";
    buffer.append(comment.c_str());
    RETURN_IF_ERROR(t, false);
    return true;
}

// A temporary configuration is named by the links of the pages it serves and holds no secret:
// a set viewers' password becomes a random stand-in, which keeps the file asking for a password
// that no one can give from it.
bool stand_in_password(thread_struct* t, const config_option* option, bool short_names, sstring& line) {
    if (std::string_view(option->long_name) != "config_view_statistics_password" || option->values.empty()) return true;
    const char* value = option->values[0]->value_text(t, false);
    RETURN_IF_ERROR(t, false);
    if (!*value) return true;
    unsigned char random[16];
    if (!secure_random_bytes(random, sizeof random)) {
        RAISE_INTERNAL(t);
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    std::string stand_in = "withheld-";
    for (unsigned char c : random) stand_in += {digits[c >> 4], digits[c & 15]};
    line = sstring(short_names ? option->shortcut : option->long_name) + " " + stand_in.c_str() + " ";
    return true;
}

// The viewers' password is kept as a salted hash: one typed in clear (or read from an older file)
// is hashed when the file is written.
bool hashed_viewer_password(thread_struct* t, const config_option* option, bool short_names, sstring& line) {
    if (std::string_view(option->long_name) != "config_view_statistics_password" || option->values.empty()) return true;
    const char* value = option->values[0]->value_text(t, false);
    RETURN_IF_ERROR(t, false);
    if (!*value) return true;
    const sstring stored = stored_viewer_password(value);
    if (stored.empty()) {
        RAISE_INTERNAL(t);
        return false;
    }
    const sstring quoted = quote_config_value(t, stored);
    RETURN_IF_ERROR(t, false);
    line = sstring(short_names ? option->shortcut : option->long_name) + " " + quoted + " ";
    return true;
}

bool append_category(thread_struct* t, page_buffer& buffer, const config_text_switches& switches,
                     int32_t category) {
    if (switches.commented && !append_category_banner(t, buffer, category)) return TRACE_ERROR(t), false;
    std::string_view previous_shortcut;
    const option_list& table = *t->config->option_table;
    for (size_t i = 0; i < table.size(); ++i) {
        const config_option* option = table[i].get();
        if (!option->holds_values() || option->category != category || left_out(option, switches)) continue;
        sstring line;
        if (!option_line(t, option, !switches.commented, false, line)) return TRACE_ERROR(t), false;
        if (line.empty()) continue;
        if (switches.stand_in_secrets ? !stand_in_password(t, option, !switches.commented, line)
                                      : !hashed_viewer_password(t, option, !switches.commented, line))
            return TRACE_ERROR(t), false;
        if (switches.commented && previous_shortcut != option->shortcut) {
            if (!append_description(t, buffer, option)) return TRACE_ERROR(t), false;
            previous_shortcut = option->shortcut;
        }
        buffer.append_sstring(line);
        buffer.append_char('\n');
        RETURN_IF_ERROR(t, false);
    }
    if (switches.commented) buffer.append("\n\n");
    RETURN_IF_ERROR(t, false);
    return true;
}

// Secrets that may appear in a configuration file: the viewers' password, and the passwords of
// FTP log sources inside the sources' text.
bool holds_password(thread_struct* t) {
    for (const auto& option : *t->config->option_table) {
        const std::string_view name = option->long_name;
        if (name == "config_view_statistics_password" && !option->values.empty() &&
            *option->values[0]->value_text(t, false))
            return true;
    }
    sstring sources = log_sources_text(t);
    if (t->error_flag) {
        // Unknown: treat it as holding one.
        clear_error(t);
        return true;
    }
    sources.to_lower();
    return sources.contains("ftp:") || sources.contains("password");
}

// In CGI mode the file may lie only in the data directory's configuration directories: a bare
// name is a file of Configs (made when missing), and a path must stay inside Configs,
// TempConfigs or Bookmarks without dot components.
bool web_config_path(thread_struct* t, const sstring& name, sstring& path) {
    const sstring data_dir = get_vorivirezirevav_dir();
    if (!name.contains_char('/')) {
        if (!check_config_name(t, name.view())) return TRACE_ERROR(t), false;
        const sstring directory = data_dir + "Configs";
        make_directory_path(t, directory.text(), true,
                            static_cast<uint32_t>(t->config->configuration_directory_permissions));
        RETURN_IF_ERROR(t, false);
        path = directory + "/" + name;
        return true;
    }
    sstring rest;
    for (const char* directory : {"Configs/", "TempConfigs/", "Bookmarks/"}) {
        const sstring prefix = data_dir + directory;
        if (name.starts_with_sstring(prefix)) rest = name.substr_from(prefix.length());
    }
    bool ok = !rest.empty() && !rest.ends_with_char('/');
    for (int32_t start = 0; ok && start < rest.length();) {
        int32_t slash = rest.find_char_from('/', start);
        if (slash < 0) slash = rest.length();
        ok = is_valid_config_name(rest.view().substr(static_cast<size_t>(start), static_cast<size_t>(slash - start)));
        start = slash + 1;
    }
    if (!ok) {
        RAISE(t, "{ERROR_CONFIG_WRITE_OUTSIDE_CONFIGS}", name);
        return false;
    }
    path = name;
    return true;
}

}  // namespace

sstring config_value_word(thread_struct* t, const char* value, bool empty_as_word) {
    if (!value || !*value) return sstring(empty_as_word ? "{empty}" : "\"\"");
    // The tokenizer decodes %XX once and reads "&" before digits as a byte code: both are
    // written encoded so that the value reads back exactly.
    sstring text(value);
    text.replace_all(t, "%", "%25");
    RETURN_IF_ERROR(t, sstring());
    text.replace_all(t, "&", "%26");
    RETURN_IF_ERROR(t, sstring());
    return quote_config_value(t, text);
}

const char* option_to_config_text(thread_struct* t, config_option* option, bool short_names, bool empty_as_word) {
    sstring line;
    if (!option_line(t, option, short_names, empty_as_word, line)) return TRACE_ERROR(t), "";
    return temp_copy(t, line.text());
}

bool config_to_text(thread_struct* t, const config_text_switches& switches, sstring& result) {
    if (!t->config->option_table) {
        RAISE_INTERNAL(t);
        return false;
    }
    page_buffer buffer(t, 100);
    RETURN_IF_ERROR(t, false);
    if (switches.commented && !append_header(t, buffer)) return TRACE_ERROR(t), false;
    for (int32_t category = 1; category <= last_written_category; ++category) {
        if (category <= last_global_category && !switches.global) continue;
        if (!append_category(t, buffer, switches, category)) return TRACE_ERROR(t), false;
    }
    result = sstring(buffer.text(), static_cast<int32_t>(buffer.length()));
    return true;
}

bool write_config_file(thread_struct* t, const char* path_text, bool with_active_category) {
    // The name arrives decoded (configuration text and form values are decoded once where they
    // are read), so it is taken as it stands.
    const sstring name(path_text);
    if (name.ends_with_char(' ')) {
        RAISE(t, "{ERROR_CONFIG_NAME_ENDS_IN_SPACE}", name);
        return false;
    }
    const sstring default_path = get_default_config_path();
    const bool is_default = !default_path.empty() && name == default_path;
    sstring path = name;
    if (t->globals && t->globals->cgi_mode && !is_default && !web_config_path(t, name, path))
        return TRACE_ERROR(t), false;

    const bool temporary = name.starts_with_sstring(get_vorivirezirevav_dir() + "TempConfigs/");
    config_text_switches switches;
    switches.commented = !name.contains("TempConfigs");
    switches.stand_in_secrets = temporary;
    switches.global = is_default;
    switches.with_sections = true;
    switches.with_browsing_state = !switches.commented;
    switches.with_filters = name.contains("Bookmarks");
    switches.with_active_category = with_active_category;
    // The whole text is made before the file is touched: a failure keeps the old file.
    sstring text;
    if (!config_to_text(t, switches, text)) return TRACE_ERROR(t), false;

    // A new file gets the configured permissions.
    const int32_t permissions =
        is_default ? t->config->default_configuration_file_permissions : t->config->configuration_file_permissions;
    atomic_file_writer writer;
    if (!writer.open(t, path.text(), true, "{ERROR_CREATE_FILE}", permissions)) {
        if (name == "preconfig") {
            clear_error(t);
            return true;
        }
        return TRACE_ERROR(t), false;
    }
    // A replaced one keeps its own (the writer carried them over), but never writable by
    // everyone: the file can hold commands that the program runs.
    uint32_t mode = writer.replaces_existing() ? writer.replaced_mode() & ~uint32_t{0002} : 0;
    // Temporary files are made for one user's browsing: only this user reads them.
    if (holds_password(t) || temporary) mode = 0600;
    if (mode != 0 && writer.set_mode(mode) != 0) {
        writer.abandon();
        RAISE(t, "{ERROR_CREATE_FILE}", path);
        return false;
    }
    writer.write(t, text.text(), static_cast<size_t>(text.length()));
    RETURN_IF_ERROR(t, false);
    writer.commit(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

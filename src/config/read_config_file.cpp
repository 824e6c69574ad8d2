// Reading configuration text: the tokenizer, the file lookup and the interpreter.
#include "config/read_config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "config/apply_option_word.h"
#include "config/config_file_kinds.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/derived_fields.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "core/text_formats.h"
#include "core/utilities.h"
#include "database/services.h"
#include "logproc/services.h"
#include "platform/files.h"
#include "report_parts/services.h"
#include "webui/services.h"

namespace {

// Language-module reading can be traced token by token.
void trace_language_token(thread_struct* t, const sstring& token, int32_t line) {
    const bool traced = debug_stream(t, OUTPUT_LANGUAGE);
    if (traced) debug_output(t, OUTPUT_LANGUAGE, std::string("Got token from language module: ") + token.text());
    if (!traced && !language_trace_switch) return;
    // Kept in PARAM1/PARAM2 so that a later error names the token and line being read.
    std::string shown(token.view());
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    set_language_variable(t, "PARAM1", shown.c_str());
    set_language_variable(t, "PARAM2", std::to_string(line).c_str());
    debug_output(t, OUTPUT_STATUS, std::string("Found token: ") + token.text());
}

class tokenizer {
public:
    tokenizer(thread_struct* t, config_mode mode, config_token_list& tokens)
        : t_(t),
          tokens_(tokens),
          // Asked once per text: only a language text's tokens are traced, and seldom at all.
          traced_(mode == CONFIG_MODE_LANGUAGE && (debug_stream(t, OUTPUT_LANGUAGE) || language_trace_switch)) {}

    // Adds one byte to the token being built, growing the context's buffer while it runs short.
    bool add(char c) {
        if (t_->token_buffer_capacity - length_ < 50) {
            int32_t capacity = t_->token_buffer_capacity * 2;
            char* grown = static_cast<char*>(SREALLOC(t_, t_->token_buffer, static_cast<size_t>(capacity),
                                                      "reallocating token buffer"));
            if (!grown) return false;
            t_->token_buffer = grown;
            t_->token_buffer_capacity = capacity;
        }
        t_->token_buffer[length_++] = c;
        return true;
    }

    // Adds a run of bytes to the token being built.
    bool add(const char* run, size_t count) {
        if (static_cast<size_t>(t_->token_buffer_capacity - length_) < count + 50) {
            size_t capacity = std::max<size_t>(static_cast<size_t>(t_->token_buffer_capacity) * 2, 256);
            while (capacity - static_cast<size_t>(length_) < count + 50) capacity *= 2;
            if (capacity > INT32_MAX) {
                RAISE(t_, "{ERROR_INTERNAL_MISC}", "configuration token too long");
                return false;
            }
            char* grown = static_cast<char*>(SREALLOC(t_, t_->token_buffer, capacity, "reallocating token buffer"));
            if (!grown) return false;
            t_->token_buffer = grown;
            t_->token_buffer_capacity = static_cast<int32_t>(capacity);
        }
        std::memcpy(t_->token_buffer + length_, run, count);
        length_ += static_cast<int32_t>(count);
        return true;
    }

    // Ends the token being built; it is kept when it has bytes or was closed by a quote. Every
    // separator ends one: most have nothing to keep.
    void end_token(bool quoted, int32_t line) {
        if (length_ > 0 || quoted) keep_token(line);
    }

private:
    void keep_token(int32_t line) {
        t_->token_buffer[length_] = 0;
        if (std::memchr(t_->token_buffer, '%', static_cast<size_t>(length_)))
            length_ = url_decode_in_place(t_->token_buffer);
        tokens_.emplace_back(t_->token_buffer, length_);
        if (traced_) trace_language_token(t_, tokens_.back(), line);
        length_ = 0;
    }

    thread_struct* t_;
    config_token_list& tokens_;
    bool traced_;
    int32_t length_ = 0;
};

// "&NNN" with a non-zero leading decimal number: its byte, else -1. Needs three bytes after '&'.
int character_code(const char* p, size_t remaining) {
    if (remaining < 4 || p[1] < '0' || p[1] > '9') return -1;
    int value = 0;
    for (int i = 1; i <= 3 && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value == 0 ? -1 : (value & 0xff);
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool tokenize_config_text(thread_struct* t, const char* text, const char* source, config_mode mode,
                          config_token_list& tokens) {
    tokens.clear();
    if (mode == CONFIG_MODE_LANGUAGE && debug_stream(t, OUTPUT_LANGUAGE))
        debug_output(t, OUTPUT_LANGUAGE, std::string("Reading language module ") + source);

    tokenizer tok(t, mode, tokens);
    const size_t size = std::strlen(text);
    // Room for about one token per sixteen bytes of text: the list seldom grows and moves its
    // tokens.
    tokens.reserve(size / 16);
    char open_quote = 0;
    int32_t line = 1, quote_line = 0;
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        const int code = c == '&' ? character_code(text + i, size - i) : -1;
        if (code >= 0) {
            // A coded byte is always literal: never a quote, comment sign or separator.
            if (!tok.add(static_cast<char>(code))) break;
            i += 4;
            if (i < size && text[i] == ';') ++i;
            continue;
        }
        if (c == '\n') ++line;
        if (open_quote) {
            // The bytes up to the closing quote, a coded byte or a line end are the token's as
            // they stand: taken as one run (configurations and language modules are mostly text).
            const size_t run = std::strcspn(text + i, open_quote == '"' ? "\"&\n" : "'&\n");
            if (run > 0) {
                if (!tok.add(text + i, run)) break;
                i += run;
                continue;
            }
            if (c == open_quote) {
                open_quote = 0;
                tok.end_token(true, line);
            } else if (!tok.add(c)) {
                break;
            }
            ++i;
            continue;
        }
        if (c == '#') {
            tok.end_token(false, line);
            i += std::strcspn(text + i, "\n\r");
            // The line end itself is read next, as a separator.
            continue;
        }
        if (is_separator(c)) {
            tok.end_token(false, line);
        } else if (c == '"' || c == '\'') {
            open_quote = c;
            quote_line = line;
        } else {
            // A word's bytes up to the next separator, quote, comment sign or coded byte.
            const size_t run = 1 + std::strcspn(text + i + 1, " \t\r\n#\"'&");
            if (!tok.add(text + i, run)) break;
            i += run;
            continue;
        }
        ++i;
    }
    if (t->error_flag) {
        tokens.clear();
        TRACE_ERROR(t);
        return false;
    }
    if (open_quote) {
        tokens.clear();
        RAISE(t, "{ERROR_UNTERMINATED_QUOTE}", source, quote_line);
        return false;
    }
    tok.end_token(false, line);
    return true;
}

namespace {
void reconfigure_tokens(thread_struct* t, const config_token_list& tokens, const char* source, config_mode mode,
                        config_token_list* owned);
}  // namespace

void parse_config_text(thread_struct* t, const char* text, const char* source, config_mode mode) {
    config_token_list tokens;
    if (!tokenize_config_text(t, text, source, mode, tokens)) {
        TRACE_ERROR(t);
        return;
    }
    // The list is this reading's own: its tokens may be handed over.
    reconfigure_tokens(t, tokens, source, mode, &tokens);
    RETURN_IF_ERROR(t);
}

void parse_config_string(thread_struct* t, const sstring& text, const char* source, config_mode mode) {
    if (text.empty()) return;
    parse_config_text(t, text.text(), source, mode);
    RETURN_IF_ERROR(t);
}

void parse_config_cstring(thread_struct* t, const char* text, const char* source, config_mode mode) {
    if (!text || !*text) return;
    parse_config_text(t, text, source, mode);
    RETURN_IF_ERROR(t);
}


// ---- Finding and reading a named configuration ----

namespace {


// Old configuration files may name paths with backslashes; a backslash before an apostrophe
// only escaped it.
sstring local_config_name(const sstring& name) {
    sstring out;
    for (int32_t i = 0; i < name.length(); ++i) {
        const char c = name.char_at(i);
        if (c == '\\' && i + 1 < name.length() && name.char_at(i + 1) == '\'') continue;
        out.append_char(c == '\\' ? '/' : c);
    }
    return out;
}

}  // namespace

void read_named_config(thread_struct* t, const sstring& raw_name, config_mode mode) {
    // The name was %XX-decoded once by the tokenizer; decoding it again would let "%252e%252e"
    // become ".." after the web check.
    const sstring name = local_config_name(raw_name);
    if (name.empty() || name == "ccstartup") return;

    const sstring data_dir = get_vorivirezirevav_dir();
    const sstring default_config = get_default_config_path();
    sstring path;
    // A page's state: only the asking client's own, under TempConfigs; once gone, it has expired.
    const bool state = is_browsing_state_id(name.view());
    if (!default_config.empty() && name == default_config) {
        path = name;
    } else if (state) {
        path = browsing_state_path(name, task_request(t).client_host);
    } else if (!name.contains_char('/')) {
        // A configuration's name: the one validator decides, and a refused name is shown as given.
        if (!check_config_name(t, name.view())) return TRACE_ERROR(t);
        path = data_dir + "Configs/" + name;
    } else {
        path = name;
    }
    const sstring named_path = path;
    if (!state && !file_exists(t, path.text())) {
        path = data_dir + "Bookmarks/" + name;
        if (mode == CONFIG_MODE_REWRITE_RULES && !file_exists(t, path.text()))
            path = data_dir + "RewriteRules/" + name;
    }
    if (is_directory(t, path.text())) {
        RAISE(t, "{ERROR_CONFIG_FILE_IS_DIRECTORY}", path);
        return;
    }
    if (!file_exists(t, path.text())) {
        if (mode == CONFIG_MODE_LANGUAGE) {
            RAISE(t, "{ERROR_LANGUAGE_MODULE_DOES_NOT_EXIST}", name);
        } else if (path.contains("TempConfigs")) {
            expired_temp_config_page(t, path);
            RETURN_IF_ERROR(t);
        } else {
            // A file that cannot even be looked at (an unreadable directory on the way) is not
            // missing: the system's reason says why.
            file_status status;
            const int error = get_file_status(named_path.text(), status);
            if (error != 0 && error != ENOENT && error != ENOTDIR)
                RAISE(t, "{ERROR_READ_FILE_MSG}", named_path, system_error_text(error));
            else
                RAISE(t, "{ERROR_CONFIG_FILE_DOES_NOT_EXIST}", visible_control_bytes(name.view()));
        }
        return;
    }

    // Reading leaves the file's mode as it is: a configuration that holds a password is kept
    // readable by its owner alone.
    sstring text;
    if (!read_whole_file(t, text, path.text())) {
        clear_error(t);
        RAISE(t, "{ERROR_READ_FILE}", path);
        return;
    }
    // Line ends arrive as LF whatever wrote the file.
    if (text.contains_char('\r')) text.replace_all(t, "\r\n", "\n");
    RETURN_IF_ERROR(t);
    parse_config_text(t, text.text(), name.text(), mode);
    RETURN_IF_ERROR(t);
}

sstring expired_temp_config_page_text(thread_struct* t, const sstring& path) {
    sstring name;
    bool admin = false;
    if (path.ends_with("interview")) {
        admin = true;
    } else if (path.contains_char('/')) {
        name = path.substr_from(path.rfind_char('/') + 1);
    }
    sstring page = expand_markup_string(t, admin ? "{TEMP_CONFIG_EXPIRED_ADMIN}<p>\n"
                                               : (name.empty() ? "" : "{TEMP_CONFIG_EXPIRED_CONFIG}<p>\n"));
    page.append_text("<br><br>\n");
    page.append(form_opening(t, "", ""));
    if (!name.empty()) {
        // The name came from the request: escaped, and never expanded.
        page.append_text("<input name=rfcf type=\"hidden\" value=\"");
        page.append(html_escape(name));
        page.append_text("\">\n");
        page.append(expand_markup_string(
            t, "<input type=submit name=cgionly_viewstats value=\"{VIEW_STATISTICS_FOR_BUTTON}\"><p>\n"));
    }
    page.append(expand_markup_string(
        t, "<input type=submit name=cgionly_adminmenu value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"><p>\n"
           "</center>\n</form>\n"));
    return page;
}

void expired_temp_config_page(thread_struct* t, const sstring& path) {
    // Its form comes after the text: the body opens it.
    write_admin_page(t,
                     {.title = "{TEMP_CONFIG_EXPIRED_TITLE}",
                      .bar_title = "{TEMP_CONFIG_EXPIRED_TITLE}",
                      .body_attributes = "bgcolor=#ffffff",
                      .before_form = "<center>\n<br><br>\n{TEMP_CONFIG_EXPIRED_TEXT}<p>\n",
                      .form = false,
                      .end = "</body>\n</html>\n"},
                     [&] {
                         const sstring rest = expired_temp_config_page_text(t, path);
                         RETURN_IF_ERROR(t);
                         add_to_cgi(t, rest.text());
                     });
}

// ---- The web check of configuration names ----

bool check_cgi_config_path(thread_struct* t, const sstring& name) {
    // A configuration's name (the one validator decides) or a page's state id, never a path.
    if (is_valid_config_name(name.view())) return true;
    RAISE(t, "{ERROR_DIR_DIVIDER_IN_CGI}", visible_control_bytes(name.view()));
    return false;
}

// ---- The interpreter ----

namespace {

bool is_rfcf_word(const sstring& word) {
    return word == "rfcf" || word == "-rfcf" || word == "read_from_config_file" || word == "-read_from_config_file";
}

bool is_laid_word(const sstring& word) {
    return word == "laid" || word == "-laid" || word == "vorivirezirevav_directory" ||
           word == "-vorivirezirevav_directory";
}

// The first value of an option as text, marked used.
sstring option_value_as_text(thread_struct* t, const char* long_name) {
    config_option* option = find_option(t, long_name);
    if (!option || option->values.empty()) return sstring();
    config_value* value = option->values[0].get();
    if (value->is_text()) return sstring(get_string_option(t, long_name, 0));
    value->used = true;
    return sstring(value->value_text(t, false));
}

// "$if variable == value": false when the section is to be skipped. The position ends on the value.
bool if_condition_holds(thread_struct* t, config_token_position& p, config_token_position end) {
    if (end - p < 4) {
        RAISE(t, "{ERROR_UNTERMINATED_IF}");
        return false;
    }
    const sstring& variable = p[1];
    const sstring& op = p[2];
    const sstring& value = p[3];
    p += 3;
    if (op != "==") {
        RAISE(t, "{ERROR_ILLEGAL_IF_OPERATOR}", op);
        return false;
    }
    if (!option_exists(t, variable.text())) {
        // The name is a parameter, so text from the configuration is never expanded.
        RAISE(t, "{ERROR_UNKNOWN_IF_VARIABLE}", variable);
        return false;
    }
    const sstring current = option_value_as_text(t, variable.text());
    if (t->error_flag) return false;
    std::vector<sstring>* collector = t->globals ? t->globals->detail_level_collector : nullptr;
    if (collector && variable == "detail_level") collector->push_back(value);
    return current == value;
}


void apply_option_word(thread_struct* t, config_token_position& p, config_token_position end, const char* source,
                       config_mode mode) {
    t->config->settings_copied = false;
    const bool web = mode == CONFIG_MODE_WEB_WORDS;
    if ((mode == CONFIG_MODE_COMMAND_LINE || web) && is_rfcf_word(*p)) {
        if (p + 1 == end) {
            RAISE(t, "Unexpected end of configuration");
            return;
        }
        sstring name = p[1];
        if (web) {
            if (name.length() >= 2 && name.starts_with_char('"') && name.ends_with_char('"'))
                name = name.substr(1, name.length() - 2);
            check_cgi_config_path(t, name);
            RETURN_IF_ERROR(t);
        }
        read_named_config(t, name, CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
        // The word is also applied as the option read_from_config_file, below.
    } else if (mode == CONFIG_MODE_COMMAND_LINE && is_laid_word(*p) && p + 1 != end) {
        sstring directory = p[1];
        if (!directory.ends_with_char('/')) directory.append_char('/');
        // The process entry settled it already, as it does the environment's.
        if (directory != get_vorivirezirevav_dir()) {
            use_named_data_directory(t, directory);
            RETURN_IF_ERROR(t);
        }
    }
    apply_command_line_option(t, p, source, end, mode);
    RETURN_IF_ERROR(t);
}

void set_language_pair(thread_struct* t, const char* name, const char* value) {
    set_global_language_variable(t, name, value);
}

bool has_zero_byte(const sstring& token) { return std::memchr(token.text(), 0, static_cast<size_t>(token.length())); }

// One entry of a table text: a language text's pairs go into the shared module, every other
// table to the reader that its area registered at start. `owned` is the token list itself when
// the reader may take its tokens.
void read_table_entry(thread_struct* t, const config_token_list& tokens, config_token_position& p, const char* source,
                      config_mode mode, config_token_list* owned) {
    if (mode == CONFIG_MODE_LANGUAGE && owned && p + 1 != tokens_end(tokens)) {
        // The pair's tokens are read no more: handed over, not copied. A token holding a zero
        // byte is cut there, as the text form reads it.
        sstring& name = (*owned)[static_cast<size_t>(p - tokens_begin(tokens))];
        sstring& value = (&name)[1];
        if (!has_zero_byte(name) && !has_zero_byte(value)) {
            set_global_language_variable(t, std::move(name), std::move(value));
            ++p;
            RETURN_IF_ERROR(t);
            return;
        }
    }
    const config_file_kind kind =
        mode == CONFIG_MODE_LANGUAGE ? config_file_kind{set_language_pair, nullptr} : registered_config_file_kind(mode);
    if (kind.read_pair) {
        if (p + 1 == tokens_end(tokens)) {
            RAISE(t, "{ERROR_EXPECTED_LANG_MOD_VALUE}", *p);
            return;
        }
        kind.read_pair(t, p[0].text(), p[1].text());
        ++p;
    } else if (kind.read_entry) {
        kind.read_entry(t, tokens, p, source);
    } else {
        // A program fault: the start-up did not register the area that reads this kind of file.
        RAISE(t, "{ERROR_INTERNAL_MISC}", "no reader registered for configuration mode " + std::to_string(mode));
        return;
    }
    RETURN_IF_ERROR(t);
}

// After a text that redefined the fields: the derived fields and field settings again, the item
// tables unless the database is open, and the default views.
void settle_redefined_fields(thread_struct* t) {
    add_derived_log_fields(t);
    RETURN_IF_ERROR(t);
    build_log_field_index_map(t);
    RETURN_IF_ERROR(t);
    if (!database_items_loaded(t)) {
        init_items(t);
        RETURN_IF_ERROR(t);
    }
    set_special_field_indices(t);
    RETURN_IF_ERROR(t);
    create_default_views(t);
    RETURN_IF_ERROR(t);
}

// A configuration written in the version-5 layout gets the settings of the current one.
void convert_version5_config(thread_struct* t) {
    // Fields given by number must leave no empty place.
    check_numbered_field_gaps(t);
    RETURN_IF_ERROR(t);
    settle_redefined_fields(t);
    RETURN_IF_ERROR(t);
    sstring text("cv f ");
    if (option_value_as_text(t, "log_file_format") == "ApacheExtended")
        text.append_text(" ldf dd/mmm/yyyy:hh:mm:ss ltf dd/mmm/yyyy:hh:mm:ss tbaq t ");
    RETURN_IF_ERROR(t);
    parse_config_string(t, text, "Setting v5 conversion options", CONFIG_MODE_INTERNAL);
    RETURN_IF_ERROR(t);
}

// The modes that read the configuration's own options (not tables, language texts, the schedule,
// or formats and configurations read only to list or detect them).
bool sets_options(config_mode mode) {
    switch (mode) {
    case CONFIG_MODE_INTERNAL:
    case CONFIG_MODE_COMMAND_LINE:
    case CONFIG_MODE_FILE:
    case CONFIG_MODE_APPEND:
    case CONFIG_MODE_WEB_WORDS:
    case CONFIG_MODE_DEFAULTS:
    case CONFIG_MODE_FORM: return true;
    default: return false;
    }
}

// A token that is none of the reader's own words: a table entry or an option word.
void read_entry_or_option(thread_struct* t, const config_token_list& tokens, config_token_position& p,
                          const char* source, config_mode mode, config_token_list* owned) {
    if (mode == CONFIG_MODE_LANGUAGE || is_table_file_mode(mode))
        read_table_entry(t, tokens, p, source, mode, owned);
    else
        apply_option_word(t, p, tokens_end(tokens), source, mode);
}

void reconfigure_text(thread_struct* t, const config_token_list& tokens, const char* source, config_mode mode,
                      config_token_list* owned) {
    t->config->version5_conversion_pending = false;
    if (t->globals) {
        t->globals->not_supported.clear();
        t->globals->detection_fallback = false;
    }

    const config_token_position end = tokens_end(tokens);
    for (config_token_position p = tokens_begin(tokens); p != end; ++p) {
        // The reader's own words all begin with '$'; option words and table entries seldom do.
        if (!p->starts_with_char('$')) {
            read_entry_or_option(t, tokens, p, source, mode, owned);
            RETURN_IF_ERROR(t);
            continue;
        }
        if (*p == "$detection_fallback") {
            if (t->globals) t->globals->detection_fallback = true;
            continue;
        }
        if (*p == "$notsupported") {
            if (p + 1 == end) {
                RAISE(t, "{ERROR_UNTERMINATED_IF}");
                return;
            }
            ++p;
            if (t->globals) t->globals->not_supported[*p] = sstring("true");
            continue;
        }
        if (*p == "$if") {
            const bool holds = if_condition_holds(t, p, end);
            RETURN_IF_ERROR(t);
            if (!holds) {
                // No else and no nesting: the first $endif ends the skip.
                ++p;
                while (p != end && *p != "$endif") ++p;
                if (p == end) {
                    RAISE(t, "{ERROR_UNTERMINATED_IF}");
                    return;
                }
            }
            continue;
        }
        if (*p == "$endif") continue;

        read_entry_or_option(t, tokens, p, source, mode, owned);
        RETURN_IF_ERROR(t);
    }
    if (t->config->version5_conversion_pending) {
        convert_version5_config(t);
        RETURN_IF_ERROR(t);
    } else if (t->config->definitions_redefined && !t->config->views_read) {
        settle_redefined_fields(t);
        RETURN_IF_ERROR(t);
    } else if (sets_options(mode)) {
        follow_counted_measures(t);
        RETURN_IF_ERROR(t);
    }
}

void reconfigure_tokens(thread_struct* t, const config_token_list& tokens, const char* source, config_mode mode,
                        config_token_list* owned) {
    // A text read inside this one (a file named on the command line) settles its own fields.
    config_struct* c = t->config;
    const bool outer_redefined = std::exchange(c->definitions_redefined, false);
    const bool outer_views_read = std::exchange(c->views_read, false);
    reconfigure_text(t, tokens, source, mode, owned);
    c->definitions_redefined = outer_redefined;
    c->views_read = outer_views_read;
}

}  // namespace

void reconfigure(thread_struct* t, const config_token_list& tokens, const char* source, config_mode mode) {
    reconfigure_tokens(t, tokens, source, mode, nullptr);
}

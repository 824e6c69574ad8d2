// The run's words as configuration text, and submitted form fields as configuration text.
#include "config/read_command_line_config.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/admin_page_table.h"
#include "config/check_config_error.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/post_config.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "report_pages/services.h"
#include "webui/services.h"

namespace {

// Removes one pair of double quotes around the whole text.
sstring without_surrounding_quotes(const sstring& text) {
    // A lone double quote both starts and ends with one, so without the length test it would count
    // as a pair and ask for a length of -1.
    if (text.length() >= 2 && text.starts_with_char('"') && text.ends_with_char('"'))
        return text.substr(1, text.length() - 2);
    return text;
}


void set_browser_flags(thread_struct* t) {
    globals_struct* g = t->globals;
    const sstring agent = request_user_agent(t);
    task_request(g).browser_msie = agent.contains("MSIE");
}

// Page words that write a page and end the run. True when one matched.
bool handle_page_word(thread_struct* t) {
    const std::vector<sstring>& pieces = task_request(t).request_words;
    if (pieces.size() < 2) return false;
    // The last argument counts the words after the page word: with the program name, a page word
    // and one name there are three pieces, so 1 is passed.
    return write_page_named(t, page_word_source::request, pieces[1].view(), pieces.size() - 2);
}

// False when a page has been written and the run is over.
bool web_words_to_config(thread_struct* t, web_words& words, bool& view_word) {
    // Runs the web request in a fixed order: the help page, the data directory, the words, the
    // password, the page words, then the configuration. False is also returned when an error was
    // raised, so the caller tests the error first.
    globals_struct* g = t->globals;
    std::vector<sstring>& pieces = task_request(g).request_words;
    set_browser_flags(t);

    // Tested before read_web_words decodes the pieces and before the data directory is located, so
    // help does not depend on either.
    if (pieces.size() == 3 && pieces[1] == "ho") {
        set_string_option(t, "help_on", 0, pieces[2].text());
        RETURN_IF_ERROR(t, false);
        help_page(t, pieces[2].text());
        return false;
    }
    locate_vorivirezirevav_directory(t, true);
    RETURN_IF_ERROR(t, false);

    // Display requests are reset before the words are read, because read_web_words sets them again
    // from this request's prefixes.
    task_request(g).request_row_limit = 0;
    clear_view_toggles(t);
    words = read_web_words(t);
    const sstring& text = words.text;
    task_request(g).command_line_text = text;
    // By now read_web_words has decoded the pieces in place, so this compares the decoded word.
    view_word = (pieces.size() == 3 || pieces.size() == 4) && pieces[1] == "view";

    handle_server_directory_page(t);
    RETURN_IF_ERROR(t, false);
    load_admin_password(t);
    RETURN_IF_ERROR(t, false);
    const bool page_written = handle_page_word(t);
    RETURN_IF_ERROR(t, false);
    if (page_written) return false;
    create_preferences_file_if_missing(t);
    RETURN_IF_ERROR(t, false);

    // With a view word only the named configuration is read. The joined text, which holds "view"
    // and the name as plain words too, is not parsed. A fourth piece becomes the starting item.
    if (view_word) {
        read_page_word_config(t, pieces[2], true);
        RETURN_IF_ERROR(t, false);
        if (pieces.size() == 4) task_request(g).starting_item = pieces[3];
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
    } else if (!text.empty()) {
        // Words from the request are option words only: never expanded as markup.
        parse_config_string(t, text, "CGI command line", CONFIG_MODE_WEB_WORDS);
        RETURN_IF_ERROR(t, false);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
    }

    // Asked after the request's words were parsed, so they can still set it. In this mode the data
    // directory check and the path step below are skipped.
    const bool ssi_mode = get_boolean_option(t, "server_side_include_mode", 0);
    RETURN_IF_ERROR(t, false);
    if (ssi_mode) return true;
    if (get_vorivirezirevav_dir().empty()) return RAISE_INTERNAL(t), false;
    terminate_server_paths(t);
    RETURN_IF_ERROR(t, false);
    return true;
}

void command_words_to_config(thread_struct* t) {
    const std::vector<sstring>& pieces = task_request(t).request_words;
    sstring text;
    // Piece 0 comes from the program name and is not a configuration word. With no other pieces
    // the text stays empty and parsing it does nothing, but the settings are still copied.
    for (size_t i = 1; i < pieces.size(); ++i) {
        text.append(pieces[i]);
        text.append_char(' ');
    }
    // The preferences first and the words once over them: the words win, and the configuration
    // file they name is read once (reading the words before the preferences as well changed
    // nothing that the second reading did not set again).
    load_preferences(t);
    RETURN_IF_ERROR(t);
    parse_config_string(t, text, "command line", CONFIG_MODE_COMMAND_LINE);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

// Applies the add first and the remove second, each on a fresh reading of the option, so a request
// with both sees the result of the first. A command-line run passes both flags false and changes
// nothing.
void change_session_paths(thread_struct* t, const web_words& paths) {
    if (paths.adding) {
        sstring value(get_string_option(t, "expanded_session_paths", 0));
        RETURN_IF_ERROR(t);
        // The path goes onto the end exactly as sent, with nothing put between it and the old
        // value.
        value.append(paths.add_session_path);
        set_string_option(t, "expanded_session_paths", 0, value.text());
        RETURN_IF_ERROR(t);
    }
    if (paths.removing && !paths.remove_session_path.empty()) {
        sstring value(get_string_option(t, "expanded_session_paths", 0));
        RETURN_IF_ERROR(t);
        // A plain text search that finds the first occurrence only. Removing "ab" from "xyabz"
        // finds it at 2 and joins "xy" with the text from 4, giving "xyz". A path that is not
        // found leaves the option untouched.
        const int32_t at = value.find_sstring(paths.remove_session_path);
        if (at >= 0) {
            const sstring cut = value.substr(0, at) + value.substr_from(at + paths.remove_session_path.length());
            set_string_option(t, "expanded_session_paths", 0, cut.text());
            RETURN_IF_ERROR(t);
        }
    }
}

// The gate for names that go into configuration text without quotes: a blank, quote, '#' or '$' in
// one could start another token or one of the reader's own words. An empty name is refused too, as
// its value would then be read as a word by itself.
bool is_option_like_name(const sstring& name) {
    if (name.empty()) return false;
    for (int32_t i = 0; i < name.length(); ++i) {
        const char c = name.char_at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

sstring config_word(const sstring& value) {
    static const char hex[] = "0123456789ABCDEF";
    sstring word("\"");
    for (int32_t i = 0; i < value.length(); ++i) {
        // Unsigned, so that bytes from 0x80 up are not negative: they would otherwise pass the
        // test below 0x20 and give a negative index into the digits.
        const unsigned char c = static_cast<unsigned char>(value.char_at(i));
        if (c == '%' || c == '"' || c == '#' || c == '&' || c < 0x20 || c == 0x7f) {
            // The high half of the byte, then the low half: a double quote is 0x22 and becomes
            // %22, a percent sign is 0x25 and becomes %25. The tokenizer decodes each token once,
            // which undoes exactly this.
            const char code[] = {'%', hex[c >> 4], hex[c & 15], 0};
            word.append_text(code);
        } else {
            word.append_char(static_cast<char>(c));
        }
    }
    word.append_char('"');
    return word;
}

void collect_word_pieces(thread_struct* t) {
    globals_struct* g = t->globals;
    // A copy, since the words are changed below while the run's arguments must stay as given. The
    // query string counts only when there is no argument beyond the program name.
    std::vector<sstring> words = g->arguments;
    if (const sstring query = request_query_string(t); g->arguments.size() <= 1 && !query.empty()) words.push_back(query);
    task_request(g).request_words.clear();
    for (sstring& word : words) {
        word.replace_all(t, "\\*", "*");
        RETURN_IF_ERROR(t);
        // The escapes keep a word with blanks one token; the tokenizer decodes them.
        const sstring escaped = url_escape(t, word.text(), false);
        RETURN_IF_ERROR(t);
        int32_t start = 0;
        // Each turn takes the text before the next '+'; the remainder is added after the loop. An
        // escaped word "a+b" gives "a" and "b", one without '+' is added whole, and "a++b" has an
        // empty piece in the middle.
        for (int32_t plus; (plus = escaped.find_char_from('+', start)) >= 0; start = plus + 1)
            task_request(g).request_words.push_back(escaped.substr(start, plus - start));
        task_request(g).request_words.push_back(escaped.substr_from(start));
    }
    g->program_name = program_path.empty() ? sstring("vantrel") : program_path;
}

// Must run once per request: it writes each decoded piece back into the request words, so a second
// call would decode them again. The page words and the view word rely on the decoded pieces.
web_words read_web_words(thread_struct* t) {
    globals_struct* g = t->globals;
    web_words result;
    for (size_t i = 1; i < task_request(g).request_words.size(); ++i) {
        sstring& piece = task_request(g).request_words[i];
        std::string decoded(piece.view());
        piece = sstring(decoded.data(), url_decode_in_place(decoded.data()));
        // This view points into the piece itself, so the piece must not be changed again while the
        // prefixes are tested.
        const std::string_view word = piece.view();
        const auto rest = [&](std::string_view prefix) { return sstring(word.substr(prefix.size())); };
        if (word.starts_with("addtoesp:")) {
            result.add_session_path = rest("addtoesp:");
            result.adding = true;
            set_last_toggled_session_path(t, result.add_session_path);
        } else if (word.starts_with("maxrows:")) {
            // Text that does not start with a number gives 0, the same value the limit is reset to
            // before the words are read.
            task_request(g).request_row_limit = static_cast<int32_t>(std::strtol(rest("maxrows:").text(), nullptr, 10));
        } else if (word.starts_with("cgionly_changesort_")) {
            set_sort_change(t, rest("cgionly_changesort_"));
        } else if (word.starts_with("cgionly_showviewelement_")) {
            set_view_element_toggle(t, true, rest("cgionly_showviewelement_"));
        } else if (word.starts_with("cgionly_hideviewelement_")) {
            set_view_element_toggle(t, false, rest("cgionly_hideviewelement_"));
        } else if (word.starts_with("removefromesp:")) {
            result.remove_session_path = rest("removefromesp:");
            result.removing = true;
            set_last_toggled_session_path(t, result.remove_session_path);
        } else if (!piece.empty()) {
            // Each piece is exactly one word: quotes, '#', '%' or "&NNN" inside it stay literal.
            result.text.append(config_word(without_surrounding_quotes(piece)));
            result.text.append_char(' ');
        }
    }
    return result;
}

void read_page_word_config(thread_struct* t, const sstring& piece, bool view) {
    sstring name = piece;
    name.strip_quotes();
    // The name is checked after its quotes are gone, which is the form that goes into the token
    // list.
    if (!check_config_name(t, name.view())) {
        TRACE_ERROR(t);
        return;
    }
    // Built as tokens, not text: the name is one word whatever it holds.
    config_token_list tokens{sstring("rfcf"), name};
    // These follow the name because tokens are applied in order: the named file is read first, and
    // the view mode then overrides whatever the file set.
    if (view) {
        tokens.emplace_back("cm");
        tokens.emplace_back("vs");
    }
    // The mode matters: the reader opens the file named after "rfcf" only for command-line and web
    // words, and for web words it checks the name once more.
    reconfigure(t, tokens, view ? "viewing stats" : "opening configuration", CONFIG_MODE_WEB_WORDS);
    RETURN_IF_ERROR(t);
}

void command_line_to_config(thread_struct* t) {
    globals_struct* g = t->globals;
    collect_word_pieces(t);
    RETURN_IF_ERROR(t);

    web_words paths;
    bool view_word = false;
    if (g->cgi_mode) {
        const bool go_on = web_words_to_config(t, paths, view_word);
        // The error test comes before the go-on test, since false stands both for a finished page
        // and for a failure.
        RETURN_IF_ERROR(t);
        if (!go_on) return;
    } else {
        command_words_to_config(t);
        RETURN_IF_ERROR(t);
    }

    change_session_paths(t, paths);
    RETURN_IF_ERROR(t);
    // The main menu is for a web request with no words beyond the program name, and either no form
    // variables or a password chosen just now. Nothing was parsed on that path, so the settings
    // have not been copied yet.
    if (g->cgi_mode && !view_word && task_request(g).request_words.size() == 1 &&
        (admin_password_just_chosen(t) || task_request(g).cgi_variables.empty())) {
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        const sstring security_mode(get_string_option(t, "security_mode", 0));
        RETURN_IF_ERROR(t);
        generate_main_menu(t, security_mode != "browse_and_modify");
        RETURN_IF_ERROR(t);
    }
}

// Called once per field; parts of a split value wait in the task state between calls, so the
// fields must arrive in order.
void cgi_variable_to_config(thread_struct* t, const sstring& field_name, const sstring& field_value) {
    globals_struct* g = t->globals;
    // Only option words become configuration text; the value is always exactly one word.
    if (!is_option_like_name(field_name)) return;
    sstring name = field_name;
    sstring value = config_word(field_value);

    bool numbered = false;
    // A field counts as numbered when some '_' is directly followed by a digit: "name_1_3" does,
    // "page_size" does not.
    for (int32_t i = 0; i + 1 < name.length() && !numbered; ++i)
        numbered = name.char_at(i) == '_' && name.char_at(i + 1) >= '0' && name.char_at(i + 1) <= '9';
    if (numbered) {
        // base_N_M or base_N_of_M (the option pages' fields): part N of M.
        const int32_t last = name.rfind_char('_');
        // For "name_2_3" the last '_' is at 6 and the one before it at 4, giving base "name", part
        // 2 of 3. For "name_2_of_3" the search first stops at 6, sees "_of" and steps back to 4. A
        // field like "name_2" has no second '_' and is refused.
        int32_t second = last > 0 ? name.rfind_from("_", last - 1) : -1;
        if (second > 0 && name.view().substr(static_cast<size_t>(second), static_cast<size_t>(last - second)) == "_of")
            second = name.rfind_from("_", second - 1);
        if (second < 0) {
            RAISE(t, "{ERROR_OUT_OF_SEQUENCE}", (name + field_value).view());
            return;
        }
        const sstring base = name.substr(0, second);
        const int32_t part = static_cast<int32_t>(std::strtol(name.text() + second + 1, nullptr, 10));
        const int32_t count = static_cast<int32_t>(std::strtol(name.text() + last + 1, nullptr, 10));
        if (!task_request(g).form_part_base.empty() && base != task_request(g).form_part_base) {
            RAISE(t, "{ERROR_UNEXPECTED_VALUE_CGI}", task_request(g).form_part_base, base);
            return;
        }
        // The first part must be 1 and each later one exactly one higher, so a skipped, repeated
        // or reordered part is an error.
        if (part != (task_request(g).form_part_base.empty() ? 1 : task_request(g).form_part_number + 1)) {
            RAISE(t, "{ERROR_OUT_OF_SEQUENCE}", (name + field_value).view());
            return;
        }
        if (part == 1) task_request(g).form_part_base = base;
        task_request(g).form_part_number = part;
        task_request(g).form_part_value.append_char(' ');
        task_request(g).form_part_value.append(value);
        if (part < count) return;
        value = task_request(g).form_part_value;
        name = base;
        // Cleared so that the next numbered field starts a new value, which must begin with part
        // 1.
        task_request(g).form_part_base = task_request(g).form_part_value = sstring();
    } else {
        task_request(g).form_part_number = 1;
    }

    const int32_t dash = name.find_char('-');
    // Only the first '-' is replaced: "a-b-c" becomes the two words "a" and "b-c".
    if (dash >= 0) name.set_char(dash, ' ');
    task_request(g).form_text.append(name);
    task_request(g).form_text.append_char(' ');
    task_request(g).form_text.append(value);
    task_request(g).form_text.append_char(' ');
}

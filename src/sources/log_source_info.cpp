// Log-source descriptions: the URL parser, the text form read and written in `log_source_url`,
// the tree-editor rows, and the factories of one source and of the configuration's source.
#include "sources/log_source_info.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/name_tables.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "sources/command_log_source.h"
#include "sources/ftp_log_source.h"
#include "sources/grep_log_source.h"
#include "sources/http_log_source.h"
#include "sources/multiple_log_source.h"
#include "sources/services.h"

namespace {

// Carries configured log sources between their forms: the text lines of the configuration, the
// fields of `log_source_info`, the rows of the tree editor, and the reader that delivers the data.
// `parse_log_source_text` fills `t->config->log_sources`, `log_sources_text` writes that list
// back, and `make_profile_log_source` turns it into one reader. Writing the text and making a
// reader can both rewrite an entry, since an ftp host field that holds a whole URL is split into
// its parts in place. Errors are raised on the thread, so a result may be used only after the
// error check.
void delete_log_source_info(log_source_info* info) { delete info; }


// Lower-cases `text` but not `prefix`, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Removes every occurrence of the suffix word; true when there was one.
bool take_suffix(std::string& line, std::string_view word) {
    bool found = false;
    for (size_t at; (at = line.find(word)) != std::string::npos;) {
        line.erase(at, word.size());
        found = true;
    }
    return found;
}

// Cuts a path at its last '/': the directory (with the slash) and the pattern after it.
void split_pattern(const sstring& path, sstring& directory, sstring& pattern, bool keep_slash) {
    const int32_t slash = path.rfind_char('/');
    // A bare file name belongs to the current directory: "access.log" gives the directory "." and
    // the pattern "access.log".
    if (slash < 0) {
        directory = ".";
        pattern = path;
    } else {
        // With `keep_slash`, "/var/log/a*" gives "/var/log/" and "a*"; without it the directory is
        // "/var/log".
        directory = path.substr(0, keep_slash ? slash + 1 : slash);
        pattern = path.substr_from(slash + 1);
    }
    // A path that ends in '/' leaves nothing after the cut, and so does an empty path; both get
    // the pattern "*".
    if (pattern.empty()) pattern = "*";
}

}  // namespace

void parse_log_source_url(thread_struct* t, log_source_info& info, const sstring& url) {
    std::string rest;
    sstring type;
    if (url.starts_with("ftp://")) {
        type = "ftp";
        rest = std::string(url.view().substr(6));
    } else if (url.starts_with("http://")) {
        type = "http";
        rest = std::string(url.view().substr(7));
    } else {
        // The URL is shown as it stands, never read as markup.
        RAISE(t, "Unknown protocol in URL: " + std::string(encode_plain_markup_value(url.view()).view()));
        return;
    }
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        slash = rest.size();
        rest += "/logs/*";
    }
    // The user part ends at the authority's last '@': an '@' in the path belongs to the path.
    const std::string authority = rest.substr(0, slash);
    std::string path = rest.substr(slash + 1);
    // The cut at `slash` dropped the leading '/'. An http path needs it back, because
    // `log_source_text` joins host and path without adding one, while its ftp form adds the '/'
    // itself.
    if (type == "http" && !path.starts_with("/")) path = "/" + path;
    info.type = type;
    info.pathname = sstring(std::string_view(path));
    const size_t at = authority.rfind('@');
    if (at == std::string::npos) {
        info.username = "ftp";
        info.password = "anonusr@";
        info.hostname = sstring(std::string_view(authority));
        return;
    }
    const std::string user = authority.substr(0, at);
    info.hostname = sstring(std::string_view(authority).substr(at + 1));
    const size_t colon = user.find(':');
    if (colon == std::string::npos) {
        info.username = "ftp";
        info.password = sstring(std::string_view(user));
    } else {
        // The first colon divides, so a password may hold colons itself: "bob:a:b" gives the
        // password "a:b".
        info.username = sstring(std::string_view(user).substr(0, colon));
        info.password = sstring(std::string_view(user).substr(colon + 1));
    }
}

// Writes the source by its kind and then the flags, in the form that `parse_log_source_text`
// reads. The entry is not const because an ftp host field with a whole URL is split into fields
// here, and that change stays in the entry.
sstring log_source_text(thread_struct* t, log_source_info& info) {
    sstring text;
    if (info.type == "local") {
        text = info.pathname;
    } else if (info.type == "ftp") {
        if (info.hostname.starts_with("ftp://")) {
            const log_source_info explicit_fields = info;
            parse_log_source_url(t, info, info.hostname);
            RETURN_IF_ERROR(t, sstring());
            // Explicit fields win over the URL.
            if (!explicit_fields.username.empty()) info.username = explicit_fields.username;
            if (!explicit_fields.password.empty()) info.password = explicit_fields.password;
            if (!explicit_fields.pathname.empty()) info.pathname = explicit_fields.pathname;
        }
        text = "ftp://" + info.username + ":" + info.password + "@" + info.hostname + "/" + info.pathname;
    } else if (info.type == "http") {
        // A whole URL in the host field is written unchanged, without being parsed. An empty host
        // adds no text at all.
        if (info.hostname.starts_with("http://"))
            text = info.hostname;
        else if (!info.hostname.empty())
            text = "http://" + info.hostname + (info.pathname.empty() ? sstring("/") : info.pathname);
    } else if (info.type == "command") {
        text = "`" + info.command + "`";
    } else if (info.type == "stdin") {
        text = "stdin";
    }
    if (info.expanded) text += ",expanded";
    if (info.regexp) text += ",regexp";
    if (info.recurse) text += ",recurse";
    return text;
}

// Writes one line for each entry in list order. An error in one entry gives up the lines gathered
// so far and returns an empty text.
sstring log_sources_text(thread_struct* t) {
    sstring text;
    for (const auto& source : t->config->log_sources) {
        const sstring line = log_source_text(t, *source);
        RETURN_IF_ERROR(t, sstring());
        if (!text.empty()) text += "\n";
        text += line;
    }
    return text;
}

// The list owns its entries, so no pointer or reference to one may be used after this call.
void clear_log_sources(thread_struct* t) { t->config->log_sources.clear(); }

// Reads the value token that follows the option and replaces the whole list with it, one source
// for each line that is not empty. `position` is left on the value token. When no token follows,
// neither the position nor the list changes.
void parse_log_source_text(thread_struct* t, config_option* option, config_token_position& position,
                           const char* source, config_token_position end, config_mode mode) {
    if (position + 1 >= end) return;
    ++position;
    // These modes skip the value and keep the list. The token is consumed before this test, so the
    // caller does not meet the value again as the next option.
    if (mode == CONFIG_MODE_LOG_FORMAT || mode == CONFIG_MODE_CONFIG_LIST || mode == CONFIG_MODE_DEFAULTS) return;
    clear_log_sources(t);
    std::vector<owned_object<log_source_info>>& sources = t->config->log_sources;
    // The added line end lets the loop handle the last line like the others. Empty pieces are
    // skipped, so a value that already ends in a line end gives no extra source.
    const std::string text = std::string(position->view()) + "\n";
    size_t start = 0;
    for (size_t end_of_line; (end_of_line = text.find('\n', start)) != std::string::npos; start = end_of_line + 1) {
        std::string line = text.substr(start, end_of_line - start);
        // Text with CR LF line ends would otherwise leave a '\r' at the end of the path or
        // command.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        owned_object<log_source_info> info = new_log_source_info();
        // The flags come off before the kind is recognised, because the tests below look at the
        // whole line: "stdin,expanded" must first become "stdin". The flags may stand in any
        // order.
        info->expanded = take_suffix(line, ",expanded");
        info->recurse = take_suffix(line, ",recurse");
        info->regexp = take_suffix(line, ",regexp");
        // The size test keeps a lone backtick from counting as both the opening and the closing
        // mark; such a line becomes a local path.
        if (line.size() >= 2 && line.front() == '`' && line.back() == '`') {
            info->type = "command";
            info->command = sstring(std::string_view(line).substr(1, line.size() - 2));
        } else if (line == "stdin") {
            info->type = "stdin";
        } else if (starts_with_nocase(line, "ftp://") || starts_with_nocase(line, "http://")) {
            parse_log_source_url(t, *info, sstring(std::string_view(line)));
            RETURN_IF_ERROR(t);
        } else {
            info->type = "local";
            info->pathname = sstring(std::string_view(line));
        }
        sources.push_back(std::move(info));
    }
    // `make_profile_log_source` treats an empty list as an internal error. A value without any
    // source therefore gets one default entry, whose empty local path leads to the ordinary "no
    // log source" error in `make_log_source`.
    if (sources.empty()) sources.push_back(new_log_source_info());
}

// Only turns flags on: a false argument leaves the entry's flag as it was, so a flag read from the
// configuration text survives.
void set_log_source_flags(thread_struct* t, log_source_info* source, bool regexp, bool recurse) {
    if (regexp) source->regexp = true;
    if (recurse) source->recurse = true;
}

// The deleter is stored in the pointer as a plain function, so the entry is deleted in the same
// place that allocated it with `new`.
owned_object<log_source_info> new_log_source_info() {
    return owned_object<log_source_info>(new log_source_info, delete_log_source_info);
}

// Takes one field of the submitted editor form. A null value counts as empty text, and a name that
// matches no field is ignored without an error.
void log_source_info::set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t) {
    const std::string_view name = attribute ? attribute : "";
    const char* text = value ? value : "";
    if (name == "type") {
        // The form submits the visible label, so each kind's label is expanded and compared with
        // the text. When none matches, `type` keeps its value.
        for (const char* kind : log_source_kind_names) {
            const sstring label = expand_markup_string(t, ("{LOG_SOURCE_TYPE_" + std::string(kind) + "}").c_str());
            RETURN_IF_ERROR(t);
            if (label == text) {
                type = kind;
                return;
            }
        }
    } else if (name == "hostname") {
        hostname = text;
    } else if (name == "username") {
        username = text;
    } else if (name == "password") {
        if (*text) password = text;  // the form never shows the stored password: empty keeps it
    } else if (name == "pathname") {
        pathname = text;
    } else if (name == "command") {
        command = text;
    } else if (name == "recurse") {
        // Anything but exactly "true" turns the flag off, including an empty value.
        recurse = std::string_view(text) == "true";
    } else if (name == "regexp") {
        regexp = std::string_view(text) == "true";
    }
}

// The copy constructor carries every field over, so a field added to the struct needs no change
// here.
std::unique_ptr<tree_object> log_source_info::duplicate() const { return std::make_unique<log_source_info>(*this); }

namespace {

// One text input of the editor form, shown when `type` equals the entry's kind. The object number
// is appended to `form_name`, and the member pointer picks the field that fills the input.
struct editor_field_row {
    const char* type;
    const char* label;
    const char* example;  // null for none
    const char* input_type;
    const char* form_name;
    sstring log_source_info::*field;
};

// The rows appear in the order of this table. A kind may have several, as ftp has, and "stdin" has
// none, so its form holds only the type select.
const editor_field_row field_rows[] = {
    {"local", "{LOG_SOURCE_PATHNAME_LABEL}", "{LOG_SOURCE_LOCAL_EXAMPLE}", "text", "treevar_logsource_pathname_",
     &log_source_info::pathname},
    {"ftp", "{LOG_SOURCE_FTP_HOSTNAME_LABEL}", "{LOG_SOURCE_FTP_HOST_EXAMPLE}", "text",
     "treevar_logsource_hostname_", &log_source_info::hostname},
    {"ftp", "{LOG_SOURCE_USERNAME_LABEL}", nullptr, "text", "treevar_logsource_username_",
     &log_source_info::username},
    {"ftp", "{LOG_SOURCE_PASSWORD_LABEL}", nullptr, "password", "treevar_logsource_password_",
     &log_source_info::password},
    {"ftp", "{LOG_SOURCE_PATHNAME_LABEL}", "{LOG_SOURCE_FTP_PATHNAME_EXAMPLE}", "text",
     "treevar_logsource_pathname_", &log_source_info::pathname},
    {"http", "{LOG_SOURCE_HTTP_HOSTNAME_LABEL}", "{LOG_SOURCE_HTTP_EXAMPLE}", "text", "treevar_logsource_hostname_",
     &log_source_info::hostname},
    {"command", "{LOG_SOURCE_COMMAND_LABEL}", "{LOG_SOURCE_COMMAND_EXAMPLE}", "text", "treevar_logsource_command_",
     &log_source_info::command},
};

// One checkbox can serve several kinds, unlike a text input row, so the kinds are packed into one
// text.
struct editor_checkbox_row {
    const char* types;  // the types that show it, each between '|'
    const char* label;
    const char* form_name;
    bool log_source_info::*flag;
};

const editor_checkbox_row checkbox_rows[] = {
    {"|local|", "{LOG_SOURCE_RECURSE_LABEL}", "treevar_logsource_recurse_", &log_source_info::recurse},
    {"|local|ftp|", "{LOG_SOURCE_REGEXP_LABEL}", "treevar_logsource_regexp_", &log_source_info::regexp},
};

// The source's "{LOG_SOURCE_DESCRIPTION_<type>}" text. Its outside values (path, host, user,
// command) go in as plain values, each passed through `shown` first; never read as markup.
sstring describe_log_source(thread_struct* t, const log_source_info& info, sstring (*shown)(const sstring&)) {
    // The values reach the description through language variables, so they must be set before the
    // text is expanded below.
    set_language_variable(t, "PARAM", "");
    if (info.type == "command") {
        set_language_variable(t, "PARAM", shown(info.command).text());
    } else {
        set_language_variable(t, "PARAM", shown(info.pathname).text());
        set_language_variable(t, "PARAM2", shown(info.hostname).text());
        set_language_variable(t, "PARAM3", shown(info.username).text());
    }
    return expand_markup_string(t, ("{LOG_SOURCE_DESCRIPTION_" + std::string(info.type.view()) + "}").c_str());
}

}  // namespace

// Joins the descriptions with "; ". The values go in as they are, not escaped for HTML as they are
// in the editor.
sstring log_sources_description(thread_struct* t) {
    sstring text;
    for (const auto& source : t->config->log_sources) {
        const sstring description = describe_log_source(t, *source, [](const sstring& value) { return value; });
        RETURN_IF_ERROR(t, sstring());
        if (!text.empty()) text += "; ";
        text += description;
    }
    return text;
}

// Writes a one-line summary or the full form. The summary is used for an entry that is not
// expanded in a list of two or more; a single source shows its form at once. Output calls can
// raise, hence the repeated checks between the pieces.
void log_source_info::write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) {
    const std::string n = std::to_string(object_number);
    if (!expanded && t->config->log_sources.size() >= 2) {
        // Escaped for the page.
        const sstring description = describe_log_source(t, *this, [](const sstring& value) { return html_escape(value); });
        RETURN_IF_ERROR(t);
        add_to_cgi4(t, "</td><td><b>", description.text(), "</b>\n", "</td></tr>\n");
        return;
    }
    // The program's own texts are expanded (labels, examples, the type names the select
    // submits back); the entry's values are escaped and never expanded.
    add_to_cgi(t, "</td><td bgcolor=\"#f0f0f0\">\n<table border=\"0\">\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "<tr><td width=\"175\" align=\"right\">{LOG_SOURCE_TYPE_LABEL}:</td>\n");
    add_to_cgi3(t, "<td><select name=\"treevar_logsource_type_", n.c_str(), "\"");
    RETURN_IF_ERROR(t);
    // Each kind has its own rows, so choosing another one submits the page to have it drawn again.
    // The name of the surrounding form depends on the page that shows the editor.
    add_to_cgi(t, t->config->interview == "editoptions" ? " onChange=\"document.optionsForm.submit();\">\n"
                                                        : " onChange=\"document.mainform.submit();\">\n");
    RETURN_IF_ERROR(t);
    for (const char* kind : log_source_kind_names) {
        // No value attribute: the browser submits the label, which set_attribute maps back.
        output_translated(t, (std::string("  <option") + (type == kind ? " selected" : "") + "> {LOG_SOURCE_TYPE_" +
                              kind + "}\n").c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</select>\n</td>\n</tr>\n");
    RETURN_IF_ERROR(t);
    for (const editor_field_row& row : field_rows) {
        if (type != row.type) continue;
        output_translated(t, (std::string("<tr><td width=\"175\" align=\"right\">") + row.label + ":</td><td>").c_str());
        RETURN_IF_ERROR(t);
        if (row.example)
            output_translated(t, (std::string("\n<font face=\"geneva,arial\" size=\"-3\">") + row.example +
                                  "</font><br>\n").c_str());
        RETURN_IF_ERROR(t);
        // A stored password is never sent back to the browser.
        const bool secret = std::string_view(row.input_type) == "password";
        const sstring value = secret ? sstring() : html_escape(this->*row.field);
        add_to_cgi7(t, "<input type=\"", row.input_type, "\" size=\"60\" name=\"", row.form_name, n.c_str(),
                    "\" value=\"", value.text());
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "\">\n");
        RETURN_IF_ERROR(t);
        // Only a local path gets the browse button. Its name carries the object number, which
        // tells the entries apart when the form comes back.
        if (type == "local")
            output_translated(t, ("</td><td><input type=\"submit\" value=\"{BROWSE_BUTTON}\" name=\"browsefor_lsu" + n +
                                  "\">").c_str());
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    for (const editor_checkbox_row& row : checkbox_rows) {
        // The bars on both sides make the search match a whole type name: "|ftp|" is found in
        // "|local|ftp|" but not in "|local|".
        if (std::string_view(row.types).find("|" + std::string(type.view()) + "|") == std::string_view::npos) continue;
        // A browser sends nothing for an unchecked box, so the hidden input of the same name sends
        // "false" for it. A checked box adds "true" after that.
        add_to_cgi5(t, "<tr><td></td><td>\n<input type=\"hidden\" value=\"false\" name=\"", row.form_name, n.c_str(),
                    "\">\n<input type=\"checkbox\" value=\"true\" name=\"", row.form_name);
        RETURN_IF_ERROR(t);
        add_to_cgi4(t, n.c_str(), "\" ", this->*row.flag ? "checked" : "", ">\n");
        output_translated(t, row.label);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table> <!-- end of log field info item table -->\n");
}

// Picks the reader by kind and hands it the entry's fields. The entry can change on the way: a
// local directory gains a closing '/', and a host field with a whole URL is split up.
std::unique_ptr<log_source> make_log_source(thread_struct* t, log_source_info& info, bool update) {
    if (info.type == "local") {
        // An empty path would read every file of the program's working directory.
        if (info.pathname.empty()) {
            RAISE(t, "{ERROR_NO_LOG_SOURCE}");
            return nullptr;
        }
        // Without the '/' the directory's own name would become the pattern: "/var/log" would
        // split into "/var/" and "log", while "/var/log/" gives "/var/log/" and "*".
        if (is_directory(t, info.pathname.text()) && !info.pathname.ends_with_char('/')) info.pathname += "/";
        sstring directory, pattern;
        split_pattern(info.pathname, directory, pattern, true);
        auto source = std::make_unique<grep_log_source>(t, directory, pattern, info.regexp, info.recurse, update);
        // The constructor can raise. Checking before the return destroys such a reader and gives
        // the caller null.
        RETURN_IF_ERROR(t, nullptr);
        return source;
    }
    if (info.type == "command") return std::make_unique<command_log_source>(t, info.command, update);
    if (info.type == "stdin") return std::make_unique<stdin_log_source>(t, update);
    if (info.type == "ftp") {
        if (info.hostname.starts_with("ftp://")) {
            parse_log_source_url(t, info, info.hostname);
            RETURN_IF_ERROR(t, nullptr);
        }
        sstring directory, pattern;
        // The ftp reader gets its directory without the closing '/': "logs/a*" gives "logs" and
        // "a*".
        split_pattern(info.pathname, directory, pattern, false);
        auto source = std::make_unique<ftp_log_source>(t, info.hostname, info.username, info.password, directory,
                                                       pattern, info.regexp, update);
        RETURN_IF_ERROR(t, nullptr);
        return source;
    }
    if (info.type == "http") {
        if (info.hostname.starts_with("http://")) {
            parse_log_source_url(t, info, info.hostname);
            RETURN_IF_ERROR(t, nullptr);
        }
        return std::make_unique<http_log_source>(t, info.hostname, info.pathname, update);
    }
    RAISE_INTERNAL(t);
    return nullptr;
}

// Makes the reader for the whole configuration. A single source is returned as its own reader;
// several are wrapped in a `multiple_log_source` in list order.
std::unique_ptr<log_source> make_profile_log_source(thread_struct* t, bool update) {
    auto& sources = t->config->log_sources;
    if (sources.empty()) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    if (sources.size() == 1) {
        auto source = make_log_source(t, *sources[0], update);
        RETURN_IF_ERROR(t, nullptr);
        return source;
    }
    std::vector<std::unique_ptr<log_source>> members;
    for (const auto& info : sources) {
        // After an error the pushed pointer may be null, but the return on the next line discards
        // the whole vector, along with the readers already made.
        members.push_back(make_log_source(t, *info, update));
        RETURN_IF_ERROR(t, nullptr);
    }
    return std::make_unique<multiple_log_source>(t, std::move(members), update);
}

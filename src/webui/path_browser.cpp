// The path browser: the page on which the administrator walks the server's directories and picks
// a file or directory for an option or a log source. It shows only what lies in its roots (the
// file system, the home directory, the data directory and the mounted file systems); every path
// that arrives is made canonical and checked against them before anything is listed or made.
#include "webui/path_browser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/get_from_config.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_command_line_config.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/files.h"
#include "platform/mounts.h"
#include "report_parts/services.h"
#include "sources/log_source_info.h"
#include "webui/admin_page_frame.h"
#include "webui/form_submission.h"
#include "webui/interview.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// Stands for the top level in the form, where `shown` is empty. The hidden field can't be left
// empty for it, because an empty path makes generate_browse_for_pathname_page start again from the
// browsed field's value.
constexpr const char* browse_top = "__top__";

// The scripts address the form and its hidden fields by name, so these names must match
// form_attributes, page_words and write_listing. Opening a directory resets the chosen file to
// 'none', so that the request is not taken for a choice.
constexpr const char* browse_page_scripts =
    "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n"
    "<script type=\"text/javascript\">\n<!--\n"
    "function directoryClicked(file) {\n"
    "  document.browseForm.cgionly_browse_for_pathname.value = file;\n"
    "  document.browseForm.cgionly_browse_fileselected.value = 'none';\n"
    "  document.browseForm.cgionly_scriptsubmit.value = true;\n"
    "  document.browseForm.submit();\n"
    "}\n"
    "function fileSelected(file) {\n"
    "  document.browseForm.cgionly_browse_fileselected.value = file;\n"
    "  document.browseForm.cgionly_scriptsubmit.value = true;\n"
    "  document.browseForm.submit();\n"
    "}\n"
    "//-->\n</script>\n";

// "/data//" becomes "/data", while "/" alone stays. Roots are kept in this form, which the prefix
// comparison in confine_browse_path relies on.
std::string browse_path_without_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Compares whole components, so "/a/..b" passes and "/a/.." does not. The loop runs while start <=
// size so that the component after the last '/' is looked at too; an empty path gives false.
bool has_parent_component(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// A name for a new directory: one plain path component.
bool is_plain_directory_name(std::string_view name) {
    // create_directory appends the name to the directory shown, so a separator or a dot name would
    // lead elsewhere. The cast to unsigned char lets bytes above 0x7F through, as in UTF-8 names;
    // without it they could be negative and count as control characters.
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](char ch) { return ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20; });
}

// The field names the browser fills: an option's shortcut or "lsu" and a log source's number.
bool is_browse_command(std::string_view command) {
    // The command comes from the request and is used as an option shortcut, as the name of a
    // language variable and as a hidden word of the page, hence the narrow character set and the
    // limit of 100.
    return !command.empty() && command.size() <= 100 &&
           std::all_of(command.begin(), command.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

void write_escaped(thread_struct* t, const sstring& text) { add_to_cgi(t, html_escape(text).text()); }

// The path as the form carries it: escaped for a link ('%' first, since a name may hold what
// looks like an escape), so that it stands safely in an attribute and inside the scripts'
// quotes; the page decodes it when it comes back.
sstring form_path(thread_struct* t, const sstring& path) {
    sstring text = to_forward_slashes(path);
    // Must come before url_escape: done afterwards, it would also double the '%' signs which that
    // call writes.
    text.replace_all(t, "%", "%25");
    return url_escape(t, text.text(), false);
}

// The same inside a "JavaScript:" link, which the browser decodes once before the script runs.
sstring script_link_path(thread_struct* t, const sstring& path) {
    // Two levels of escaping for two decodings. A directory "50%" is "50%25" in the form and
    // "50%2525" in the link; the browser hands "50%25" to the script, and unescape on the server
    // gives "50%" again.
    sstring text = form_path(t, path);
    text.replace_all(t, "%", "%25");
    return text;
}

// The value the field being browsed holds now, where browsing starts.
sstring field_start_value(thread_struct* t, const sstring& command) {
    // "lsu2" reads the pathname of log source 2, and a bare "lsu" or a number out of range gives
    // an empty value. Other commands must be the shortcut of an option, whose value is then read
    // by its long name. An empty result opens the top level.
    sstring value;
    if (command.starts_with("lsu")) {
        const sstring number = command.substr_from(3);
        const int32_t index = number.empty() ? -1 : std::atoi(number.text());
        const auto& sources = t->config->log_sources;
        if (index >= 0 && index < static_cast<int32_t>(sources.size()) && sources[index])
            value = sources[index]->pathname;
    } else {
        const config_option* option = find_option_by_shortcut(t, command.text());
        RETURN_IF_ERROR(t, sstring());
        value = sstring(get_string_option(t, option->long_name, 0));
        RETURN_IF_ERROR(t, sstring());
    }
    const std::string_view text = value.view();
    // An option's text may run over several lines; the first one is where browsing starts. Without
    // a line break find_first_of gives npos and the whole text is kept.
    return sstring(text.substr(0, text.find_first_of("\r\n")));
}

// The directory a path names: normalised, and cut after its last '/' (a file's directory).
// Empty for the top level.
sstring browse_directory_of(thread_struct* t, const sstring& path) {
    // "/var/log/a.log" gives "/var/log/", but "/var/log" gives "/var/", because the last component
    // counts as a file unless a '/' follows it. Code that means a directory must therefore pass it
    // with its '/'.
    if (path.empty() || path == browse_top) return sstring();
    const sstring normal = normalize_local_path(t, path);
    const int32_t slash = normal.rfind_char('/');
    if (slash < 0) return sstring();
    return normal.substr(0, slash + 1);
}

// PARAM1 has to be set before the token is translated, as the message takes the path from it. The
// path may come from the request, so it is escaped first. No error is raised: the page goes on
// below the message.
void write_refusal(thread_struct* t, const char* token, const sstring& path) {
    set_language_variable(t, "PARAM1", html_escape(path).text());
    add_to_cgi(t, "<center><font color=\"ff0000\">");
    output_translated(t, token);
    add_to_cgi(t, "</font></center><p>\n");
}

// The state of one request. `command` must be set before page_words and navigate, and `roots`
// before navigate, which checks against them. navigate then sets `shown`, from which write_listing
// takes the directory to list and the form's hidden path.
struct browse_page {
    explicit browse_page(thread_struct* context) : t(context) {}
    thread_struct* t;
    sstring command;
    std::vector<std::string> roots;
    // Chooses between icons and plain text marks such as "[D]", and between the two instruction
    // texts.
    bool pictures = false;
    sstring shown;  // the directory shown, with its '/'; empty at the top level

    // Where the configuration entered so far is kept while the browser is open.
    sstring save_configuration() {
        config_struct* c = t->config;
        globals_struct* g = t->globals;
        // A temporary path already known to the task is used again, so walking through directories
        // rewrites one file. Otherwise the suffix is "interview" while an interview is in
        // progress, else the configuration's own name if it is valid, else "browse".
        if (g->temporary_config_path.empty()) {
            const sstring own = file_name_of_path(c->config_name);
            const char* suffix = !c->interview.empty()            ? "interview"
                                 : is_valid_config_name(own.view()) ? own.text()
                                                                     : "browse";
            temporary_config_path(t, task_request(t).client_host, suffix);
            RETURN_IF_ERROR(t, sstring());
        }
        // Read back from the globals, since the value may have been there from the start or been
        // set just above.
        const sstring path = g->temporary_config_path;
        write_config_file(t, path.text());
        RETURN_IF_ERROR(t, sstring());
        return path;
    }

    // The page's hidden words: what the scripts fill in, the field browsed and the configuration
    // entered so far.
    std::vector<hidden_page_word> page_words(const sstring& saved) {
        // The first three words go round with each step of the browser. "none" means that nothing
        // is chosen yet, and "rfcf" leads the next request to the configuration saved by
        // save_configuration.
        std::vector<hidden_page_word> words = {{"cgionly_browse_fileselected", sstring("none")},
                                               {"cgionly_browse_for_command", command},
                                               {"cgionly_scriptsubmit", sstring()},
                                               {"rfcf", browsing_state_link(saved)}};
        // An option page gets the choice back: its page words go with the form, as its own did.
        if (is_option_page_word(cgi_variable(t, "ip")))
            for (const char* word : {"i", "ip", "ac"}) words.push_back({word, cgi_variable(t, word)});
        return words;
    }

    // Opens the outer table and its cell, which write_listing closes at its very end; the two must
    // be called in this order, with refusals written in between.
    void write_instructions() {
        add_to_cgi(t, "<center>\n");
        output_translated(t, pictures ? "{BROWSE_INSTRUCTIONS}\n" : "{BROWSE_INSTRUCTIONS_TEXT}\n");
        add_to_cgi(t, "</center>\n<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><tr><td>\n");
        RETURN_IF_ERROR(t);
    }

    // Steps on the path the form asks for; a path outside the roots is refused on the page and
    // the top level shown instead.
    // `path` is the page's own field (escaped as form_path writes it) unless from_field, when it
    // is the browsed field's plain value; a typed path is taken as typed.
    void navigate(sstring path, bool from_field) {
        // A value read from the configuration was not escaped by form_path, so decoding it would
        // damage a name that really holds "%20".
        if (!from_field) {
            path.unescape(t);
            if (path.ends_with_char(' ')) path = path.substr(0, path.length() - 1);  // the links' blank
        }
        if (path == "__start__") path = get_language_variable(t, command.text());
        if (path == browse_top) path = sstring();
        // A typed path starting with '/' replaces the current one, and so does one typed at the
        // top level; another is appended to the current directory. Clearing from_field makes a
        // refusal of typed input visible, whereas a field's old value outside the roots leads to
        // the top level without a message.
        if (!cgi_variable(t, "cgionly_goto").empty()) {
            const sstring typed = cgi_variable(t, "cgionly_gotodirname");
            if (typed.starts_with("/") || path.empty())
                path = typed;
            else
                path = browse_directory_of(t, path) + typed;
            from_field = false;
        }
        {
            // Lowered in a copy, because file names are case-sensitive and the path itself is
            // still needed as entered. An FTP address raises an error instead of being treated as
            // a local path.
            sstring lowered = path;
            lowered.to_lower();
            if (lowered.starts_with("ftp://")) {
                RAISE(t, "{ERROR_BROWSE_FOR_FTP}");
                return;
            }
        }
        path = browse_directory_of(t, path);
        // Done before the check against the roots, so going to the top level does not report a
        // refusal for the path being left.
        if (!cgi_variable(t, "cgionly_uptotop").empty() && cgi_variable(t, "cgionly_linkclicked") != "true")
            path = sstring();
        if (!path.empty()) {
            std::string canonical;
            if (!confine_browse_path(std::string(path.view()), roots, canonical)) {
                if (!from_field) write_refusal(t, "{BROWSE_OUTSIDE_ROOTS}", path);
                RETURN_IF_ERROR(t);
                path = sstring();
            } else {
                // From here on the resolved path counts, with symbolic links followed, so the page
                // shows and lists the place that was checked. The '/' is put back because the
                // steps below and write_entry's links expect directories to end with it.
                path = sstring(std::string_view(canonical));
                if (!path.ends_with_char('/')) path.append_char('/');
            }
        }
        if (!cgi_variable(t, "cgionly_upone").empty() && !path.empty()) {
            // The parent, unless that leaves the roots: then the top level.
            std::string parent = browse_path_without_slash(std::string(path.view()));
            // "/var/log/" loses its slash, is cut after the one at index 4 and becomes "/var/";
            // "/var/" becomes "/". From "/" itself the result is empty, which is the top level.
            const size_t slash = parent.rfind('/');
            parent = slash == std::string::npos || parent == "/" ? std::string() : parent.substr(0, slash + 1);
            std::string canonical;
            // The parent is checked anew: from a root such as "/mnt/disk/" it may lie outside all
            // roots, even though the directory itself was allowed.
            if (!parent.empty() && confine_browse_path(parent, roots, canonical)) {
                path = sstring(std::string_view(canonical));
                if (!path.ends_with_char('/')) path.append_char('/');
            } else {
                path = sstring();
            }
        }
        // Set before create_directory, which makes the new directory inside `shown`. The listing
        // is written after navigate returns, so a new directory already appears in it.
        shown = path;
        if (!cgi_variable(t, "cgionly_createdir").empty()) create_directory();
    }

    // Making a directory changes the server: only the administrator's own page may ask for it.
    void create_directory() {
        const sstring name = cgi_variable(t, "cgionly_createdirname");
        // The top level has no directory of its own, so a name entered there is made in "/".
        // Otherwise `shown` ends with '/', and adding the name gives the full path.
        const sstring parent = shown.empty() ? sstring("/") : shown;
        const sstring made = parent + name;
        if (!may_change(t)) {
            write_refusal(t, "{ERROR_FORM_NOT_ACCEPTED}", made);
            return;
        }
        if (!is_plain_directory_name(name.view())) {
            write_refusal(t, "{ERROR_CREATE_DIRECTORY}", made);
            return;
        }
        const bool created = make_directory_path(t, made.text(), false,
                                                 static_cast<uint32_t>(t->config->image_directory_permissions));
        // An error left standing would end the page at the next RETURN_IF_ERROR. It is cleared,
        // and a failure is told by the result and by looking whether the directory exists.
        clear_error(t);
        if (!created || !is_directory(t, made.text())) write_refusal(t, "{ERROR_CREATE_DIRECTORY}", made);
    }

    void write_picture_or(const char* picture, int32_t width, int32_t height, const char* text) {
        // The text goes out unescaped, so callers pass finished HTML such as "&gt;&gt;".
        if (pictures)
            write_image_tag(t, picture, width, height, false);
        else
            add_to_cgi(t, text);
    }

    void write_entry(const browser_entry& entry, bool top) {
        sstring path = entry.path;
        // Without the '/' browse_directory_of would take the last component for a file: a click on
        // "/var/log" would open "/var/".
        if (entry.kind != browser_entry::file && !path.ends_with_char('/')) path.append_char('/');
        const sstring link = script_link_path(t, path);
        // Each row has this link to choose the entry, directories included. Directories and roots
        // get a second one, on icon and name, that opens them.
        add_to_cgi3(t, "<tr><td valign=bottom><a href=\"JavaScript:fileSelected('", link.text(), "');\">");
        write_picture_or("go.gif", 14, 12, "&gt;&gt;");
        add_to_cgi(t, "</a>\n");
        if (entry.kind == browser_entry::file) {
            write_picture_or("file.gif", 16, 16, "[F] ");
            write_escaped(t, entry.name);
        } else {
            // The blank is added after the '/', and navigate takes exactly one off again, so
            // blanks within the path's names are untouched.
            const sstring open = script_link_path(t, path + " ");
            const char* start = "<a href=\"JavaScript:directoryClicked('";
            add_to_cgi3(t, start, open.text(), "');\">");
            if (entry.kind == browser_entry::root)
                write_picture_or("drive.gif", 16, 16, "[H] ");
            else
                write_picture_or("dir.gif", 16, 16, "[D] ");
            add_to_cgi3(t, "</a>", start, open.text());
            add_to_cgi(t, "');\">");
            write_escaped(t, entry.name);
            add_to_cgi(t, "</a>");
        }
        add_to_cgi(t, "</td><td></td><td valign=bottom align=right>");
        if (top || entry.kind != browser_entry::file) {
            add_to_cgi(t, "-");
        } else {
            file_status status;
            get_file_status(entry.path.text(), status);
            write_escaped(t, format_integer(t, status.size));
        }
        add_to_cgi(t, "</td></tr>\n");
    }

    void write_listing() {
        set_language_variable(t, "BROWSE_FOR_PATHNAME", html_escape(shown).text());
        add_to_cgi(t, "<input type=\"hidden\" name=\"cgionly_browse_for_pathname\" value=\"");
        // Carries the directory shown into the next request, where the buttons and typed relative
        // names start from it. directoryClicked overwrites it with the directory clicked.
        write_escaped(t, shown.empty() ? sstring(browse_top) : form_path(t, shown));
        add_to_cgi(t, "\">\n<center>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"10\">\n"
                      "<tr><td colspan=\"2\" bgcolor=\"#e0e0e0\"><font size=\"+1\"><b>");
        output_translated(t, shown.empty() ? "{BROWSE_CONTENTS_OF_TOP_LEVEL}" : "{BROWSE_CONTENTS_OF_LABEL}");
        add_to_cgi(t, "</b></font></td></tr>\n<tr><td>\n");
        RETURN_IF_ERROR(t);

        std::vector<browser_entry> entries;
        if (shown.empty())
            entries = list_browse_roots(t);
        else
            list_browse_directory(t, shown, entries);
        RETURN_IF_ERROR(t);
        // Names that differ just in case compare as equal, and the stable sort leaves them in the
        // order in which they were listed.
        std::stable_sort(entries.begin(), entries.end(), browse_entry_less);
        add_to_cgi(t, "<table border=0 cellspacing=0 cellpadding=2>\n");
        output_translated(t, "<tr><td align=center valign=top><b>{BROWSE_NAME}</b></td><td></td>"
                             "<td align=right><b>{BROWSE_SIZE}</b></td></tr>\n");
        RETURN_IF_ERROR(t);
        for (const browser_entry& entry : entries) {
            write_entry(entry, shown.empty());
            RETURN_IF_ERROR(t);
        }
        add_to_cgi(t, "</table></td>\n<td valign=\"top\">\n");
        // A browser sends the name of the pressed button alone, so navigate tests whether that
        // field is non-empty. The value is a translated label and must not be compared.
        output_translated(
            t,
            "<center><input type=\"submit\" value=\"{BROWSE_UP_TO_TOP_LEVEL_BUTTON}\" name=\"cgionly_uptotop\"></center><p>\n"
            "<center><input type=\"submit\" value=\"{BROWSE_UP_A_LEVEL_BUTTON}\" name=\"cgionly_upone\"></center><p>\n"
            "<p align=\"center\">\n<input type=\"text\" name=\"cgionly_gotodirname\"><br>\n"
            "<input type=\"submit\" name=\"cgionly_goto\" value=\"{BROWSE_GOTO_BUTTON}\"><br>\n</p>\n<hr><p>\n"
            "<p align=\"center\">\n<input type=\"text\" name=\"cgionly_createdirname\"><br>\n"
            "<input type=\"submit\" name=\"cgionly_createdir\" value=\"{BROWSE_CREATE_BUTTON}\"><br>\n</p>\n");
        // The last closing tags belong to the table opened in write_instructions.
        add_to_cgi(t, "</td>\n</tr></table>\n<p>\n</center>\n</td></tr></table>\n");
        RETURN_IF_ERROR(t);
    }
};

}  // namespace

// Candidates that are relative, can't be resolved or are not directories drop out. Duplicates are
// removed after resolving, so a mount point "/" or a home directory that links to another root
// appears once. The order is that of the candidates, with "/" first.
std::vector<std::string> browse_root_paths(thread_struct* t) {
    std::vector<std::string> candidates{"/", home_directory_path(), std::string(get_vorivirezirevav_dir().view())};
    for (const std::string& mount : mounted_file_system_paths()) candidates.push_back(mount);
    std::vector<std::string> roots;
    for (const std::string& candidate : candidates) {
        std::string canonical;
        if (candidate.empty() || candidate.front() != '/' || !resolve_real_path(candidate.c_str(), canonical)) continue;
        canonical = browse_path_without_slash(canonical);
        if (!is_directory(t, canonical.c_str())) continue;
        if (std::find(roots.begin(), roots.end(), canonical) == roots.end()) roots.push_back(canonical);
    }
    return roots;
}

// Parent components are refused in the text as it came, before resolving; the comparison then uses
// the resolved path, so a link inside a root that points outside all roots is refused. `canonical`
// is written on success alone.
bool confine_browse_path(const std::string& path, const std::vector<std::string>& roots, std::string& canonical) {
    if (path.empty() || path.front() != '/' || has_parent_component(path)) return false;
    std::string resolved;
    if (!resolve_real_path(path.c_str(), resolved)) return false;
    for (const std::string& root : roots) {
        // The character after the root must be '/': with root "/data", "/data/x" is inside but
        // "/database" is not, having 'b' at index 5. "/" needs its own test, since "/var" has 'v'
        // at index 1.
        const bool inside = root == "/" || resolved == root ||
                            (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                             resolved[root.size()] == '/');
        if (inside) {
            canonical = resolved;
            return true;
        }
    }
    return false;
}

std::vector<browser_entry> list_browse_roots(thread_struct* t) {
    const std::string home = home_directory_path();
    const std::string data = std::string(get_vorivirezirevav_dir().view());
    // Roots are held resolved, so home and data directory must be resolved as well before they can
    // be compared with them.
    std::string home_canonical, data_canonical;
    if (!home.empty()) resolve_real_path(home.c_str(), home_canonical);
    if (!data.empty()) resolve_real_path(data.c_str(), data_canonical);
    std::vector<browser_entry> entries;
    for (const std::string& root : browse_root_paths(t)) {
        // The first match wins: if home and data directory are the same place, it is labelled as
        // home. A root that matches none of the three is a mount.
        const char* label = root == "/"                             ? "{BROWSE_ROOT_FILE_SYSTEM}"
                            : root == browse_path_without_slash(home_canonical) ? "{BROWSE_ROOT_HOME}"
                            : root == browse_path_without_slash(data_canonical) ? "{BROWSE_ROOT_DATA}"
                                                                             : "{BROWSE_ROOT_MOUNT}";
        sstring name(expand_markup(t, label));  // the program's own texts
        RETURN_IF_ERROR(t, entries);
        // The path is appended after the label is expanded, so braces in a mount point's name are
        // not read as markup.
        name.append_text(" (");
        name.append_text(root.c_str());
        name.append_text(")");
        entries.push_back(browser_entry{name, sstring(std::string_view(root)), browser_entry::root});
    }
    return entries;
}

void list_browse_directory(thread_struct* t, const sstring& directory, std::vector<browser_entry>& entries) {
    const sstring path = normalize_local_path(t, directory);
    std::vector<std::string> names;
    // A directory that can't be read leaves `entries` as it was, and the page shows an empty table
    // rather than an error.
    if (list_directory_names(path.text(), names) != 0) return;
    const sstring prefix = path.ends_with_char('/') ? path : path + "/";
    for (const std::string& name : names) {
        // Leaves out hidden files as well as "." and "..", so the way up leads through the page's
        // buttons.
        if (name.empty() || name.front() == '.') continue;
        const sstring full = prefix + name.c_str();
        entries.push_back(browser_entry{sstring(std::string_view(name)), full,
                                        is_directory(t, full.text()) ? browser_entry::directory : browser_entry::file});
    }
}

bool browse_entry_less(const browser_entry& a, const browser_entry& b) {
    // The kind with the higher enum value comes first, so reordering the enumerators in
    // browser_entry would reorder the listing.
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.kind == browser_entry::root) return a.path.view() < b.path.view();
    const std::string_view x = a.name.view(), y = b.name.view();
    // Upper-cased characters are compared, so "Backup" sorts before "logs" and after "access".
    // When one name is the start of the other, the shorter is first: "log" before "log1".
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const int cx = std::toupper(static_cast<unsigned char>(x[i])), cy = std::toupper(static_cast<unsigned char>(y[i]));
        if (cx != cy) return cx < cy;
    }
    return x.size() < y.size();
}

bool is_option_page_word(const sstring& word) {
    return word == "editoptions" || word == "preferences" || word == "defaultconfig";
}

// Takes over a choice for the "lsu" fields. Without a choice, with a number out of range or for a
// source that is not "local" it returns quietly; once there is something to change, the form must
// be allowed to change it, and a refused path raises an error.
void take_browsed_log_source(thread_struct* t) {
    const sstring field = path_browser_request(t);
    sstring chosen = cgi_variable(t, "cgionly_browse_fileselected");
    if (!field.starts_with("lsu") || chosen.empty() || chosen == "none") return;
    const sstring number = field.substr_from(3);
    auto& sources = t->config->log_sources;
    const int32_t index = number.empty() ? -1 : std::atoi(number.text());
    if (index < 0 || index >= static_cast<int32_t>(sources.size()) || sources[index]->type != "local") return;
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    // Undoes the level of escaping that the browser left in the value. The path check below must
    // see the decoded, normalised text, which is also what gets stored.
    chosen.unescape(t);
    chosen = normalize_local_path(t, chosen);
    if (!wizard_log_source_path_allowed(t, chosen)) {
        RAISE(t, "{ERROR_LOG_SOURCE_PATH_REFUSED}", chosen);
        return;
    }
    sources[index]->pathname = chosen;
}

// The counterpart for the page that shows the field: log sources go to take_browsed_log_source,
// other fields are set as if the value had been entered in the form. The settings are then copied
// again, so that they follow the changed configuration.
void take_browsed_choice(thread_struct* t) {
    const sstring field = path_browser_request(t);
    sstring chosen = cgi_variable(t, "cgionly_browse_fileselected");
    if (field.empty() || chosen.empty() || chosen == "none" || !is_browse_command(field.view())) return;
    if (field.starts_with("lsu")) {
        take_browsed_log_source(t);
        RETURN_IF_ERROR(t);
        return;
    }
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    chosen.unescape(t);
    chosen = normalize_local_path(t, chosen);
    cgi_variable_to_config(t, field, chosen);
    RETURN_IF_ERROR(t);
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
}

// Ends in one of three ways: an error, a return without output when the choice lies inside the
// roots, or the browser page. The field name is checked first, then the administrator, and no
// directory is looked at before that.
void generate_browse_for_pathname_page(thread_struct* t) {
    browse_page page(t);
    const sstring chosen = cgi_variable(t, "cgionly_browse_fileselected");
    page.command = cgi_variable(t, "cgionly_browse_for_command");
    if (page.command.empty()) page.command = path_browser_request(t);
    if (!is_browse_command(page.command.view())) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", "path browser field");
        return;
    }
    // Must come before images_available is asked below, which decides whether the page uses icons.
    if (page.command == "ssd") t->globals->webui->pictures_allowed = false;
    setup_server_paths(t);
    RETURN_IF_ERROR(t);
    // The server's files are the administrator's, whatever field is being browsed.
    authenticate_user(t);
    RETURN_IF_ERROR(t);
    require_authentication(t);
    RETURN_IF_ERROR(t);
    if (!is_administrator(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    page.roots = browse_root_paths(t);

    sstring path = cgi_variable(t, "cgionly_browse_for_pathname");
    // Remembers that the path is a plain configuration value; navigate then neither decodes it nor
    // reports it when it lies outside the roots.
    const bool from_field = path.empty();
    if (from_field) {
        path = field_start_value(t, page.command);
        RETURN_IF_ERROR(t);
    }
    // The log sources share one text, so "lsu0" and "lsu7" are both reduced to "lsu".
    set_language_variable(t, "BROWSE_FOR_COMMAND", page.command.starts_with("lsu") ? "lsu" : page.command.text());

    // A choice inside the roots goes to the page that shows the field; any other is refused here.
    bool choice_refused = false;
    if (!chosen.empty() && chosen != "none") {
        sstring decoded = chosen;
        decoded.unescape(t);
        decoded = normalize_local_path(t, decoded);
        std::string canonical;
        // Nothing has been written yet at this point, so the caller can go on to the page that
        // shows the field, where the choice is taken over.
        if (confine_browse_path(std::string(decoded.view()), page.roots, canonical)) return;
        choice_refused = true;
        path = decoded;
    }

    page.pictures = images_available(t);
    // Saved before the page begins: the hidden words need the link to the file, and a failed write
    // can still be raised without half a page written.
    const sstring saved = page.save_configuration();
    RETURN_IF_ERROR(t);
    write_admin_page(t,
                     {.title = "{BROWSING_TITLE}",
                      .bar_title = "{BROWSING_TITLE}",
                      .head = browse_page_scripts,
                      .form_attributes = "name=\"browseForm\"",
                      .page_words = page.page_words(saved)},
                     [&] {
                         page.write_instructions();
                         RETURN_IF_ERROR(t);
                         if (choice_refused) {
                             write_refusal(t, "{BROWSE_OUTSIDE_ROOTS}", path);
                             RETURN_IF_ERROR(t);
                             // The refused path has served its purpose in the message. Passing it
                             // on would make navigate check and perhaps refuse it a second time.
                             path = sstring(browse_top);
                         }
                         page.navigate(path, from_field);
                         RETURN_IF_ERROR(t);
                         page.write_listing();
                     });
}

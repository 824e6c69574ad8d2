// The wizard's page bodies outside the log setup: logins and passwords, deleting and creating
// configurations, the data and server directories, and the administrative page. A page that
// changes something does it only for the administrator's own form (POST with its token).
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/cleanup.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/task_files.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "report_parts/services.h"
#include "webui/access.h"
#include "webui/form_submission.h"
#include "webui/interview.h"
#include "webui/option_annotation.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// Outside text for a language variable: shown as it stands, never read as markup or HTML.
void wizard_set_shown_variable(thread_struct* t, const char* name, const sstring& value) {
    // HTML escaping comes first and the markup encoding wraps its result, because the variable is
    // expanded later, when output_translated writes the page text that names it.
    set_language_variable(t, name, encode_plain_markup_value(html_escape(value).view()).text());
}

// Only the value is escaped. The name goes out as it is, so pass a literal.
void wizard_write_hidden_field(thread_struct* t, const char* name, const sstring& value) {
    add_to_cgi3(t, "<input type=\"hidden\" name=\"", name, "\" value=\"");
    add_to_cgi2(t, html_escape(value).text(), "\">\n");
}

void wizard_write_failed_password_line(thread_struct* t) {
    if (t->webui->failed_login)
        output_translated(t, "<center><font color=\"#ff0000\"><b>{AUTHENTICATION_FAILED}</b></font></center><p>\n");
}

// The name of a configuration to act on, from the form field "iso": one valid name.
sstring wizard_named_configuration(thread_struct* t) {
    // On a bad name the error stays set on the thread and an empty string comes back, so callers
    // must check for an error before they use the result.
    const sstring name = cgi_variable(t, "iso");
    // The check has to come before any use of the name: interview_page_configdeleted joins it to
    // the Configs directory to form the path it deletes.
    check_config_name(t, name.view());
    RETURN_IF_ERROR(t, sstring());
    // The name is stored twice, through the option setter and in the config field itself.
    // interview_page_verifydbdelete reads that field instead of the form.
    set_string_option(t, "internal_scratch_option", 0, name.text());
    t->config->internal_scratch_option = name;
    return name;
}

// The trailing slash matters, since interview_page_sd appends the docs name directly: with "guide"
// the proposal becomes /var/www/html/guide/.
const char* wizard_placeholder_server_directory = "/var/www/html/";

}  // namespace

void interview_page_start(thread_struct* t, const page_descriptor*) {
    add_to_cgi(t, "<b>INTERNAL ERROR</b>: This is the Start of Interview page, which should never appear.\n");
}

// Raises an error instead of writing a body, so a page bound to this handler cannot be drawn by
// mistake.
void interview_page_unshown(thread_struct* t, const page_descriptor*) { RAISE_INTERNAL(t); }

void interview_page_authenticate(thread_struct* t, const page_descriptor*) {
    write_authenticate_body(t);
    RETURN_IF_ERROR(t);
}

void interview_page_choosepassword(thread_struct* t, const page_descriptor*) {
    // The first flag is false, so the body leaves out the hidden "i" and "ip" fields that the
    // standalone password page asks for. The Quick Start note is dropped only when the interview
    // is "preferences".
    write_choose_password_body(t, false, t->config->interview != "preferences");
    RETURN_IF_ERROR(t);
}

void interview_page_passwordc(thread_struct* t, const page_descriptor*) {
    output_translated(t, "<center>\n{INTERVIEW_PAGE_CONTENTS_passwordc}<p>\n");
    wizard_write_failed_password_line(t);
    output_translated(t, "{PASSWORD_LABEL} <input type=password name=\"password\"><p>\n");
    wizard_write_hidden_field(t, "check_password", sstring("t"));
    add_to_cgi(t, "</center>\n");
}

void interview_page_passwordprefs(thread_struct* t, const page_descriptor*) {
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_passwordprefs}<p>\n");
    wizard_write_failed_password_line(t);
    output_translated(t, "{PASSWORD_PROMPT}: <input type=password name=\"password\"><p>\n");
    wizard_write_hidden_field(t, "check_password", sstring("t"));
}

void interview_page_configpasswordc(thread_struct* t, const page_descriptor*) {
    add_to_cgi(t, "<center>\n");
    output_translated(t, t->webui->logged_out ? "{INTERVIEW_PAGE_CONTENTS_passwordc_loggedout}<p>\n"
                                              : "{INTERVIEW_PAGE_CONTENTS_configpasswordc}<p>\n");
    // No failure flag is consulted here, unlike on the other password pages. A password that came
    // with the request, from the form or the command line, while this page is still being drawn
    // counts as a failed attempt. An empty field therefore brings the page back without the
    // message.
    if (!cgi_variable(t, "entered_config_password").empty() || !t->config->command_line_password.empty())
        output_translated(t, "<center><font color=\"#ff0000\"><b>{AUTHENTICATION_FAILED}</b></font></center><p>\n");
    // What the viewer asked for travels along, so the answer to the password shows it.
    if (!t->config->configuration_mode.empty()) wizard_write_hidden_field(t, "cm", t->config->configuration_mode);
    output_translated(t, "{PASSWORD_LABEL} <input type=password name=\"entered_config_password\"><p>\n");
    add_to_cgi(t, "</center>\n");
}

// Nothing is deleted here. The page only asks, and sends the name and the password on in the form;
// interview_page_configdeleted does the work once the password has been confirmed.
void interview_page_verifydelete(thread_struct* t, const page_descriptor*) {
    const sstring name = wizard_named_configuration(t);
    RETURN_IF_ERROR(t);
    wizard_set_shown_variable(t, "DELETE_CONFIG_NAME", name);
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_verifydelete}<p>\n");
    wizard_write_failed_password_line(t);
    // The validated name goes back under the same field, "iso", so the next page can read and
    // check it again with wizard_named_configuration.
    wizard_write_hidden_field(t, "iso", name);
    output_translated(t, "{PASSWORD_LABEL} <input type=password name=\"password\"><p>\n");
    wizard_write_hidden_field(t, "check_password", sstring("t"));
}

void interview_page_configdeleted(thread_struct* t, const page_descriptor*) {
    // The order is deliberate: first the form's own check, then the confirmed password, then the
    // name, and only after these is the disk looked at.
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    if (!t->webui->action_password_confirmed) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    const sstring name = wizard_named_configuration(t);
    RETURN_IF_ERROR(t);
    const sstring path = get_vorivirezirevav_dir() + "Configs/" + name;
    file_status status;
    get_file_status(path.text(), status, false);
    // A missing file and a directory each get their own error naming the path, and both return
    // before delete_file is reached.
    if (status.kind == file_kind::missing) {
        RAISE(t, "{ERROR_FILE_DOES_NOT_EXIST}", path);
        return;
    }
    if (status.kind == file_kind::directory) {
        RAISE(t, "{ERROR_DELETE_CONFIG_IS_DIRECTORY}", path);
        return;
    }
    delete_file(t, path.text(), true);
    RETURN_IF_ERROR(t);
    // The cached list is dropped only once the deletion has succeeded. The loaded flag must go
    // with it, or the emptied list would pass for a loaded one.
    t->globals->webui->configuration_list.clear();
    t->globals->webui->configuration_list_loaded = false;
    wizard_set_shown_variable(t, "DELETE_CONFIG_NAME", name);
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_configdeleted}<p>\n");
}

void interview_page_verifydbdelete(thread_struct* t, const page_descriptor*) {
    // Here the name is taken from the scratch option, not from the submitted field, and is passed
    // on as "iso".
    wizard_write_hidden_field(t, "iso", t->config->internal_scratch_option);
    // The build asked for goes on once confirmed.
    if (!t->config->configuration_mode.empty()) wizard_write_hidden_field(t, "cm", t->config->configuration_mode);
    // The run may already work on the database's safe-update copy: the database is what is erased.
    wizard_set_shown_variable(t, "DELETING_DATABASE", database_directory_of_copy(t->config->database_directory));
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_verifydbdelete}<p>\n");
}

void interview_page_createmanyconfigs(thread_struct* t, const page_descriptor*) {
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_createmanyconfigs}<p>\n");
    add_to_cgi(t, "<table align=\"center\" border=\"0\">\n<tr><td align=\"right\" valign=\"top\">\n");
    output_translated(t, "<b>{TEMPLATE_LABEL}</b>:\n");
    // The list is loaded before the select that offers its entries, and a failure stops the page
    // there.
    load_configuration_list(t, true);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td><td valign=\"top\">\n");
    write_configuration_select(t, "cgionly_template_config", "", false, true, true, false, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<br><br>\n</td></tr>\n<tr><td align=\"right\" valign=\"top\">\n");
    output_translated(t, "{CONFIGURATION_NAMES_LABEL}:\n");
    // Wrapping is off because each line stands for one configuration: a name alone, or a name, a
    // bar and options. split_many_configs_text takes the text apart.
    add_to_cgi(t, "</td><td>\n<textarea name=\"cgionly_confignames\" rows=\"15\" cols=\"60\" wrap=\"off\"></textarea>\n"
                  "</td></tr>\n</table>\n");
}

// Turns the text area into one entry per non-empty line, in order and with duplicates kept. "a|-x
// 1", CR LF, CR LF, "b" gives "a" with options "-x 1", then "b" without options; the blank line
// between them yields nothing.
std::vector<many_configs_line> split_many_configs_text(const sstring& text) {
    std::vector<many_configs_line> lines;
    std::string_view rest = text.view();
    while (!rest.empty()) {
        const size_t end = rest.find_first_of("\r\n");
        // Without a further line end, end is npos and substr takes all that is left, so a last
        // line needs no newline after it.
        std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos) {
            rest = std::string_view();
        } else {
            // A CR and the LF after it end one line.
            size_t skip = end + 1;
            if (rest[end] == '\r' && skip < rest.size() && rest[skip] == '\n') ++skip;
            rest.remove_prefix(skip);
        }
        // Only a line with no characters at all is dropped. One made of spaces is kept, and its
        // name goes to the caller's check.
        if (line.empty()) continue;
        many_configs_line made;
        // The first bar alone separates, so "a|b|c" gives the name "a" and the options "b|c".
        const size_t bar = line.find('|');
        made.name = sstring(line.substr(0, bar));
        if (bar != std::string_view::npos) {
            made.options = sstring(line.substr(bar + 1));
            // Tells "a|" from "a": the first has options that happen to be empty, the second has
            // none.
            made.has_options = true;
        }
        lines.push_back(made);
    }
    return lines;
}

void interview_page_createdmanyconfigs(thread_struct* t, const page_descriptor*) {
    require_changing_form(t);
    RETURN_IF_ERROR(t);
    const sstring template_name = cgi_variable(t, "cgionly_template_config");
    check_config_name(t, template_name.view());
    RETURN_IF_ERROR(t);
    wizard_set_shown_variable(t, "TEMPLATE_CONFIG_NAME", template_name);
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_createdmanyconfigs1}<p>\n<ul>\n");
    for (const many_configs_line& line : split_many_configs_text(cgi_variable(t, "cgionly_confignames"))) {
        // An empty name (a line that begins with "|") is no configuration.
        check_new_configuration_name(t, line.name.view());
        RETURN_IF_ERROR(t);
        // The template is read afresh for each line, because the previous pass left its own name
        // and options in the configuration. Each result is written before the next line is looked
        // at, so an error on the third line leaves the first two configurations on disk.
        read_named_config(t, template_name, CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        // The template's name is replaced wherever its text stands: options, filters, sources.
        config_text_switches switches;
        switches.with_sections = true;
        sstring text;
        if (!config_to_text(t, switches, text)) return TRACE_ERROR(t);
        std::string replaced(text.view());
        // The search resumes behind the inserted name. With template "web" and new name "web2", a
        // match at 5 continues at 9; resuming at 5 would find "web" inside "web2" again and never
        // end. Matches inside longer words count too: "webmail" becomes "web2mail".
        for (size_t at = replaced.find(template_name.view()); at != std::string::npos;
             at = replaced.find(template_name.view(), at + line.name.length())) {
            replaced.replace(at, template_name.length(), line.name.view());
        }
        parse_config_string(t, sstring(replaced.c_str()), "(internal config renaming the template)", CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
        if (line.has_options) {
            // Parsed after the renaming, so the template's name inside the typed options stays as
            // typed.
            parse_config_string(t, line.options, "(adding command line options into config)", CONFIG_MODE_COMMAND_LINE);
            RETURN_IF_ERROR(t);
        }
        // The settings are refreshed once more, as before config_to_text, so that the file written
        // next carries the new name and the line's options.
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        write_config_file(t, line.name.text());
        RETURN_IF_ERROR(t);
        // The entry is added after the file is written, so the page lists only configurations that
        // were created.
        add_to_cgi3(t, "<li> <b>", html_escape(line.name).text(), "</b>");
        if (line.has_options) add_to_cgi3(t, " &nbsp;&nbsp;&nbsp; (<code>", html_escape(line.options).text(), "</code>)");
        add_to_cgi(t, "<br>\n");
    }
    t->globals->webui->configuration_list.clear();
    t->globals->webui->configuration_list_loaded = false;
    output_translated(t, "</ul><p>\n{INTERVIEW_PAGE_CONTENTS_createdmanyconfigs2}<p>\n");
}

void interview_page_vorivirezirevav(thread_struct* t, const page_descriptor*) {
    // The read-only notice comes in addition to the normal text, not in its place.
    if (t->globals->data_directory_read_only)
        output_translated(t, "{INTERVIEW_PAGE_CONTENTS_vorivirezirevav_readonly}<p>\n\n");
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_vorivirezirevav}<p>\n");
}

void interview_page_movevorivirezirevav(thread_struct* t, const page_descriptor*) {
    wizard_write_hidden_field(t, "movevorivirezirevav", sstring("t"));
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_movevorivirezirevav}<p>\n");
    if (t->globals->webui->move_failed) output_translated(t, "{INTERVIEW_PAGE_CONTENTS_movevorivirezirevav_failed}<p>\n");
}

void interview_page_sd(thread_struct* t, const page_descriptor*) {
    config_struct* c = t->config;
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_sd}<p>\n");
    sstring host = t->globals->server_host_name;
    if (host.empty()) host = "localhost";
    // The program's docs directory name where the language module has one, else the product's.
    sstring docs = language_variable_exists(t, "PRODUCT_EXECUTABLE_DOCS") ? get_language_variable(t, "PRODUCT_EXECUTABLE_DOCS")
                                                                           : sstring();
    if (docs.empty()) docs = "vantrel";
    // Proposals the user replaces; the options take the submitted fields on the next request.
    c->statistics_server_url = sstring("http://") + host + "/" + docs + "/";
    c->statistics_server_directory = sstring(wizard_placeholder_server_directory) + docs + "/";
    t->globals->webui->pictures_allowed = false;
    // Option rows without a length limit: both fields are 60 wide; a choice of the path browser
    // shows in the directory's field.
    write_option_table_header(t, false, false, true);
    write_text_option_row(t, "ssd", c->statistics_server_directory, INT32_MAX, true);
    write_text_option_row(t, "ssu", c->statistics_server_url, INT32_MAX, false);
    end_option_table(t);
    RETURN_IF_ERROR(t);
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_sd_bottom}<p>\n");
}

void interview_page_checksd(thread_struct* t, const page_descriptor*) {
    // The cell measures 110 by 50 and the picture 90 by 30, which leaves a coloured margin of 10
    // pixels on every side when it is centred.
    add_to_cgi3(t, "<table align=\"center\" border=\"1\"><tr><td width=\"110\" height=\"50\" align=\"center\" "
                   "valign=\"center\" bgcolor=\"",
                shade_color_hex(t->config->administrative_bar_color, -1).text(), "\">\n");
    write_image_tag(t, "title.gif", 90, 30, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr></table><p>\n");
    // "picts/" is joined without a separator, so the directory option must end in a slash, as the
    // one proposed by interview_page_sd does.
    wizard_set_shown_variable(t, "PICTS_DIRECTORY", t->config->statistics_server_directory + "picts/");
    wizard_set_shown_variable(t, "SERVER_URL", t->config->statistics_server_url);
    output_translated(t, "{INTERVIEW_PAGE_CONTENTS_checksd}<p>\n");
}

void interview_page_adminpage(thread_struct* t, const page_descriptor*) {
    globals_struct* g = t->globals;
    output_translated(t, "<center><input type=\"submit\" name=\"cgionly_adminmenu\" value=\"{BACK_TO_ADMIN_MENU_BUTTON}\">"
                         "</center><p>\n");
    if (g->web_server_mode) {
        wizard_set_shown_variable(t, "SERVER_PORT", read_ipc_file(t, "ServerPort"));
        wizard_set_shown_variable(t, "SERVER_HOSTNAME", read_ipc_file(t, "ServerHostname"));
        // An error from reading the port or host name is dropped, so that it does not stop the
        // rest of the page.
        clear_error(t);
        output_translated(t, "<p align=\"center\">{ADMINPAGE_SERVERRUNNING}</p>\n"
                             "<center><input type=\"submit\" name=\"kill\" value=\"{KILL_SERVER_BUTTON}\"></center><p>\n");
    }
    output_translated(t, "<table align=\"center\" cellspacing=\"0\" border=\"1\">\n<tr>\n<th>{TASK_LAST_MODIFIED_LABEL}</th>\n"
                         "<th>{CONFIGURATION_LABEL}</th>\n<th>{STATUS_LABEL}</th>\n</tr>\n");
    // Stale files go before the directory is listed, so the loop below does not meet them.
    delete_stale_task_files(t);
    RETURN_IF_ERROR(t);
    std::vector<std::string> names;
    list_directory_names(ipc_directory().text(), names, true);
    // Taken once, so the ages in all rows are measured from the same moment.
    const int64_t now = current_time_seconds();
    for (const std::string& name : names) {
        // The two fixed parts take 5 and 7 characters, so 13 is the shortest name with something
        // between them. "Task-Exists" passes both text tests by sharing its dash, but has only 11
        // characters, and the subtraction below would wrap around.
        if (!name.starts_with("Task-") || !name.ends_with("-Exists") || name.size() < 13) continue;
        // "Task-42-Exists" has 14 characters; 14 - 5 - 7 leaves 2, which is "42".
        const std::string number = name.substr(5, name.size() - 5 - 7);
        const std::string prefix = "Task-" + number + "-";
        // A task gets a row only when its Config, Status and Result files are all there; otherwise
        // it is passed over without an error.
        if (!ipc_file_exists(t, (prefix + "Config").c_str()) || !ipc_file_exists(t, (prefix + "Status").c_str())) continue;
        file_status result;
        if (get_file_status(ipc_file_path((prefix + "Result").c_str()).text(), result) != 0) continue;
        const int64_t age = now - result.modified;
        // The age counts from the last change of the Result file. A task at 599 seconds is still
        // listed, one at 600, ten minutes, is not.
        if (age > 599) continue;
        const sstring config = read_ipc_file(t, (prefix + "Config").c_str());
        const sstring status = read_ipc_file(t, (prefix + "Status").c_str());
        RETURN_IF_ERROR(t);
        // A Result time ahead of the clock gives a negative age, which is shown as zero; cast to
        // unsigned as it is, it would become an enormous duration.
        const sstring words = format_duration_words(t, static_cast<uint64_t>(age < 0 ? 0 : age), true);
        add_to_cgi3(t, "<tr>\n<td><a href=\"", html_escape(g->program_name).text(), "?scs+__ipc_");
        // The number comes from a file name, so it is escaped like other outside text. For task 42
        // the link's query ends in "__ipc_42", and the age in words is what the viewer clicks.
        add_to_cgi3(t, html_escape(sstring(number.c_str())).text(), "\">", words.text());
        add_to_cgi3(t, "</a>\n</td>\n<td>", html_escape(config).text(), "</td>\n");
        add_to_cgi3(t, "<th>", html_escape(status).text(), "</th>\n</tr>\n");
    }
    add_to_cgi(t, "</table>\n");
}

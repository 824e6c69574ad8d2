// The setup wizard driver: which page a submission leads to, the work tied to leaving the log
// pages, the scratch configuration that carries the flow from one request to the next, and the
// wizard's look in the administrative page frame (its script, form and button bar).
#include "webui/interview.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/post_config.h"
#include "config/setup_structure.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "logproc/scan_log_formats.h"
#include "core/browsing_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "sources/log_source_info.h"
#include "webui/access.h"
#include "webui/form_submission.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

using wizard_flow_map = std::map<sstring, std::vector<sstring>>;

// Filled on first use; a function-local static is made once even when threads race to it.
const wizard_flow_map& wizard_interview_flows() {
    // The lambda runs once and nothing changes the map afterwards, so the references that
    // interview_flow_pages returns stay valid for the rest of the program.
    static const wizard_flow_map flows = [] {
        // The rows leave out "start" and "done", which the loop below puts around every list. Each
        // page named here also needs an entry in wizard_interview_page_functions, or show ends in
        // an internal error when the flow reaches it.
        const std::pair<const char*, std::vector<const char*>> table[] = {
            {"createconfig", {"lp", "lff", "structure", "configname"}},
            {"quickstart", {"lp", "lff", "structure", "configname"}},
            {"createmanyconfigs", {"createmanyconfigs", "createdmanyconfigs"}},
            {"addlogdata", {"lp"}},
            {"verifydbdelete", {"verifydbdelete"}},
            {"requirepassword", {"password"}},
            {"authenticate", {"authenticate"}},
            {"requirepasswordc", {"passwordc"}},
            {"requireconfigpasswordc", {"configpasswordc"}},
            {"chooseinfodir", {"vorivirezirevav"}},
            {"chooseserverdir", {"sd", "checksd"}},
            {"movevorivirezirevav", {"movevorivirezirevav"}},
            {"preferences", {"passwordprefs", "choosepassword"}},
            {"admin", {"adminpage"}},
            {"choosepassword", {"choosepassword"}},
            {"saveexisting", {"configname"}},
            {"deleteconfig", {"verifydelete", "configdeleted"}},
        };
        wizard_flow_map made;
        for (const auto& [name, pages] : table) {
            // Flow names must be distinct: a second row with the same name would append another
            // start-to-done run to the same list.
            std::vector<sstring>& list = made[sstring(name)];
            // decide_interview_move counts on this layout: position 0 is never a page to show, and
            // the last real page is the one where index + 2 equals the count. "quickstart" becomes
            // start, lp, lff, structure, configname, done: six entries, with configname at 4.
            list.emplace_back("start");
            for (const char* page : pages) list.emplace_back(page);
            list.emplace_back("done");
        }
        return made;
    }();
    return flows;
}

// "done" has an entry although show never looks it up: decide_interview_move turns that page into
// return_to_run first, and show then returns without a body.
const std::map<sstring, interview_page_function>& wizard_interview_page_functions() {
    static const std::map<sstring, interview_page_function> pages = {
        {sstring("start"), interview_page_start},
        {sstring("authenticate"), interview_page_authenticate},
        {sstring("password"), interview_page_unshown},
        {sstring("passwordc"), interview_page_passwordc},
        {sstring("configpasswordc"), interview_page_configpasswordc},
        {sstring("passwordprefs"), interview_page_passwordprefs},
        {sstring("lp"), interview_page_lp},
        {sstring("lff"), interview_page_lff},
        {sstring("structure"), interview_page_structure},
        {sstring("configname"), interview_page_configname},
        {sstring("vorivirezirevav"), interview_page_vorivirezirevav},
        {sstring("sd"), interview_page_sd},
        {sstring("checksd"), interview_page_checksd},
        {sstring("movevorivirezirevav"), interview_page_movevorivirezirevav},
        {sstring("choosepassword"), interview_page_choosepassword},
        {sstring("adminpage"), interview_page_adminpage},
        {sstring("verifydelete"), interview_page_verifydelete},
        {sstring("configdeleted"), interview_page_configdeleted},
        {sstring("configcreated"), interview_page_configcreated},
        {sstring("verifydbdelete"), interview_page_verifydbdelete},
        {sstring("createmanyconfigs"), interview_page_createmanyconfigs},
        {sstring("createdmanyconfigs"), interview_page_createdmanyconfigs},
        {sstring("done"), interview_page_unshown},
    };
    return pages;
}


// An empty list or an unlisted name gives false, which the callers treat as the ordinary case:
// wizard_flow_without_login goes on to ask for a login, and interview_next_button goes on to its
// next group.
bool wizard_flow_is_one_of(const sstring& flow, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (flow == name) return true;
    return false;
}

// The flows that must work before anyone has logged in.
bool wizard_flow_without_login(thread_struct* t, const sstring& flow) {
    // The answer covers the whole flow, not one page: run skips require_authentication for each
    // request of a flow named here.
    if (wizard_flow_is_one_of(flow, {"requirepassword", "authenticate", "requireconfigpasswordc", "requirepasswordc",
                              "chooseinfodir", "chooseserverdir"}))
        return true;
    // Choosing the first password: only while there is none.
    if (flow == "choosepassword") return t->webui->admin_password.empty() && t->config->authentication_command_line.empty();
    // Every remaining name ends here with false, an unknown one included, so a new flow needs a
    // login until it is listed above.
    return flow == "verifydbdelete" && t->config->allow_viewers_to_rebuild;
}

// The script of a wizard page: the cursor in its first field, and the functions its links call.
std::string interview_page_script(thread_struct* t, const sstring& page) {
    // Stays null for a page without a listed field; wizard_page_script then writes an empty focus
    // function. With an authentication command line set, the cursor goes to the user name instead
    // of the password.
    const char* focus = nullptr;
    if (page == "password" || page == "passwordc" || page == "verifydelete")
        focus = t->config->authentication_command_line.empty() ? "password" : "cgionly_authentication_username";
    else if (page == "configpasswordc")
        focus = "entered_config_password";
    else if (page == "configname")
        focus = "cn";
    else if (page == "choosepassword")
        focus = "password1";
    // The script submits the form without a button, so the request has neither cgionly_next nor
    // cgionly_back. On "lp" run takes that as a wish to stay, and the page is written again for
    // the changed type.
    std::string functions = page == "lp" ? "function changeLogSourceType(type) {\n  document.mainform.submit();\n}\n" : "";
    // The window has a fixed name, so a second documentation link loads into the same window;
    // focus() then brings it forward if it was hidden.
    functions += "function docsLink(url) {\n  w = window.open(url, 'vantrel_docs');\n  w.focus();\n}\n";
    return wizard_page_script(focus, functions.c_str());
}

// Writes two one-pixel rows, the light one over the dark one. The colspan of 3 has to match the
// three cells of the button row that write_interview_page_foot puts between two such pairs.
void wizard_write_bar_rules(thread_struct* t, const sstring& light, const sstring& dark) {
    for (const sstring* color : {&light, &dark})
        add_to_cgi3(t, "<tr><td colspan=\"3\" height=\"1\" width=\"100%\" bgcolor=\"", color->text(),
                    "\"><spacer type=\"block\" width=\"100%\" height=\"1\"></td></tr>\n");
}

// Writes one row of three cells: Back, a middle button that depends on the request, and the button
// that moves on. The names of the buttons matter more than their labels, since run reads the
// user's choice from cgionly_back and cgionly_next.
void write_interview_page_foot(thread_struct* t, const sstring& flow, const std::vector<sstring>& pages,
                               const interview_move& move) {
    if (flow == "admin") return;  // its page carries its own buttons
    const rgb_color& color = t->config->administrative_bar_color;
    const sstring bar = shade_color_hex(color, -1), light = shade_color_hex(color, 0.8),
                  dark = shade_color_hex(color, 0.4);
    add_to_cgi(t, "<p>\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n");
    wizard_write_bar_rules(t, light, dark);
    add_to_cgi3(t, "<tr><td align=\"center\" width=\"40%\" bgcolor=\"", bar.text(), "\">&nbsp;");
    // On "lp" of "createconfig" the index is 1 and previous is -1, so there is no Back; on "lff"
    // previous is 1 and the button appears. "chooseserverdir" gets none even on its second page.
    if (move.previous != -1 && flow != "chooseserverdir")
        output_translated(t, "<input type=\"submit\" name=\"cgionly_back\" value=\"{BACK_BUTTON}\">");
    add_to_cgi(t, "</td>\n");
    add_to_cgi3(t, "<td align=\"center\" width=\"20%\" bgcolor=\"", bar.text(), "\">");
    // The order is a priority, and at most one middle button is written: a form that carries
    // entered_password_checksum gets Cancel in whatever flow it belongs to.
    if (form_field_set(t, "entered_password_checksum"))
        output_translated(t, "<input type=\"submit\" name=\"cgionly_adminmenu\" value=\"{CANCEL_BUTTON}\">");
    else if (flow == "choosepassword")
        output_translated(t, "<input type=\"submit\" name=\"quickstart\" value=\"{QUICK_START_BUTTON}\">");
    else if (flow == "requirepassword")
        output_translated(t, "<input type=\"submit\" name=\"cgionly_viewdocs\" value=\"{VIEW_DOCUMENTATION_BUTTON}\">");
    add_to_cgi(t, "&nbsp;</td>\n");
    add_to_cgi3(t, "<td align=\"center\" width=\"40%\" bgcolor=\"", bar.text(), "\">&nbsp;");
    // The page count goes along because the button differs when the next position is the closing
    // "done".
    const sstring button = interview_next_button(flow, static_cast<int32_t>(pages.size()), move.next);
    if (!button.empty()) output_translated_string(t, button);
    add_to_cgi(t, "</td></tr>\n");
    add_to_cgi3(t, "<tr><td colspan=\"3\" height=\"3\" bgcolor=\"", bar.text(),
                "\"><spacer type=\"block\" width=\"100%\" height=\"3\"></td></tr>\n");
    wizard_write_bar_rules(t, light, dark);
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

// No flow names a page twice, so the first match is the only one. A result of -1 means the page is
// not part of the flow, which run reports as an internal error.
int32_t wizard_position_in(const std::vector<sstring>& pages, const sstring& page) {
    for (size_t n = 0; n < pages.size(); ++n)
        if (pages[n] == page) return static_cast<int32_t>(n);
    return -1;
}

// The run of one wizard request, a phase per method; the flow and page travel in the options.
class interview_run {
public:
    // c_ is read once, before any phase runs. The phases therefore have to change this
    // configuration in place; another one put into t->config later would not be seen here.
    explicit interview_run(thread_struct* t) : t_(t), c_(t->config) {}

    // Each phase reports through the error flag, and the check after it keeps the next phase from
    // working on half-made settings. The order matters: the login comes before any file is
    // written, detection may change page_ before its position is looked up, and the move is
    // decided before anything is saved or shown.
    void run() {
        prepare();
        RETURN_IF_ERROR(t_);
        // Read only after prepare, which may still work on the options. From here on page_ is the
        // page this request is treated as coming from, and detect_format_when_due may move it
        // without touching the option.
        flow_ = c_->interview;
        page_ = c_->interview_page;
        if (!wizard_flow_without_login(t_, flow_)) {
            require_authentication(t_);
            RETURN_IF_ERROR(t_);
        }
        apply_internal_words(t_, {{"ho", ""}, {"iso", ""}}, "(internal config 2)");
        RETURN_IF_ERROR(t_);
        // Comes before the scratch file is written, so that whatever it changes in the
        // configuration is written along with the rest.
        take_browsed_log_source(t_);
        RETURN_IF_ERROR(t_);
        keep_scratch_configuration();
        RETURN_IF_ERROR(t_);
        check_log_source_paths();
        RETURN_IF_ERROR(t_);
        // Next on the format page without a format counts as Next on "lp". Detection then runs
        // again: if it chooses a format the flow goes on to "structure", otherwise the move from
        // index 1 to 2 shows the format page once more, with its request to choose one.
        if (page_ == "lff" && !form_field_set(t_, "cgionly_back") && c_->log_file_format.empty()) set_page(sstring("lp"));
        RETURN_IF_ERROR(t_);
        detect_format_when_due();
        RETURN_IF_ERROR(t_);
        check_entered_password();
        RETURN_IF_ERROR(t_);
        // On the two log pages a submission without Next or Back is a reload, not a finish.
        // changing_format has to count as well, because the button that sets it belongs to the
        // structure page.
        const bool stay = ((page_ == "lp" || page_ == "lff") && !form_field_set(t_, "cgionly_next") &&
                           !form_field_set(t_, "cgionly_back")) ||
                          t_->globals->webui->changing_format;
        // An unknown flow gives an empty list, so it too ends with index -1 and the internal error
        // below.
        const std::vector<sstring>& pages = interview_flow_pages(flow_);
        const int32_t index = wizard_position_in(pages, page_);
        if (index < 0) {
            RAISE_INTERNAL(t_);
            return;
        }
        interview_buttons buttons;
        // A refused password keeps the page, whatever button was pressed.
        buttons.back = form_field_set(t_, "cgionly_back") && !password_refused_;
        buttons.next = form_field_set(t_, "cgionly_next") && !password_refused_;
        // decide_interview_move looks at stay only when neither back nor next is set. That is why
        // a refused password has to clear those two above as well as set this one.
        buttons.stay = stay || form_field_set(t_, "recompute") || form_field_set(t_, "showmatches") ||
                       form_field_set(t_, "cgionly_showexamples") || !path_browser_request(t_).empty() ||
                       tree_button_pressed(t_) ||
                       task_request(t_).request_words.size() > 1 || password_refused_;
        const interview_move move = decide_interview_move(pages, flow_, index, buttons);
        // "choosepassword" is the last real page of "preferences", so its finishing button gives
        // finish_flow. The password has to be changed before that outcome returns below; Back and
        // the buttons that stay on the page leave it alone.
        if (flow_ == "preferences" && page_ == "choosepassword" && !buttons.back && !buttons.stay) {
            change_admin_password(t_);
            RETURN_IF_ERROR(t_);
        }
        if (move.outcome == interview_outcome::save_configuration) {
            save_new_configuration(t_);
            return TRACE_ERROR(t_);
        }
        // Returns without calling show, so a finished flow writes no page here.
        if (move.outcome == interview_outcome::finish_flow) {
            apply_internal_words(t_, {{"so", "f"}}, "internal config turning off options");
            return TRACE_ERROR(t_);
        }
        // The Change format button never gets this far as "structure": detect_format_when_due has
        // already made page_ "lff". Other submissions of the page that are not Back do, even one
        // that stays on it.
        if (page_ == "structure" && !buttons.back) {
            leave_structure_page();
            RETURN_IF_ERROR(t_);
        }
        show(pages, move);
    }

private:
    void prepare() {
        // Not settle_settings: the wizard works on the settings as they stand, and writes to the open output.
        setup_server_paths(t_);
        RETURN_IF_ERROR(t_);
        post_config_setup(t_);
        RETURN_IF_ERROR(t_);
        setup_log_date_time_formats(t_);
        RETURN_IF_ERROR(t_);
        setup_pie_chart_colors(t_);
        RETURN_IF_ERROR(t_);
        apply_log_source_flags(t_);
        RETURN_IF_ERROR(t_);
        // The test is on a part of the name, so it skips requirepassword, requirepasswordc,
        // requireconfigpasswordc and choosepassword. It reads the option itself because flow_ is
        // not set until prepare has returned.
        if (!c_->interview.contains("password")) {
            init_page_descriptors(t_);
            RETURN_IF_ERROR(t_);
        }
    }

    // Changes the local copy and the option together, so the later phases and the next write of
    // the configuration agree on the page.
    void set_page(const sstring& page) {
        page_ = page;
        set_string_option(t_, "interview_page", 0, page.text());
    }

    // Every request of a flow writes the configuration under construction to a scratch file that
    // its page names, so the next request starts from it.
    void keep_scratch_configuration() {
        // Returning here leaves scratch_ empty. The later phases take that as "no file to write",
        // and show puts the configuration's own name into the form instead.
        if (flow_ == "startup" || flow_ == "chooseinfodir" || page_ == "done" || page_ == "password") return;
        // These act on a saved configuration, which the form names itself: a scratch copy holds
        // no viewer password (a copy under TempConfigs never keeps a secret).
        if (flow_ == "requireconfigpasswordc" || flow_ == "verifydbdelete") return;
        const sstring path = temporary_config_path(t_, task_request(t_).client_host, "interview");
        RETURN_IF_ERROR(t_);
        // Switched before the write, so the configuration already refers to the scratch file when
        // it is written.
        apply_internal_words(t_, {{"rfcf", browsing_state_link(path)}}, "(internal config switching rfcf)");
        RETURN_IF_ERROR(t_);
        write_config_file(t_, path.text());
        RETURN_IF_ERROR(t_);
        // Set only once the write has succeeded: a non-empty scratch_ means that this request has
        // written the file.
        scratch_ = path;
    }

    // Before the log sources are read (format detection, the matching files), every local path
    // must be one the wizard may read; an empty one is the reader's own error.
    void check_log_source_paths() {
        if (page_ != "lp") return;
        if (!form_field_set(t_, "cgionly_next") && !form_field_set(t_, "showmatches")) return;
        // The first refused path ends the loop, so the error names that one even if later sources
        // would be refused too.
        for (const auto& source : c_->log_sources) {
            if (source->type != "local" || source->pathname.empty()) continue;
            if (!wizard_log_source_path_allowed(t_, source->pathname)) {
                RAISE(t_, "{ERROR_LOG_SOURCE_PATH_REFUSED}", source->pathname);
                return;
            }
        }
    }

    // A page that asks for the password (to delete, to change it) lets the flow go on only
    // with the right one; a wrong one shows the page again with the failure line.
    void check_entered_password() {
        // Only a form that sends check_password as "t" is checked. Going back needs no password,
        // so Back brings no failure line.
        if (cgi_variable(t_, "check_password") != "t" || form_field_set(t_, "cgionly_back")) return;
        const bool confirmed = administrator_password_confirmed(t_, cgi_variable(t_, "password"));
        RETURN_IF_ERROR(t_);
        // Kept in the request's state for the code that carries out the action later in this same
        // request.
        t_->webui->action_password_confirmed = confirmed;
        // The new password is chosen on the next page, in a request of its own: the session
        // carries the confirmation there.
        if (confirmed && page_ == "passwordprefs") {
            // Has to succeed before the session is touched; an error returns with no confirmation
            // recorded there.
            require_changing_form(t_);
            RETURN_IF_ERROR(t_);
            confirm_password_in_session(t_);
            RETURN_IF_ERROR(t_);
        }
        if (!confirmed) {
            // Two flags for two readers: failed_login is for the page that is written again,
            // password_refused_ makes run ignore the buttons and stay.
            t_->webui->failed_login = true;
            password_refused_ = true;
        }
    }

    // Fills detected_formats for the format page and decides whether that page is needed at all.
    // When detection settles on one format, page_ becomes "lff" as if the user had submitted that
    // page, and the pressed button then moves on from there.
    void detect_format_when_due() {
        const bool back = form_field_set(t_, "cgionly_back"), next = form_field_set(t_, "cgionly_next");
        webui_state& state = *t_->globals->webui;
        // The format page raises an internal error when detected_formats is null, so an empty
        // result has to be put there even though no detection runs.
        if (page_ == "structure" && form_field_set(t_, "cgionly_changeformat")) {
            // Every format is offered, the one detected chosen; the page stays until Next.
            state.detected_formats = std::make_unique<detected_log_formats>();
            state.changing_format = true;
            page_ = "lff";
            return;
        }
        // Detection is needed wherever the format page may come next: Next on "lp", a reload of
        // "lff", and Back from "structure". Next on "lff" needs none, since the user has chosen.
        const bool due = (page_ == "lp" && next) || (page_ == "lff" && !next && !back) || (page_ == "structure" && back);
        if (!due) return;
        // A format the user chose on the format page stays chosen; detection only lists.
        const sstring chosen_by_user = page_ == "lff" ? c_->log_file_format : sstring();
        setup_log_date_time_formats(t_);
        RETURN_IF_ERROR(t_);
        autodetect_log_format_for_wizard(t_);
        RETURN_IF_ERROR(t_);
        if (!chosen_by_user.empty()) {
            c_->log_file_format = chosen_by_user;
            // Points into the object that the state owns. It must not be read after
            // detected_formats is replaced below, which destroys that object.
            const detected_log_formats* found = state.detected_formats.get();
            // If detection lists two formats and the user picked a third from the full list,
            // showing only those two would drop the choice from the page.
            if (found && std::find(found->formats.begin(), found->formats.end(), chosen_by_user) == found->formats.end()) {
                // Chosen from every format: the list stays the whole list.
                state.detected_formats = std::make_unique<detected_log_formats>();
                state.changing_format = true;
            }
            return;
        }
        const detected_log_formats* found = state.detected_formats.get();
        // Without a single chosen format page_ stays as it was: Next on "lp" moves from index 1 to
        // 2 and shows the format page, and Back from "structure" moves from 3 to 2.
        if (!found || found->chosen.empty()) return;
        // interview_page_structure names this format and offers to change it, since the user may
        // never have seen the format page.
        state.detected_format = found->chosen;
        apply_internal_words(t_, {{"ip", "lff"}, {"lff", found->chosen}}, "(internal config setting log format)");
        RETURN_IF_ERROR(t_);
        c_->log_file_format = found->chosen;
        auto& fields = task_request(t_).cgi_variables;
        // Put among the form's fields as if the user had sent them, because the structure page
        // reads cgionly_syslog from there. A syslog format is stored only when one was found, so
        // an empty one does not replace a submitted value.
        fields[sstring("lff")] = found->chosen;
        if (!found->chosen_syslog.empty()) fields[sstring("cgionly_syslog")] = found->chosen_syslog;
        // With Next the move starts from index 2 and shows "structure"; with Back it goes to 1 and
        // shows "lp". Either way the format page is passed over.
        page_ = "lff";
    }

    void leave_structure_page() {
        structure_choices choices;
        choices.database_segments = cgi_variable(t_, "cgionly_xref_datetime") == "t" ? 20 : 10;
        choices.syslog_format = cgi_variable(t_, "cgionly_syslog");
        // The format goes in first and the page's choices after it; the other way round, loading
        // could overwrite what the user ticked.
        apply_wizard_log_format(t_, choices.syslog_format);
        RETURN_IF_ERROR(t_);
        // The definition just loaded may name counting choices of its own: the page's win.
        std::vector<internal_word> chosen;
        // An empty value means the page sent nothing for that shortcut, and the definition's
        // setting stays. For a feature the format lacks, the page sends a hidden "f", which is not
        // empty and so does switch it off.
        for (const char* shortcut : {"ch", "cpv", "cb", "cv", "tsi"}) {
            const sstring value = cgi_variable(t_, shortcut);
            if (!value.empty()) chosen.push_back({shortcut, value});
        }
        apply_internal_words(t_, chosen, "(internal config keeping the structure choices)");
        RETURN_IF_ERROR(t_);
        // The format was loaded above; loading it again in this step could undo the choices just
        // applied.
        choices.load_format = false;
        apply_structure_step(t_, choices);
        RETURN_IF_ERROR(t_);
        // The same file that keep_scratch_configuration wrote, now with the structure in it. show
        // writes it once more after setting the page to be shown.
        if (!scratch_.empty()) {
            write_config_file(t_, scratch_.text());
            RETURN_IF_ERROR(t_);
        }
    }

    void show(const std::vector<sstring>& pages, const interview_move& move) {
        if (move.outcome == interview_outcome::return_to_run) return;
        // The index is in range here: run refuses a position below 0, and decide_interview_move
        // limits it to the last entry.
        const sstring page = pages[move.index];
        // Before a password exists there is none to log in with: the login page chooses it.
        if (page == "authenticate" && !administrator_password_exists(t_)) {
            show_login_page(t_);
            return;
        }
        // Has to come before the write below, so that the scratch file names the page about to be
        // shown rather than the one just submitted.
        apply_internal_words(t_, {{"ip", page}, {"i", flow_}}, "(internal interview page config)");
        RETURN_IF_ERROR(t_);
        if (!scratch_.empty()) {
            setup_log_date_time_formats(t_);
            RETURN_IF_ERROR(t_);
            write_config_file(t_, scratch_.text());
            RETURN_IF_ERROR(t_);
        }
        // Looked up before write_admin_page starts, so an unknown page raises its error without
        // half a page in the output.
        const interview_page_function body = find_interview_page(page);
        if (!body) {
            RAISE_INTERNAL(t_);
            return;
        }
        // The title is a language word made from the page's name, {INTERVIEW_PAGE_NAME_lp} for
        // "lp", so a new page needs such a word too.
        const sstring title = sstring("{INTERVIEW_PAGE_NAME_") + page + "}";
        const std::string script = interview_page_script(t_, page);
        std::vector<hidden_page_word> words;
        // The form names the configuration the next request starts from: the scratch file, or the
        // configuration itself in flows that keep none, such as "verifydbdelete".
        if (page != "password")
            words.push_back({"rfcf", browsing_state_link(scratch_.empty() ? c_->config_name : scratch_)});
        words.push_back({"i", flow_});
        words.push_back({"ip", page});
        words.push_back({"cgionly_scriptsubmit", sstring()});
        // The frame is given pointers to the characters of title and script, and the lambda refers
        // to locals. All of them live until write_admin_page returns, so the page has to be
        // written within this call.
        write_admin_page(t_, wizard_page_frame(title.text(), "{INTERVIEW_PAGE_TITLE}\n", script, std::move(words)), [&] {
            // Wizard pages get no descriptor, so a body must not read through that argument. If
            // the body fails, the button bar is left out.
            body(t_, nullptr);
            RETURN_IF_ERROR(t_);
            write_interview_page_foot(t_, flow_, pages, move);
        });
    }

    thread_struct* t_;
    config_struct* c_;
    // scratch_ is empty when this request keeps no scratch file.
    sstring flow_, page_, scratch_;
    bool password_refused_ = false;
};

}  // namespace

// Returns a reference, so an unknown name needs an empty list that outlives the call; the static
// one serves them all.
const std::vector<sstring>& interview_flow_pages(const sstring& flow) {
    static const std::vector<sstring> none;
    const wizard_flow_map& flows = wizard_interview_flows();
    const auto found = flows.find(flow);
    return found == flows.end() ? none : found->second;
}

interview_page_function find_interview_page(const sstring& page) {
    const auto& pages = wizard_interview_page_functions();
    const auto found = pages.find(page);
    return found == pages.end() ? nullptr : found->second;
}

// Works from its arguments alone and changes nothing. The buttons rank back, next, stay; with none
// of them set, the submission finishes the flow on its last page and moves on like Next elsewhere.
interview_move decide_interview_move(const std::vector<sstring>& pages, const sstring& flow, int32_t index,
                                     const interview_buttons& buttons) {
    interview_move move;
    const int32_t count = static_cast<int32_t>(pages.size());
    if (buttons.back) {
        // Back on index 1 gives 0, which is "start"; the loop below steps forward to 1 again, so
        // the first real page stays.
        index = index > 0 ? index - 1 : 0;
    } else if (buttons.next) {
        ++index;
    } else if (!buttons.stay) {
        // A finishing button, or a submission without any button.
        if (index + 2 == count) {
            // "configname" in "createconfig" is index 4 of 6, and 4 + 2 = 6. "saveexisting" ends
            // on the same page but with finish_flow, since only the two creating flows save here.
            move.outcome = flow == "createconfig" || flow == "quickstart" ? interview_outcome::save_configuration
                                                                           : interview_outcome::finish_flow;
            // index, previous and next keep their defaults on this path, so a caller has to test
            // the outcome before using them.
            return move;
        }
        ++index;
    }
    if (index >= count) index = count - 1;
    // The flows have "start" only at position 0, so one step is enough; the limit of three merely
    // bounds the loop.
    for (int n = 0; n < 3 && index >= 0 && index < count && pages[index] == "start"; ++n) ++index;
    move.index = index;
    // Position 1 has only "start" before it, so it counts as having no previous page. On "lff",
    // index 2, previous is 1 and next is 3.
    move.previous = index <= 1 ? -1 : index - 1;
    move.next = index + 1 >= count ? -1 : index + 1;
    // Next on the only page of "verifydbdelete" goes from 1 to 2, which is "done", and gives
    // return_to_run. A finishing button on that page would give finish_flow instead.
    if (index >= 0 && index < count && pages[index] == "done") move.outcome = interview_outcome::return_to_run;
    return move;
}

sstring interview_next_button(const sstring& flow, int32_t page_count, int32_t next) {
    if (next == -1) return sstring();
    const char* next_button = "<input type=\"submit\" name=\"cgionly_next\" value=\"{NEXT_BUTTON}\">";
    // "createconfig" has 6 entries: on "structure" next is 4, below 5, so the button is Next; on
    // "configname" next is 5 and the choice falls to the flow's closing button.
    if (next < page_count - 1) return sstring(next_button);
    // These flows keep Next on their last page, so they end by reaching "done" and the run goes
    // on, instead of ending with finish_flow.
    if (wizard_flow_is_one_of(flow, {"requirepasswordc", "chooseinfodir", "verifydbdelete", "requirepassword",
                              "requireconfigpasswordc"}))
        return sstring(next_button);
    // "save" is neither cgionly_next nor cgionly_back, so decide_interview_move takes it as a
    // finishing button on the last page.
    if (wizard_flow_is_one_of(flow, {"saveexisting", "createconfig", "quickstart"}))
        return sstring("<input type=\"submit\" name=\"save\" value=\"{SAVE_BUTTON}\">");
    if (flow == "addlogdata")
        return sstring("<input type=\"submit\" name=\"cgionly_addlogfinish\" value=\"{ADD_LOG_FINISH_BUTTON}\">");
    if (flow == "choosepassword") return sstring("<input type=\"submit\" name=\"finish\" value=\"{ADMIN_MENU_BUTTON}\">");
    if (flow == "authenticate") return sstring("<input type=\"submit\" name=\"finish\" value=\"{LOGIN_BUTTON}\">");
    return sstring("<input type=\"submit\" name=\"finish\" value=\"{FINISH_BUTTON}\">");
}

// A pointer to the characters of script goes into the frame, so a caller should keep the string,
// and the titles, for as long as the frame is in use, as show does with its locals.
admin_page_frame wizard_page_frame(const char* title, const char* bar_title, const std::string& script,
                                   std::vector<hidden_page_word> page_words) {
    // The body calls SetKeyboardFocus on load and the script addresses document.mainform, so the
    // head has to come from wizard_page_script and the form name has to stay the same in both.
    return {.title = title,
            .bar_title = bar_title,
            .head = script.c_str(),
            .body_attributes = "bgcolor=\"#ffffff\" OnLoad=\"SetKeyboardFocus();\"",
            .before_form = "<p>\n",
            .form_attributes = "name=\"mainform\"",
            .page_words = std::move(page_words)};
}

// A focus of "cn" writes document.mainform.cn.select(); and nullptr leaves the function empty but
// still defined, because the page calls it in either case.
std::string wizard_page_script(const char* focus, const char* functions) {
    std::string script = "<script type=\"text/javascript\">\n<!--\nfunction SetKeyboardFocus() {\n";
    // Goes into the script as it stands, so focus has to be a fixed field name and never text from
    // a request.
    if (focus) script = script + "document.mainform." + focus + ".select();\n";
    return script + "}\n" + functions + "//-->\n</script>\n";
}

void run_interview(thread_struct* t) {
    // One object per request: scratch_ and password_refused_ start fresh each time, and what lasts
    // longer travels in the form and the scratch file.
    interview_run run(t);
    run.run();
    RETURN_IF_ERROR(t);
}

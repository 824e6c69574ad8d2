// The setup wizard: its flows, where each submission leads, the button bar, and the pages that
// act (deleting a configuration only with the password, creating many from a template).
#include "webui/interview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/post_config.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/page_capture.h"
#include "sources/log_source_info.h"
#include "webui/access.h"
#include "webui/login_sessions.h"
#include "webui/password_hash.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

namespace fs = std::filesystem;

// Walks the table of flows rather than any running wizard: no request, thread or fixture is
// involved. A flow added to the program is covered here once its name is added to this array, and
// a page listed in a flow but not registered fails with the names of both.
TEST(InterviewFlows, EveryFlowRunsFromStartToDoneThroughRegisteredPages) {
    const char* flows[] = {"createconfig",   "quickstart",      "createmanyconfigs", "addlogdata",
                           "verifydbdelete", "requirepassword", "authenticate",      "requirepasswordc",
                           "requireconfigpasswordc", "chooseinfodir", "chooseserverdir", "movevorivirezirevav",
                           "preferences",    "admin",           "choosepassword",    "saveexisting",
                           "deleteconfig"};
    for (const char* flow : flows) {
        const std::vector<sstring>& pages = interview_flow_pages(sstring(flow));
        // Stops the test before front() and back(), which are undefined on an empty list. Three is
        // the least a usable flow can have: "start", one real page and "done".
        ASSERT_GE(pages.size(), 3u) << flow;
        EXPECT_EQ(pages.front(), "start") << flow;
        EXPECT_EQ(pages.back(), "done") << flow;
        for (const sstring& page : pages) EXPECT_NE(find_interview_page(page), nullptr) << flow << " " << page.text();
    }
    // A flow nobody knows gives an empty list instead of an error, and an unknown page gives a
    // null pointer, so callers have to test for both before they use the result.
    EXPECT_TRUE(interview_flow_pages(sstring("nosuchflow")).empty());
    EXPECT_TRUE(interview_flow_pages(sstring("")).empty());
    EXPECT_NE(find_interview_page(sstring("configcreated")), nullptr) << "a page of no flow, still registered";
    EXPECT_EQ(find_interview_page(sstring("nosuchpage")), nullptr);
}

// Drives decide_interview_move() alone, without a request: a flow's page list, the position of the
// submitted page and the pressed button go in, and an outcome with positions comes out. Positions
// count from "start" as 0, so in quick start lp is 1, lff 2, structure 3 and configname 4.
// Finishing on structure therefore shows position 4, with 3 behind it and 5 ahead.
TEST(InterviewFlows, SubmissionsMoveThroughTheFlow) {
    struct Case {
        const char* name;
        const char* flow;
        const char* page;
        interview_buttons buttons;
        interview_outcome want;
        const char* want_page;  // shown page (for show_page)
        int32_t want_previous, want_next;
    };
    // The initialisers are positional: Back, Next, then a button that works on the page itself.
    // With all three false the submission counts as finishing, which moves on from an earlier page
    // and ends or saves the flow from the last one.
    const interview_buttons none{}, back{true, false, false}, next{false, true, false}, stay{false, false, true};
    using o = interview_outcome;
    // A previous position of -1 means there is nothing to go back to. The first real page has it
    // although "start" stands before it, because "start" is an entry point and is not shown. For
    // the outcomes that show no page the last three columns are fillers and are not compared.
    const Case cases[] = {
        {"entering at start shows the first real page, without Back", "quickstart", "start", none, o::show_page, "lp", -1, 2},
        {"Next on the log page", "quickstart", "lp", next, o::show_page, "lff", 1, 3},
        {"Back from structure", "quickstart", "structure", back, o::show_page, "lff", 1, 3},
        {"Back on the first page stays there", "quickstart", "lp", back, o::show_page, "lp", -1, 2},
        {"Back on start (a hand-made form) shows the first page", "quickstart", "start", back, o::show_page, "lp", -1, 2},
        {"a button working on the page keeps it", "quickstart", "lff", stay, o::show_page, "lff", 1, 3},
        {"finishing before the last page moves on", "quickstart", "structure", none, o::show_page, "configname", 3, 5},
        {"finishing the last page of quick start saves", "quickstart", "configname", none, o::save_configuration, "", 0, 0},
        {"finishing the last page of a new configuration saves", "createconfig", "configname", none,
         o::save_configuration, "", 0, 0},
        {"finishing the last page of another flow ends it", "admin", "adminpage", none, o::finish_flow, "", 0, 0},
        {"finishing a two-page flow's first page moves on", "chooseserverdir", "sd", none, o::show_page, "checksd", 1, 3},
        {"Next on the last page returns to the run", "requirepasswordc", "passwordc", next, o::return_to_run, "", 0, 0},
        {"Next from the deletion question", "deleteconfig", "verifydelete", next, o::show_page, "configdeleted", 1, 3},
    };
    for (const Case& c : cases) {
        const std::vector<sstring>& pages = interview_flow_pages(sstring(c.flow));
        int32_t index = -1;
        // Turns the page's name into the position the function expects. The index stays -1 when
        // the flow has no such page, and the assertion below then reports a mistake in the table
        // instead of passing a negative position on.
        for (size_t n = 0; n < pages.size(); ++n)
            if (pages[n] == c.page) index = static_cast<int32_t>(n);
        ASSERT_GE(index, 0) << c.name;
        const interview_move move = decide_interview_move(pages, sstring(c.flow), index, c.buttons);
        ASSERT_EQ(move.outcome, c.want) << c.name;
        // The positions are compared for show_page alone. Leaving here also keeps
        // pages[move.index] from being read for a move that ends the flow.
        if (c.want != interview_outcome::show_page) continue;
        EXPECT_EQ(pages[move.index], c.want_page) << c.name;
        EXPECT_EQ(move.previous, c.want_previous) << c.name;
        EXPECT_EQ(move.next, c.want_next) << c.name;
    }
}

// Compares the button's field name as well as its label, since the field name is what the next
// request is recognised by. The labels are still language tokens such as {SAVE_BUTTON} at this
// level; they become text when a page is written.
TEST(InterviewFlows, TheRightHandButtonOfTheLastPageNamesWhatFinishingDoes) {
    struct Case {
        const char* flow;
        const char* want;  // the submit button's name="…" value="…"
    };
    const Case cases[] = {
        {"quickstart", "name=\"save\" value=\"{SAVE_BUTTON}\""},
        {"createconfig", "name=\"save\" value=\"{SAVE_BUTTON}\""},
        {"saveexisting", "name=\"save\" value=\"{SAVE_BUTTON}\""},
        {"addlogdata", "name=\"cgionly_addlogfinish\" value=\"{ADD_LOG_FINISH_BUTTON}\""},
        {"choosepassword", "name=\"finish\" value=\"{ADMIN_MENU_BUTTON}\""},
        {"authenticate", "name=\"finish\" value=\"{LOGIN_BUTTON}\""},
        {"requirepasswordc", "name=\"cgionly_next\" value=\"{NEXT_BUTTON}\""},
        {"chooseinfodir", "name=\"cgionly_next\" value=\"{NEXT_BUTTON}\""},
        {"verifydbdelete", "name=\"cgionly_next\" value=\"{NEXT_BUTTON}\""},
        {"requirepassword", "name=\"cgionly_next\" value=\"{NEXT_BUTTON}\""},
        {"requireconfigpasswordc", "name=\"cgionly_next\" value=\"{NEXT_BUTTON}\""},
        {"deleteconfig", "name=\"finish\" value=\"{FINISH_BUTTON}\""},
        {"chooseserverdir", "name=\"finish\" value=\"{FINISH_BUTTON}\""},
    };
    for (const Case& c : cases) {
        // The last real page is the one whose next position is "done", the final entry. For quick
        // start the list has 6 entries, so the call asks for the button that leads to position 5.
        const int32_t count = static_cast<int32_t>(interview_flow_pages(sstring(c.flow)).size());
        const sstring last = interview_next_button(sstring(c.flow), count, count - 1);
        EXPECT_NE(last.view().find(c.want), std::string_view::npos) << c.flow << ": " << last.text();
    }
    // Before the last position it is Next in every flow; with no next position, nothing.
    EXPECT_NE(interview_next_button(sstring("quickstart"), 6, 2).view().find("cgionly_next"), std::string_view::npos);
    // A next position of -1 stands for "nowhere to go", the same convention that
    // decide_interview_move() uses for the previous position.
    EXPECT_TRUE(interview_next_button(sstring("quickstart"), 6, -1).empty());
}

// The sample mixes both line ends and has a blank line, which is dropped, so six lines give five
// entries. "four|" and "three" both end up with empty options; has_options is what tells them
// apart. A line with no name before the bar is kept here and refused later, when the
// configurations are made.
TEST(InterviewPages, ManyConfigurationsTextSplitsIntoNamesAndOptions) {
    const auto lines = split_many_configs_text(sstring("one\r\ntwo|-lsu /var/log/two.log\r\n\r\nthree\nfour|\r\n|x"));
    // Must be an assertion that stops the test: the loop below uses the position in lines to index
    // wants, which has exactly five elements.
    ASSERT_EQ(lines.size(), 5u);
    struct Want {
        const char* name;
        const char* options;
        bool has_options;
    };
    const Want wants[] = {{"one", "", false}, {"two", "-lsu /var/log/two.log", true}, {"three", "", false},
                          {"four", "", true}, {"", "x", true}};
    for (size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].name, wants[n].name) << n;
        EXPECT_EQ(lines[n].options, wants[n].options) << n;
        EXPECT_EQ(lines[n].has_options, wants[n].has_options) << n;
    }
}

// A web request of the administrator in a data directory of its own.
struct interview_request : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    // Member initialisers run before the constructor's body, so these two hold the values from
    // before the fixture redirects them. Both settings belong to the process and not to ctx, which
    // is why the destructor has to put them back for the tests that follow.
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    std::unique_ptr<page_capture> page;
    sstring session_cookie, form;

    interview_request() {
        // Both paths are redirected before the options are loaded, so that loading looks in the
        // scratch directory and not in the data directory of whoever runs the tests.
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // googletest does not allow that in a constructor.
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        fs::create_directories(fs::path(scratch.path) / "Configs");
        ctx.globals.cgi_mode = true;
        task_request(ctx.t).client_host = "127.0.0.1";
        task_request(ctx.t).request_method = "POST";
        task_request(ctx.t).request_words = {sstring("vantrel6")};
        // The password is put into the thread's state directly and no AdminPassword file is
        // written. Tests can therefore take the appearance of that file as proof that a password
        // was stored.
        ctx.t->webui->admin_password = hash_password("right one");
        // The administrator's login session, whose forms carry its token.
        login_session session;
        session.user_name = "default_admin";
        session.administrator = true;
        // The form token is read after the session has been started, as nothing in this
        // constructor sets one. submit() sends the cookie and the token together; a test can
        // change the member form to present a token that does not belong to the session.
        session_cookie = start_login_session(ctx.t, session);
        form = session.form_token;
        page = std::make_unique<page_capture>(ctx.t);
    }
    ~interview_request() override {
        // Ends the page capture first, while ctx is whole and the directory settings still point
        // at the scratch directory.
        page.reset();
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    // A new request of the same browser: its cookie, the form's fields, the flow and page.
    void submit(const char* flow, const char* page_name, std::vector<std::pair<const char*, const char*>> fields) {
        clear_error(ctx.t);
        *ctx.t->webui = webui_thread_state();
        // Replacing the thread's state on the line before also dropped the password hash. It is
        // set to "right one" for each request, so a password changed by one submission is to be
        // looked for in the file and not in the memory of the next request.
        ctx.t->webui->admin_password = hash_password("right one");
        // Without this the request would go on with the scratch configuration of the one before.
        // The log sources in ctx.config are not cleared in submit(), and tests use that to prepare
        // them beforehand.
        ctx.globals.temporary_config_path = sstring();
        thread_request(ctx.t).request_cookies = {{sstring(login_session_cookie), session_cookie}};
        // Assigning the whole map discards the fields of the previous submission. The token goes
        // in first, so a test could also override it with a field of its own.
        task_request(ctx.t).cgi_variables = {{sstring("csrf_token"), form}};
        for (const auto& [name, value] : fields) task_request(ctx.t).cgi_variables[sstring(name)] = value;
        // The flow and the page are set as options, not as form fields. Both have to be in place
        // before copy_config_to_settings(), so that the copy made for this run holds them.
        set_string_option(ctx.t, "interview", 0, flow);
        set_string_option(ctx.t, "interview_page", 0, page_name);
        copy_config_to_settings(ctx.t);
        run_interview(ctx.t);
    }
    // "page" when a page ended the run, "" when the run goes on, else the error raised.
    std::string outcome() {
        std::string result;
        // A page that ends the run travels as an error too, the quiet exit, so the flag alone does
        // not tell a page from a failure. The stream is read before clear_error(). As the error is
        // then gone, a second call for the same submission returns "", so call it once and keep
        // the result if it is needed twice.
        if (ctx.t->error_flag) result = error_is_quiet_exit(ctx.t) ? "page" : ctx.t->error_stream.str();
        clear_error(ctx.t);
        return result;
    }
    fs::path configs() const { return fs::path(scratch.path) / "Configs"; }
};

// Entering at "start" lands on lp, as in the table of moves above, and the hidden fields i and ip
// then name the flow and the page for the next submission.
TEST_F(interview_request, QuickStartOpensOnTheLogPageWithTheFlowInItsForm) {
    submit("quickstart", "start", {});
    ASSERT_EQ(outcome(), "page");
    const std::string answer = page->take();
    // The log source editor with one local source to fill in, and the buttons beside it.
    EXPECT_NE(answer.find("name=\"treevar_logsource_pathname_0\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"duplicate this log source (0)\" value=\"Use Multiple Log Sources\""),
              std::string::npos);
    EXPECT_NE(answer.find("name=\"showmatches\""), std::string::npos);
    EXPECT_NE(answer.find("name=\"browsefor_lsu0\""), std::string::npos);
    EXPECT_NE(answer.find("<input type=\"hidden\" name=\"i\" value=\"quickstart\">"), std::string::npos);
    EXPECT_NE(answer.find("<input type=\"hidden\" name=\"ip\" value=\"lp\">"), std::string::npos);
    EXPECT_NE(answer.find("name=\"csrf_token\""), std::string::npos);
    EXPECT_EQ(answer.find("cgionly_back"), std::string::npos) << "no Back on the first page";
    // Looks for any language token left unexpanded, meaning letters and underscores in braces,
    // such as {NEXT_BUTTON}.
    EXPECT_FALSE(std::regex_search(answer, std::regex("\\{[A-Za-z_]+\\}"))) << "every token has its text";
    // The configuration under construction waits in a scratch file that the form names.
    const sstring scratch_path = ctx.globals.temporary_config_path;
    ASSERT_FALSE(scratch_path.empty());
    EXPECT_TRUE(fs::exists(scratch_path.text()));
    const sstring id = browsing_state_link(scratch_path);
    EXPECT_FALSE(id.contains_char('/')) << "the form names the file by its id, no path: " << id.text();
    EXPECT_NE(answer.find("name=\"rfcf\" value=\"" + std::string(id.view()) + "\""), std::string::npos) << answer;
}

TEST_F(interview_request, ALogPathIntoTheDataDirectoryIsRefused) {
    // The directory lies beside the scratch directory, so it is outside the data directory, and
    // the process id in its name keeps test runs at the same time apart.
    fs::path outside = fs::path(scratch.path).parent_path() / ("interview-log-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    std::ofstream(outside / "access.log") << "x\n";
    // Gives a path whose text stays outside while the file it leads to lies in the data directory.
    // A comparison of path prefixes alone would accept it.
    fs::create_symlink(scratch.path, outside / "link");
    struct Case {
        std::string path;
        bool want;
    };
    // What counts is where a path leads, not whether something is there: a file in a directory not
    // yet made is accepted, and AdminPassword is refused although this test writes no such file.
    // The case with ".." leaves the outside directory and comes back into the data directory by
    // its name. Relative paths and paths with a line break are refused whatever they lead to.
    const Case cases[] = {
        {(outside / "access.log").string(), true},
        {(outside / "*.log").string(), true},
        {(outside / "not-yet" / "a.log").string(), true},
        {"access.log", false},
        {"", false},
        {(outside / "a\nb.log").string(), false},
        {scratch.path + "/AdminPassword", false},
        {scratch.path + "/Configs/../LoginSessions/x", false},
        {(outside / ".." / fs::path(scratch.path).filename() / "AdminPassword").string(), false},
        {(outside / "link" / "AdminPassword").string(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard_log_source_path_allowed(ctx.t, sstring(c.path.c_str())), c.want) << c.path;
    // The log page gives the same answer before it reads anything: Next (detection) and Show
    // Matches refuse a source into the data directory, whichever of the sources it is.
    auto source_at = [&](const std::string& path) {
        auto source = new_log_source_info();
        source->pathname = sstring(path.c_str());
        return source;
    };
    // The sources are rebuilt for each button, with the permitted one first and the refused one
    // second. A check that stopped at the first source would let both submissions through.
    for (const char* button : {"cgionly_next", "showmatches"}) {
        ctx.config.log_sources.clear();
        ctx.config.log_sources.push_back(source_at((outside / "access.log").string()));
        ctx.config.log_sources.push_back(source_at(scratch.path + "/AdminPassword"));
        submit("quickstart", "lp", {{button, "x"}});
        EXPECT_EQ(outcome(), "{ERROR_LOG_SOURCE_PATH_REFUSED}") << button;
    }
    // The path browser's choice for a source is taken over only where a log may be read.
    ctx.config.log_sources.clear();
    ctx.config.log_sources.push_back(source_at((outside / "access.log").string()));
    // This request is kept in the globals' state, which submit() does not reset, so it is still
    // there when the browser's answer arrives. The number in "lsu0" selects source 0, matching the
    // button browsefor_lsu0.
    ctx.globals.webui->path_browser_request = "lsu0";
    // The joined path is a temporary whose characters are passed by pointer. It lives until the
    // end of this statement, and so through the whole call; chosen below is a variable because it
    // is compared again afterwards.
    submit("quickstart", "lp", {{"cgionly_browse_fileselected", (scratch.path + "/AdminPassword").c_str()}});
    EXPECT_EQ(outcome(), "{ERROR_LOG_SOURCE_PATH_REFUSED}");
    // A refused choice leaves the source's earlier path as it was.
    EXPECT_EQ(ctx.config.log_sources[0]->pathname, (outside / "access.log").string().c_str());
    const std::string chosen = (outside / "other.log").string();
    submit("quickstart", "lp", {{"cgionly_browse_fileselected", chosen.c_str()}});
    ASSERT_EQ(outcome(), "page");
    EXPECT_NE(page->take().find("value=\"" + chosen + "\""), std::string::npos) << "the choice stands in the field";
    EXPECT_EQ(ctx.config.log_sources[0]->pathname, chosen.c_str());
    ctx.globals.webui->path_browser_request = sstring();
    // The directory is not inside the scratch directory, so the test removes it itself.
    // remove_all() deletes the link without following it, and the data directory stays.
    fs::remove_all(outside);
}

TEST_F(interview_request, ShowMatchesListsEverySourcesFilesButNoneOfTheDataDirectory) {
    fs::path outside = fs::path(scratch.path).parent_path() / ("interview-matches-" + std::to_string(::getpid()));
    fs::create_directories(outside / "one");
    fs::create_directories(outside / "two");
    for (const char* name : {"one/a.log", "one/b.log", "two/c.log"}) std::ofstream(outside / name) << "x\n";
    // The file has to exist for the link below to have a target, so that z.log is missing from the
    // list because of where it leads and not because it is broken.
    std::ofstream(fs::path(scratch.path) / "AdminPassword") << "secret\n";
    // A link that a pattern matches, leading to the data directory's password file.
    fs::create_symlink(fs::path(scratch.path) / "AdminPassword", outside / "one" / "z.log");
    ctx.config.log_sources.clear();
    // One pattern for each source: a.log and b.log come from the first, c.log from the second.
    // Finding all three shows that the list covers more than the first source.
    for (const char* pattern : {"one/*.log", "two/*.log"}) {
        auto source = new_log_source_info();
        source->pathname = sstring((outside / pattern).string().c_str());
        ctx.config.log_sources.push_back(std::move(source));
    }
    submit("quickstart", "lp", {{"showmatches", "Show Matching Files"}});
    ASSERT_EQ(outcome(), "page");
    const std::string answer = page->take();
    EXPECT_NE(answer.find("name=\"ip\" value=\"lp\""), std::string::npos) << "the page stays";
    for (const char* name : {"one/a.log", "one/b.log", "two/c.log"})
        EXPECT_NE(answer.find((outside / name).string() + "<br>"), std::string::npos) << name << answer;
    EXPECT_EQ(answer.find("z.log"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("value=\"Use Multiple Log Sources\""), std::string::npos) << "two sources already";
    fs::remove_all(outside);
}

// The steps build on each other through the login session. submit() resets the thread's state each
// time, yet the current password accepted once lets the later submissions through without being
// sent again, so the acceptance is kept with the session and not with the request.
TEST_F(interview_request, ChangingThePasswordNeedsTheCurrentOneFirstAndStoresTheNewOneHashed) {
    const fs::path stored = fs::path(scratch.path) / "AdminPassword";
    // Opens the file anew at each call, so it shows what is on disk at that moment.
    auto stored_text = [&] {
        std::ifstream in(stored);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Sent three times unchanged: refused before the current password is given, refused while a
    // command decides the logins, and accepted at the end. The differing answers thus come from
    // the state around the form and not from its fields.
    const std::vector<std::pair<const char*, const char*>> new_twice = {
        {"password1", "new one"}, {"password2", "new one"}, {"finish", "Finish"}};
    submit("preferences", "start", {});
    ASSERT_EQ(outcome(), "page");
    std::string answer = page->take();
    EXPECT_NE(answer.find("name=\"ip\" value=\"passwordprefs\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"check_password\" value=\"t\""), std::string::npos);
    // The new password's page, sent without the current password having been given first.
    submit("preferences", "choosepassword", new_twice);
    EXPECT_EQ(outcome(), "{ERROR_FORM_NOT_ACCEPTED}");
    EXPECT_FALSE(fs::exists(stored));
    // A wrong current password keeps the page.
    submit("preferences", "passwordprefs", {{"password", "wrong one"}, {"check_password", "t"}, {"cgionly_next", "Next"}});
    ASSERT_EQ(outcome(), "page");
    answer = page->take();
    EXPECT_NE(answer.find("Authentication failed"), std::string::npos);
    EXPECT_NE(answer.find("name=\"ip\" value=\"passwordprefs\""), std::string::npos);
    // From here on the submissions get past the check that answered {ERROR_FORM_NOT_ACCEPTED}
    // above, which is why the refusals below can name the real trouble with the new password.
    submit("preferences", "passwordprefs", {{"password", "right one"}, {"check_password", "t"}, {"cgionly_next", "Next"}});
    ASSERT_EQ(outcome(), "page");
    answer = page->take();
    EXPECT_NE(answer.find("name=\"password1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"finish\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Quick Start"), std::string::npos) << "no such button in this flow";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* want;
    };
    const Case refused[] = {
        {"two different passwords", {{"password1", "new one"}, {"password2", "new 0ne"}, {"finish", "Finish"}},
         "{ERROR_PASSWORDS_DO_NOT_MATCH}"},
        {"no password", {{"finish", "Finish"}}, "{ERROR_NO_PASSWORD_CHOSEN}"},
    };
    // A refusal does not use up the confirmed current password: each of these cases, and the
    // successful change after them, relies on the one confirmation.
    for (const Case& c : refused) {
        submit("preferences", "choosepassword", c.fields);
        EXPECT_EQ(outcome(), c.want) << c.name;
        EXPECT_FALSE(fs::exists(stored)) << c.name;
    }
    // Where a command decides the logins, no password of this program is changed.
    set_string_option(ctx.t, "authentication_command_line", 0, "/bin/false");
    submit("preferences", "choosepassword", new_twice);
    EXPECT_EQ(outcome(), "{ERROR_PASSWORD_KEPT_BY_COMMAND}");
    EXPECT_FALSE(fs::exists(stored));
    set_string_option(ctx.t, "authentication_command_line", 0, "");
    submit("preferences", "choosepassword", new_twice);
    EXPECT_EQ(outcome(), "") << "the flow ends; the run goes on to the main menu";
    const std::string hashed = stored_text();
    EXPECT_TRUE(password_matches(hashed, "new one")) << hashed;
    EXPECT_FALSE(password_matches(hashed, "right one"));
    EXPECT_EQ(hashed.find("new one"), std::string::npos) << "stored hashed";
    // The old login is over; this browser has a new one.
    login_session old;
    // The cookie from the constructor must not find a session any more, so a copy of it held
    // elsewhere is worthless once the password has changed.
    EXPECT_FALSE(find_login_session(ctx.t, session_cookie, old));
    EXPECT_NE(thread_request(ctx.t).response_header_lines.view().find(std::string(login_session_cookie) + "="),
              std::string_view::npos);
}

TEST_F(interview_request, DeletingAConfigurationNeedsThePasswordFirst) {
    std::ofstream(configs() / "site") << "config_name \"site\"\n";
    submit("deleteconfig", "start", {{"iso", "site"}});
    ASSERT_EQ(outcome(), "page");
    std::string answer = page->take();
    EXPECT_NE(answer.find("<input type=\"hidden\" name=\"iso\" value=\"site\">"), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"check_password\" value=\"t\""), std::string::npos);
    EXPECT_TRUE(fs::exists(configs() / "site")) << "asking deletes nothing";

    struct Case {
        const char* name;
        const char* password;
    };
    const Case refused[] = {{"no password", ""}, {"a wrong password", "wrong one"}};
    // A failed check shows verifydelete again, although Next would otherwise lead on to
    // configdeleted, the page that acts.
    for (const Case& c : refused) {
        submit("deleteconfig", "verifydelete",
               {{"iso", "site"}, {"password", c.password}, {"check_password", "t"}, {"cgionly_next", "Next"}});
        ASSERT_EQ(outcome(), "page") << c.name;
        answer = page->take();
        EXPECT_NE(answer.find("Authentication failed"), std::string::npos) << c.name;
        EXPECT_NE(answer.find("name=\"ip\" value=\"verifydelete\""), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(configs() / "site")) << c.name;
    }
    // Without the password page's check, the deletion page itself refuses.
    submit("deleteconfig", "verifydelete", {{"iso", "site"}, {"cgionly_next", "Next"}});
    EXPECT_EQ(outcome(), "{ERROR_FORM_NOT_ACCEPTED}");
    EXPECT_TRUE(fs::exists(configs() / "site"));
    // A name that leaves Configs is no configuration.
    submit("deleteconfig", "verifydelete",
           {{"iso", "../AdminPassword"}, {"password", "right one"}, {"check_password", "t"}, {"cgionly_next", "Next"}});
    EXPECT_EQ(outcome(), "{ERROR_INVALID_CONFIG_NAME}");

    submit("deleteconfig", "verifydelete",
           {{"iso", "site"}, {"password", "right one"}, {"check_password", "t"}, {"cgionly_next", "Next"}});
    ASSERT_EQ(outcome(), "page");
    answer = page->take();
    EXPECT_NE(answer.find("has been deleted"), std::string::npos) << answer;
    EXPECT_FALSE(fs::exists(configs() / "site"));
    // Again: the file is gone.
    submit("deleteconfig", "verifydelete",
           {{"iso", "site"}, {"password", "right one"}, {"check_password", "t"}, {"cgionly_next", "Next"}});
    EXPECT_EQ(outcome(), "{ERROR_FILE_DOES_NOT_EXIST}");
}

TEST_F(interview_request, ManyConfigurationsAreMadeFromTheTemplateWithItsNameReplaced) {
    // The template's name occurs three times: as the configuration's name, as a directory and as
    // the start of a file name. For alpha the path has to become /var/log/alpha/alpha-access.log,
    // and no "tmpl" may be left in the new file.
    std::ofstream(configs() / "tmpl") << "config_name \"tmpl\"\nlog_source_url \"/var/log/tmpl/tmpl-access.log\"\n";
    submit("createmanyconfigs", "createmanyconfigs",
           {{"cgionly_template_config", "tmpl"},
            {"cgionly_confignames", "alpha\r\nbeta|-cv f\r\n\r\n"},
            {"cgionly_next", "Next"}});
    ASSERT_EQ(outcome(), "page");
    const std::string answer = page->take();
    EXPECT_NE(answer.find("<li> <b>alpha</b><br>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<li> <b>beta</b> &nbsp;&nbsp;&nbsp; (<code>-cv f</code>)<br>"), std::string::npos) << answer;
    for (const char* name : {"alpha", "beta"}) {
        std::ifstream in(configs() / name);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find(std::string("/var/log/") + name + "/" + name + "-access.log"), std::string::npos) << text;
        EXPECT_EQ(text.find("tmpl"), std::string::npos) << text;
    }
    // A line that starts with "|" names nothing: it stops there, the lines before it stay made.
    submit("createmanyconfigs", "createmanyconfigs",
           {{"cgionly_template_config", "tmpl"}, {"cgionly_confignames", "gamma\r\n|-cv f\r\ndelta"}, {"cgionly_next", "Next"}});
    EXPECT_EQ(outcome(), "{ERROR_INVALID_CONFIG_NAME}");
    EXPECT_TRUE(fs::exists(configs() / "gamma"));
    EXPECT_FALSE(fs::exists(configs() / "delta"));
    // Only the administrator's own form creates anything.
    form = sstring("forged");
    submit("createmanyconfigs", "createmanyconfigs",
           {{"cgionly_template_config", "tmpl"}, {"cgionly_confignames", "epsilon"}, {"cgionly_next", "Next"}});
    EXPECT_EQ(outcome(), "{ERROR_FORM_NOT_ACCEPTED}");
    EXPECT_FALSE(fs::exists(configs() / "epsilon"));
}

}  // namespace

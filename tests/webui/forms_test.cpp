// Submitted forms, the configuration list and the start pages: what a form records for the pages
// after it, which forms a viewer may not send, and the lists and pages the menus write.
#include "webui/form_submission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/post_config.h"
#include "control/control_state.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/page_capture.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// A web request in a data directory of its own, with the built-in options and a Configs
// directory.
struct form_request : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the task context is gone before
    // the scratch directory object it works in.
    scratch_directory scratch;
    test_context ctx;
    // These initialisers run before the constructor body redirects both paths, so they hold the
    // values from before the test. Both are process-wide, not part of the context.
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    form_request() {
        // The directory is set with its trailing slash because names are appended to it by plain
        // concatenation.
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        // Options must be defined before their defaults load, and the && skips the load if
        // defining fails. EXPECT is used because ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        // An output file stream creates no directories, so without this the configuration helper
        // would write nothing and report nothing.
        std::filesystem::create_directories(std::filesystem::path(scratch.path) / "Configs");
        ctx.globals.cgi_mode = true;
        request().client_host = "127.0.0.1";
    }
    // The next test in the same process would otherwise keep looking in this test's scratch
    // directory.
    ~form_request() override {
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    request_values& request() { return ctx.globals.control->request; }
    // Only fills the map; nothing is interpreted until the code under test reads it. A second
    // value for a name replaces the first, and other names stay until erased or cleared.
    void field(const char* name, const char* value) { request().cgi_variables[sstring(name)] = value; }
    void set(const char* option, const char* value) {
        set_string_option(ctx.t, option, 0, value);
        // A failed ASSERT returns from this helper only, so the test is marked failed but still
        // runs on.
        ASSERT_FALSE(ctx.t->error_flag);
    }
    void configuration(const std::string& name, const std::string& text = "") {
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return. Empty text still makes an empty file, and an existing one is overwritten.
        std::ofstream(std::filesystem::path(scratch.path) / "Configs" / name) << text;
    }
    // The user decided for this request: the administrator or a viewer without a login.
    void user(bool administrator) {
        // Sets the result of a login directly, without creating a login session. An administrator
        // made this way therefore has no session token to send with a form.
        ctx.t->webui->authenticated = true;
        ctx.t->webui->administrator = administrator;
        ctx.t->webui->user_name = administrator ? "default_admin" : "default_viewer";
    }
    // What was raised ("" nothing): the token, or for the not-built error the operation it names.
    std::string outcome() {
        if (!ctx.t->error_flag) return "";
        std::string raised = ctx.t->error_stream.str();
        // The token alone would be the same for each operation that is not built, so the
        // operation's name is taken from PARAM1, which has to be read while the error still
        // stands.
        if (raised == "{ERROR_INTERNAL_NOT_BUILT}") raised = get_language_variable(ctx.t, "PARAM1").text();
        // Reading the outcome consumes it: the next call starts clean, and a second call in a row
        // returns "". Loops rely on this so that one case's error does not leak into the next.
        clear_error(ctx.t);
        return raised;
    }
    webui_state& state() { return *ctx.globals.webui; }
};

TEST_F(form_request, VariablesRecordWhatThePagesAfterTheFormAskFor) {
    // The map hands them over in byte order of names, as the dispatch does.
    const std::pair<const char*, const char*> fields[] = {
        {"cgionly_checkedlimititem_a", "on"}, {"cgionly_checkedlimititem_b", "on"},
        {"gotocatlogsource.x", "3"},          {"gotocatlogsource.y", "4"},
        {"cgionly_newcategory", "none"},      {"singlefilter1", "x"},
        {"singlefilter2", "y"},               {"xref3x5", "t"},
        {"expandfieldlimit7", "+"},           {"collapsealllimits", "-"},
        {"delete this 4", "x"},               {"cgionly_anything", "x"},
    };
    for (const auto& [name, value] : fields) {
        // Each variable goes straight to the handler, so this test covers what one field records
        // and not the checks made by dispatch_form_submission.
        handle_form_variable(ctx.t, sstring(name), sstring(value));
        ASSERT_EQ(outcome(), "") << name;
    }
    // The item comes from the end of the field name, not from its value:
    // cgionly_checkedlimititem_a adds "*a;", and the next field appends "*b;".
    EXPECT_EQ(state().checked_items, "*a;*b;");
    // Here the values count, not the numbers in the names, and the semicolon only separates: "x"
    // and "y" give "*x;*y" with none at the end.
    EXPECT_EQ(state().single_filter_text, "*x;*y");
    // Browsers send an image button as two fields, name.x and name.y, holding the click position.
    // The category is what stands between "gotocat" and ".x", so gotocatlogsource.x selects
    // "logsource".
    EXPECT_EQ(state().selected_category, "logsource") << "the .y half and \"none\" change nothing";
    ASSERT_TRUE(state().xref_selection);
    EXPECT_EQ(state().xref_selection->size(), 1u);
    // The field number is read from the name, expandfieldlimit7 giving 7; the "+" is just the
    // button's caption.
    EXPECT_EQ(state().expand_field_limit, 7);
    EXPECT_TRUE(state().collapse_all_limits);
    EXPECT_EQ(request().form_text, "") << "buttons and page fields are no option words";
    EXPECT_EQ(checked_limit_items(ctx.t), "*a;*b;");

    // Any other field is an option word whose value stays one word whatever it holds.
    handle_form_variable(ctx.t, sstring("ln"), sstring("a\" cm \"ghf"));
    EXPECT_EQ(outcome(), "");
    // The quote after the a would end the option's quoted value and turn cm and ghf into options
    // of their own. Finding cm followed by a bare quote in the form text would mean that happened.
    EXPECT_EQ(request().form_text.contains("cm \""), false) << request().form_text.text();
}

TEST_F(form_request, AConfigurationNamedByAFormStaysInsideTheConfigurations) {
    // This entry_name differs from the one written to the state file below, so the last check can
    // tell which of the two files was read last.
    configuration("site", "entry_name \"hit\"\n");
    user(false);
    // A page's state, named by its id; the path of the same file is refused like any path.
    const sstring state = new_browsing_state(ctx.t, request().client_host, "site");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    // The value returned is the path of the state's file, so the test can replace its contents
    // directly.
    std::ofstream(state.text()) << "entry_name \"state hit\"\n";
    struct Case {
        const char* field;
        std::string value;
        bool refused;
    };
    // The state link has to stay last. "site" is accepted just before it and sets entry_name to
    // "hit"; only reading the state afterwards makes it "state hit".
    const Case cases[] = {
        {"rfcf", "../../etc/passwd", true},
        {"rfcf", "/etc/passwd", true},
        {"rfcf", "Configs/../../etc/passwd", true},
        {"rfcf", scratch / "Configs/site", true},
        {"rfcf", state.text(), true},
        {"rfcf", "site", false},
        {"rfcf", browsing_state_link(state).text(), false},
    };
    for (const Case& c : cases) {
        handle_form_variable(ctx.t, sstring(c.field), sstring(c.value.c_str()));
        const std::string raised = outcome();
        // Refused by the path check itself, not by the file failing to read.
        EXPECT_EQ(raised, c.refused ? "{ERROR_DIR_DIVIDER_IN_CGI}" : "") << c.value;
    }
    EXPECT_STREQ(get_string_option(ctx.t, "entry_name", 0), "state hit") << "the state was read";
}

// A viewer, or the administrator's form without the login session's token, changes nothing on the
// server: no stop, no deleted configuration, no written file.
TEST_F(form_request, ChangingFormsAreRefusedWithoutTheAdministratorsToken) {
    // The file gives the delete case something real to lose, so its survival after each case means
    // something.
    configuration("site");
    set("config_name", "site");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> fields;
    };
    const Case cases[] = {
        {"stopping the server", {{"kill", "1"}}},
        {"deleting a configuration", {{"cgionly_deleteconfig", "Delete"}, {"rfcf", "site"}}},
        {"writing the configuration", {{"write", "Save"}, {"lsu", "someone"}}},
        {"saving changes", {{"savechanges", "Save"}}},
        {"generating static pages", {{"generatehtml", "1"}}},
        {"a menu action", {{"cgionly_configmenuoption", "updatedb"}}},
    };
    for (bool administrator : {false, true}) {
        for (const Case& c : cases) {
            // Fields left from the case before would go out with this one, and a leftover "kill"
            // could be what gets refused instead of the form being tested.
            request().cgi_variables.clear();
            for (const auto& [name, value] : c.fields) field(name, value);
            request().request_method = "POST";
            // Set again for each case, so nothing a dispatch does to the login carries over to the
            // next one.
            user(administrator);
            dispatch_form_submission(ctx.t);
            const std::string raised = outcome();
            // For a viewer any error counts as a refusal, since the message may differ from form
            // to form. The administrator has the rights and lacks only the token, so there the
            // exact message is checked.
            EXPECT_FALSE(raised.empty()) << c.name;
            if (administrator) {
                EXPECT_EQ(raised, "{ERROR_FORM_NOT_ACCEPTED}") << c.name;
            }
            // Checked after every case instead of once at the end, so a failure names the form
            // that caused it.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path) / "IPC" / "Killed")) << c.name;
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(scratch.path) / "Configs" / "site")) << c.name;
        }
    }
}

TEST_F(form_request, AViewersReportPageFormGoesOnToThePage) {
    configuration("site");
    user(false);
    request().request_method = "POST";
    const std::pair<const char*, const char*> fields[] = {
        {"rfcf", "site"},
        {"cgionly_daterange_submit", ">"},
        {"cgionly_daterange_day_from", "18"},
        {"cgionly_editFilters_viewNum", "-1"},
        {"cgionly_checkedlimititem_12", "on"},
        {"cgionly_doChecksOptionNum", "limit_to_checked_and_switch_to_view_Hosts"},
    };
    for (const auto& [name, value] : fields) field(name, value);
    // Unlike the forms refused above, these fields change only what this request shows, so a
    // viewer may post them without a token.
    dispatch_form_submission(ctx.t);
    ASSERT_EQ(outcome(), "");
    // The view name is the tail of the option's value, after "switch_to_view_". The same value
    // also limits to the checked items, which is why one is sent along.
    EXPECT_EQ(ctx.t->config->active_statistics_view, "Hosts");
    EXPECT_EQ(state().checked_items, "*12;");
}

TEST_F(form_request, DeletingAConfigurationRemovesOnlyAListedOne) {
    configuration("site");
    configuration("other");
    user(true);
    struct Case {
        const char* name;
        const char* want;
    };
    // "../Configs/site" leads to a file that exists, so its message shows that the name is judged
    // before any file is looked up. "missing" is well formed and fails only for want of a file.
    // "site" comes last, so the refused names run while there is still a file to lose.
    const Case cases[] = {
        {"../Configs/site", "{ERROR_INVALID_CONFIG_NAME}"},
        {".hidden", "{ERROR_INVALID_CONFIG_NAME}"},
        {"missing", "{ERROR_NOT_A_CONFIGURATION}"},
        {"site", ""},
    };
    for (const Case& c : cases) {
        // Called directly, so the token check of the form dispatch plays no part here.
        delete_configuration(ctx.t, sstring(c.name));
        EXPECT_EQ(outcome(), c.want) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path) / "Configs" / "site"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(scratch.path) / "Configs" / "other"));
}

TEST_F(form_request, ANewConfigurationNameHasAtMost220Bytes) {
    user(true);
    set("interview", "quickstart");
    // Exactly at the limit and therefore accepted; the first refused case below is one byte longer
    // at 221.
    const std::string longest(220, 'n');
    set("config_name", longest.c_str());
    save_new_configuration(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(scratch.path) / "Configs" / longest));
    EXPECT_EQ(ctx.t->config->configuration_mode, "create_database") << "Quick Start goes on to build";

    struct Case {
        std::string name;
        const char* want;
        const char* param1;
    };
    // param1 is the detail the message shows: the limit for a long name, the offending character
    // for a divider. Null means PARAM1 is not checked.
    const Case cases[] = {
        {std::string(221, 'n'), "{ERROR_CONFIG_NAME_TOO_LONG}", "220"},
        {"a[1]", "{ERROR_CONFIG_NAME_CONTAINS_BRACKETS}", nullptr},
        {"a\\b", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "\\"},
        {"a/b", "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}", "/"},
    };
    for (const Case& c : cases) {
        set("config_name", c.name.c_str());
        save_new_configuration(ctx.t);
        if (c.param1) {
            // Has to come before outcome(), which clears the error.
            EXPECT_EQ(get_language_variable(ctx.t, "PARAM1"), c.param1) << c.name;
        }
        EXPECT_EQ(outcome(), c.want) << c.name;
    }
    // The default-constructed iterator marks the end, so the distance is the number of entries in
    // Configs. The one entry is the 220-byte name saved above.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(scratch.path) / "Configs"), {}), 1) << "nothing else written";
}

// Save As makes a file of the name in Configs: a name that a command line reads as an option, a
// name of the data directory's own files, or one with a control byte anywhere (also where the
// form's text held it but the option's text ends before it) is refused with its message, and
// nothing is written.
TEST_F(form_request, SaveAsRefusesNamesThatAreNoConfigurationsName) {
    user(true);
    struct Case {
        const char* name;
        std::string config_name;
        std::string sent;  // the form's "cn" field ("" none)
        const char* want;
    };
    using namespace std::string_literals;
    // In the NUL case the option's text is just "a", a valid name; only the three bytes in the
    // "cn" field show the problem. The s suffix keeps all three, where a plain literal would be
    // cut at the NUL.
    const Case cases[] = {
        {"a leading dash reads as an option", "-rfcf", "-rfcf", "{ERROR_CONFIG_NAME_STARTS_WITH_DASH}"},
        {"a lone dash", "-", "", "{ERROR_CONFIG_NAME_STARTS_WITH_DASH}"},
        {"the password file", "AdminPassword", "AdminPassword", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"the preferences, in any case", "defaultCONFIG", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"the task files' directory", "IPC", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"the login sessions", "LoginSessions", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"the configurations' own directory", "Configs", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"the log formats", "LogFormats", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"a name the list passes over", "interview", "", "{ERROR_CONFIG_NAME_RESERVED}"},
        {"a tab", "a\tb", "", "{ERROR_INVALID_CONFIG_NAME}"},
        {"a NUL the option's text ended at", "a", "a\0b"s, "{ERROR_INVALID_CONFIG_NAME}"},
        {"DEL", "a\x7f", "", "{ERROR_INVALID_CONFIG_NAME}"},
    };
    for (const Case& c : cases) {
        set("config_name", c.config_name.c_str());
        // Without this, a case that sends no "cn" would be judged by the field of the case before
        // it.
        request().cgi_variables.erase(sstring("cn"));
        // Going through string_view carries the length along, so the NUL and the byte after it
        // reach the map.
        if (!c.sent.empty()) request().cgi_variables[sstring("cn")] = sstring(std::string_view(c.sent));
        save_new_configuration(ctx.t);
        EXPECT_EQ(outcome(), c.want) << c.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(scratch.path) / "Configs"), {}), 0)
        << "nothing written";

    // A dash inside a name, and a name that only begins like one of the program's files, are names.
    for (const char* name : {"my-site", "Configs2"}) {
        set("interview", "quickstart");
        set("config_name", name);
        // The field now matches the option's text, as in a real form, so both checks see the same
        // ordinary name.
        request().cgi_variables[sstring("cn")] = sstring(name);
        save_new_configuration(ctx.t);
        EXPECT_EQ(outcome(), "") << name;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(scratch.path) / "Configs" / name)) << name;
    }
}

TEST_F(form_request, TheListHoldsConfigurationsSortedRegardlessOfCase) {
    // Eight files, of which three are listed. Passed over are the name ending in a tilde, the .in2
    // names in either case, and the reserved names ccsecurity and interview.
    for (const char* name : {"beta", "Alpha", "gamma", "x~", "y.in2", "ccsecurity", "old.IN2", "interview"})
        configuration(name);
    std::filesystem::create_directories(std::filesystem::path(scratch.path) / "Configs" / "subdir");
    user(true);
    EXPECT_EQ(load_configuration_list(ctx.t, false), 3);
    ASSERT_EQ(outcome(), "");
    page_capture page(ctx.t);
    write_configuration_select(ctx.t, "rfcf", "beta", false, false, true, false, false);
    ASSERT_EQ(outcome(), "");
    const std::string select = page.take();
    // The select has as many rows as there are entries; the next test covers the upper bound.
    EXPECT_NE(select.find("size=3 name=\"rfcf\""), std::string::npos) << select;
    const size_t alpha = select.find(">Alpha"), beta = select.find("\" selected>beta"), gamma = select.find(">gamma");
    // npos is the largest size_t, so testing gamma against it is enough: if alpha or beta were
    // missing, one of the comparisons before it would fail.
    EXPECT_TRUE(alpha < beta && beta < gamma && gamma != std::string::npos) << select;
    for (const char* hidden : {"x~", "y.in2", "ccsecurity", "subdir", "interview"})
        EXPECT_EQ(select.find(hidden), std::string::npos) << hidden;

    // Built once per task state: a file added later is not listed.
    configuration("delta");
    EXPECT_EQ(load_configuration_list(ctx.t, false), 3);
}

TEST_F(form_request, ALongListShowsTwentyRowsAndViewersDoNotSeeHiddenOnes) {
    // Names run from c100 to c124. With "secret" added the list has 26 entries, more than the 20
    // rows shown.
    for (int i = 0; i < 25; ++i) configuration("c" + std::to_string(100 + i));
    configuration("secret", "hide_in_user_menu true\n");
    user(true);
    load_configuration_list(ctx.t, false);
    ASSERT_EQ(outcome(), "");
    page_capture page(ctx.t);
    write_configuration_select(ctx.t, "rfcf", "", false, false, true, false, false);
    const std::string everything = page.take();
    EXPECT_NE(everything.find("size=20 "), std::string::npos);
    EXPECT_NE(everything.find(">secret"), std::string::npos);
    // The last argument leaves out configurations marked hide_in_user_menu. take() has emptied the
    // capture, so the "secret" of the first list cannot be found again here.
    write_configuration_select(ctx.t, "rfcf", "", false, false, true, false, true);
    EXPECT_EQ(page.take().find("secret"), std::string::npos) << "hidden from viewers";
}

TEST_F(form_request, TheMainMenuOffersConfigurationRowsOnlyWhenConfigsHoldsSomething) {
    user(true);
    struct Case {
        const char* file;  // put into Configs first; null: none
        bool rows;
    };
    // Files stay in Configs between rounds, so the empty case must come first. ccsecurity is never
    // listed as a configuration, yet it is enough to make the rows appear.
    const Case cases[] = {{nullptr, false}, {"ccsecurity", true}};
    for (const Case& c : cases) {
        if (c.file) configuration(c.file);
        page_capture page(ctx.t);
        generate_main_menu(ctx.t, false);
        // A finished page ends by raising this text through the error mechanism, so it means
        // success here, and outcome() clears it for the next round.
        EXPECT_EQ(outcome(), no_error_exit_text);
        const std::string menu = page.take();
        EXPECT_NE(menu.find("menuClick('quickstart')"), std::string::npos) << menu;
        for (const char* entry : {"viewstats", "openconfig", "deleteconfig"})
            EXPECT_EQ(menu.find(std::string("menuClick('") + entry + "')") != std::string::npos, c.rows) << entry;
        EXPECT_NE(menu.find("Main Menu"), std::string::npos);
    }
}

TEST_F(form_request, AViewersMenuIsTheChoiceOfAConfigurationToView) {
    configuration("site");
    configuration("secret", "hide_in_user_menu true\n");
    user(false);
    // Asks for the view action, which for a viewer leads to the page that picks a configuration.
    field("cgionly_viewstats", "View");
    page_capture page(ctx.t);
    generate_main_menu(ctx.t, false);
    EXPECT_EQ(outcome(), no_error_exit_text);
    const std::string menu = page.take();
    EXPECT_NE(menu.find("<title>Select a configuration to view</title>"), std::string::npos) << menu;
    EXPECT_NE(menu.find(">site"), std::string::npos);
    EXPECT_EQ(menu.find("secret"), std::string::npos);
    EXPECT_EQ(menu.find("cgionly_adminmenu"), std::string::npos) << "no way back to a menu a viewer may not use";
}

TEST_F(form_request, LoggingOutExpiresTheLoginAndAnswersTheLogoutPage) {
    user(false);
    struct Case {
        const char* url;
        const char* title;
    };
    const Case cases[] = {{"https://example.org/bye", "<title>Logged out</title>"},
                          {"", "<title>Logged out</title>"}};
    for (const Case& c : cases) {
        set("logout_url", c.url);
        // set() changes only the configuration's option; this copies it into the settings, so it
        // has to follow set() in each round.
        copy_config_to_settings(ctx.t);
        // Header lines accumulate on the request. A Refresh line left from the first round would
        // fail the second, which expects none.
        thread_request(ctx.t).response_header_lines = sstring();
        page_capture page(ctx.t);
        log_out(ctx.t);
        EXPECT_EQ(outcome(), no_error_exit_text);
        const std::string text = page.take();
        const std::string head(thread_request(ctx.t).response_header_lines.view());
        EXPECT_NE(text.find(c.title), std::string::npos) << text;
        for (const char* cookie : {"authusername=;", "authpassword=;", "adminpass=;"})
            EXPECT_NE(head.find(cookie), std::string::npos) << cookie;
        // The comparison works both ways: a Refresh line must be there when a logout URL is set
        // and must be missing when it is empty.
        EXPECT_EQ(head.find("Refresh: 0; URL=https://example.org/bye") != std::string::npos, *c.url != 0) << head;
        EXPECT_TRUE(ctx.t->webui->logged_out);
        EXPECT_FALSE(ctx.t->webui->authenticated);
    }
}

TEST_F(form_request, RememberingTheLoginKeepsTheNameOnly) {
    field("cgionly_savepasswordcookie", "true");
    field("cgionly_authentication_username", "ann");
    field("cgionly_authentication_password", "secret");
    field("cgionly_viewdocs", "");
    user(false);
    dispatch_form_submission(ctx.t);
    // Which page the dispatch ends on does not matter here; the call only clears what was raised,
    // so the second dispatch starts clean.
    outcome();
    const std::string head(thread_request(ctx.t).response_header_lines.view());
    EXPECT_NE(head.find("loganalyzersavedusername=ann;"), std::string::npos) << head;
    EXPECT_EQ(head.find("secret"), std::string::npos) << head;

    // A name that would break the header line is not remembered.
    thread_request(ctx.t).response_header_lines = sstring();
    // The other fields are still in the map, so saving is still asked for. The line break would
    // end the cookie's header and start a second Set-Cookie, so no header at all is expected.
    field("cgionly_authentication_username", "ann\r\nSet-Cookie: x=1");
    dispatch_form_submission(ctx.t);
    outcome();
    EXPECT_EQ(thread_request(ctx.t).response_header_lines, "");
}

}  // namespace

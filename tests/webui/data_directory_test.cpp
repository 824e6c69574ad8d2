// The data directory search, the preferences file made when missing, and the wizard's
// server-directory page: what is stored, what is refused, and who may store it.
#include "webui/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/preferences.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/page_capture.h"
#include "webui/interview.h"
#include "control/services.h"
#include "webui/login_sessions.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

namespace fs = std::filesystem;

// A run whose current directory is a fresh one, as beside a newly installed program.
struct fresh_install : ::testing::Test {
    scratch_directory scratch;
    // The canonical form has its symbolic links resolved, so paths that the search derives from
    // the current directory can be compared with it as text. It is built from scratch and must
    // stay declared after it.
    std::string base = fs::canonical(scratch.path).string();
    fs::path saved_cwd = fs::current_path();
    // These process-wide values and the current directory are read before the constructor body
    // changes them, and the destructor puts them back, so one test's directories do not reach the
    // next.
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    fresh_install() {
        fs::current_path(base);
        unsetenv("VORIVIREZIREVAVDIR");
    }
    ~fresh_install() override {
        // Leaves the scratch directory before the members, and with them that directory, are
        // destroyed.
        fs::current_path(saved_cwd);
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    // The directory found by a run of its own.
    std::string locate() {
        // A new context for each search, because a search that has settled is not repeated within
        // the same run.
        test_context ctx;
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t));
        locate_vorivirezirevav_directory(ctx.t, false);
        EXPECT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        return std::string(get_vorivirezirevav_dir().view());
    }
};

TEST_F(fresh_install, TheDataDirectoryIsFoundInItsOrder) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table may not capture; they get the base
        // directory as their argument.
        void (*prepare)(const std::string& base);
        std::string want;  // relative to base
    };
    // The third case has both the default directory and the one named by the environment, and the
    // environment wins. In the last case the directory "kept" does not exist beforehand, so the
    // search has to create it as well as cut the "\r\n" from its name.
    const Case cases[] = {
        {"nothing there: made beside the program", [](const std::string&) {}, "/VorIvirezirEvav/"},
        {"the older name is taken over",
         [](const std::string& b) { fs::create_directories(b + "/VantrelInfo/Configs"); }, "/VorIvirezirEvav/"},
        {"the environment names another directory",
         [](const std::string& b) {
             fs::create_directories(b + "/VorIvirezirEvav");
             fs::create_directories(b + "/elsewhere");
             setenv("VORIVIREZIREVAVDIR", (b + "/elsewhere").c_str(), 1);
         },
         "/elsewhere/"},
        {"a location file's line end is no part of the path",
         [](const std::string& b) { put_file(b + "/VorIvirezirEvavDirLoc", b + "/kept\r\n"); }, "/kept/"},
    };
    for (const Case& c : cases) {
        // Each case starts in an empty directory; a data directory left by the case before would
        // otherwise be found first.
        for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
        unsetenv("VORIVIREZIREVAVDIR");
        c.prepare(base);
        std::string found = locate();
        // Brings both forms of result to the one used in the table. The relative default
        // "VorIvirezirEvav/" gets a leading slash, and an absolute path loses the base: with base
        // /tmp/x, "/tmp/x/kept/" becomes "/kept/".
        if (found.rfind("VorIvirezirEvav/", 0) == 0) found = "/" + found;  // the default is relative
        else if (found.rfind(base, 0) == 0) found = found.substr(base.size());
        EXPECT_EQ(found, c.want) << c.name;
        EXPECT_TRUE(fs::is_directory(base + c.want)) << c.name;
        // The path of the default configuration must follow the directory found. It is the
        // directory, with its final slash, and the file name simply joined.
        EXPECT_EQ(std::string(get_default_config_path().view()), std::string(get_vorivirezirevav_dir().view()) + "DefaultConfig")
            << c.name;
    }
    unsetenv("VORIVIREZIREVAVDIR");
}

// Taking over the older name can fail (a file stands in the way): the older directory stays, and
// the wizard's move page says the move failed, as it does not after a move that worked.
TEST_F(fresh_install, AFailedTakeOverOfTheOlderNameIsShownOnTheMovePage) {
    struct Case {
        const char* name;
        bool blocked;
    };
    for (const Case& c : {Case{"the move works", false}, Case{"a file blocks the move", true}}) {
        for (const auto& entry : fs::directory_iterator(base)) fs::remove_all(entry.path());
        fs::create_directories(base + "/VantrelInfo/Configs");
        // A plain file with the new name keeps the older directory from being renamed to it.
        if (c.blocked) put_file(base + "/VorIvirezirEvav", "not a directory");
        fs::create_directories(base + "/elsewhere");
        // The environment names a third directory, yet the older name is still taken over: in the
        // case without the blocking file VantrelInfo is gone afterwards.
        setenv("VORIVIREZIREVAVDIR", (base + "/elsewhere").c_str(), 1);
        test_context ctx;
        ASSERT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t));
        locate_vorivirezirevav_directory(ctx.t, false);
        unsetenv("VORIVIREZIREVAVDIR");
        // A failed move is not raised as an error. It is only noted in move_failed, which the
        // wizard's page reads later, so the run goes on.
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        EXPECT_EQ(fs::is_directory(base + "/VantrelInfo"), c.blocked) << c.name;
        EXPECT_EQ(ctx.t->globals->webui->move_failed, c.blocked) << c.name;
        // Has to exist before the page is written, since take() below returns what was captured
        // from then on.
        page_capture page(ctx.t);
        interview_page_movevorivirezirevav(ctx.t, nullptr);
        ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
        EXPECT_EQ(page.take().find("Moving the data directory failed") != std::string::npos, c.blocked) << c.name;
    }
}

TEST_F(fresh_install, ASettledSearchIsNotRepeated) {
    fs::create_directories(base + "/first");
    setenv("VORIVIREZIREVAVDIR", (base + "/first").c_str(), 1);
    test_context ctx;
    ASSERT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t));
    locate_vorivirezirevav_directory(ctx.t, false);
    fs::create_directories(base + "/second");
    setenv("VORIVIREZIREVAVDIR", (base + "/second").c_str(), 1);
    // The environment now names another existing directory, but the context keeps the result of
    // its first search.
    locate_vorivirezirevav_directory(ctx.t, false);
    unsetenv("VORIVIREZIREVAVDIR");
    EXPECT_EQ(std::string(get_vorivirezirevav_dir().view()), base + "/first/");
}

TEST_F(fresh_install, AMissingPreferencesFileIsWrittenAndAnExistingOneKept) {
    fs::create_directories(base + "/data");
    set_vorivirezirevav_dir(sstring((base + "/data/").c_str()));
    set_default_config_path(sstring((base + "/data/DefaultConfig").c_str()));
    test_context ctx;
    ASSERT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t));
    // A value that differs from the default makes it visible that the file is written from the
    // options in force and not from fixed contents.
    set_string_option(ctx.t, "statistics_server_url", 0, "http://stats.example/");
    create_preferences_file_if_missing(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    const std::string written = file_bytes(base + "/data/DefaultConfig");
    EXPECT_NE(written.find("http://stats.example/"), std::string::npos) << "the current preferences";

    // The text is no real preferences file, which shows that the file's presence alone decides and
    // its contents are not looked at.
    put_file(base + "/data/DefaultConfig", "kept");
    create_preferences_file_if_missing(ctx.t);
    EXPECT_EQ(file_bytes(base + "/data/DefaultConfig"), "kept");
}

// The server-directory page of the wizard submitted through an outside web server.
struct server_directory_request : fresh_install {
    test_context ctx;
    server_directory_request() {
        fs::create_directories(base + "/data");
        set_vorivirezirevav_dir(sstring((base + "/data/").c_str()));
        set_default_config_path(sstring((base + "/data/DefaultConfig").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        ctx.globals.data_directory_located = true;  // the one set above
        ctx.globals.cgi_mode = true;
        // Leaves the fixture with an acceptable submission in place, so a test has only to add the
        // fields it is about.
        submit("127.0.0.1", "POST");
    }
    request_values& request() { return ctx.globals.control->request; }
    // The page's form as this machine's browser sends it back: with the token of the setup
    // session its page started (unless told otherwise) and the Origin given.
    void submit(const char* client, const char* method, bool token = true, const char* origin = "") {
        // Starts from an empty form, so fields added by an earlier case do not carry over; a test
        // adds its own fields after this call.
        request().cgi_variables.clear();
        request().client_host = client;
        request().request_method = method;
        request().cgi_variables[sstring("i")] = "chooseserverdir";
        request().cgi_variables[sstring("ip")] = "sd";
        request().host = "127.0.0.1:8080";
        request().origin = origin;
        *ctx.t->webui = webui_thread_state();
        thread_request(ctx.t).request_cookies.clear();
        if (!token) return;
        login_session session;
        session.user_name = setup_session_user;
        // The session has to be started before its form_token is read, so that the cookie and the
        // form's token belong to the same session.
        const sstring cookie = start_login_session(ctx.t, session);
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
        thread_request(ctx.t).request_cookies[sstring(login_session_cookie)] = cookie;
        request().cgi_variables[sstring("csrf_token")] = session.form_token;
    }
    void field(const char* name, const std::string& value) { request().cgi_variables[sstring(name)] = value.c_str(); }
    // What was raised: the message, "page" for a page that ended the run, "" for nothing, and
    // "next" for the wizard's next page (the wizard, when it is not there yet).
    std::string outcome() {
        // Reports what was raised and clears it, so that the next case in a loop starts without an
        // error. A second call would therefore return "".
        if (!ctx.t->error_flag) return "";
        std::string raised = ctx.t->error_stream.str();
        // The error alone does not name what was called; PARAM1 does, and it is read before
        // clear_error. Only the call of the wizard is turned into "next"; other errors keep their
        // text.
        if (raised == "{ERROR_INTERNAL_NOT_BUILT}" && get_language_variable(ctx.t, "PARAM1") == "run_interview")
            raised = "next";
        clear_error(ctx.t);
        return raised;
    }
    std::string preferences() {
        // A missing file reads as empty text, so a search in it simply finds nothing.
        return fs::exists(base + "/data/DefaultConfig") ? file_bytes(base + "/data/DefaultConfig") : "";
    }
};

TEST_F(server_directory_request, TheDirectoryIsMadeAndStoredWithItsSlash) {
    fs::create_directories(base + "/www");
    // The parent exists but "stats" does not, and the value has no final slash; the page has to
    // supply both.
    field("ssd", base + "/www/stats");
    // The URL is the user's text: it stays one value, whatever quotes and line ends it holds.
    field("ssu", "http://example/stats\" cm \"ud\nx");
    {
        page_capture page(ctx.t);
        handle_server_directory_page(ctx.t);
        const std::string raised = outcome();
        EXPECT_TRUE(raised == "next" || raised == no_error_exit_text) << raised;
    }
    EXPECT_TRUE(fs::is_directory(base + "/www/stats"));
    // A second context loads the preferences from the file, so the checks see what was stored and
    // not what is still in the memory of the first.
    test_context reader;
    ASSERT_TRUE(define_all_options(reader.t) && load_default_config(reader.t));
    reader.globals.data_directory_located = true;  // the one set above
    load_preferences(reader.t);
    ASSERT_FALSE(reader.t->error_flag) << reader.t->error_stream.str();
    EXPECT_EQ(std::string(get_string_option(reader.t, "statistics_server_directory", 0)), base + "/www/stats/");
    EXPECT_EQ(std::string(get_string_option(reader.t, "statistics_server_url", 0)), "http://example/stats\" cm \"ud\nx");
    // Still empty, so the quotes and the line end inside the URL did not let part of it be read
    // back as a setting of its own.
    EXPECT_EQ(std::string(get_string_option(reader.t, "configuration_mode", 0)), "");
}

TEST_F(server_directory_request, NothingIsStoredForARefusedPage) {
    put_file(base + "/afile", "x");
    struct Case {
        const char* name;
        const char* client;
        const char* method;
        std::string directory;
        bool password;  // an administrator password exists (and no login came with the request)
        std::string want;
        bool token = true;       // the form carries its setup session's token
        const char* origin = "";  // where the browser says the form comes from
    };
    // Each row breaks one condition. The rows that name "made" use a directory that could be
    // created, so the check that it does not exist shows that the refusal comes before the
    // directory is made. "afile/sub" cannot be made because its parent is a plain file.
    const Case cases[] = {
        {"a file", "127.0.0.1", "POST", base + "/afile", false,
         "The directory you specified (" + base + "/afile is a file.  You need to specify a directory"},
        {"a directory that cannot be made", "127.0.0.1", "POST", base + "/afile/sub", false, "{ERROR_CREATE_DIRECTORY_REASON}"},
        {"another machine before setup", "192.0.2.7", "POST", base + "/made", false, no_error_exit_text},
        {"a link's GET before setup", "127.0.0.1", "GET", base + "/made", false, "{ERROR_FORM_NOT_ACCEPTED}"},
        {"a form without its page's token", "127.0.0.1", "POST", base + "/made", false, "{ERROR_FORM_NOT_ACCEPTED}", false},
        {"another site's page", "127.0.0.1", "POST", base + "/made", false, "{ERROR_FORM_NOT_ACCEPTED}", true,
         "http://attacker.example"},
        {"without the administrator's login", "127.0.0.1", "POST", base + "/made", true, no_error_exit_text},
    };
    for (const Case& c : cases) {
        // The password file stays in place for the rest of the loop, so a case added after this
        // one runs with a password too.
        if (c.password) put_file(base + "/data/AdminPassword", "0123456789abcdef0123456789abcdef");
        submit(c.client, c.method, c.token, c.origin);
        field("ssd", c.directory);
        field("ssu", "http://example/");
        // The request still carries the setup session's cookie and token. Once an administrator
        // password exists these are not enough, and the last case is refused without a login.
        ctx.t->webui->authenticated = false;
        ctx.t->webui->administrator = false;
        page_capture page(ctx.t);
        handle_server_directory_page(ctx.t);
        EXPECT_EQ(outcome(), c.want) << c.name;
        // The URL is the mark to look for, since the form carries it in each case.
        EXPECT_EQ(preferences().find("http://example/"), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(base + "/made")) << c.name;
    }
}

TEST_F(server_directory_request, OtherRequestsPassOrAreLedToThePage) {
    struct Case {
        const char* name;
        const char* directory;  // statistics_server_directory
        const char* page;       // the form's "ip" ("" none)
        const char* browse;     // a form field that opens the path browser ("" none)
        std::string want;
    };
    const Case cases[] = {
        {"a request with the directory known", "/srv/stats/", "", "", ""},
        {"the check page after it", "/srv/stats/", "checksd", "", ""},
        {"no directory yet: the wizard asks for it", "", "", "", "next"},
        {"the page's Browse button goes on to the browser", "", "sd", "browsefor_ssd", ""},
    };
    for (const Case& c : cases) {
        // Set directly in the options, which is how the handler learns whether a directory is
        // already known.
        set_string_option(ctx.t, "statistics_server_directory", 0, c.directory);
        request().cgi_variables.clear();
        // An empty page name stands for an ordinary request that carries no wizard form.
        if (*c.page) {
            field("i", "chooseserverdir");
            field("ip", c.page);
        }
        if (*c.browse) field(c.browse, "Browse");
        page_capture page(ctx.t);
        handle_server_directory_page(ctx.t);
        const std::string raised = outcome();
        // The wizard may also end the run through its finished page, which raises
        // no_error_exit_text; both count as "next". The Browse case expects "": the handler
        // returns without storing or raising anything, although no directory is known yet.
        EXPECT_EQ(raised == no_error_exit_text ? "next" : raised, c.want) << c.name;
    }
}

}  // namespace

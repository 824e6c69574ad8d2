// The web interface's services as other areas call them: link escaping, who may do what
// (authentication, the server-directory and password checks), page forms and the title bar.
#include "control/control_state.h"
#include "webui/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/admin_page_table.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/page_capture.h"
#include "webui/admin_page_frame.h"
#include "webui/webui_state.h"

namespace {

TEST(WebuiServices, UrlEscape) {
    test_context ctx;
    struct Case {
        const char* text;
        bool escape_plus;
        const char* want;
    };
    const Case cases[] = {
        {"a b#c", false, "a%20b%23c"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a%2Bb"},
        {"say \"hi\"", false, "say%20%22hi%22"},
        {"C:\\logs\\x", false, "C:%5clogs%5cx"},
        {"one\r\ntwo", false, "one%0Atwo"},
        {"", false, ""},
        // Already escaped text passes unchanged: '%' is left alone.
        {"%22My%20site%22", false, "%22My%20site%22"},
        // Nothing that ends an attribute or starts a tag survives.
        {"x\"><script>alert(1)</script>", false, "x%22%3E%3Cscript%3Ealert(1)%3C/script%3E"},
        {"it's a&b", false, "it%27s%20a%26b"},
        // Lone line ends and other control bytes.
        {"a\nb\rc\td", false, "a%0Ab%0Dc%09d"},
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"/var/log/site-1_a.b~", false, "/var/log/site-1_a.b~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(url_escape(ctx.t, c.text, c.escape_plus), c.want) << c.text;
    EXPECT_TRUE(url_escape(ctx.t, nullptr, false).empty());
    EXPECT_FALSE(ctx.t->error_flag);
}

TEST(WebuiServices, UrlEscapeDecodesBackToTheText) {
    // What the escaping produces, one %XX decoding (as the configuration tokenizer and the web
    // words do) gives back, except that a CR LF pair becomes one line feed.
    test_context ctx;
    const char* texts[] = {"My site #2", "a+b \"c\" d\\e", "<&'>\x01\x7F", "tab\there"};
    for (const char* text : texts) {
        for (bool plus : {false, true}) {
            sstring escaped = url_escape(ctx.t, text, plus);
            std::string buffer(escaped.text());
            buffer.resize(static_cast<size_t>(url_decode_in_place(buffer.data())));
            EXPECT_EQ(buffer, text) << escaped;
        }
    }
}

TEST(WebuiServices, RequireAuthenticationOnlyInCgiMode) {
    test_context ctx;
    ctx.globals.cgi_mode = false;
    require_authentication(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    // The user of a command-line run started the program: the administrator, any configuration.
    authenticate_user(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_TRUE(ctx.t->webui->administrator);
    EXPECT_TRUE(user_may_access_configuration(ctx.t, "site"));
    EXPECT_FALSE(ctx.t->error_flag);

    ctx.globals.cgi_mode = true;
    ctx.t->webui->authenticated = false;
    ctx.t->webui->administrator = false;
    ctx.t->webui->admin_password = "$6$salt$hash";  // an installed site: there is a password to log in with
    page_capture page(ctx.t);
    require_authentication(ctx.t);
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_TRUE(error_is_quiet_exit(ctx.t)) << "the login page ends the run";
    EXPECT_NE(page.take().find("cgionly_authentication_password"), std::string::npos);
}

// A CGI request in a data directory of its own, with the built-in options.
struct web_request : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    web_request() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        ctx.globals.cgi_mode = true;
    }
    ~web_request() override {
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    void set(const char* option, const char* value) {
        set_string_option(ctx.t, option, 0, value);
        ASSERT_FALSE(ctx.t->error_flag);
    }
    // "" when nothing was raised, else what was raised.
    std::string outcome() {
        if (!ctx.t->error_flag) return "";
        std::string raised = ctx.t->error_stream.str();
        clear_error(ctx.t);
        return raised;
    }
};

TEST_F(web_request, ServerDirectoryCheckLetsOtherRequestsThrough) {
    struct Case {
        const char* name;
        const char* directory;  // statistics_server_directory
        const char* interview;  // form field "i"
        const char* browse;     // form field "cgionly_browse_for_command"
        bool own_server;
        const char* want;
    };
    const Case cases[] = {
        {"a report request with the directory known", "/srv/stats/", "", "", false, ""},
        {"the program's own server serves its WebServerRoot", "", "", "", true, ""},
        {"the path browser choosing the directory", "", "", "ssd", false, ""},
        {"the wizard's flow on another page", "/srv/stats/", "chooseserverdir", "", false, ""},
        // Last: the wizard's page ends its request and leaves its scratch configuration current.
        {"no directory yet: the wizard asks for it", "", "", "", false, "wizard"},
    };
    for (const Case& c : cases) {
        set("statistics_server_directory", c.directory);
        ctx.globals.server_paths = c.own_server;
        ctx.globals.control->request.cgi_variables.clear();
        if (*c.interview) ctx.globals.control->request.cgi_variables[sstring("i")] = c.interview;
        if (*c.browse) ctx.globals.control->request.cgi_variables[sstring("cgionly_browse_for_command")] = c.browse;
        page_capture page(ctx.t);
        handle_server_directory_page(ctx.t);
        // The wizard's page ends the request with "No error -- exit".
        const std::string raised = outcome();
        EXPECT_EQ(raised == no_error_exit_text ? "wizard" : raised, c.want) << c.name;
    }
}

TEST_F(web_request, StoredAdministratorPasswordIsReadAndTheRequestGoesOn) {
    ctx.globals.control->request.client_host = "127.0.0.1";
    {
        page_capture page(ctx.t);
        load_admin_password(ctx.t);
        EXPECT_EQ(outcome(), no_error_exit_text) << "no password yet: the page that chooses one";
        EXPECT_NE(page.take().find("password1"), std::string::npos);
    }

    put_file(scratch / "VantrelPassword", "0123456789abcdef0123456789abcdef");
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(ctx.t->webui->admin_password, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(std::filesystem::exists(scratch / "AdminPassword")) << "the old name is given the new one";
    EXPECT_FALSE(std::filesystem::exists(scratch / "VantrelPassword"));
}

TEST_F(web_request, WithoutAPasswordOnlyTheServerDirectoryPagesPass) {
    struct Case { const char* name; const char* field; const char* value; const char* page; const char* want; };
    const Case cases[] = {
        {"browsing for the server directory", "browsefor_ssd", "Browse", "", ""},
        {"the server-directory page", "i", "chooseserverdir", "sd", ""},
        {"its check page asks for the password", "i", "chooseserverdir", "checksd", no_error_exit_text},
        {"any other request", "i", "", "", no_error_exit_text},
    };
    page_capture page(ctx.t);
    // Only this machine gets so far; another is answered with a page whatever it asks.
    for (const char* client : {"192.0.2.7", "127.0.0.1"}) {
    ctx.globals.control->request.client_host = client;
    const bool local = std::string(client) == "127.0.0.1";
    for (const Case& c : cases) {
        ctx.globals.control->request.cgi_variables.clear();
        ctx.globals.control->request.cgi_variables[sstring(c.field)] = c.value;
        set("interview_page", c.page);
        ctx.t->webui->admin_password = sstring();
        load_admin_password(ctx.t);
        EXPECT_EQ(outcome(), local ? c.want : no_error_exit_text) << c.name << " from " << client;
        EXPECT_EQ(page.take().find("password1") != std::string::npos, local && *c.want) << c.name << " from " << client;
    }
    }
    // An external authentication command decides instead of a stored password.
    set("authentication_command_line", "/usr/local/bin/check-login");
    ctx.globals.control->request.cgi_variables.clear();
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "");
}

// A web user who gives no login may view statistics, and rebuild them where the configuration
// allows viewers to; anything that asks for more meets the login page.
TEST_F(web_request, AViewerWithoutALoginMayViewStatistics) {
    struct Case {
        const char* name;
        const char* action;
        const char* option;  // an option set for this case, "name=value"
        const char* field;   // a form field, "name=value"
        const char* cookie;  // a request cookie, "name=value"
        const char* want;    // what authenticate_user raised ("" nothing; the login page ends the run)
        const char* access;  // user_may_access_configuration: "yes", "no" or what it raised
        bool administrator = false;
    };
    const char* login_page = no_error_exit_text;
    const Case cases[] = {
        {"viewing statistics", "view_statistics", "", "", "", "", "yes"},
        {"a viewer cookie without a password is no login", "view_statistics", "", "", "authusername=default_viewer", "",
         "yes"},
        {"rebuilding where viewers may", "create_database", "allow_viewers_to_rebuild=true", "", "", "", "yes"},
        {"rebuilding where they may not", "update_database", "", "", "", login_page, login_page},
        {"no action: the menus", "", "", "", "", login_page, login_page},
        {"a configuration with a viewer password", "view_statistics", "config_view_statistics_password=secret", "",
         "", "", "no"},
        {"a password without a user name", "view_statistics", "", "cgionly_authentication_password=x", "", "",
         "yes"},
        {"old login cookies count for nothing", "view_statistics", "", "", "authpassword=x", "", "yes"},
        {"a trusted address", "view_statistics", "trusted_hosts=127.0.0.1", "", "", "", "yes", true},
    };
    ctx.globals.control->request.client_host = "127.0.0.1";
    page_capture page(ctx.t);
    auto split = [](const char* text) {
        const std::string s(text);
        const size_t at = s.find('=');
        return std::make_pair(sstring(s.substr(0, at).c_str()), sstring(s.substr(at + 1).c_str()));
    };
    for (const Case& c : cases) {
        *ctx.t->webui = webui_thread_state();
        ctx.t->control->request.request_cookies.clear();
        ctx.globals.control->request.cgi_variables.clear();
        config_struct& settings = ctx.config;
        settings.configuration_mode = c.action;
        settings.allow_viewers_to_rebuild = std::string(c.option) == "allow_viewers_to_rebuild=true";
        settings.config_view_statistics_password = std::string(c.option).starts_with("config_view") ? "secret" : "";
        settings.trusted_hosts = std::string(c.option).starts_with("trusted_hosts") ? "127.0.0.1" : "";
        if (*c.field) {
            const auto [name, value] = split(c.field);
            ctx.globals.control->request.cgi_variables[name] = value;
        }
        if (*c.cookie) {
            const auto [name, value] = split(c.cookie);
            ctx.t->control->request.request_cookies[name] = value;
        }
        authenticate_user(ctx.t);
        EXPECT_EQ(outcome(), c.want) << c.name;
        if (!*c.want) {
            EXPECT_EQ(ctx.t->webui->administrator, c.administrator) << c.name;
            EXPECT_EQ(ctx.t->webui->user_name, c.administrator ? "default_admin" : "default_viewer") << c.name;
        }
        ctx.t->webui->authenticated = false;
        const bool allowed = user_may_access_configuration(ctx.t, "site");
        const std::string raised = outcome();
        EXPECT_EQ(raised.empty() ? (allowed ? "yes" : "no") : raised, c.access) << c.name;
    }
    // Neither is ever the administrator: what only the administrator may do stays closed.
    *ctx.t->webui = webui_thread_state();
    ctx.config.trusted_hosts = "";
    ctx.config.configuration_mode = "view_statistics";
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), login_page);
}

// A report link carries no form fields and goes on untouched; a progress page's Cancel button
// reaches the task's cancelling (which answers only the session that started the task).
TEST_F(web_request, FormsOfReportAndProgressPages) {
    dispatch_form_submission(ctx.t);
    EXPECT_EQ(outcome(), "");
    ctx.globals.control->request.cgi_variables[sstring("cancel_id_12345")] = "Cancel";
    dispatch_form_submission(ctx.t);
    EXPECT_NE(outcome().find("ERROR_TASK_NOT_YOURS"), std::string::npos);
}

// The bar heads administrative pages and the "No valid log entries" page of a build: the title
// is the program's markup (expanded), the colours the configured one and its two shades.
TEST_F(web_request, AdminTitleBarShowsTheTitleInTheShadesOfTheBarColour) {
    ctx.t->config->administrative_bar_color = rgb_color{200, 100, 50};
    page_capture page(ctx.t);
    write_admin_title_bar(ctx.t, "{ALL_LOG_ENTRIES_REJECTED_TITLE}");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string bar = page.take();
    EXPECT_NE(bar.find("No valid log entries found"), std::string::npos) << bar;
    EXPECT_EQ(bar.find('{'), std::string::npos) << bar;
    for (const char* colour : {"#c86432", "#e9c1ad", "#a05028"}) EXPECT_NE(bar.find(colour), std::string::npos) << colour;
}


}  // namespace

namespace {

// The registered page table answers a page word only from its own source and with the number of
// words the page takes after it; the interview pages and the path browser alone are the
// administrator's.
TEST(WebuiServices, PageTableLooksUpWordsBySourceAndFollowingWords) {
    test_context ctx;  // registers the table, as at start
    struct Case {
        page_word_source source;
        const char* word;
        size_t following;
        bool found, administrator_only;
    };
    using enum page_word_source;
    const Case cases[] = {
        {request, "mainmenu", 0, true, false},
        {request, "mainmenu", 1, false, false},
        {request, "user", 1, true, false},
        {request, "user", 2, false, false},
        {request, "logout", 0, true, false},
        {request, "open", 0, true, false},
        {request, "open", 1, true, false},
        {request, "open", 2, false, false},
        {request, "configpage", 0, false, false},
        {interview_page, "configpage", 0, true, true},
        {interview_page, "defaultconfig", 0, true, true},
        {interview_page, "mainmenu", 0, false, false},
        {interview_page, "start", 0, false, false},
        {interview_page, "", 0, false, false},
        {run, "browsepathname", 0, true, true},
        {run, "editfilters", 0, true, false},
        {run, "editsessionfilters", 0, true, false},
        {run, "configmenu", 0, true, false},
        {run, "mainmenu", 0, true, false},
        {run, "configpage", 0, false, false},
        {request, "browsepathname", 0, false, false},
    };
    for (const Case& c : cases) {
        const admin_page* page = find_admin_page(c.source, c.word, c.following);
        SCOPED_TRACE(std::string(c.word) + " +" + std::to_string(c.following));
        ASSERT_EQ(page != nullptr, c.found);
        if (page) EXPECT_EQ(page->administrator_only, c.administrator_only);
    }
    // "/open/<name>" opens that configuration's menu; "/open" alone is the browse page.
    EXPECT_NE(find_admin_page(request, "open", 1)->write, find_admin_page(request, "open", 0)->write);
    EXPECT_EQ(find_admin_page(request, "open", 0)->write, find_admin_page(request, "browse", 0)->write);
}

}  // namespace

namespace {

// The one frame writes the head with the escaped title, the title bar, the form with its page
// words escaped, the page's body and the end, in that order; a failing body ends nothing.
TEST(WebuiServices, PageFrameWritesEachPartInOrderAndAFailingBodyEndsNothing) {
    test_context ctx;
    page_capture page(ctx.t);
    write_admin_page(ctx.t,
                     {.title = "{MAIN_MENU_TITLE}",
                      .bar_title = "{MAIN_MENU_TITLE}",
                      .form_attributes = "name=\"pageForm\"",
                      .page_words = {{"rfcf", sstring("a\"<b")}, {"ip", sstring("configpage")}},
                      .collectable = true},
                     [&] { add_to_cgi(ctx.t, "THE BODY\n"); });
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string html = page.take();
    const size_t title = html.find("<title>"), form = html.find("name=\"pageForm\""),
                 word = html.find("name=\"rfcf\" value=\"a&quot;&lt;b\""), next = html.find("name=\"ip\" value=\"configpage\""),
                 body = html.find("THE BODY");
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(form, std::string::npos);
    ASSERT_NE(word, std::string::npos) << html;
    ASSERT_NE(body, std::string::npos);
    EXPECT_LT(title, form);
    EXPECT_LT(form, word);
    EXPECT_LT(word, next);
    EXPECT_LT(next, body);
    EXPECT_TRUE(html.ends_with("THE BODY\n</form>\n</body>\n</html>\n")) << html;

    write_admin_page(ctx.t, {.title = "{MAIN_MENU_TITLE}", .bar_title = "{MAIN_MENU_TITLE}"},
                     [&] { RAISE(ctx.t, "{ERROR_INTERNAL_MISC}"); });
    EXPECT_TRUE(ctx.t->error_flag);
    EXPECT_FALSE(error_is_quiet_exit(ctx.t)) << "the body's error stands";
    EXPECT_EQ(page.take().find("</html>"), std::string::npos);
}

// A page may go without the title bar or without a form of its own; what stands before the form
// comes between the bar and the form.
TEST(WebuiServices, PageFrameLeavesOutTheBarOrTheFormItIsAskedTo) {
    struct Case {
        const char* what;
        const char* bar_title;
        bool form;
        bool want_bar, want_form;
    };
    const Case cases[] = {
        {"bar and form", "{MAIN_MENU_TITLE}", true, true, true},
        {"no bar", nullptr, true, false, true},
        {"no form", "{MAIN_MENU_TITLE}", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_context ctx;
        page_capture page(ctx.t);
        write_admin_page(ctx.t,
                         {.title = "{MAIN_MENU_TITLE}",
                          .bar_title = c.bar_title,
                          .before_form = "<p>BEFORE</p>\n",
                          .form = c.form,
                          .page_words = {{"ip", sstring("configpage")}},
                          .end = "</body>\n</html>\n",
                          .collectable = true},
                         [&] { add_to_cgi(ctx.t, "THE BODY\n"); });
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        const std::string html = page.take();
        const size_t bar = html.find("height=2"), before = html.find("<p>BEFORE</p>"), form = html.find("<form"),
                     word = html.find("name=\"ip\""), body = html.find("THE BODY");
        EXPECT_EQ(bar != std::string::npos, c.want_bar) << html;
        EXPECT_EQ(form != std::string::npos, c.want_form) << html;
        EXPECT_EQ(word != std::string::npos, c.want_form) << "page words belong to the form: " << html;
        ASSERT_NE(before, std::string::npos) << html;
        if (c.want_bar) {
            EXPECT_LT(bar, before);
        }
        if (c.want_form) {
            EXPECT_LT(before, form);
        }
        EXPECT_LT(before, body);
        EXPECT_TRUE(html.ends_with("THE BODY\n</body>\n</html>\n")) << html;
    }
}

}  // namespace

// Logins and the administrator password: the stored hash and its upgrade, choosing the first
// password, login sessions and their cookie, form tokens, viewer passwords, trusted addresses and
// the authentication command.
#include "control/control_state.h"
#include "webui/access.h"
#include "webui/login_sessions.h"
#include "webui/login_throttle.h"
#include "webui/password_hash.h"
#include "webui/services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "control/services.h"
#include "config/get_from_config.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/text_formats.h"
#include "platform/clock.h"
#include "report_parts/page_capture.h"
#include "webui/webui_state.h"

namespace {

TEST(PasswordHash, StoredFormsAndMatching) {
    const sstring hashed = hash_password("correct horse");
    ASSERT_FALSE(hashed.empty());
    EXPECT_EQ(password_form(hashed.view()), stored_password_form::crypt_hash) << hashed;
    EXPECT_NE(hash_password("correct horse"), hashed) << "every hash has its own salt";
    const sstring digest = md5_hex("correct horse", 13);

    struct Case {
        const char* name;
        sstring stored;
        const char* entered;
        bool want;
    };
    const Case cases[] = {
        {"the hash, right password", hashed, "correct horse", true},
        {"the hash, wrong password", hashed, "correct horsE", false},
        {"the hash, a prefix", hashed, "correct", false},
        {"the hash, empty", hashed, "", false},
        {"an old digest, right password", digest, "correct horse", true},
        {"an old digest, wrong password", digest, "wrong", false},
        {"an old digest entered as the password", digest, digest.text(), false},
        {"nothing stored", sstring(), "", false},
        {"an unreadable form", sstring("correct horse"), "correct horse", false},
    };
    for (const Case& c : cases) EXPECT_EQ(password_matches(c.stored.view(), c.entered), c.want) << c.name;
    // A NUL would cut the text where crypt reads it: such a password never matches.
    EXPECT_FALSE(password_matches(hashed.view(), std::string_view("correct horse\0x", 15)));

    struct Form {
        const char* stored;
        stored_password_form want;
    };
    const Form forms[] = {
        {"", stored_password_form::none},
        {"0123456789abcdef0123456789abcdef", stored_password_form::md5_digest},
        {"0123456789ABCDEF0123456789ABCDEF", stored_password_form::unreadable},
        {"0123456789abcdef0123456789abcde", stored_password_form::unreadable},
        {"$6$salt$hash", stored_password_form::crypt_hash},
        {"$1$salt$hash", stored_password_form::unreadable},
    };
    for (const Form& f : forms) EXPECT_EQ(password_form(f.stored), f.want) << f.stored;
}

TEST(PasswordHash, RandomTokens) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const sstring token = random_token();
        ASSERT_EQ(token.length(), 43);
        EXPECT_EQ(token.view().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string_view::npos);
        seen.insert(std::string(token.view()));
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(TrustedHosts, ExactAddressesAndBlocks) {
    struct Case {
        const char* client;
        const char* trusted;
        bool want;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.70", "192.0.2.7", false},  // no longer a substring test
        {"10.192.0.2.7", "192.0.2.7", false},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},
        {"192.168.5.130", "192.168.5.128/25", true},
        {"192.168.5.127", "192.168.5.128/25", false},
        {"8.8.8.8", "0.0.0.0/0", true},
        {"192.0.2.7", "192.0.2.7/32", true},
        {"192.0.2.7", "192.0.2.7/33", false},
        {"192.0.2.7", "192.0.2.0/x", false},
        {"192.0.2.7", "192.0.2.0/", false},
        {"192.0.2.7", "10.0.0.1  192.0.2.0/24", true},
        {"::ffff:192.0.2.7", "192.0.2.0/24", true},  // an IPv4 client of an IPv6 socket
        {"2001:db8::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"localhost", "localhost", false},  // names are never trusted
        {"attacker.example", "example", false},
        {"unknown", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"127.0.0.1", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(address_is_trusted(c.client, c.trusted), c.want) << c.client << " in " << c.trusted;
}

// A CGI request in a data directory of its own, from the loopback address, with the built-in
// options. Each new_request() starts another request of the same browser: the facts of the
// last one are gone, the cookies it was given come back.
struct login_request : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    std::map<std::string, std::string> browser_cookies;
    std::unique_ptr<page_capture> page;
    std::string answer;  // the head lines and page of the last request

    login_request() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        ctx.globals.cgi_mode = true;
        new_request("GET");
    }
    ~login_request() override {
        page.reset();
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    std::string path(const char* name) { return scratch / name; }

    // The answer so far: the cookies it sets go to the browser.
    void end_request() {
        answer = std::string(thread_request(ctx.t).response_header_lines.view()) + (page ? page->take() : "");
        size_t at = 0;
        while ((at = answer.find("Set-Cookie: ", at)) != std::string::npos) {
            const size_t end = answer.find("\r\n", at);
            const std::string line = answer.substr(at + 12, end - at - 12);
            const size_t equals = line.find('='), semicolon = line.find(';');
            const std::string name = line.substr(0, equals), value = line.substr(equals + 1, semicolon - equals - 1);
            if (value.empty()) browser_cookies.erase(name);
            else browser_cookies[name] = value;
            at = end;
        }
    }
    // (The cookies of a request reach the browser through outcome().)
    void new_request(const char* method, const char* client = "127.0.0.1") {
        page.reset();
        *ctx.t->webui = webui_thread_state();
        ctx.globals.webui->admin_password_just_chosen = false;
        clear_error(ctx.t);
        thread_request(ctx.t).response_header_lines = sstring();
        thread_request(ctx.t).request_cookies.clear();
        for (const auto& [name, value] : browser_cookies)
            thread_request(ctx.t).request_cookies[sstring(name.c_str())] = sstring(value.c_str());
        task_request(ctx.t).cgi_variables.clear();
        task_request(ctx.t).request_method = method;
        task_request(ctx.t).client_host = client;
        task_request(ctx.t).host = "127.0.0.1:8987";
        task_request(ctx.t).cgi_server_name = sstring();
        task_request(ctx.t).origin = sstring();
        task_request(ctx.t).fetch_site = sstring();
        task_request(ctx.t).over_https = false;
        task_request(ctx.t).request_words = {sstring("vantrel6")};
        ctx.config.configuration_mode = "";
        page = std::make_unique<page_capture>(ctx.t);
    }
    void field(const char* name, const sstring& value) { task_request(ctx.t).cgi_variables[sstring(name)] = value; }
    // "page" when a page ended the run, "" when the request went on, else the error raised.
    std::string outcome() {
        std::string result;
        if (ctx.t->error_flag) {
            result = error_is_quiet_exit(ctx.t) ? "page" : ctx.t->error_stream.str();
            if (result == "{ERROR_INTERNAL_NOT_BUILT}") result += std::string(get_language_variable(ctx.t, "PARAM1").view());
        }
        clear_error(ctx.t);
        end_request();
        return result;
    }
    std::string stored() {
        std::ifstream in(path("AdminPassword"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A request that logs in through the login page's fields.
    std::string log_in(const char* password) {
        new_request("POST");
        load_admin_password(ctx.t);
        EXPECT_FALSE(ctx.t->error_flag);
        field("cgionly_authentication_username", "default_admin");
        field("cgionly_authentication_password", password);
        field("finish", "Log In");
        require_authentication(ctx.t);
        return outcome();
    }
};

TEST_F(login_request, TheFirstPasswordIsChosenFromThisMachineOnly) {
    // Another machine gets a page that says where to go, and nothing is stored.
    new_request("GET", "192.0.2.7");
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "page");
    EXPECT_NE(answer.find("no administrator password yet"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("password1"), std::string::npos);
    EXPECT_TRUE(browser_cookies.empty());
    // A host name that merely looks local is another machine too.
    new_request("GET", "127.0.0.1.attacker.example");
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "page");
    EXPECT_EQ(answer.find("password1"), std::string::npos);

    // This machine is asked for the password, on a page whose form carries its token.
    new_request("GET");
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "page");
    EXPECT_NE(answer.find("name=\"password1\""), std::string::npos) << answer;
    const size_t at = answer.find("name=\"csrf_token\" value=\"");
    ASSERT_NE(at, std::string::npos) << answer;
    const std::string token = answer.substr(at + 25, answer.find('"', at + 25) - at - 25);
    ASSERT_EQ(browser_cookies.count(login_session_cookie), 1u);
    EXPECT_FALSE(std::filesystem::exists(path("LoginSessions"))) << "the page's session is kept by its token alone";
    EXPECT_NE(answer.find("HttpOnly; SameSite=Strict"), std::string::npos);

    struct Attempt {
        const char* name;
        const char* method;
        bool with_token, with_cookie;
        const char* second;
        const char* want;
    };
    const Attempt attempts[] = {
        {"another site's form: no cookie", "POST", true, false, "pw one", "page"},
        {"a forged form: no token", "POST", false, true, "pw one", "page"},
        {"a link instead of the form", "GET", true, true, "pw one", "page"},
        {"two different passwords", "POST", true, true, "pw two", "{ERROR_PASSWORDS_DO_NOT_MATCH}"},
    };
    const auto kept = browser_cookies;
    for (const Attempt& a : attempts) {
        browser_cookies = kept;
        if (!a.with_cookie) browser_cookies.clear();
        new_request(a.method);
        field("i", "choosepassword");
        field("password1", "pw one");
        field("password2", a.second);
        if (a.with_token) field("csrf_token", sstring(token.c_str()));
        load_admin_password(ctx.t);
        EXPECT_EQ(outcome(), a.want) << a.name;
        EXPECT_FALSE(std::filesystem::exists(path("AdminPassword"))) << a.name;
    }

    browser_cookies = kept;
    new_request("POST");
    field("i", "choosepassword");
    field("password1", "pw one");
    field("password2", "pw one");
    field("csrf_token", sstring(token.c_str()));
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_TRUE(admin_password_just_chosen(ctx.t));
    struct stat info{};
    ASSERT_EQ(stat(path("AdminPassword").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(password_form(stored()), stored_password_form::crypt_hash) << stored();
    EXPECT_EQ(stored().find(std::string(md5_hex("pw one", 6).view())), std::string::npos);
    EXPECT_TRUE(password_matches(stored(), "pw one"));
    // The page's session is over: whoever chose the password goes on in a new administrator
    // session of this browser.
    ASSERT_EQ(browser_cookies.count(login_session_cookie), 1u) << answer;
    EXPECT_NE(browser_cookies[login_session_cookie], kept.at(login_session_cookie));
    EXPECT_TRUE(is_administrator(ctx.t));
}

TEST_F(login_request, NoPasswordChosenIsAnError) {
    new_request("POST");
    field("i", "choosepassword");
    field("finish", "Main Menu");
    load_admin_password(ctx.t);
    EXPECT_EQ(outcome(), "{ERROR_NO_PASSWORD_CHOSEN}");
}

TEST_F(login_request, StoredFilesAreReadTrimmedOrOpenNothing) {
    const std::string digest(md5_hex("secret", 6).view());
    struct Case {
        const char* name;
        const char* file;
        std::string content;
        const char* want;
    };
    const Case cases[] = {
        {"a hash", "AdminPassword", std::string(hash_password("secret").view()), ""},
        {"an old digest", "AdminPassword", digest, ""},
        {"an old digest with a line end", "AdminPassword", digest + "\r\n", ""},
        {"the file of an older version", "VantrelPassword", digest, ""},
        {"a form that cannot be read", "AdminPassword", "secret", "unreadable"},
        {"an empty file", "AdminPassword", "", "unreadable"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path("AdminPassword"));
        put_file(path(c.file), c.content);
        new_request("GET");
        load_admin_password(ctx.t);
        EXPECT_EQ(outcome(), "") << c.name;
        EXPECT_FALSE(std::filesystem::exists(path("VantrelPassword"))) << c.name;
        const bool readable = !*c.want;
        EXPECT_EQ(password_matches(ctx.t->webui->admin_password.view(), "secret"), readable) << c.name;
        if (readable) continue;
        // No password opens it, a viewer goes on, and the login page says what to do.
        new_request("GET");
        load_admin_password(ctx.t);
        ctx.config.configuration_mode = "view_statistics";
        authenticate_user(ctx.t);
        EXPECT_EQ(outcome(), "") << c.name;
        EXPECT_EQ(log_in(c.content.c_str()), "page") << c.name;
        EXPECT_FALSE(is_administrator(ctx.t)) << c.name;
        EXPECT_NE(answer.find("cannot read"), std::string::npos) << c.name;
        EXPECT_EQ(stored(), c.content) << c.name;
    }
}

TEST_F(login_request, AnOldDigestGivesWayToAHashAtTheNextLogin) {
    const std::string digest(md5_hex("secret", 6).view());
    put_file(path("AdminPassword"), digest + "\n");
    EXPECT_EQ(log_in("wrong"), "page");
    EXPECT_EQ(stored(), digest + "\n") << "a wrong password changes nothing";
    EXPECT_EQ(log_in("secret"), "");
    EXPECT_EQ(password_form(stored()), stored_password_form::crypt_hash) << stored();
    EXPECT_EQ(stored().find(digest), std::string::npos);
    EXPECT_TRUE(password_matches(stored(), "secret"));
}

TEST_F(login_request, ALoginIsASessionUntilLogout) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));

    // A wrong password: the login page again, saying so, and no session.
    EXPECT_EQ(log_in("wrong"), "page");
    EXPECT_NE(answer.find("Authentication failed"), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"cgionly_authentication_password\""), std::string::npos);
    EXPECT_EQ(answer.find("value=\"wrong\""), std::string::npos) << "a password is never written back";
    EXPECT_TRUE(browser_cookies.empty());
    EXPECT_FALSE(is_administrator(ctx.t));

    EXPECT_EQ(log_in("secret"), "");
    EXPECT_TRUE(is_administrator(ctx.t));
    // The session, and the mark of a browser that logged in.
    ASSERT_EQ(browser_cookies.size(), 2u) << answer;
    ASSERT_EQ(browser_cookies.count(known_browser_cookie), 1u) << answer;
    const std::string token = browser_cookies[login_session_cookie];
    EXPECT_EQ(token.size(), 43u);
    EXPECT_NE(answer.find("Set-Cookie: authsession=" + token + "; path=/; HttpOnly; SameSite=Strict\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(answer.find("secret"), std::string::npos);
    EXPECT_EQ(answer.find(stored()), std::string::npos) << "neither the password nor its hash travels";

    // The next request is the administrator's through the cookie alone, and its forms carry the
    // session's token, which only a POST of this session may present.
    new_request("GET");
    load_admin_password(ctx.t);
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_TRUE(is_administrator(ctx.t));
    EXPECT_TRUE(answer.find("Set-Cookie") == std::string::npos) << "no new cookie for a known session";
    const sstring form = form_token(ctx.t);
    ASSERT_EQ(form.length(), 43);
    EXPECT_NE(form, sstring(token.c_str())) << "the form token is not the session token";
    new_request("GET");
    open_form(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_NE(answer.find("<input type=\"hidden\" name=\"csrf_token\" value=\"" + std::string(form.view()) + "\">"),
              std::string::npos)
        << answer;

    // The token, and where the browser says the form comes from (a page of another port of the
    // same host is another site, whatever SameSite thinks), which must be one of the program's
    // own names (a foreign name pointed at this machine names itself in Host and Origin alike);
    // under another web server, the name it knows itself by.
    struct Post {
        const char* name;
        const char* method;
        sstring sent;
        const char* origin;
        const char* fetch_site;
        bool want;
        const char* host = "127.0.0.1:8987";
        const char* cgi_server_name = "";
    };
    ctx.config.server_hostname_aliases = "stats.example.org  other.example.org";
    const Post posts[] = {
        {"the session's own form", "POST", form, "", "", true},
        {"...from this server's page", "POST", form, "http://127.0.0.1:8987", "same-origin", true},
        {"...said by the origin alone", "POST", form, "http://127.0.0.1:8987", "", true},
        {"...by this machine's name", "POST", form, "http://LocalHost:8987", "same-origin", true, "localhost:8987"},
        {"...by its IPv6 address", "POST", form, "http://[::1]:8987", "", true, "[::1]:8987"},
        {"...by a name the administrator added", "POST", form, "https://stats.example.org", "", true, "stats.example.org"},
        {"the token in a link", "GET", form, "", "", false},
        {"the form sent by PUT", "PUT", form, "", "", false},
        {"the form sent by HEAD", "HEAD", form, "http://127.0.0.1:8987", "", false},
        {"another token", "POST", random_token(), "", "", false},
        {"no token", "POST", sstring(), "", "", false},
        {"a page on another port", "POST", form, "http://127.0.0.1:9999", "", false},
        {"a page on a port one digit off", "POST", form, "http://127.0.0.1:8988", "", false},
        {"a page one digit short", "POST", form, "http://127.0.0.1:898", "", false},
        {"another site", "POST", form, "https://attacker.example", "", false},
        {"a foreign name pointed at this machine", "POST", form, "http://attacker.example:8987", "same-origin", false,
         "attacker.example:8987"},
        {"...that ends like a name of its own", "POST", form, "http://evil-localhost:8987", "", false,
         "evil-localhost:8987"},
        {"a sandboxed page", "POST", form, "null", "", false},
        {"another site, by fetch metadata", "POST", form, "", "cross-site", false},
        {"a sibling site, by fetch metadata", "POST", form, "", "same-site", false},
        {"under a web server, its own name", "POST", form, "https://www.example.net", "", true, "www.example.net",
         "www.example.net"},
        {"...with the port the browser used", "POST", form, "http://www.example.net:8080", "", true,
         "www.example.net:8080", "www.example.net"},
        {"...a name it does not know itself by", "POST", form, "http://attacker.example", "", false,
         "attacker.example", "www.example.net"},
    };
    for (const Post& p : posts) {
        new_request(p.method);
        load_admin_password(ctx.t);
        if (!p.sent.empty()) field("csrf_token", p.sent);
        task_request(ctx.t).origin = p.origin;
        task_request(ctx.t).fetch_site = p.fetch_site;
        task_request(ctx.t).host = p.host;
        task_request(ctx.t).cgi_server_name = p.cgi_server_name;
        EXPECT_EQ(form_token_valid(ctx.t), p.want) << p.name;
        authenticate_user(ctx.t);
        EXPECT_TRUE(is_administrator(ctx.t)) << p.name;
        EXPECT_EQ(may_change(ctx.t), p.want) << p.name;
    }

    // Logging out: the server forgets the session and the browser is told to drop it.
    new_request("GET");
    load_admin_password(ctx.t);
    end_login_session(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_NE(answer.find("Set-Cookie: authsession=; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/"), std::string::npos)
        << answer;
    // The old token, kept by hand, opens nothing any more.
    browser_cookies[login_session_cookie] = token;
    new_request("POST");
    load_admin_password(ctx.t);
    field("csrf_token", form);
    EXPECT_FALSE(form_token_valid(ctx.t));
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), "page");
    EXPECT_FALSE(is_administrator(ctx.t));
    EXPECT_NE(answer.find("name=\"cgionly_authentication_password\""), std::string::npos);
}

TEST_F(login_request, ASessionExpiresOnTheServer) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    ASSERT_EQ(log_in("secret"), "");
    const std::string token = browser_cookies[login_session_cookie];
    // Whatever the browser keeps, the record says when the login ends.
    const std::filesystem::path directory = path("LoginSessions");
    struct stat info{};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_EQ(entry.path().filename().string().find(token), std::string::npos) << "files are named by a digest";
        std::ifstream in(entry.path());
        std::string rest((std::istreambuf_iterator<char>(in)), {});
        rest = rest.substr(rest.find('\n'));
        put_file(entry.path().string(), "1000" + rest);
    }
    new_request("GET");
    load_admin_password(ctx.t);
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), "page");
    EXPECT_FALSE(is_administrator(ctx.t));
    EXPECT_TRUE(std::filesystem::is_empty(directory)) << "an expired record is removed";
}

// A password typed again stands confirmed in its session for a while only: once that while is
// over, an action that needs it asks for it again.
TEST_F(login_request, AConfirmedPasswordLapses) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    ASSERT_EQ(log_in("secret"), "");
    const sstring token(browser_cookies[login_session_cookie].c_str());
    const auto next_request = [&] {
        new_request("GET");
        load_admin_password(ctx.t);
        require_authentication(ctx.t);
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    };
    next_request();
    EXPECT_FALSE(password_confirmed_in_session(ctx.t)) << "not typed again yet";
    confirm_password_in_session(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();

    struct Case {
        const char* what;
        int64_t seconds_left;  // of the confirmation, from now
        bool confirmed;
    };
    const Case cases[] = {
        {"just confirmed", password_confirmation_seconds, true},
        // A minute, not a second: a slow run (sanitizers, a busy machine) may pass a second here.
        {"a minute left", 60, true},
        {"lapsed a second ago", -1, false},
        {"lapsed long ago", -login_session_seconds, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        login_session session;
        ASSERT_TRUE(find_login_session(ctx.t, token, session));
        session.password_confirmed_until = current_time_seconds() + c.seconds_left;
        save_login_session(ctx.t, token, session);
        ASSERT_FALSE(ctx.t->error_flag);
        next_request();
        EXPECT_EQ(password_confirmed_in_session(ctx.t), c.confirmed);
    }
}

TEST_F(login_request, AViewerPasswordOpensItsConfigurationOnly) {
    put_file(path("AdminPassword"), std::string(hash_password("admin pw").view()));
    auto viewing = [&](const char* config, const char* password, const char* entered) {
        new_request("POST");
        load_admin_password(ctx.t);
        ctx.config.configuration_mode = "view_statistics";
        ctx.config.config_name = config;
        ctx.config.config_view_statistics_password = password;
        if (*entered) field("entered_config_password", entered);
        authenticate_user(ctx.t);
        const bool allowed = user_may_access_configuration(ctx.t, config);
        EXPECT_EQ(outcome(), "");
        return allowed;
    };
    EXPECT_TRUE(viewing("open", "", ""));
    EXPECT_TRUE(browser_cookies.empty()) << "a viewer without a password needs no session";
    EXPECT_FALSE(viewing("shop", "shop pw", ""));
    EXPECT_FALSE(viewing("shop", "shop pw", "guess"));
    EXPECT_TRUE(browser_cookies.empty());
    EXPECT_TRUE(viewing("shop", "shop pw", "shop pw"));
    ASSERT_EQ(browser_cookies.count(login_session_cookie), 1u);
    EXPECT_EQ(answer.find("shop pw"), std::string::npos) << "the password stays out of the cookie";
    EXPECT_FALSE(is_administrator(ctx.t));
    EXPECT_TRUE(viewing("shop", "shop pw", "")) << "the session remembers it";
    EXPECT_FALSE(viewing("bank", "bank pw", "")) << "but only for that configuration";
    EXPECT_FALSE(viewing("bank", "shop pw", "")) << "by name, whatever the password";
    // A configuration may keep its viewer password as a hash.
    EXPECT_TRUE(viewing("bank", hash_password("bank pw").text(), "bank pw"));
    EXPECT_TRUE(viewing("shop", "shop pw", "")) << "both are open now";
    // The administrator's password in the configuration-password field makes the administrator.
    EXPECT_TRUE(viewing("hidden", "other", "admin pw"));
    EXPECT_TRUE(is_administrator(ctx.t));
}

TEST_F(login_request, TrustedAddressesAreTheAdministrator) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    struct Case {
        const char* client;
        bool administrator;
    };
    const Case cases[] = {{"10.1.2.3", true}, {"10.1.2.3.example.net", false}, {"192.0.2.7", false}};
    for (const Case& c : cases) {
        browser_cookies.clear();
        new_request("GET", c.client);
        load_admin_password(ctx.t);
        ctx.config.trusted_hosts = "10.0.0.0/8";
        require_authentication(ctx.t);
        EXPECT_EQ(outcome(), c.administrator ? "" : "page") << c.client;
        EXPECT_EQ(is_administrator(ctx.t), c.administrator) << c.client;
        // Its forms need a token like anyone's.
        EXPECT_EQ(browser_cookies.count(login_session_cookie), c.administrator ? 1u : 0u) << c.client;
    }
    // Its address alone changes nothing: a form from a browser without the session (another
    // site's, sent with a token it made up) is a viewer's.
    browser_cookies.clear();
    new_request("POST", "10.1.2.3");
    load_admin_password(ctx.t);
    ctx.config.trusted_hosts = "10.0.0.0/8";
    field("csrf_token", random_token());
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), "");
    EXPECT_TRUE(is_administrator(ctx.t));
    EXPECT_FALSE(may_change(ctx.t));
    EXPECT_FALSE(std::filesystem::exists(path("LoginSessions"))) << "cookieless requests leave no session record";

    // The session its cookie names: the same form token, from that address only, while it is
    // trusted.
    const auto session_facts = [&](const char* client, const char* trusted) {
        new_request("POST", client);
        load_admin_password(ctx.t);
        ctx.config.trusted_hosts = trusted;
        const sstring form = form_token(ctx.t);
        field("csrf_token", form);
        authenticate_user(ctx.t);
        const bool changes = may_change(ctx.t);
        outcome();  // the login page, for a client that is not trusted
        return std::make_pair(std::string(form.view()), changes);
    };
    const std::string form = session_facts("10.1.2.3", "10.0.0.0/8").first;
    ASSERT_FALSE(form.empty());
    EXPECT_EQ(session_facts("10.1.2.3", "10.0.0.0/8"), std::make_pair(form, true));
    EXPECT_EQ(session_facts("10.1.2.4", "10.0.0.0/8"), std::make_pair(std::string(), false)) << "another address";
    EXPECT_EQ(session_facts("10.1.2.3", "192.0.2.0/24"), std::make_pair(std::string(), false)) << "no longer trusted";
}

// Wrong passwords cost a growing wait, answered at once with 429 (no worker sleeps), and each is
// in TaskLog without the password; the right one clears the count.
TEST_F(login_request, GuessingPasswordsIsSlowedDownAndRecorded) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    // What a login try from the client gets: "" logged in, "page" the login page again, "429"
    // told to wait.
    auto try_login = [&](const char* client, const char* password) {
        browser_cookies.clear();
        new_request("POST", client);
        load_admin_password(ctx.t);
        field("cgionly_authentication_username", "default_admin");
        field("cgionly_authentication_password", password);
        require_authentication(ctx.t);
        std::string got = outcome();
        if (got == "page" && answer.find("Retry-After: ") != std::string::npos) got = "429";
        return got;
    };
    for (const char* guess : {"guess-1", "guess-2", "guess-3"}) EXPECT_EQ(try_login("127.0.0.1", guess), "page") << guess;
    std::ifstream in(path("TaskLog"));
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    EXPECT_NE(log.find("LOGIN_FAILED\t127.0.0.1\tdefault_admin\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << "never the password";
    EXPECT_EQ(std::filesystem::status(path("LoginFailures")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Ten misses in a row: the next try must wait minutes, and even the right password is not
    // looked at. Another client is not held up by this one.
    const std::string now = std::to_string(std::time(nullptr));
    put_file(path("LoginFailures"), "127.0.0.1 10 " + now + "\n* 10 " + now + "\n");
    EXPECT_EQ(try_login("127.0.0.1", "secret"), "429") << answer.substr(0, 400);
    EXPECT_NE(answer.find("Retry-After: 12"), std::string::npos) << answer.substr(0, 400);
    EXPECT_GT(login_wait_seconds(ctx.t), 100);
    EXPECT_EQ(login_wait_for_address(ctx.t, "127.0.0.1"), login_wait_seconds(ctx.t)) << "the server's loop reads the same";
    EXPECT_EQ(login_wait_for_address(ctx.t, "192.0.2.9"), 0);
    EXPECT_EQ(try_login("192.0.2.9", "secret"), "");
    EXPECT_EQ(login_wait_seconds(ctx.t), 0) << "the right password cleared its client's count";

    // A client past its wait whose right password comes: its misses are forgotten, so its next
    // miss costs no wait.
    const std::string earlier = std::to_string(std::time(nullptr) - 100);
    put_file(path("LoginFailures"), "192.0.2.8 5 " + earlier + "\n");
    EXPECT_EQ(try_login("192.0.2.8", "secret"), "");
    EXPECT_EQ(try_login("192.0.2.8", "guess-4"), "page");
    EXPECT_EQ(login_wait_for_address(ctx.t, "192.0.2.8"), 0);

    // While its password is checked, the client's try is already counted: tries that arrive
    // together after a wait are checked one at a time.
    put_file(path("LoginFailures"), "192.0.2.7 3 " + earlier + "\n");
    new_request("POST", "192.0.2.7");
    int64_t wait_during_check = -1;
    EXPECT_FALSE(password_attempt(ctx.t, sstring("default_admin"), [&] {
        wait_during_check = login_wait_seconds(ctx.t);
        return false;
    }));
    EXPECT_EQ(wait_during_check, 2);
    EXPECT_EQ(outcome(), "");
}

// Misses from all addresses together never refuse anyone: past their limit the checks take
// turns, and a browser that logged in recently skips the turns.
TEST_F(login_request, ManyMissesFromAllAddressesMakeChecksTakeTurns) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    auto try_login = [&](const char* client, const char* password) {
        new_request("POST", client);
        load_admin_password(ctx.t);
        field("cgionly_authentication_username", "default_admin");
        field("cgionly_authentication_password", password);
        require_authentication(ctx.t);
        return outcome();
    };
    const std::string now = std::to_string(std::time(nullptr));
    put_file(path("LoginFailures"), "* 28 " + now + "\n");
    EXPECT_EQ(try_login("192.0.2.20", "guess-1"), "page");
    EXPECT_FALSE(login_standing(ctx.t, "192.0.2.22", "").takes_turns);
    EXPECT_EQ(try_login("192.0.2.21", "guess-2"), "page");
    const login_try_standing standing = login_standing(ctx.t, "192.0.2.21", "");
    EXPECT_TRUE(standing.takes_turns) << "the thirtieth miss from all addresses";
    EXPECT_EQ(standing.failures, 1);
    EXPECT_EQ(standing.wait, 0);

    // The right password still gets in, and the browser is known from then on.
    EXPECT_EQ(try_login("192.0.2.22", "secret"), "");
    ASSERT_EQ(browser_cookies.count(known_browser_cookie), 1u) << answer;
    EXPECT_NE(answer.find(std::string("Set-Cookie: ") + known_browser_cookie + "="), std::string::npos);
    EXPECT_NE(answer.find("; HttpOnly; SameSite=Strict\r\n"), std::string::npos) << answer;
    const std::string known = browser_cookies[known_browser_cookie];
    EXPECT_EQ(std::filesystem::status(path("LoginCookieKey")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        std::string cookies;
        bool takes_turns;
    };
    const std::string signature = known.substr(known.find('.') + 1);
    const std::string later = std::to_string(std::time(nullptr) + 2 * known_browser_seconds);
    const Case cases[] = {
        {"", true},
        {std::string(known_browser_cookie) + "=" + known, false},
        {"a=1; " + std::string(known_browser_cookie) + "=" + known + "; b=2", false},
        {std::string(known_browser_cookie) + "=" + later + "." + signature, true},  // another expiry
        {std::string(known_browser_cookie) + "=" + known.substr(0, known.size() - 1) + (known.back() == '0' ? "1" : "0"),
         true},  // another signature
        {std::string(known_browser_cookie) + "=1." + signature, true},  // long expired
        {"x" + std::string(known_browser_cookie) + "=" + known, true},
    };
    for (const Case& c : cases) EXPECT_EQ(login_standing(ctx.t, "192.0.2.23", c.cookies).takes_turns, c.takes_turns) << c.cookies;
}

// A login's record is worth nothing from its expiry on, whatever the browser keeps.
TEST_F(login_request, ASessionRecordEndsAtItsExpiry) {
    struct Case {
        int64_t seconds_left;
        bool found;
    };
    const Case cases[] = {{login_session_seconds, true}, {120, true}, {-30, false}, {-login_session_seconds, false}};
    for (const Case& c : cases) {
        login_session session;
        session.user_name = "default_admin";
        const sstring token = start_login_session(ctx.t, session);
        ASSERT_FALSE(token.empty());
        session.expires = current_time_seconds() + c.seconds_left;
        save_login_session(ctx.t, token, session);
        login_session found;
        EXPECT_EQ(find_login_session(ctx.t, token, found), c.found) << c.seconds_left;
    }
}

// A request that came over HTTPS gets cookies the browser sends back over HTTPS only.
TEST_F(login_request, OverHttpsTheSessionCookieIsSecure) {
    put_file(path("AdminPassword"), std::string(hash_password("secret").view()));
    for (const bool https : {false, true}) {
        browser_cookies.clear();
        new_request("POST");
        task_request(ctx.t).over_https = https;
        load_admin_password(ctx.t);
        field("cgionly_authentication_username", "default_admin");
        field("cgionly_authentication_password", "secret");
        require_authentication(ctx.t);
        EXPECT_EQ(outcome(), "");
        EXPECT_NE(answer.find("Set-Cookie: authsession="), std::string::npos) << answer;
        EXPECT_EQ(answer.find("; Secure\r\n") != std::string::npos, https) << answer;
    }
}

TEST(LoginThrottle, TheWaitDoublesAfterTheFreeTriesUpToItsLimit) {
    struct Case {
        int64_t failures, want;
    };
    const Case cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {8, 32}, {12, 512}, {13, 900}, {200, 900}};
    for (const Case& c : cases) EXPECT_EQ(login_backoff_seconds(c.failures, 3, 900), c.want) << c.failures;
}

// The forms whose run checks a password: the server refuses them itself while their client must
// wait.
TEST(LoginThrottle, FormsThatCarryAPasswordAreLoginTries) {
    struct Case {
        std::map<sstring, sstring> fields;
        bool login;
    };
    const Case cases[] = {
        {{{"cgionly_authentication_username", "default_admin"}, {"cgionly_authentication_password", "x"}}, true},
        {{{"cgionly_authentication_password", "x"}}, true},
        {{{"cgionly_authentication_username", "default_admin"}, {"cgionly_authentication_password", ""}}, false},
        {{{"entered_config_password", "x"}, {"cm", "vs"}}, true},
        {{{"cgionly_authpassword", "x"}, {"cgionly_authusername", "ann"}}, true},
        {{{"cgionly_authpassword", "x"}, {"cgionly_authentication_username", "ann"}}, true},
        {{{"cgionly_authpassword", "x"}}, false},  // no user name: not checked
        {{{"check_password", "t"}, {"password", "x"}}, true},
        {{{"check_password", "t"}, {"password", "x"}, {"cgionly_back", "Back"}}, false},
        {{{"password", "x"}}, false},
        {{{"password1", "x"}, {"password2", "x"}}, false},  // choosing a password checks none
        {{{"csrf_token", "t"}, {"cm", "ud"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.fields) shown += std::string(name.view()) + "=" + std::string(value.view()) + "&";
        EXPECT_EQ(form_is_login_try(c.fields), c.login) << shown;
    }
    EXPECT_EQ(login_client_key("192.0.2.9"), "192.0.2.9");
    EXPECT_EQ(login_client_key("a b\tc"), "a_b_c");
    EXPECT_EQ(login_client_key(""), "unknown");
}

// An authentication command that answers from what arrives on its standard input.
struct command_login : login_request {
    int32_t saved_limit = authentication_command_limit_ms;
    command_login() {
        put_file(path("check"),
                 "#!/bin/sh\n"
                 "IFS= read -r user; IFS= read -r password\n"
                 "echo \"$0 $*\" > \"$(dirname \"$0\")/arguments\"\n"
                 "case \"$user:$password\" in\n"
                 "  boss:top) echo '*ADMIN*' ;;\n"
                 "  reader:pw) echo 'shop' ;;\n"
                 "  slow:*) sleep 5; echo '*ADMIN*' ;;\n"
                 "  *) echo '*FAILED*' ;;\n"
                 "esac\n");
        std::filesystem::permissions(path("check"), std::filesystem::perms::owner_all);
        authentication_command_limit_ms = 1000;
    }
    ~command_login() override { authentication_command_limit_ms = saved_limit; }
    std::string command_line() { return "\"" + path("check") + "\" --site one"; }
};

TEST_F(command_login, TheCommandGetsTheCredentialsOnItsInputOnly) {
    struct Case {
        const char* user;
        const char* password;
        const char* want;  // outcome of require_authentication
        bool administrator;
        const char* permitted;
    };
    const Case cases[] = {
        {"boss", "top", "", true, ""},
        {"reader", "pw", "page", false, "shop"},  // a user, not the administrator
        {"boss", "wrong", "page", false, ""},
        {"$(touch pwned)", "x\"; touch pwned; \"", "page", false, ""},
        {"slow", "x", "page", false, ""},  // overran its time
    };
    for (const Case& c : cases) {
        browser_cookies.clear();
        new_request("POST");
        ctx.config.authentication_command_line = command_line().c_str();
        field("cgionly_authentication_username", c.user);
        field("cgionly_authentication_password", c.password);
        require_authentication(ctx.t);
        EXPECT_EQ(outcome(), c.want) << c.user;
        EXPECT_EQ(is_administrator(ctx.t), c.administrator) << c.user;
        EXPECT_EQ(browser_cookies.count(login_session_cookie), *c.permitted || c.administrator ? 1u : 0u) << c.user;
        if (*c.permitted) {
            new_request("GET");
            ctx.config.authentication_command_line = command_line().c_str();
            EXPECT_TRUE(user_may_access_configuration(ctx.t, c.permitted)) << c.user;
            EXPECT_FALSE(user_may_access_configuration(ctx.t, "other")) << c.user;
            EXPECT_EQ(outcome(), "");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("pwned")));
    std::ifstream in(path("arguments"));
    std::string arguments;
    std::getline(in, arguments);
    EXPECT_EQ(arguments, path("check") + " --site one") << "only the administrator's words, no credentials";

    // A command that cannot be started is an error, not a login (the three refusals above would
    // make this client wait first).
    std::filesystem::remove(path("LoginFailures"));
    new_request("POST");
    ctx.config.authentication_command_line = (path("missing") + " x").c_str();
    field("cgionly_authentication_username", "boss");
    field("cgionly_authentication_password", "top");
    require_authentication(ctx.t);
    EXPECT_EQ(outcome(), "{ERROR_EXECUTE_COMMAND}");
}

}  // namespace

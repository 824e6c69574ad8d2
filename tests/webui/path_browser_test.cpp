// The path browser: paths are kept inside the roots (no "..", no link out of them), entries come
// in their order, and the page escapes what it echoes, refuses what lies outside and makes
// directories only for the administrator's own form.
#include "webui/path_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/utilities.h"
#include "report_parts/page_capture.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

namespace fs = std::filesystem;

// Builds directory trees in scratch directories and checks path confinement, entry order and
// directory listing by direct calls, then the whole browse page through a fixture. In the page
// tests, field() puts request fields into the shared control state, page() runs the generator
// under a capture, and the test searches the returned HTML. Fields stay in the request until they
// are overwritten or cleared, so a test that sends a second request must deal with the first
// one's. percent_decoded() plays the browser's part, decoding a script link once before it is sent
// back.
std::string percent_decoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' counts as an escape only with two hex digits after it; otherwise it is copied as
        // it stands, so "50%" at the end of a text survives. The casts matter because
        // std::isxdigit is undefined for negative char values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // "41" read in base 16 is 65, the letter A. The result is not scanned again, so
            // "%2541" gives "%41" and not "A".
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

TEST(PathBrowser, PathsStayInsideTheirRoots) {
    scratch_directory scratch;
    // The scratch path may itself lead through a link, and confine_browse_path answers with
    // canonical paths, so the expected strings must be built from a canonical base.
    const std::string base = fs::canonical(scratch.path).string();
    fs::create_directories(base + "/root/logs/2026");
    // This sibling and "outside" really exist, so refusing them cannot be put down to a missing
    // path.
    fs::create_directories(base + "/root2");
    fs::create_directories(base + "/outside");
    fs::create_symlink(base + "/outside", base + "/root/escape");
    // The target lies under the same root, so this link is accepted and reported as logs/2026,
    // while "escape" differs from it just in where it points.
    fs::create_symlink(base + "/root/logs/2026", base + "/root/recent");
    put_file(base + "/root/logs/access.log", "x");
    const std::vector<std::string> roots{base + "/root"};

    struct Case {
        const char* name;
        std::string path;
        std::string want;  // the canonical path, or "" when refused
    };
    const Case cases[] = {
        {"the root itself", base + "/root", base + "/root"},
        {"a directory inside, with its slash", base + "/root/logs/", base + "/root/logs"},
        {"a file inside", base + "/root/logs/access.log", base + "/root/logs/access.log"},
        {"a link that stays inside names its target", base + "/root/recent", base + "/root/logs/2026"},
        {"a link out of the root", base + "/root/escape", ""},
        {"a path through the link out", base + "/root/escape/", ""},
        {"\"..\" even where it would land inside", base + "/root/logs/../logs", ""},
        {"\"..\" out of the root", base + "/root/../outside", ""},
        {"a sibling that shares the root's name as a prefix", base + "/root2", ""},
        {"a path that does not exist", base + "/root/missing", ""},
        {"a relative path", "root/logs", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string canonical;
        // The canonical text is compared only after a true result; what a refusal leaves in it
        // does not matter.
        const bool inside = confine_browse_path(c.path, roots, canonical);
        EXPECT_EQ(inside ? canonical : "", c.want) << c.name;
    }
    // The file system's root holds every existing path, but still no "..".
    std::string canonical;
    // This root already ends in its separator: a prefix test that added another slash would look
    // for "//" and match no path.
    EXPECT_TRUE(confine_browse_path(base + "/outside", {"/"}, canonical));
    // The path resolves to the directory accepted just above, so the refusal comes from the ".."
    // alone.
    EXPECT_FALSE(confine_browse_path(base + "/root/../outside", {"/"}, canonical));
}

TEST(PathBrowser, EntriesComeRootsThenDirectoriesThenFilesWithoutRegardToCase) {
    using e = browser_entry;
    // The names are chosen to tell case-blind order from byte order: by bytes "Logs" (L is 76)
    // would come before "a" (97), but it is expected after "ab".
    std::vector<browser_entry> entries{
        {sstring("b.log"), sstring("/x/b.log"), e::file},      {sstring("Logs"), sstring("/x/Logs"), e::directory},
        {sstring("A.log"), sstring("/x/A.log"), e::file},      {sstring("ab"), sstring("/x/ab"), e::directory},
        {sstring("Home (/home/u)"), sstring("/home/u"), e::root}, {sstring("a"), sstring("/x/a"), e::directory},
        {sstring("File system (/)"), sstring("/"), e::root},   {sstring("a.log"), sstring("/x/a.log"), e::file},
    };
    // The comparison treats "A.log" and "a.log" as equal, so their order is guaranteed only by a
    // stable sort; std::sort would be free to swap them.
    std::stable_sort(entries.begin(), entries.end(), browse_entry_less);
    std::vector<std::string> names;
    for (const browser_entry& entry : entries) names.emplace_back(entry.name.view());
    // Equal but for case keeps the listing's order (A.log came first).
    EXPECT_EQ(names, (std::vector<std::string>{"File system (/)", "Home (/home/u)", "a", "ab", "Logs", "A.log", "a.log",
                                               "b.log"}));
}

TEST(PathBrowser, DirectoryListingLeavesOutDotNamesAndTellsDirectoriesFromFiles) {
    scratch_directory scratch;
    test_context ctx;
    fs::create_directories(scratch / "sub");
    fs::create_directories(scratch / ".hidden");
    put_file(scratch / "a.log", "1");
    put_file(scratch / ".profile", "1");
    std::vector<browser_entry> entries;
    list_browse_directory(ctx.t, sstring(scratch.path.c_str()), entries);
    // Entries are appended to the vector, so the two from the first call must still be there after
    // this one.
    list_browse_directory(ctx.t, sstring((scratch / "missing").c_str()), entries);  // adds nothing, raises nothing
    ASSERT_FALSE(ctx.t->error_flag);
    // Stops the test on a wrong count, since the checks below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    // The file comes before the directory here: the listing is not grouped by kind, which is left
    // to browse_entry_less.
    EXPECT_EQ(entries[0].name, "a.log");
    EXPECT_EQ(entries[0].kind, browser_entry::file);
    EXPECT_EQ(entries[0].path, sstring((scratch / "a.log").c_str()));
    EXPECT_EQ(entries[1].name, "sub");
    EXPECT_EQ(entries[1].kind, browser_entry::directory);
}

// The page as the administrator's browser asks for it, in a data directory of its own.
struct browse_request : ::testing::Test {
    // Must stay the first member: base is computed from its path, and members are destroyed in
    // reverse order, so the directory outlives the context that works in it.
    scratch_directory scratch;
    std::string base = fs::canonical(scratch.path).string();
    test_context ctx;
    // Member initializers run before the constructor's body, so these hold the process-wide paths
    // as they were before the body replaces them.
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    browse_request() {
        fs::create_directories(base + "/data");
        set_vorivirezirevav_dir(sstring((base + "/data/").c_str()));
        set_default_config_path(sstring((base + "/data/DefaultConfig").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        // The one set above: no search may make a directory beside the test program.
        ctx.globals.data_directory_located = true;
        ctx.globals.cgi_mode = true;
        request().client_host = "127.0.0.1";
        request().request_method = "POST";
        ctx.t->webui->authenticated = true;
        ctx.t->webui->administrator = true;
        // A default for the tests; one that clears the request's variables has to set it again.
        field("cgionly_browse_for_command", "ghtd");
    }
    ~browse_request() override {
        // These paths belong to the process and not to the fixture, so tests that run later would
        // otherwise point into a deleted directory.
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    request_values& request() { return ctx.globals.control->request; }
    // Setting a name again replaces its value, while names set earlier stay in the request for the
    // next page() call.
    void field(const char* name, const std::string& value) { request().cgi_variables[sstring(name)] = value.c_str(); }
    // The page written ("" when none), and what was raised besides the page's own end.
    std::string page(std::string& raised) {
        page_capture capture(ctx.t);
        generate_browse_for_pathname_page(ctx.t);
        // The page ends its run by raising a quiet exit, which is not a failure; any other error
        // is handed to the caller as text.
        raised = ctx.t->error_flag && !error_is_quiet_exit(ctx.t) ? ctx.t->error_stream.str() : "";
        // Comes after the error text is taken, and lets a test ask for another page without the
        // last one's error still raised.
        clear_error(ctx.t);
        return capture.take();
    }
    // For pages expected to end normally: an error fails the test here, so callers look at the
    // HTML alone.
    std::string page() {
        std::string raised;
        std::string text = page(raised);
        EXPECT_EQ(raised, "");
        return text;
    }
};

TEST_F(browse_request, ADirectoryNameIsEscapedOnThePageAndComesBackIntact) {
    // Markup, an apostrophe, quotes and an ampersand test the escaping; "%41" tests the decoding,
    // since one decoding too many turns "50%41" into "50A", a directory that does not exist.
    const std::string odd = base + "/logs/<b>it's \"odd\" & 50%41";
    fs::create_directories(odd);
    put_file(odd + "/access.log", "12345");
    field("cgionly_browse_for_pathname", base + "/logs/");
    const std::string listing = page();
    EXPECT_EQ(listing.find("<b>it"), std::string::npos) << "the name is shown as text";
    EXPECT_NE(listing.find("&lt;b&gt;it"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("it's"), std::string::npos) << "no bare apostrophe inside the scripts' quotes";

    // The link the page wrote for the directory, sent back as its script sends it.
    const std::string marker = "directoryClicked('";
    // The listed directory holds a single subdirectory, so the first link found is the one for the
    // odd name.
    size_t at = listing.find(marker);
    ASSERT_NE(at, std::string::npos);
    at += marker.size();
    // The browser decodes a "JavaScript:" link once before its script runs.
    const std::string link = percent_decoded(listing.substr(at, listing.find('\'', at) - at));
    request().cgi_variables.clear();
    field("cgionly_browse_for_command", "ghtd");
    field("cgionly_browse_for_pathname", link);
    // access.log can be listed only if the name came through both the page and the link unchanged.
    const std::string inside = page();
    EXPECT_NE(inside.find("access.log"), std::string::npos) << inside;
    EXPECT_NE(inside.find(">5<"), std::string::npos) << "the file's size";
}

TEST_F(browse_request, NavigationStaysInsideTheRootsAndRefusesTheRest) {
    fs::create_directories(base + "/logs/2026");
    // On disk the name holds a literal "%41". The request sends it as "odd%2541", which the page
    // decodes once to find it, and the page writes it back escaped the same way.
    fs::create_directories(base + "/odd%41/sub");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> fields;
        std::string shows;   // the directory the page lists ("__top__": the top level)
        bool refused;        // the page says the path cannot be shown
    };
    const Case cases[] = {
        {"a directory inside", {{"cgionly_browse_for_pathname", base + "/logs/"}}, base + "/logs/", false},
        {"a file's path shows its directory", {{"cgionly_browse_for_pathname", base + "/logs/none.log"}}, base + "/logs/", false},
        {"up a level", {{"cgionly_browse_for_pathname", base + "/logs/2026/"}, {"cgionly_upone", "x"}}, base + "/logs/", false},
        {"up a level from / is the top level", {{"cgionly_browse_for_pathname", "/"}, {"cgionly_upone", "x"}}, "__top__", false},
        {"up to the top", {{"cgionly_browse_for_pathname", base + "/logs/"}, {"cgionly_uptotop", "x"}}, "__top__", false},
        {"a typed name is relative to the directory shown",
         {{"cgionly_browse_for_pathname", base + "/logs/"}, {"cgionly_goto", "x"}, {"cgionly_gotodirname", "2026"}},
         base + "/logs/2026/", false},
        {"a typed absolute path replaces it",
         {{"cgionly_browse_for_pathname", base + "/logs/2026/"}, {"cgionly_goto", "x"}, {"cgionly_gotodirname", base + "/logs"}},
         base + "/logs/", false},
        {"a typed name under a directory whose name looks escaped",
         {{"cgionly_browse_for_pathname", base + "/odd%2541/"}, {"cgionly_goto", "x"}, {"cgionly_gotodirname", "sub"}},
         base + "/odd%2541/sub/", false},
        {"\"..\" is refused", {{"cgionly_browse_for_pathname", base + "/logs/2026/../../"}}, "__top__", true},
        {"a typed \"..\" is refused",
         {{"cgionly_browse_for_pathname", base + "/logs/"}, {"cgionly_goto", "x"}, {"cgionly_gotodirname", "../.."}},
         "__top__", true},
        {"a missing directory is refused", {{"cgionly_browse_for_pathname", base + "/nothing/here/"}}, "__top__", true},
    };
    for (const Case& c : cases) {
        // Without this, a "cgionly_upone" or "cgionly_goto" from an earlier case would still steer
        // the later ones.
        request().cgi_variables.clear();
        field("cgionly_browse_for_command", "ghtd");
        for (const auto& [name, value] : c.fields) field(name, value);
        const std::string text = page();
        // The page carries the directory it lists in this field, so the value up to the closing
        // quote tells where navigation ended.
        const std::string alt = "name=\"cgionly_browse_for_pathname\" value=\"";
        size_t at = text.find(alt);
        ASSERT_NE(at, std::string::npos) << c.name << text;
        at += alt.size();
        EXPECT_EQ(text.substr(at, text.find('"', at) - at), c.shows) << c.name;
        // A refusal still gives a usable page: it falls back to the top level and adds this
        // message, so both are checked.
        EXPECT_EQ(text.find("cannot be shown") != std::string::npos, c.refused) << c.name;
    }
}

TEST_F(browse_request, AChoiceInsideGoesToTheFieldsPageAndOneOutsideIsRefused) {
    put_file(base + "/access.log", "x");
    field("cgionly_browse_fileselected", base + "/access.log");
    EXPECT_EQ(page(), "") << "the page that shows the field takes the choice";
    // Folded as text, this is the very file accepted above; the ".." in it is enough for a
    // refusal.
    field("cgionly_browse_fileselected", base + "/x/../access.log");
    EXPECT_NE(page().find("cannot be shown"), std::string::npos);

    std::string raised;
    // Overwrites the refused choice, so that this request turns on the pathname below.
    field("cgionly_browse_fileselected", "none");
    // The capitals check that the scheme is recognized whatever its case.
    field("cgionly_browse_for_pathname", "FTP://host/logs/");
    // Uses the overload that returns the error, because the other one would fail the test on it.
    page(raised);
    EXPECT_EQ(raised, "{ERROR_BROWSE_FOR_FTP}");
}

// The directory browsed lies one level inside the test's own: a name that climbs out of it
// would land in the test's directory, never beside it, whatever an earlier run left.
TEST_F(browse_request, DirectoriesAreMadeOnlyFromTheAdministratorsOwnForm) {
    const std::string browsed = base + "/browsed";
    fs::create_directories(browsed);
    // This field and the create button are set once and stay for every case; the loop replaces
    // just the token and the name.
    field("cgionly_browse_for_pathname", browsed + "/");
    field("cgionly_createdir", "Create");
    struct Case {
        const char* name;
        const char* directory;
        bool token;
        bool made;
    };
    // Each refused case has one thing wrong: the first has a usable name but no token, the second
    // a matching token but a name that climbs out.
    const Case cases[] = {
        {"a form without the session's token", "new1", false, false},
        {"a name that is a path", "../escaped", true, false},
        {"the administrator's form", "new2", true, true},
    };
    ctx.t->webui->session_looked_up = true;
    for (const Case& c : cases) {
        ctx.t->webui->session_token = c.token ? "session" : "";
        // Stays the same in every case, so the empty csrf_token of the first one cannot match it.
        ctx.t->webui->session.form_token = "token";
        field("csrf_token", c.token ? "token" : "");
        field("cgionly_createdirname", c.directory);
        const std::string text = page();
        EXPECT_EQ(fs::is_directory(browsed + "/" + c.directory), c.made) << c.name << text;
        // The red text marks an error message, expected exactly when no directory was made.
        EXPECT_EQ(text.find("<font color=\"ff0000\">") == std::string::npos, c.made) << c.name;
    }
    // Looks for anything of that name, where the check in the loop would pass over a plain file.
    EXPECT_FALSE(fs::exists(base + "/escaped"));
}

TEST_F(browse_request, AViewerMeetsTheLoginPage) {
    // The user stays authenticated from the fixture's setup; losing the administrator's role alone
    // must bring the login page.
    ctx.t->webui->administrator = false;
    ctx.t->webui->admin_password = "$6$salt$hash";  // an installed site: there is a password to log in with
    field("cgionly_browse_for_pathname", base + "/");
    const std::string text = page();
    EXPECT_NE(text.find("cgionly_authentication_password"), std::string::npos) << text;
    EXPECT_EQ(text.find("browseForm"), std::string::npos);
}

// The server directory is chosen before the outside web server serves any picture.
TEST_F(browse_request, BrowsingForTheServerDirectoryUsesTextInPlaceOfPictures) {
    // One directory and one file, so that both text marks, [D] and [F], have an entry to stand
    // beside.
    fs::create_directories(base + "/www");
    put_file(base + "/index.html", "x");
    // Replaces the fixture's "ghtd"; the field being browsed for is what switches the page from
    // pictures to text.
    field("cgionly_browse_for_command", "ssd");
    field("cgionly_browse_for_pathname", base + "/");
    const std::string text = page();
    EXPECT_NE(text.find("[D] "), std::string::npos) << text;
    EXPECT_NE(text.find("[F] "), std::string::npos);
    EXPECT_NE(text.find("&gt;&gt;"), std::string::npos);
    EXPECT_EQ(text.find("<img"), std::string::npos);
    EXPECT_NE(text.find("Statistics Server Directory"), std::string::npos) << "the field's label in the title";
}

}  // namespace

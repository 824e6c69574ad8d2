// Help links, option toggle links, option labels and whether pages may use pictures.
#include "webui/services.h"

#include <gtest/gtest.h>

#include <string>

#include "database/page_descriptor.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"
#include "webui/webui_state.h"
#include "report_parts/page_capture.h"
#include "report_parts/views_fixture.h"

namespace {

// Tests create this as a local object instead of using TEST_F. The names set here reappear in the
// expected links: "vantrel" starts each URL, "/picts/" each picture, and "site" is the quoted
// configuration name.
struct links_fixture : views_fixture {
    links_fixture() {
        globals.program_name = "vantrel";
        globals.url_name = "vantrel";
        globals.report_pages->image_url = "/picts/";
        config.read_from_config_file = "site";
    }
};

TEST(ImagesAvailable, ServerDirectoryModeAndSwitch) {
    links_fixture x;
    // The data directory ends in a slash, so "WebServerRoot" can be appended directly in the cases
    // below.
    const std::string data(get_vorivirezirevav_dir().view());
    struct Case {
        const char* what;
        std::string directory;
        bool interactive, cgi, own_server, allowed, want;
    };
    // The flags in each row are interactive, cgi, own_server and allowed, followed by the expected
    // answer.
    const Case cases[] = {
        // No server directory is the built-in one: served by the own web server, not by another.
        {"no server directory on the command line", "", true, false, false, true, true},
        {"no server directory under the own web server", "", true, true, true, true, true},
        {"no server directory under another web server", "", true, true, false, true, false},
        {"a server directory", data, true, false, false, true, true},
        {"the built-in root under another web server", data + "WebServerRoot", true, true, false, true, false},
        {"the built-in root under the own web server", data + "WebServerRoot/", true, true, true, true, true},
        {"generated pages always", "", false, false, false, true, true},
        {"switched off by the path browser", data, false, false, false, false, false},
    };
    // Every input is assigned in each round, so the rows do not depend on their order.
    for (const Case& c : cases) {
        x.config.statistics_server_directory = c.directory.c_str();
        x.globals.interactive = c.interactive;
        x.globals.cgi_mode = c.cgi;
        x.globals.web_server_mode = c.own_server;
        x.globals.webui->pictures_allowed = c.allowed;
        EXPECT_EQ(images_available(x.t), c.want) << c.what;
    }
}

TEST(HelpLinks, LabelWithItsDocumentationLink) {
    links_fixture x;
    x.config.show_docs_links_in_stats = true;
    x.config.statistics_server_directory = get_vorivirezirevav_dir();
    page_capture page(x.t);
    write_help_link(x.t, "cb", "Bandwidth");
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string html = page.take();
    // rfind with position 0 can only match at the start, so this is a prefix test; the rest of the
    // output is checked separately below.
    EXPECT_EQ(html.rfind("Bandwidth <a  href=\"JavaScript:docsLink('vantrel?ho+cb')\"><img border=\"0\" width=\"12\" "
                         "height=\"12\" src=\"/picts/info.gif\"></a>",
                         0),
              0u)
        << html;
    // A protected option gets a second link after its own, leading to the documentation of
    // security_mode.
    EXPECT_NE(html.find("docsLink('vantrel?ho+security_mode')"), std::string::npos) << "cb is protected";
    EXPECT_EQ(html.back(), '\n');

    // In generated pages only with a running statistics URL.
    x.globals.interactive = false;
    write_help_link(x.t, "cb", "Bandwidth");
    // Even the label is left out, not just the link.
    EXPECT_EQ(page.take(), "");
    x.config.running_statistics_url = "http://stats/v";
    write_help_link(x.t, "cb", "Bandwidth");
    // The running statistics URL now takes the place of the program's own "vantrel" at the start
    // of the link.
    EXPECT_NE(page.take().find("docsLink('http://stats/v?ho+cb')"), std::string::npos);

    // A hint link shows only where the current subview has hints.
    x.globals.interactive = true;
    subview current(x.t, "field:page");
    // The task keeps a pointer to this local object, so it has to be reset before the object goes
    // out of scope, while x lives on.
    set_current_subview(x.t, &current);
    set_subview_element_enabled(&current, "Hints", false);
    write_help_link(x.t, "faq-filters", "Filters");
    // The "faq-" name makes this a hint link, which depends on the Hints element; the plain "cb"
    // link above needed no subview at all.
    EXPECT_EQ(page.take(), "");
    set_subview_element_enabled(&current, "Hints", true);
    write_help_link(x.t, "faq-filters", "Filters");
    EXPECT_NE(page.take().find("question.gif"), std::string::npos);
    set_current_subview(x.t, nullptr);
}

TEST(ToggleLinks, SwitchTheOptionOnTheSamePage) {
    links_fixture x;
    // The deleter frees the descriptor even when an ASSERT leaves the test early, and being
    // declared after x it goes before the task it was made with.
    std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> page_desc(init_page_descriptor(x.t),
                                                                            free_page_descriptor);
    page_capture page(x.t);
    write_option_toggle_link(x.t, page_desc.get(), true, "sfi", false, "", "More");
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string html = page.take();
    // The link carries the opposite of the current state: sfi is off, so it ends in "t". The
    // command line rfcf "site" cm vs sfi t is encoded with + for spaces and %22 for quotes.
    const std::string url = "\"vantrel?rfcf+%22site%22+cm+vs+sfi+t\"";
    EXPECT_EQ(html, "<a href=" + url + "><img border=\"0\" width=\"9\" height=\"9\" src=\"/picts/uncheck.gif\"></a> <a href=" +
                        url + ">More</a><br>\n");
    // Here the option is on, so the link ends in "f". This form uses an arrow instead of a
    // checkbox and ends without a line break, and a null label leaves the second anchor empty.
    write_option_toggle_link(x.t, page_desc.get(), false, "sfiosh", true, "", nullptr);
    EXPECT_EQ(page.take(), "<a href=\"vantrel?rfcf+%22site%22+cm+vs+sfiosh+f\"><img border=\"0\" width=\"11\" "
                           "height=\"6\" src=\"/picts/down.gif\"></a> <a href=\"vantrel?rfcf+%22site%22+cm+vs+sfiosh+f\"></a>");
    x.globals.interactive = false;
    write_option_toggle_link(x.t, page_desc.get(), true, "sfi", false, "", "More");
    EXPECT_EQ(page.take(), "") << "nothing outside interactive mode";
}

TEST(OptionLabel, FromTheLanguageModule) {
    links_fixture x;
    // The known shortcut comes first because the failing lookup leaves the error flag set, and
    // nothing clears it in between.
    EXPECT_FALSE(get_option_label(x.t, "cb").empty());
    EXPECT_FALSE(x.t->error_flag);
    // An unknown shortcut gives an empty label and also raises an error, so the caller can tell it
    // from a label that is merely empty.
    EXPECT_TRUE(get_option_label(x.t, "nosuchshortcut").empty());
    EXPECT_TRUE(x.t->error_flag);
}

}  // namespace

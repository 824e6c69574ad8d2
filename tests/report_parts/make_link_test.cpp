// Report page links: live URLs, static file names and the page queue.
#include <gtest/gtest.h>

#include <string>

#include "core/text_formats.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "database/superitems.h"
#include "report_parts/make_link.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "views_fixture.h"

namespace {

using owned_descriptor = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// Database fields page (0) and bytes (1, a flat size field); view 0 shows the pages, view 1 the
// sizes, view 2 both.
struct link_fixture : views_fixture {
    // Item numbers looked up once in the constructor: directory and leaf belong to field 0, size
    // to field 1. Each must be passed to page() with its own field, as the numbers mean nothing in
    // the other one.
    int32_t directory = 0, leaf = 0, size = 0;
    link_fixture() : views_fixture({"page", "bytes"}) {
        // Walked as adding an entry does, so the directory holds the page.
        for (superitems* s = compute_superitems(t, 0, "/docs/a.html", true, true); s->item() != -1; s->next()) {
        }
        leaf = item_number(t, 0, "/docs/a.html");
        directory = item_number(t, 0, "/docs/");
        size = item_number(t, 1, "1024");
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        // The order of these calls fixes the view numbers 0, 1 and 2 that the tests pass to
        // make(). A view inserted earlier would shift the expected +asv+ values.
        add_view("Pages", {"field:page"});
        add_view("Sizes", {"field:bytes"});
        add_view("Both", {"field:page", "field:bytes"});
        // The inner quotes exercise escaping: the live link must carry this text as
        // %22my%20%22site%22%22. The configuration name differs, so a test can tell which of the
        // two a link uses.
        config.read_from_config_file = "my \"site\"";
        config.config_name = "mysite";
    }
    // The view gets its subviews first and is then moved into the configuration's list, which owns
    // it from there on.
    void add_view(const char* name, std::initializer_list<const char*> types) {
        auto v = std::make_unique<view>(t);
        v->name = name;
        for (const char* type : types) v->subviews.push_back(std::make_unique<subview>(t, type));
        configuration_views(&config).push_back(std::move(v));
    }
    // With the default field of -1 the descriptor stays without a limit. The returned pointer
    // frees it through free_page_descriptor.
    owned_descriptor page(int32_t field = -1, int32_t item = 0) {
        owned_descriptor d(init_page_descriptor(t), free_page_descriptor);
        if (field >= 0) set_page_descriptor_limit(d.get(), field, init_field_limit_item(t, field, item));
        return d;
    }
    struct link {
        std::string label, url;
    };
    // The same descriptor serves as both page arguments of make_link. Label and URL are copied
    // into standard strings, so the result does not depend on the two local buffers.
    link make(const page_descriptor* target, int32_t view_number, const char* words = nullptr, bool flag = false) {
        sstring label, url;
        make_link(t, target, target, view_number, words, nullptr, flag, label, url);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return {std::string(label.view()), std::string(url.view())};
    }
};

TEST(MakeLink, LiveLinkCarriesTheFiltersAndTheView) {
    link_fixture x;
    const auto dir = x.page(0, x.directory);
    const std::string filters(page_descriptor_to_text(dir.get()).view());
    const auto made = x.make(dir.get(), 0, "sfi+t");
    EXPECT_EQ(made.label, "/docs/");
    // Filters, view number and extra words must follow in this order, with the closing quote last.
    // Only this end of the URL is compared; what stands before the question mark is left open.
    const std::string tail = "?rfcf+%22my%20%22site%22%22+cm+vs+filters+" + filters + "+asv+0+sfi+t\"";
    EXPECT_EQ(made.url.front(), '"');
    ASSERT_GE(made.url.size(), tail.size());
    EXPECT_EQ(made.url.substr(made.url.size() - tail.size()), tail);
    // Only the enclosing quotes are raw double quotes.
    EXPECT_EQ(made.url.find('"', 1), made.url.size() - 1);

    // View number -1 stands for no view, which drops both the filters and the asv part although
    // the descriptor still has a limit.
    const auto no_view = x.make(dir.get(), -1);
    EXPECT_EQ(no_view.url.find("+filters+"), std::string::npos);
    EXPECT_EQ(no_view.url.find("+asv+"), std::string::npos);
    EXPECT_EQ(no_view.label, "") << "no view, no field to label";
}

TEST(MakeLink, RowsWithNothingBelowThemLinkToTheOverview) {
    link_fixture x;
    struct Case {
        const char* what;
        int32_t field, item, view;
        bool flag;
        const char* asv;
    };
    // /docs/ has a page below it, so its link can open view 0; the leaf and the flat size have
    // nothing to descend to. View 2 has two subviews and so no single field to judge by, and keeps
    // its number even for the flat item.
    const Case cases[] = {
        {"a directory opens the view", 0, x.directory, 0, false, "+asv+0\""},
        {"a leaf page goes to the overview", 0, x.leaf, 0, false, "+asv+overview\""},
        {"a flat field goes to the overview", 1, x.size, 1, false, "+asv+overview\""},
        {"the link flag keeps the view", 1, x.size, 1, true, "+asv+1\""},
        {"a view of two elements has no field", 1, x.size, 2, false, "+asv+2\""},
    };
    for (const Case& c : cases) {
        const auto target = x.page(c.field, c.item);
        const std::string url = x.make(target.get(), c.view, nullptr, c.flag).url;
        const std::string asv(c.asv);
        // Guards the subtraction below: on a shorter URL the unsigned difference would wrap to a
        // huge start and substr would throw.
        ASSERT_GE(url.size(), asv.size()) << c.what;
        EXPECT_EQ(url.substr(url.size() - asv.size()), asv) << c.what;
    }
}

TEST(MakeLink, MailedViewLinksOnlyWithARunningUrl) {
    link_fixture x;
    x.globals.interactive = false;
    x.config.configuration_mode = "send_view_by_email";
    const auto dir = x.page(0, x.directory);
    // Without a running URL a mailed page has nothing to point at, so make_link still fills the
    // label but leaves the URL empty.
    EXPECT_FALSE(page_links_enabled(x.t));
    const auto bare = x.make(dir.get(), 0);
    EXPECT_EQ(bare.label, "/docs/");
    EXPECT_EQ(bare.url, "");

    x.config.running_statistics_url = "http://stats.example/cgi-bin/vantrel";
    EXPECT_TRUE(page_links_enabled(x.t));
    const auto linked = x.make(dir.get(), 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check that includes the opening quote.
    EXPECT_EQ(linked.url.rfind("\"http://stats.example/cgi-bin/vantrel?rfcf+%22mysite%22+cm+vs", 0), 0u)
        << "outside interactive mode the configuration's own name";
}

TEST(MakeLink, StaticFileNamesAndTheQueue) {
    link_fixture x;
    x.config.configuration_mode = "generate_html_files";
    x.globals.interactive = false;
    subview current(x.t, "field:page");
    // The deepest level for which new static pages are linked; it is compared with link_depth
    // further down.
    current.maxDepthOffline = 3;
    set_current_subview(x.t, &current);
    report_parts_state& state = *x.globals.report_parts;

    const auto dir = x.page(0, x.directory);
    const std::string text(page_descriptor_to_text(dir.get()).view());
    const auto first = x.make(dir.get(), 0);
    // The file name is the first 20 hex digits of the MD5 of the descriptor's text followed by a
    // slash and the view number, here "/0". The same page and view therefore give the same name
    // each time, and another view gives another.
    EXPECT_EQ(first.url, std::string(md5_hex_string(sstring((text + "/0").c_str())).view()).substr(0, 20) + ".html");
    EXPECT_EQ(first.label, "/docs/");
    EXPECT_EQ(x.make(dir.get(), 0).url, first.url);
    const auto other_view = x.make(dir.get(), 2);
    EXPECT_NE(other_view.url, first.url);
    // Three links were made, but two of them name the same page and view, so two entries remain.
    ASSERT_EQ(state.pending_pages.size(), 2u) << "each page queued once";
    EXPECT_EQ(state.pending_pages[0]->view_number, 0);
    EXPECT_EQ(state.pending_pages[0]->depth, 1);
    EXPECT_TRUE(page_descriptors_equal(state.pending_pages[0]->descriptor.get(), dir.get()));

    // Too deep: no link, unless the page is known already.
    state.link_depth = 3;
    // The link depth of 3 has reached maxDepthOffline, and this leaf has not been linked before:
    // it gets its label but no file name and no queue entry.
    const auto leaf = x.page(0, x.leaf);
    const auto deep = x.make(leaf.get(), 0);
    EXPECT_EQ(deep.url, "");
    EXPECT_EQ(deep.label, "/docs/a.html");
    EXPECT_EQ(x.make(dir.get(), 0).url, first.url);
    EXPECT_EQ(state.pending_pages.size(), 2u);

    // Taking a page moves its ownership to the caller and shrinks the queue from 2 to 1. Linking
    // /docs/ again must leave it at 1, so known pages have to be remembered apart from the queue.
    std::unique_ptr<pending_page> taken = take_pending_page(x.t);
    ASSERT_TRUE(taken);
    EXPECT_EQ(x.make(dir.get(), 0).url, first.url) << "a written page keeps its links";
    EXPECT_EQ(state.pending_pages.size(), 1u) << "and is not queued again";
    // The subview is a local that is destroyed before the fixture, so the task must stop pointing
    // at it first.
    set_current_subview(x.t, nullptr);
}

}  // namespace

// The count of items with data under a page descriptor: descending the field's hierarchy with
// one tally per visited item, the one-hit shortcut and the depth limit.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/derived_fields.h"
#include "config/field_fixture.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "database/superitems.h"
#include "report_parts/generate_html_table.h"

namespace {

// Hits per page item; a directory's hits are the sum of the pages below it.
struct counted_pages : field_fixture {
    std::map<int32_t, report_totals> totals_of_item;
    page_descriptor* descriptor = nullptr;
    int tallies = 0;
    counted_pages() : field_fixture(field_list{{"page", "page"}}) {
        ctx.config.count_hits = ctx.config.count_page_views = true;
        ctx.globals.special_field_indices[special_field::page] = 0;
        descriptor = init_page_descriptor_ctx(t, 1);
    }
    // Adds a page as an entry does, recording its levels in the hierarchy.
    void add(const char* page) {
        for (superitems* s = compute_superitems(t, 0, page, true, true); s->item() != -1; s->next()) {
        }
        item(0, page);
    }
    ~counted_pages() { free_page_descriptor(descriptor); }
    void hits(const char* page, uint32_t count) {
        add(page);
        // Every level of the page (the item and its directories) gets the hits.
        std::string text(page);
        for (size_t slash = text.find('/', 1); ; slash = text.find('/', slash + 1)) {
            const std::string level = slash == std::string::npos ? text : text.substr(0, slash + 1);
            report_totals& totals = totals_of_item[item(0, level.c_str())];
            totals.hits += count;
            totals.page_views += count;
            if (slash == std::string::npos) break;
        }
        report_totals& root = totals_of_item[1];
        root.hits += count;
        root.page_views += count;
    }
    int64_t count(const char* limit, int32_t max_depth) {
        set_page_descriptor_limit_text(t, descriptor, 0, limit);
        const descriptor_tally tally = [this](thread_struct*, const page_descriptor* d) {
            ++tallies;
            report_totals sum;
            for (int32_t listed : page_descriptor_limit(d, 0)->items) {
                const report_totals& one = totals_of_item[listed];
                sum.hits += one.hits;
                sum.page_views += one.page_views;
            }
            return sum;
        };
        const int64_t counted = count_descriptor_items_with(t, descriptor, 0, max_depth, 0, tally);
        EXPECT_FALSE(t->error_flag) << take_error();
        return counted;
    }
};

TEST(CountDescriptorItems, LeavesWithDataUnderTheLimit) {
    counted_pages f;
    f.hits("/a/x.html", 3);
    f.hits("/a/y.html", 2);
    f.hits("/b.html", 4);
    f.add("/c.html");  // an item without data
    EXPECT_EQ(f.count("*1", INT32_MAX), 3) << "x, y and b";
    EXPECT_EQ(f.count("*1", 1), 2) << "the depth limit counts /a/ once";
    const std::string a = "*" + std::to_string(f.item(0, "/a/"));
    EXPECT_EQ(f.count(a.c_str(), INT32_MAX), 2);
    const std::string c = "*" + std::to_string(f.item(0, "/c.html"));
    EXPECT_EQ(f.count(c.c_str(), INT32_MAX), 0) << "no data, no items";
}

TEST(CountDescriptorItems, OneHitIsOneItemWithoutDescending) {
    counted_pages f;
    f.hits("/a/deep/x.html", 1);
    f.tallies = 0;
    EXPECT_EQ(f.count("*1", INT32_MAX), 1);
    EXPECT_EQ(f.tallies, 1) << "a single hit belongs to one item: nothing below is asked";

    f.ctx.config.count_hits = false;
    f.ctx.config.count_page_views = true;
    f.tallies = 0;
    EXPECT_EQ(f.count("*1", INT32_MAX), 1) << "page views decide when hits are not counted";
    EXPECT_EQ(f.tallies, 1);
}

}  // namespace

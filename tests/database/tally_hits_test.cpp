// Tallying for reports over a fake segment reader: the group chosen, sums over allowed items,
// visitors of several combinations, one rule for cached and read totals, and the read cache.
#include "database/tally_hits.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/field_fixture.h"
#include "database/database_state.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"

namespace {

enum : int32_t { page, host, status };

// Totals of a combination: hits = 100 * first item + second item (if any), so every sum tells
// which combinations were added.
struct fake_segments {
    std::map<std::vector<int32_t>, int> reads;
    int reads_of(int32_t first, int32_t second) { return reads[std::vector<int32_t>{first, second}]; }
    group_totals_reader reader() {
        return [this](thread_struct*, int32_t group, const std::vector<int32_t>& items, report_totals& totals) {
            ++reads[items];
            int32_t code = 0;
            for (int32_t item : items) code = code * 100 + item;
            totals.hits = static_cast<uint32_t>(code);
            totals.page_views = static_cast<uint32_t>(code + group * 10000);
            totals.bytes = code * 1.5;
            totals.visitors = 7;
            return true;
        };
    }
};

struct tally_fixture : field_fixture {
    fake_segments segments;
    page_descriptor* descriptor = nullptr;
    tally_fixture() : field_fixture({{"page", "page"}, {"hostname", "host", 0, "."}, {"status", "flat"}}) {
        config_struct& c = ctx.config;
        c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = true;
        ctx.globals.database_buffers.read_cache_size = 5000;
        // Group 0: page with status; group 1: host alone.
        t->globals->database->xref_groups = {xref_group{{page, status}}, xref_group{{host}}};
        descriptor = init_page_descriptor_ctx(t, 3);
    }
    ~tally_fixture() {
        free_page_descriptor(descriptor);
    }
    void limit(int32_t field, const char* text) { set_page_descriptor_limit_text(t, descriptor, field, text); }
    report_totals tally() {
        const report_totals totals = tally_hits_with(t, descriptor, segments.reader());
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return totals;
    }
};

TEST(TallyHits, ChoosesTheFirstGroupHoldingEveryRestrictedField) {
    tally_fixture f;
    report_totals all = f.tally();
    EXPECT_EQ(all.hits, 101u) << "root item of page and of status in the first group";
    EXPECT_EQ(all.visitors, 7u);

    f.limit(host, "*1");
    EXPECT_EQ(f.tally().hits, 101u) << "a root limit restricts nothing";

    f.item(host, "a.example.com");
    f.limit(host, "*2");
    all = f.tally();
    EXPECT_EQ(all.hits, 2u) << "only the host group holds the host field";
    EXPECT_EQ(all.page_views, 10002u);

    f.limit(page, "*1");
    f.item(status, "200");
    f.limit(status, "*2");
    EXPECT_EQ(f.tally().hits, 0u) << "host and status share no group";
}

TEST(TallyHits, SumsEveryCombinationAndDropsVisitorsOfSeveral) {
    tally_fixture f;
    const int32_t s1 = f.item(status, "200"), s2 = f.item(status, "404");
    const int32_t p1 = f.item(page, "/a.html"), p2 = f.item(page, "/b.html");
    f.limit(status, ("*" + std::to_string(s1) + ";*" + std::to_string(s2)).c_str());
    f.limit(page, ("*" + std::to_string(p1) + ";*" + std::to_string(p2)).c_str());
    const report_totals totals = f.tally();
    uint32_t want = 0;
    for (int32_t p : {p1, p2})
        for (int32_t s : {s1, s2}) want += static_cast<uint32_t>(p * 100 + s);
    EXPECT_EQ(totals.hits, want);
    EXPECT_DOUBLE_EQ(totals.bytes, want * 1.5);
    EXPECT_EQ(totals.visitors, 0u) << "the same visitor may be in several combinations";
    EXPECT_EQ(f.segments.reads.size(), 4u);
}

// The fake totals grow with the item number, so a broader item made later counts more.
TEST(TallyHits, BroadeningStopsAtTheFirstLevelThatRaisesTheTotals) {
    {
        tally_fixture f;
        const int32_t leaf = f.item(page, "/a/b/x.html");
        f.limit(page, ("*" + std::to_string(leaf)).c_str());
        EXPECT_TRUE(broaden_until_totals_change_with(f.t, f.descriptor, page, f.segments.reader()));
        EXPECT_STREQ(item_text(f.t, page, field_limit_first_item(page_descriptor_limit(f.descriptor, page))),
                     "/a/b/");
    }
    {
        // Parents made first count less: no level raises the totals, and the walk ends at the root.
        tally_fixture f;
        f.item(page, "/a/");
        f.item(page, "/a/b/");
        const int32_t leaf = f.item(page, "/a/b/x.html");
        f.limit(page, ("*" + std::to_string(leaf)).c_str());
        EXPECT_FALSE(broaden_until_totals_change_with(f.t, f.descriptor, page, f.segments.reader()));
        EXPECT_EQ(field_limit_first_item(page_descriptor_limit(f.descriptor, page)), 1);
        EXPECT_FALSE(f.t->error_flag);
    }
    tally_fixture f;
    EXPECT_FALSE(broaden_until_totals_change_with(f.t, f.descriptor, page, f.segments.reader()))
        << "an unrestricted field has nothing to broaden";
    EXPECT_TRUE(f.segments.reads.empty());
}

TEST(TallyHits, CachedAndReadTotalsFollowTheCountOptions) {
    tally_fixture f;
    f.ctx.config.count_hits = false;
    const report_totals read = f.tally();
    const report_totals cached = f.tally();
    EXPECT_EQ(f.segments.reads_of(1, 1), 1);
    EXPECT_EQ(read.hits, 0u);
    EXPECT_EQ(cached.hits, 0u);
    EXPECT_EQ(read.page_views, cached.page_views);
    EXPECT_EQ(cached.page_views, 101u);
}

TEST(TallyHits, ReadCacheKeepsCombinationsForTwoGenerations) {
    struct Case {
        const char* name;
        int32_t cache_size;
        bool expiring;
        int want_reads;
    };
    const Case cases[] = {
        {"cached", 5000, false, 1}, {"no cache", 0, false, 3}, {"while expiring", 5000, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tally_fixture f;
        f.ctx.globals.database_buffers.read_cache_size = c.cache_size;
        if (c.expiring) {
            f.tally();  // makes the cache
            f.t->globals->database->read_cache->expiring = true;
            f.segments.reads.clear();
        }
        for (int i = 0; i < 3; ++i) f.tally();
        EXPECT_EQ(f.segments.reads_of(1, 1), c.want_reads);
    }

    // A share of 2 entries per generation (cache 8, two groups): the old generation still
    // answers after one swap, and the combination is read again after two.
    tally_fixture f;
    f.ctx.globals.database_buffers.read_cache_size = 8;
    for (const char* text : {"200", "301", "302", "404", "500", "503"}) f.item(status, text);
    auto ask = [&](int32_t item) {
        f.limit(status, ("*" + std::to_string(item)).c_str());
        f.tally();
    };
    for (int32_t item : {1, 2, 3}) ask(item);  // fresh holds 3: more than its share
    ask(4);                                     // swap: 1, 2, 3 are old
    ask(1);                                     // from the old generation
    EXPECT_EQ(f.segments.reads_of(1, 1), 1);
    for (int32_t item : {5, 6, 7}) ask(item);  // two more swaps
    ask(2);
    EXPECT_EQ(f.segments.reads_of(1, 2), 2);
}

}  // namespace

// Collected entries: lines sharing a key fill one entry, accept statements hand it on (after
// the current entry), the ageing sweep, the pair and field-list forms of collecting, and rekeying.
#include "logproc/collected_entries.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/debug_output.h"
#include "core/test_io.h"
#include "filter_fixture.h"

namespace {

// The statements run as log parsing filters, which see lines of any shape (the log filters
// first reject lines without a date).
struct collect_fixture : filter_fixture {
    collect_fixture() { ready(); }
    log_filter* add(std::initializer_list<std::pair<filter_attribute, const char*>> attributes) {
        return filter_fixture::add(attributes, true);
    }
    // Runs the whole filter list on a raw line; the list's result.
    filter_outcome run(const std::string& text) {
        auto e = entry(text);
        const filter_outcome result = run_log_filters_on_entry(t, *e, true);
        EXPECT_EQ(take_error(), "") << text;
        return result;
    }
    std::string field_of(log_entry& e, const char* name) { return value(e, name); }
};

TEST(CollectedEntries, LinesWithOneKeyFillOneEntryThatAnAcceptHandsOn) {
    collect_fixture f;
    // "id=K page=P" collects the page, "id=K host=H" the host, "done id=K" accepts.
    f.add({{attr_then_type, "collect_field_regexp"}, {attr_then_param1, "^id=([^ ]*) page=(.*)$"},
           {attr_then_param3, "page"}});
    f.add({{attr_then_type, "collect_field_regexp"}, {attr_then_param1, "^id=([^ ]*) host=(.*)$"},
           {attr_then_param3, "hostname"}});
    f.add({{attr_then_type, "accept_collected_entry_regexp"}, {attr_then_param1, "^done id=(.*)$"}});
    f.add({{attr_then_type, "reject"}});
    EXPECT_EQ(f.run("id=7 page=/a"), filter_outcome::reject);
    EXPECT_EQ(f.run("id=7 host=h.example"), filter_outcome::reject);
    EXPECT_EQ(f.run("id=8 host=other"), filter_outcome::reject);
    EXPECT_TRUE(take_handed_over_entries(f.t).empty());
    EXPECT_EQ(count_collected_entries(f.t), 2u);

    // The accepting line itself goes on through the filters (and is rejected by the last).
    EXPECT_EQ(f.run("done id=7"), filter_outcome::reject);
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0]->filter_result, filter_outcome::accept_as_hit);
    EXPECT_FALSE(handed[0]->held_by_collection);
    EXPECT_EQ(f.field_of(*handed[0], "page"), "/a");
    EXPECT_EQ(f.field_of(*handed[0], "hostname"), "h.example");
    EXPECT_EQ(count_collected_entries(f.t), 1u) << "the accepted entry left the table";

    // Accepting a key the table does not hold changes nothing and says so.
    f.ctx.config.output_type_mask = OUTPUT_FILTERS;
    captured_stdout out;
    EXPECT_EQ(f.run("done id=7"), filter_outcome::reject);
    f.t->out->flush();
    EXPECT_NE(out.text().find("No collected entry has that key"), std::string::npos);
    EXPECT_TRUE(take_handed_over_entries(f.t).empty());
    EXPECT_EQ(count_collected_entries(f.t), 1u);
}

TEST(CollectedEntries, CarryOverHandsOnACopyAndKeepsTheEntry) {
    collect_fixture f;
    f.add({{attr_then_type, "collect_field_regexp2"}, {attr_then_param1, "^page=([^ ]*) id=(.*)$"},
           {attr_then_param3, "page"}});
    f.add({{attr_then_type, "accept_collected_entry_regexp_carryover"}, {attr_then_param1, "^again id=(.*)$"}});
    f.run("page=/p id=1");
    f.run("again id=1");
    f.run("again id=1");
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 2u);
    // Changing a handed-on copy leaves the kept entry alone.
    handed[0]->set_log_field_value(f.t, find_log_field_index(f.t, "page"), "/changed");
    EXPECT_EQ(f.field_of(*handed[1], "page"), "/p");
    EXPECT_EQ(count_collected_entries(f.t), 1u);
}

TEST(CollectedEntries, AcceptMultipleFieldsRejectsTheLineAndHandsOnTheEntry) {
    collect_fixture f;
    // The key is the second sub-match; the first fills the host.
    f.add({{attr_then_type, "accept_multiple_fields_regexp"}, {attr_then_param1, "^to=([^ ]*) id=([^ ]*) (.*)$"},
           {attr_then_param2, "hostname,*KEY*,page"}});
    EXPECT_EQ(f.run("to=a.example id=9 /inbox"), filter_outcome::reject);
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(f.field_of(*handed[0], "hostname"), "a.example");
    EXPECT_EQ(f.field_of(*handed[0], "page"), "/inbox");
    EXPECT_EQ(count_collected_entries(f.t), 0u);
}

TEST(CollectedEntries, KeyFromTheFieldList) {
    collect_fixture f;
    f.add({{attr_then_type, "collect_multiple_fields_regexp"}, {attr_then_param1, "^([^ ]*) ([^ ]*)$"},
           {attr_then_param2, "*KEY*,hostname"}});
    f.add({{attr_then_type, "accept_collected_entry"}, {attr_then_param3, "method"}});
    f.run("k1 host1");
    EXPECT_EQ(count_collected_entries(f.t), 1u);
    // accept_collected_entry takes its key from a field of the current entry.
    f.run("k1 - - [10/Oct/2000:13:55:36 -0700] \"k1 / HTTP/1.0\" 200 1");
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(f.field_of(*handed[0], "hostname"), "host1");
}

TEST(CollectedEntries, PairsAreSplitByTheirDividers) {
    collect_fixture f;
    f.add({{attr_then_type, "collect_multiple_fields_regexp_listed"}, {attr_then_param1, "^([^ ]*) (.*)$"},
           {attr_then_param2, ";////=////h=hostname|x=ident"}});
    f.add({{attr_then_type, "accept_collected_entry_regexp"}, {attr_then_param1, "^done (.*)$"}});
    f.run("k page=/a;h=\"x;y\";unknown=1;authuser=me");
    f.run("done k");
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(f.field_of(*handed[0], "page"), "/a");
    EXPECT_EQ(f.field_of(*handed[0], "hostname"), "x;y") << "a quoted value keeps its divider";
    EXPECT_EQ(f.field_of(*handed[0], "authuser"), "me") << "the pair after a quoted one";

    collect_fixture g;
    g.add({{attr_then_type, "collect_multiple_fields_regexp_listed"}, {attr_then_param1, "^([^ ]*) (.*)$"},
           {attr_then_param2, ";="}});
    auto e = g.entry("k a=1");
    EXPECT_EQ(run_log_filters_on_entry(g.t, *e, true), filter_outcome::reject);
    EXPECT_NE(g.take_error().find("////"), std::string::npos);
}

TEST(CollectedEntries, RekeyingMovesTheEntry) {
    collect_fixture f;
    f.add({{attr_then_type, "collect_field_regexp"}, {attr_then_param1, "^set ([^ ]*) (.*)$"},
           {attr_then_param3, "page"}});
    f.add({{attr_then_type, "rekey_collected_entry"}, {attr_then_param1, "^move ([^ ]*) (.*)$"}});
    f.add({{attr_then_type, "reverse_rekey_collected_entry"}, {attr_then_param1, "^back ([^ ]*) (.*)$"}});
    f.add({{attr_then_type, "accept_collected_entry_regexp"}, {attr_then_param1, "^done (.*)$"}});
    f.run("set a /p");
    f.run("move a b");
    f.run("move nothing c");  // nothing under the old key: nothing moves
    f.run("done a");
    EXPECT_TRUE(take_handed_over_entries(f.t).empty());
    f.run("back c b");  // from the second key to the first
    f.run("done c");
    auto handed = take_handed_over_entries(f.t);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(f.field_of(*handed[0], "page"), "/p");
}

TEST(CollectedEntries, UntouchedEntriesAgeOut) {
    collect_fixture f;
    f.ctx.config.collected_entry_lifespan = 10000;
    expire_collected_entries(f.t, 5000);  // sets the clock that stamps the next entry
    set_collected_field(f.t, "k", 0, "x");
    expire_collected_entries(f.t, 10000);
    EXPECT_EQ(count_collected_entries(f.t), 1u) << "5000 old is not older than 10000";
    expire_collected_entries(f.t, 20000);
    EXPECT_EQ(count_collected_entries(f.t), 0u);

    f.ctx.config.collected_entry_lifespan = 0;
    set_collected_field(f.t, "k", 0, "x");
    expire_collected_entries(f.t, 1000000);
    EXPECT_EQ(count_collected_entries(f.t), 1u) << "a lifespan of 0 keeps everything";
}

// The reader sweeps each time the pipeline's count passes a multiple of the lifespan, and the
// stamps read that count while it runs.
TEST(CollectedEntries, TheReadersSweepFollowsThePipelinesCount) {
    collect_fixture f;
    f.ctx.config.collected_entry_lifespan = 10;
    std::atomic<int64_t> processed{5};
    set_collected_entries_clock(f.t, &processed);
    set_collected_field(f.t, "k", 0, "x");  // stamped 5
    struct Step {
        int64_t processed;
        size_t left;
    };
    // Sweeps run at 9 (0 was passed), 12 and 23 (10 and 20 were) and find it 4, 7 and 18 old;
    // at 19 none runs, though it is then 14 old.
    const Step steps[] = {{9, 1}, {12, 1}, {19, 1}, {23, 0}};
    for (const Step& step : steps) {
        processed = step.processed;
        age_collected_entries(f.t, step.processed);
        EXPECT_EQ(count_collected_entries(f.t), step.left) << step.processed;
    }
    set_collected_entries_clock(f.t, nullptr);
}

}  // namespace

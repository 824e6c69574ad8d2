// Visitor sessions built from the raw session data a small database recorded: the time-out and
// the longest session, the summary counts, the session filters, the cache and its key, gzip
// raw files and the memory limit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/derived_fields.h"
#include "core/date_convert.h"
#include "core/output.h"
#include "database/add_entry.h"
#include "database/page_descriptor.h"
#include "database/raw_session_data.h"
#include "database/storage_fixture.h"
#include "report_pages/services.h"
#include "report_pages/visitor_sessions.h"

namespace {

// Records hand-made visits in a small database of three fields, then builds sessions from the raw
// data and checks what comes out. A test calls hit() for its visits and finish() once after the
// last; only then does sessions() or a direct prepare_sessions() build a set, which is read back
// through the cache. Settings changed between two such calls, such as the filter text or the
// memory limit, take effect on the later one. The enum values index the fixture's field list as
// well as the values of a visit, so these orders must stay the same.
enum session_field : int32_t { when_field, page_field, visitor_field };

// A log entry whose field values are given directly, with no log line parsed. The pointers it
// hands out point into its own strings, so they are good only while the entry lives. A field
// number outside the enum makes at() throw.
struct visit : counted_entry {
    std::vector<std::string> values;
    int64_t seconds;
    visit(const std::string& when, int64_t at, const std::string& page, const std::string& visitor)
        : values{when, page, visitor}, seconds(at) {}
    const char* database_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    const char* log_field_value(thread_struct*, int32_t field) override { return values.at(field).c_str(); }
    int64_t date_time(thread_struct*) override { return seconds; }
};

// 1 March 2026 00:00:00 UTC.
constexpr int64_t day_start = 1772323200;

// The base is built before the members, so page can use its t. Both the limits and the special
// field numbers are set here, before a test records its first hit.
struct session_database : storage_fixture {
    page_buffer page{t, 1000};

    session_database()
        : storage_fixture({{"date/time", "date/time"}, {"page", "page"}, {"visitor id", "flat"}},
                          {{when_field, page_field}}) {
        globals_struct& g = f.ctx.globals;
        // These entries tell the session code which database field plays which part; they have to
        // agree with the field list passed to the base.
        g.special_field_indices[special_field::date_time] = when_field;
        g.special_field_indices[special_field::page] = page_field;
        g.special_field_indices[special_field::visitor_id] = visitor_field;
        g.sessions_available = true;
        config_struct& c = f.ctx.config;
        c.track_session_information = true;
        c.session_timeout = 1800;
        c.max_session_duration = 7200;
        c.session_information_filters = "nofilters";
        g.database_buffers.session_memory_limit = 10e6;
        // Text written to the current page lands in this buffer, where take_page() picks it up.
        g.current_page_buffer = &page;
    }
    // The body runs before page and the base are destroyed, so the cache is freed while the
    // context still exists, and the globals do not keep a pointer to a buffer that is gone.
    ~session_database() {
        free_session_cache(&f.ctx.globals);
        f.ctx.globals.current_page_buffer = nullptr;
    }

    // A page view of the visitor at day_start + offset seconds.
    void hit(const std::string& visitor, int64_t offset, const std::string& page = "/a.html") {
        const int64_t at = day_start + offset;
        // The time goes in twice, as the text of the date/time item and as seconds. Both come from
        // the same value, so item and hit time agree.
        visit entry(seconds_to_date_time_string(t, at), at, page, visitor);
        add_entry_hits(t, entry, true, filter_outcome::accept_as_page_view);
        ASSERT_FALSE(t->error_flag) << error();
    }
    // A failed ASSERT leaves only this helper, as in hit(); the test that called it carries on.
    void finish() {
        append_raw_session_data(t, true);
        ASSERT_FALSE(t->error_flag) << error();
    }

    // Copies the text by length before the buffer is freed, so the result does not depend on the
    // buffer.
    std::string take_page() {
        std::string text(page.text(), page.length());
        page.free();
        return text;
    }

    using descriptor_ptr = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;
    descriptor_ptr all() { return descriptor_ptr(init_page_descriptor_ctx(t, 3), free_page_descriptor); }

    // The descriptor is a temporary, freed once the prepare_sessions statement ends, so the set
    // must not need it afterwards. The result is the cached set itself, not a copy: a call with
    // another filter can replace it, so take the pointer anew after each call.
    session_set* sessions(bool apply_filters = true) {
        prepare_sessions(t, all().get(), apply_filters);
        EXPECT_FALSE(t->error_flag) << error();
        return cached_sessions(t);
    }
    std::vector<size_t> session_lengths() {
        std::vector<size_t> lengths;
        for (const session& s : sessions()->entries) lengths.push_back(s.hits.size());
        return lengths;
    }
};

// The time-out is 1800 s and the comparison is strict: 1800 is not longer than 1800, so both hits
// share a session, while 1801 gives two sessions of one hit.
TEST(VisitorSessions, SplitWhereTheGapIsLongerThanTheTimeout) {
    struct Case {
        const char* name;
        int64_t gap;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {{"a gap of exactly the time-out stays in the session", 1800, {2}},
                          {"one second more starts a new one", 1801, {1, 1}}};
    for (const Case& c : cases) {
        session_database db;
        db.hit("v1", 0);
        db.hit("v1", c.gap);
        db.finish();
        EXPECT_EQ(db.session_lengths(), c.lengths) << c.name;
    }
}

// Both gaps are far below the time-out of 1800 s, so each visitor has one session and only the
// duration limit can remove one.
TEST(VisitorSessions, SessionsLongerThanTheLongestAllowedAreDropped) {
    session_database db;
    db.f.ctx.config.max_session_duration = 100;
    db.hit("v1", 0);
    db.hit("v1", 100);  // exactly 100 s: kept
    db.hit("v2", 0);
    db.hit("v2", 101);  // one second longer, and the last session of the set: dropped
    db.finish();
    const session_set* set = db.sessions();
    ASSERT_EQ(set->entries.size(), 1u);
    EXPECT_EQ(set->total_duration, 100);
    // The flags keep the dropped session's visitor.
    EXPECT_EQ(set->visitor_flags[item_number(db.t, visitor_field, "v2")], 1);
}

// The hits of v1 are recorded out of order, 1000 s apart, and so form one session that has to be
// sorted. v1 comes first although v2's hit is much earlier, which shows that visitors are not
// ordered by time.
TEST(VisitorSessions, HitsComeOutInTimeOrderPerVisitorAndVisitorsInItemOrder) {
    session_database db;
    db.hit("v1", 5000, "/late.html");
    db.hit("v2", 10);
    db.hit("v1", 4000, "/early.html");
    db.finish();
    const session_set* set = db.sessions();
    ASSERT_EQ(set->entries.size(), 2u);
    EXPECT_EQ(set->entries[0].visitor, item_number(db.t, visitor_field, "v1"));
    ASSERT_EQ(set->entries[0].hits.size(), 2u);
    EXPECT_EQ(set->entries[0].hits[0].page, item_number(db.t, page_field, "/early.html"));
    EXPECT_EQ(set->entries[1].visitor, item_number(db.t, visitor_field, "v2"));
}

// For visits of 1, 1, 2 and 3 the average is 7 / 4 = 1.75, the median is the mean of the middle
// two, (1 + 2) / 2 = 1.5, and two visitors came more than once.
TEST(VisitorSessions, SummaryCountsVisitsPerVisitorAndTheirMedian) {
    struct Case {
        std::vector<int> visits;  // sessions of each visitor
        double average, median;
        uint32_t repeat;
    };
    const Case cases[] = {{{1, 1, 2, 3}, 1.75, 1.5, 2}, {{1, 2, 3}, 2, 2, 2}, {{7}, 7, 7, 1}};
    for (const Case& c : cases) {
        session_database db;
        // Hits 4000 s apart exceed the time-out of 1800 s, so each hit is a session of its own and
        // visits[v] is the session count of visitor v.
        for (size_t v = 0; v < c.visits.size(); ++v)
            for (int n = 0; n < c.visits[v]; ++n) db.hit("v" + std::to_string(v), n * 4000);
        db.finish();
        const session_set* set = db.sessions();
        EXPECT_EQ(set->visitors, c.visits.size());
        EXPECT_DOUBLE_EQ(set->average_sessions, c.average);
        EXPECT_DOUBLE_EQ(set->median_sessions, c.median);
        EXPECT_EQ(set->repeat_visitors, c.repeat);
        // The cases hold only visitors with 1, 2, 3 or 7 sessions, so these four counters cover
        // them all. A case with 4 or 5 would need its counter added to the sum.
        EXPECT_EQ(set->one_session + set->two_sessions + set->three_sessions + set->six_or_more_sessions,
                  c.visits.size());
    }
}

// v1 has one session, with /a.html and /b.html; the hits of v2 lie 5000 s apart and make two, one
// with /a.html and one with /c.html. That gives three unfiltered and two containing /a.html.
TEST(VisitorSessions, FiltersChooseSessionsAndAnUnknownVisitorHasNone) {
    session_database db;
    db.hit("v1", 0, "/a.html");
    db.hit("v1", 10, "/b.html");
    db.hit("v2", 0, "/a.html");
    db.hit("v2", 5000, "/c.html");
    db.finish();
    struct Case {
        const char* filter;
        size_t sessions;
    };
    const Case cases[] = {{"nofilters", 3},          {"visitorid:v2", 2},    {"visitorid:nobody", 0},
                          {"contains:/b.html", 1},   {"contains:/a.html", 2}};
    for (const Case& c : cases) {
        db.f.ctx.config.session_information_filters = c.filter;
        const session_set* set = db.sessions();
        // A filter that matches nothing still yields a set, an empty one; a null pointer is what
        // an error leaves.
        ASSERT_NE(set, nullptr) << c.filter;
        EXPECT_EQ(set->entries.size(), c.sessions) << c.filter;
        if (c.sessions == 0) {
            EXPECT_EQ(set->median_sessions, 0) << "the median of nothing";
            EXPECT_EQ(set->average_sessions, 0);
        }
    }
    // A session ID always applies, also when filters are not asked for.
    const std::string id = "v2-" + std::to_string(day_start + 5000);
    db.f.ctx.config.session_information_filters = ("sessionid:" + id).c_str();
    // The ID is the visitor, a dash and the session's first second, here v2-1772328200, which
    // picks the second session of v2.
    const session_set* one = db.sessions(false);
    ASSERT_EQ(one->entries.size(), 1u);
    EXPECT_EQ(make_session_id(db.t, one->entries[0]).view(), id);
    // A page that is no item is an error, and nothing stays cached for the next request.
    db.f.ctx.config.session_information_filters = "contains:/nowhere.html";
    // Called directly because sessions() expects no error, and this filter must raise one.
    prepare_sessions(db.t, db.all().get(), true);
    EXPECT_EQ(db.f.param(1), "/nowhere.html");
    EXPECT_EQ(db.error(), "{ERROR_UNKNOWN_SESSION_FILTER_PAGE}");
    EXPECT_EQ(cached_sessions(db.t), nullptr);
}

TEST(VisitorSessions, TheCachedSetServesTheSameDescriptorAndFilterOnly) {
    session_database db;
    db.hit("v1", 0, "/a.html");
    db.hit("v2", 0, "/b.html");
    db.finish();
    const session_set* first = db.sessions();
    ASSERT_EQ(first->entries.size(), 2u);
    // The same request again reads no file.
    std::filesystem::remove_all(db.directory + "/RawSessionData");
    // The same address means the cached set was served; a rebuild would have found no files and
    // come out empty.
    EXPECT_EQ(db.sessions(), first);
    // Another filter text, or filters not asked for, is another set.
    db.f.ctx.config.session_information_filters = "contains:/a.html";
    // With the files in place this would give two sessions, as the filter is not applied. None
    // shows that the cached set of two was not reused.
    EXPECT_EQ(db.sessions(false)->entries.size(), 0u) << "rebuilt from the (now missing) files";
    EXPECT_EQ(db.sessions()->entries.size(), 0u);
}

TEST(VisitorSessions, RawRecordsOfUnknownItemsMakeNoSession) {
    session_database db;
    db.hit("v1", 0);
    db.finish();
    const int32_t page = item_number(db.t, page_field, "/a.html");
    // The raw file is named after the item number of its date, found here by the same text that
    // hit() stored.
    const int32_t date = item_number(db.t, when_field, seconds_to_date_time_string(db.t, day_start));
    // Visitor items 0 and 1 and items past the tables' ends, appended to the date's file.
    std::ofstream file(db.directory + "/RawSessionData/" + std::to_string(date), std::ios::binary | std::ios::app);
    // A raw record is three 32-bit numbers, time, visitor and page, lowest byte first: 258 is
    // written as the bytes 2, 1, 0, 0.
    auto record = [&](uint32_t time, uint32_t visitor, uint32_t page_item) {
        for (uint32_t v : {time, visitor, page_item})
            for (int shift = 0; shift < 32; shift += 8) file.put(static_cast<char>(v >> shift));
    };
    record(day_start + 1, 0, page);
    record(day_start + 2, 1, page);
    record(day_start + 3, 99999, page);
    // This one has a real visitor and lies 4 s after the real hit, so if accepted it would not add
    // a session but a second hit; the check on the hit count is there for it.
    record(day_start + 4, item_number(db.t, visitor_field, "v1"), 99999);
    file.close();
    const session_set* set = db.sessions();
    ASSERT_EQ(set->entries.size(), 1u);
    EXPECT_EQ(set->entries[0].hits.size(), 1u);
}

TEST(VisitorSessions, GzipRawFilesReadLikePlainOnes) {
    session_database db;
    db.hit("v1", 0);
    db.hit("v1", 60, "/b.html");
    db.finish();
    for (const auto& entry : std::filesystem::directory_iterator(db.directory + "/RawSessionData")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file is read whole and closed first, since gzopen with "wb" empties it. It keeps its
        // name, so nothing in the name tells that it is now compressed.
        in.close();
        gzFile out = gzopen(entry.path().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(out);
    }
    EXPECT_EQ(db.session_lengths(), std::vector<size_t>{2});
}

TEST(VisitorSessions, PastTheMemoryLimitTheBoxIsWrittenAndTheSetFreed) {
    session_database db;
    for (int n = 0; n < 30; ++n) db.hit("v" + std::to_string(n), n);
    db.finish();
    // Each visitor's buffer holds 10 hits of 8 bytes: the limit lies below 30 of them.
    db.f.ctx.globals.database_buffers.session_memory_limit = 1000;
    // 30 visitors with buffers of 80 bytes take at least 2400 bytes, above the limit of 1000, yet
    // building the set raises no error; the excess shows only in check_session_memory().
    prepare_sessions(db.t, db.all().get(), true);
    ASSERT_FALSE(db.t->error_flag) << db.error();
    ASSERT_NE(cached_sessions(db.t), nullptr);
    EXPECT_TRUE(check_session_memory(db.t, false));
    EXPECT_TRUE(check_session_memory(db.t, false)) << "stays exceeded until the box is written";
    // With true the call writes the box to the current page and frees the cached set; with false,
    // as above, it only reports.
    EXPECT_TRUE(check_session_memory(db.t, true));
    EXPECT_EQ(cached_sessions(db.t), nullptr);
    EXPECT_NE(db.take_page().find("Session memory exceeded"), std::string::npos);
    // Under the limit again.
    db.f.ctx.globals.database_buffers.session_memory_limit = 1e6;
    // The set was freed, so this builds it again from the raw files.
    EXPECT_EQ(db.sessions()->entries.size(), 30u);
    EXPECT_FALSE(check_session_memory(db.t, true));
}

}  // namespace

// The report-filter language read into page descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/field_fixture.h"
#include "config/report_filters.h"
#include "core/globals_struct.h"
#include "core/utilities.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "platform/clock.h"

namespace {

// The values double as field numbers and as positions in the filter text, so they must follow the
// order of the field list given to field_fixture below.
enum : int32_t { page, date_time, visitor_id, host };

// Page, date/time, visitor id and host fields, with a few items each, a descriptor to fill,
// and the task's special fields set.
struct filter_fixture : field_fixture {
    page_descriptor* descriptor;

    filter_fixture()
        : field_fixture({{"page", "page"}, {"date/time", "date/time"}, {"visitor id", "visitorid"},
                         {"hostname", "host", 0, "."}}) {
        // Numbers are counted per field and start at 2 because *1 is the field's root. The
        // expected texts below rely on this order, so a new item belongs after the existing ones
        // of its field.
        item(page, "/a/");       // 2
        item(page, "/b/");       // 3
        item(page, "/b/c.gif");  // 4
        item(host, "h.c");       // 2
        item(visitor_id, "v1");  // 2
        ctx.globals.special_field_indices[special_field::date_time] = date_time;
        ctx.globals.special_field_indices[special_field::visitor_id] = visitor_id;
        descriptor = init_page_descriptor(t);
    }
    // This body runs before the base class is destroyed, so the inherited task is still there
    // while the descriptor is freed.
    ~filter_fixture() { free_page_descriptor(descriptor); }

    // Parses the text into the descriptor; the raised token ("" when none).
    std::string parse(const std::string& text) {
        // The parser reports failure through the task's error state, not a return value. The
        // error's parameters can still be read with param() after this call.
        parse_report_filters(t, descriptor, text.c_str());
        return take_error();
    }
    std::string text() { return std::string(page_descriptor_to_text(descriptor).view()); }
};

// activity_time set for one test.
struct activity_at {
    // The member initializer runs before the constructor body, so it captures the old time before
    // that is overwritten. The destructor puts it back even when an ASSERT leaves the test early.
    int64_t saved = activity_time.load();
    explicit activity_at(int64_t seconds) { activity_time = seconds; }
    ~activity_at() { activity_time = saved; }
};

// A day item has its time of day masked with underscores: 1705320000 gives "15/Jan/2024 __:__:__"
// where local time is UTC.
std::string day_text(int64_t seconds) { return format_local_time(seconds, "%d/%b/%Y __:__:__"); }

TEST(ReportFilters, TokensByPositionAndByName) {
    struct Case {
        const char* name;
        const char* filters;
        const char* want;
    };
    // In the expected text a comma ends every field and ';' separates items within one. A name
    // moves the position: "singlefilter:visitor id:*1,*2" sets field 2, so the following *2 lands
    // on field 3, the host.
    const Case cases[] = {
        {"empty text: every field at its root", "", "*1,*1,*1,*1,"},
        {"positional limits", "*2,*1,*1,*2", "*2,*1,*1,*2,"},
        {"an item's own text", "/b/", "*3,*1,*1,*1,"},
        {"several items in one token", "/a/;/b/", "*2;*3,*1,*1,*1,"},
        {"tokens beyond the fields are ignored", "*1,*1,*1,*2,*5,*6", "*1,*1,*1,*2,"},
        {"root and nofilter", "*2,root,nofilter,nofilter", "*2,*1,*1,*1,"},
        {"a named limit continues after its field", "*3,matches:page:*.gif", "matches:page:*.gif,*1,*1,*1,"},
        {"a named field resets the position", "singlefilter:visitor id:*1,*2", "*1,*1,*1,*2,"},
        {"singlelimit is the same", "singlelimit:hostname:*2", "*1,*1,*1,*2,"},
        {"a named limit may be any limit text", "singlefilter:page:/a/;/b/c.gif", "*2;*4,*1,*1,*1,"},
        {"regular expression", "regexp:page:^/b/$", "regexp:page:^/b/$,*1,*1,*1,"},
        {"path stands for page", "matches:path:/a*", "matches:page:/a*,*1,*1,*1,"},
        {"the default marker names no item: nothing is added", "((default))", ",*1,*1,*1,"},
        {"only *1 is allowed on the visitor id field", "*1,*1,*1", "*1,*1,*1,*1,"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        EXPECT_EQ(f.parse(c.filters), "") << c.name;
        EXPECT_EQ(f.text(), c.want) << c.name;
        // The text read back gives the same limits and the same text again.
        filter_fixture again;
        // Both fixtures add the same items in the same order, so the numbers mean the same in
        // each. The trailing comma must be accepted, and ",*1,*1,*1," must keep its empty page
        // limit, although wholly empty text means every root.
        EXPECT_EQ(again.parse(f.text()), "") << c.name;
        EXPECT_EQ(again.text(), f.text()) << c.name;
        EXPECT_TRUE(page_descriptors_equal(again.descriptor, f.descriptor)) << c.name;
    }
    // Filters from links only find items: the marker is an item once the database has one.
    filter_fixture f;
    const int32_t count = item_count(f.t, page);
    ASSERT_EQ(f.parse("((default))"), "");
    EXPECT_EQ(item_count(f.t, page), count);
    // This puts the marker into the page field under its stored spelling, "{default}". The
    // filter's "((default))" is then found as that item.
    const int32_t marker = item_number(f.t, page, "{default}");
    ASSERT_EQ(f.parse("((default))"), "");
    EXPECT_EQ(f.text(), "*" + std::to_string(marker) + ",*1,*1,*1,");
}

TEST(ReportFilters, StartingLimits) {
    filter_fixture f;
    // The apparent roots of the configuration: the page field at "/a/".
    page_descriptor* apparent = init_page_descriptor(f.t);
    set_page_descriptor_limit(apparent, page, init_field_limit_item(f.t, page, 2));
    // The configuration takes ownership here and frees the descriptor through the given function,
    // so the test must not free it.
    f.ctx.config.root_page_descriptor = owned_object<page_descriptor>(apparent, free_page_descriptor);

    for (const char* text : {"nofilters", "allroots"}) {
        // Limits that differ from the starting ones show that the word really resets them: page
        // goes from *3 to the apparent root *2, and host from *2 to *1.
        ASSERT_EQ(f.parse("*3,*1,*1,*2"), "");
        EXPECT_EQ(f.parse(text), "") << text;
        EXPECT_EQ(f.text(), "*2,*1,*1,*1,") << text;
    }
    // "incremental" keeps the limits the tokens do not change.
    ASSERT_EQ(f.parse("*3,*1,*1,*2"), "");
    // The word itself takes the first position, so the three *1 tokens fall on date/time, visitor
    // id and host. Page keeps *3 while host changes from *2 to *1.
    EXPECT_EQ(f.parse("incremental,*1,*1,*1"), "");
    EXPECT_EQ(f.text(), "*3,*1,*1,*1,");
    EXPECT_EQ(f.parse("singlefilter:page:*4,incremental"), "");
    EXPECT_EQ(f.text(), "*4,*1,*1,*1,");
    EXPECT_EQ(f.parse("singlefilter:page:*4"), "");
    EXPECT_EQ(f.text(), "*4,*1,*1,*1,");
    // An explicit *1 on the page field wins over the apparent root *2.
    EXPECT_EQ(f.parse("*1,*1,*1,*2"), "");
    EXPECT_EQ(f.text(), "*1,*1,*1,*2,");
}

TEST(ReportFilters, ErrorsEndTheParseAndKeepEarlierLimits) {
    struct Case {
        const char* name;
        std::string filters;
        const char* token;
        const char* param1;
        // Fields after the failing token stay at their root: in "*2,*1,v1,*2" the host's *2 is not
        // applied. The failing field may be left empty, as "*3,*0" gives "*3,,*1,*1,", whereas the
        // refused visitor id limit leaves *1.
        const char* want;  // the descriptor afterwards
    };
    const Case cases[] = {
        {"named limit without its second colon", "*2,singlefilter:page", "{ERROR_PAGE_DESCRIPTOR_FORMAT}",
         "singlefilter:page", "*2,*1,*1,*1,"},
        {"wildcard without its field", "*2,matches:*.gif", "{ERROR_FILTER_FORMAT}", "matches:*.gif", "*2,*1,*1,*1,"},
        {"expression without its field", "regexp:gif", "{ERROR_REGEXP_FILTER_FORMAT}", "regexp:gif", "*1,*1,*1,*1,"},
        {"unknown field", "*2,matches:referrer:*", "{ERROR_UNKNOWN_FILTER_FIELD}", "referrer", "*2,*1,*1,*1,"},
        {"unknown field of a named limit", "singlelimit:x:*1", "{ERROR_UNKNOWN_FILTER_FIELD}", "x", "*1,*1,*1,*1,"},
        {"a limit on the visitor id field", "*2,*1,v1,*2", "{ERROR_VISITOR_ID_FILTER}", "v1", "*2,*1,*1,*1,"},
        {"zero days", "*2,recentdays:0", "{ERROR_RECENTDAYS_INVALID}", nullptr, "*2,*1,*1,*1,"},
        {"days not a number", "recentdays:x", "{ERROR_RECENTDAYS_INVALID}", nullptr, "*1,*1,*1,*1,"},
        {"item zero", "*3,*0", "{ERROR_INTERNAL_MISC}", nullptr, "*3,,*1,*1,"},
        {"expression that does not compile", "regexp:page:(", "{ERROR_COMPILING_REGEXP}", "(", ",*1,*1,*1,"},
        {"expression too long from a link", "regexp:page:" + std::string(5000, 'a'), "{ERROR_FILTER_PATTERN_TOO_LONG}",
         nullptr, ",*1,*1,*1,"},
    };
    for (const Case& c : cases) {
        filter_fixture f;
        EXPECT_EQ(f.parse(c.filters), c.token) << c.name;
        // A null param1 means the row does not check the parameter; comparing a string with a null
        // pointer would be undefined.
        if (c.param1) { EXPECT_EQ(f.param(1), c.param1) << c.name; }
        EXPECT_EQ(f.text(), c.want) << c.name;
    }
}

TEST(ReportFilters, RecentDaysYesterdayAndLastMonth) {
    const int64_t noon = 1705320000;  // 15 January 2024, 12:00 UTC
    const int64_t day = 86400;
    filter_fixture f;  // (a new task state touches the activity time)
    activity_at now(noon);

    const int32_t today = f.item(date_time, day_text(noon).c_str());
    // Only the current day exists: its item alone (the list ends in ';').
    EXPECT_EQ(f.parse("*1,recentdays:3"), "");
    EXPECT_EQ(f.text(), "*1,*" + std::to_string(today) + ",*1,*1,");

    // Three days back from the 15th cover the 15th, 14th and 13th. The 14th has no item yet and is
    // skipped without an error, while two days reach only the 14th and so give today alone.
    const int32_t two_days_ago = f.item(date_time, day_text(noon - 2 * day).c_str());
    EXPECT_EQ(f.parse("recentdays:3"), "");
    EXPECT_EQ(f.text(), "*1,*" + std::to_string(today) + ";*" + std::to_string(two_days_ago) + ",*1,*1,");
    // Older days than asked for are not taken.
    EXPECT_EQ(f.parse("recentdays:2"), "");
    EXPECT_EQ(f.text(), "*1,*" + std::to_string(today) + ",*1,*1,");
    // A huge number stops at 1970.
    EXPECT_EQ(f.parse("recentdays:9999999999"), "");

    // With no item for the 14th, the word fails like a recentdays request, with a day count of 1.
    EXPECT_EQ(f.parse("yesterday"), "{ERROR_RECENTDAYS_NO_MATCHES}");
    EXPECT_EQ(f.param(1), "1");
    const int32_t yesterday = f.item(date_time, day_text(noon - day).c_str());
    EXPECT_EQ(f.parse("yesterday"), "");
    EXPECT_EQ(f.text(), "*1,*" + std::to_string(yesterday) + ",*1,*1,");

    // January goes back to December of the year before.
    EXPECT_EQ(f.parse("lastmonth"), "{ERROR_LASTMONTH_MATCHES}");
    // Only a month item, with its day masked too, satisfies "lastmonth"; the January day items
    // present so far did not.
    const int32_t december = f.item(date_time, "__/Dec/2023 __:__:__");
    EXPECT_EQ(f.parse("lastmonth"), "");
    EXPECT_EQ(f.text(), "*1,*" + std::to_string(december) + ",*1,*1,");

    EXPECT_EQ(f.parse("*2,daterange:01/Jan/2024 00:00:00-31/Jan/2024 23:59:59"), "");
    // The items appear in the order they were added, not by date: 15, 13, then 14 January. The
    // December item lies outside the range.
    EXPECT_EQ(f.text(), "*2,*" + std::to_string(today) + ";*" + std::to_string(two_days_ago) + ";*" +
                            std::to_string(yesterday) + ",*1,*1,");

    filter_fixture empty;
    // Building the second fixture moved the activity time, so it is set again before parsing.
    activity_at again(noon);
    EXPECT_EQ(empty.parse("recentdays:4"), "{ERROR_RECENTDAYS_NO_MATCHES}");
    EXPECT_EQ(empty.param(1), "4");
}

TEST(ReportFilters, DateWordsNeedADateTimeField) {
    for (const char* token : {"recentdays:3", "yesterday", "lastmonth", "daterange:01/Jan/2024 00:00:00-02/Jan/2024 00:00:00"}) {
        filter_fixture f;
        activity_at now(1705320000);
        // An index of -1 means there is no date/time field. This database has no date items
        // either, so the missing field must be noticed before the search for matching days.
        f.ctx.globals.special_field_indices[special_field::date_time] = -1;
        EXPECT_EQ(f.parse(std::string("*2,") + token), "{ERROR_NO_DATE_TIME_FIELD}") << token;
        EXPECT_EQ(f.param(1), token);
        // The page limit read before the date word survives, and the date/time field keeps its
        // root.
        EXPECT_EQ(f.text(), "*2,*1,*1,*1,") << token;
    }
}

}  // namespace

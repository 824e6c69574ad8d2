// Conversion through the real program: a database built from a small log is turned into one of
// the previous version by the fixture builder, converted back, and compared entry by entry with
// the build; refusals (a missing file, a configuration of another shape) name their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "database/dated_log_sandbox.h"
#include "database/previous_database.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a database from five log lines, records what the program reports about it, and
// lets the fixture turn it into a previous-version one. The program then converts that back or
// refuses to. The recorded values in built_database are the expected side of the comparisons, so
// they have to be taken before make_previous_database runs. The first test covers layouts that
// must convert, the second inputs that must be refused. Each case gets its own sandbox, so no
// conversion affects the next.
const std::vector<std::string> groups = {"date/time hostname", "date/time page", "page agent"};
enum : int { date_field = 1 };

const std::vector<dated_log_line> lines = {
    {"10.0.0.1", "11/Jan/2001:10:00:00", "/index.html", 100},
    {"10.0.0.2", "11/Jan/2001:10:05:00", "/index.html", 2000},
    {"10.0.0.1", "12/Jan/2001:08:00:00", "/docs/a.html", 300},
    {"10.0.0.3", "13/Jan/2001:11:00:00", "/docs/b.html", 70000},
    {"10.0.0.2", "13/Jan/2001:11:00:30", "/docs/a.html", 5},
};

// Counts the direct entries of the directory. A missing directory counts as 0, so a conversion
// without raw sessions passes whether it leaves the directory empty or never creates it.
size_t file_count(const std::string& directory) {
    if (!fs::is_directory(directory)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// Members initialize in declaration order, and directory calls into box, so box has to stay first.
struct built_database {
    dated_log_sandbox box;
    std::string directory = box.database("web");
    previous_db::database_entries entries;
    report_totals_seen totals;
    std::string dates, pages;
    std::vector<std::string> date_items;
    size_t session_files = 0;

    // The configuration and the log must both be on disk before the build runs. Everything after
    // the build reads its result, so these values describe the database before any test alters it.
    built_database() {
        box.write_config("web", groups);
        box.write_log(lines);
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        entries = previous_db::read_database_entries(directory);
        totals = box.totals("web");
        dates = box.hierarchy("web", "date/time");
        pages = box.hierarchy("web", "page");
        date_items = previous_db::items_file_texts(directory + "/items_dbfield1");
        session_files = file_count(directory + "/RawSessionData");
    }
};

TEST(ConvertDatabase, ConvertedDatabaseHoldsWhatTheBuildOfTheSameLogHolds) {
    struct Case {
        const char* name;
        previous_db::previous_options options;
        bool visitors_of_last_group;  // false: its entries come without visitors
    };
    // In the options, the first list gives the visitor column of each group, with -1 for a group
    // that has none. The number after it is the segment count, and the next one is the field whose
    // items are written in the old form, -1 for no field.
    const Case cases[] = {
        {"visitor column first, last and in the middle, old date items", {{0, 2, 1}, 10, date_field}, true},
        {"a group without a visitor column", {{2, 0, -1}, 10, -1}, false},
        {"without lastoperation nor raw sessions, old date items", {{0, 0, 0}, 10, date_field, true, false, false},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        built_database built;
        // Checks the baseline before anything is converted: the five lines give 5 hits, 5 page
        // views, 100 + 2000 + 300 + 70000 + 5 = 72405 bytes and 3 distinct hosts.
        ASSERT_EQ(built.totals, totals_of(lines));
        previous_db::make_previous_database(built.directory, c.options);
        // With no session files in the build, the count comparison at the end would prove nothing.
        ASSERT_GT(built.session_files, 0u);

        built.box.must_run({"-rfcf", "web", "-cm", "c61d"});

        previous_db::database_entries want = built.entries;
        // Group numbers in the keys start at 0, so 2 is "page agent", the group whose visitor
        // column is -1 in that case. Both the count and the ids are cleared, because the entries
        // are compared whole.
        if (!c.visitors_of_last_group)
            for (auto& [key, totals] : want)
                if (key.first == 2) totals.visitors = 0, totals.visitor_ids.clear();
        EXPECT_EQ(previous_db::read_database_entries(built.directory), want);
        EXPECT_EQ(built.box.totals("web"), built.totals);
        EXPECT_EQ(built.box.hierarchy("web", "date/time"), built.dates);
        EXPECT_EQ(built.box.hierarchy("web", "page"), built.pages);
        // Old date items are written in the current form once the raw sessions are copied (and
        // read in it in any case, as the hierarchy above shows).
        if (c.options.with_raw_sessions) {
            EXPECT_EQ(previous_db::items_file_texts(built.directory + "/items_dbfield1"), built.date_items);
        }
        EXPECT_EQ(file_count(built.directory + "/RawSessionData"), c.options.with_raw_sessions ? built.session_files : 0);
    }
}

TEST(ConvertDatabase, RefusalsNameTheirCause) {
    struct Case {
        const char* name;
        std::string config_groups_extra;  // "" keeps the configuration as built
        std::vector<std::string> config_groups;
        bool remove_seendata, remove_previous;
        const char* message;
        bool new_database_untouched;
    };
    // The refusal message counts groups from 1: its group 1 is the first in the list, "date/time
    // hostname" in the database against "date/time page" in the swapped configuration.
    const Case cases[] = {
        {"no seen data", "", groups, true, false, "Unable to read file", false},
        {"no previous database", "", groups, false, true, "Unable to read file", true},
        {"groups in another order", "", {"date/time page", "date/time hostname", "page agent"}, false, false,
         "its cross-reference group 1 is (date/time, hostname), the configuration's (date/time, page)", true},
        {"another segment count", "num_database_segments 7\n", groups, false, false,
         "it has 10 database segments, the configuration 7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        built_database built;
        previous_db::make_previous_database(built.directory, {{0, 0, 0}, 10, -1});
        if (c.remove_seendata) fs::remove(built.directory + "-6.1/seendata");
        if (c.remove_previous) fs::remove_all(built.directory + "-6.1");
        // Rewritten only after the build, so the database keeps its original shape while the
        // configuration describes another one.
        built.box.write_config("web", c.config_groups, c.config_groups_extra);
        // Taken after all preparation, so a difference can only come from the conversion. It
        // covers the new database's directory, not the sibling ending in -6.1.
        const auto before = directory_contents(built.directory);

        const program_result r = built.box.run({"-rfcf", "web", "-cm", "c61d"});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        // Both missing-file cases share the same message text, so the path is what shows that the
        // seen data was the cause.
        if (c.remove_seendata) {
            EXPECT_NE((r.out + r.err).find("web-6.1/seendata"), std::string::npos) << r.out << r.err;
        }
        if (c.new_database_untouched) {
            EXPECT_EQ(directory_contents(built.directory), before);
        }
    }
}

}  // namespace

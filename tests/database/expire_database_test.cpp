// Expiry through the real program: counts, session files and hierarchies of the days at or
// before the cutoff go, later ones stay exactly as a build of only the later lines has them; a
// database whose groups lack the date/time field is refused untouched. And the cutoff itself.
#include "database/expire_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/error_trace.h"
#include "core/test_context.h"
#include "database/dated_log_sandbox.h"
#include "database/previous_database.h"
#include "database/services.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> dated_groups = {"date/time hostname", "date/time page", "date/time agent"};
// The database fields of the sandbox's configuration, by number.
enum : int { hostname_field, date_field, page_field, agent_field };
const std::vector<std::vector<int>> group_fields = {{date_field, hostname_field}, {date_field, page_field},
                                                    {date_field, agent_field}};

const std::vector<dated_log_line> expired_lines = {
    {"10.0.0.1", "11/Jan/2001:10:00:00", "/old.html", 100},
    {"10.0.0.2", "11/Jan/2001:23:59:59", "/a.html", 200},
    {"10.0.0.3", "12/Jan/2001:00:00:00", "/a.html", 300},  // exactly at the cutoff
};
const std::vector<dated_log_line> kept_lines = {
    {"10.0.0.4", "12/Jan/2001:00:00:01", "/a.html", 400},  // one second after it
    {"10.0.0.1", "13/Jan/2001:10:00:00", "/a.html", 500},
    {"10.0.0.5", "13/Jan/2001:11:00:00", "/new/b.html", 600},
};

std::vector<dated_log_line> all_lines() {
    std::vector<dated_log_line> lines = expired_lines;
    lines.insert(lines.end(), kept_lines.begin(), kept_lines.end());
    return lines;
}

// Every entry of the database with its items as texts (item numbers differ between builds).
std::map<std::pair<int, std::vector<std::string>>, previous_db::entry_totals> entries_by_text(
    const std::string& directory) {
    std::vector<std::vector<std::string>> texts;
    for (int field = 0; field <= agent_field; ++field)
        texts.push_back(previous_db::items_file_texts(directory + "/items_dbfield" + std::to_string(field)));
    std::map<std::pair<int, std::vector<std::string>>, previous_db::entry_totals> out;
    for (const auto& [key, totals] : previous_db::read_database_entries(directory)) {
        std::vector<std::string> names;
        for (size_t i = 0; i < key.second.size(); ++i)
            names.push_back(texts[group_fields[key.first][i]].at(key.second[i] - 1));
        previous_db::entry_totals compared = totals;
        compared.visitor_ids.clear();  // visitor item numbers differ too; their count stays
        out[{key.first, names}] = compared;
    }
    return out;
}

// The date items that name the raw session files.
std::set<std::string> session_file_dates(const std::string& directory) {
    const std::vector<std::string> dates = previous_db::items_file_texts(directory + "/items_dbfield1");
    std::set<std::string> named;
    for (const auto& file : fs::directory_iterator(directory + "/RawSessionData"))
        named.insert(dates.at(std::stoul(file.path().filename().string()) - 1));
    return named;
}

TEST(ExpireDatabase, DropsEverythingAtOrBeforeTheCutoffAndKeepsTheRestAsABuildOfIt) {
    dated_log_sandbox box;
    box.write_config("web", dated_groups);
    box.write_log(all_lines());
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    ASSERT_EQ(box.totals("web"), totals_of(all_lines()));
    ASSERT_EQ(session_file_dates(box.database("web")).size(), 6u);

    const program_result r = box.must_run({"-rfcf", "web", "-cm", "ed", "-edd", "12/Jan/2001 00:00:00"});
    EXPECT_EQ(box.totals("web"), totals_of(kept_lines));
    EXPECT_EQ(session_file_dates(box.database("web")),
              (std::set<std::string>{"12/Jan/2001 00:00:01", "13/Jan/2001 10:00:00", "13/Jan/2001 11:00:00"}));
    EXPECT_FALSE(fs::exists(box.database("web") + "__su"));
    EXPECT_FALSE(fs::exists(box.database("web") + "__old"));

    // Entry by entry, the higher date levels included, what a build of the kept lines holds.
    dated_log_sandbox fresh;
    fresh.write_config("web", dated_groups);
    fresh.write_log(kept_lines);
    fresh.must_run({"-rfcf", "web", "-cm", "cd"});
    EXPECT_EQ(entries_by_text(box.database("web")), entries_by_text(fresh.database("web")));

    // Items whose counts all expired leave the hierarchies but keep their numbers.
    const std::string dates = box.hierarchy("web", "date/time");
    EXPECT_EQ(dates.find("11/Jan/2001"), std::string::npos) << dates;
    EXPECT_NE(dates.find("\"13/Jan/2001 __:__:__\""), std::string::npos) << dates;
    const std::string hosts = box.hierarchy("web", "hostname");
    EXPECT_EQ(hosts.find("\"10.0.0.2\""), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("\"10.0.0.4\""), std::string::npos) << hosts;
    const std::string pages = box.hierarchy("web", "page");
    EXPECT_EQ(pages.find("old.html"), std::string::npos) << pages;
    const std::vector<std::string> page_items = previous_db::items_file_texts(box.database("web") + "/items_dbfield2");
    EXPECT_NE(std::find(page_items.begin(), page_items.end(), "/old.html"), page_items.end());

    // Updating afterwards counts new lines on top of the rolling total.
    std::vector<dated_log_line> later = all_lines();
    later.push_back({"10.0.0.6", "14/Jan/2001:09:00:00", "/a.html", 700});
    box.write_log(later);
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    std::vector<dated_log_line> kept_and_later = kept_lines;
    kept_and_later.push_back(later.back());
    EXPECT_EQ(box.totals("web"), totals_of(kept_and_later));
}

TEST(ExpireDatabase, KeepingNothingStillEmptiesTheHierarchiesAndSessions) {
    dated_log_sandbox box;
    box.write_config("web", dated_groups);
    box.write_log(all_lines());
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    box.must_run({"-rfcf", "web", "-cm", "ed", "-edd", "14/Jan/2001 00:00:00"});
    const report_totals_seen nothing{0, 0, 0, 0};
    EXPECT_EQ(box.totals("web"), nothing);
    EXPECT_TRUE(session_file_dates(box.database("web")).empty());
    for (const char* field : {"date/time", "hostname", "page"}) {
        const std::string shown = box.hierarchy("web", field);
        EXPECT_EQ(shown.find('"'), std::string::npos) << field << ":\n" << shown;
    }
}

TEST(ExpireDatabase, GroupsWithoutTheDateFieldAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {"the default groups", {}},
        {"one group of three without it", {"date/time hostname", "page", "date/time agent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dated_log_sandbox box;
        box.write_config("web", c.groups);
        box.write_log(all_lines());
        box.must_run({"-rfcf", "web", "-cm", "cd"});
        const auto before = directory_contents(box.database("web"));
        const report_totals_seen totals = box.totals("web");
        const program_result r = box.run({"-rfcf", "web", "-cm", "ed", "-edd", "12/Jan/2001 00:00:00"});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE((r.out + r.err).find("every cross-reference group must contain the date/time database field"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(directory_contents(box.database("web")), before);
        EXPECT_FALSE(fs::exists(box.database("web") + "__su"));
        EXPECT_EQ(box.totals("web"), totals);
    }
}

TEST(ExpireDatabase, AFailureHalfwayLeavesTheDatabaseAsItWas) {
    dated_log_sandbox box;
    box.write_config("web", dated_groups);
    box.write_log(all_lines());
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    // The last group's largest segment file loses the end of its visitor lists, which opening
    // the database does not read: the earlier groups are emptied before expiry reaches it.
    std::string damaged;
    for (const auto& file : fs::directory_iterator(box.database("web") + "/hits_xrefgroup2"))
        if (file.path().filename().string().find('_') == std::string::npos &&
            (damaged.empty() || fs::file_size(file.path()) > fs::file_size(damaged)))
            damaged = file.path().string();
    ASSERT_FALSE(damaged.empty());
    fs::resize_file(damaged, fs::file_size(damaged) - 1);
    const auto before = directory_contents(box.database("web"));

    const program_result r = box.run({"-rfcf", "web", "-cm", "ed", "-edd", "12/Jan/2001 00:00:00"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE((r.out + r.err).find("is corrupt"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(directory_contents(box.database("web")), before);
    EXPECT_FALSE(fs::exists(box.database("web") + "__su"));
    EXPECT_FALSE(fs::exists(box.database("web") + "__old"));
}

TEST(ExpireDatabase, CutoffFromADateOrANumberOfDaysAndNothingElse) {
    test_context ctx;
    const int64_t now = 979385400;  // 13/Jan/2001 11:30:00 UTC
    const int64_t day = 86400, jan_12 = 979257600;
    struct Case {
        const char* text;
        int64_t want;  // -1: refused
    };
    const Case cases[] = {
        {"12/Jan/2001 00:00:00", jan_12},
        {"12/Jan/2001 00:00:01", jan_12 + 1},
        {"12/Jan/2001", jan_12 + day - 1},  // the date alone: up to its end
        {"29/Feb/2000 23:59:59", 951868799},
        {"0", jan_12 + day},  // the start of the current UTC day
        {"1", jan_12},
        {"007", jan_12 - 6 * day},
        {"banana", -1},
        {"5x", -1},
        {"3 days", -1},
        {"2015-05-19", -1},
        {"", -1},
        {"-3", -1},
        {"+3", -1},
        {" 7", -1},
        {"1/2", -1},
        {"12/jan/2001", -1},
        {"12/Jan/01", -1},
        {"32/Jan/2001", -1},
        {"29/Feb/2001", -1},
        {"12/Jan/2001 24:00:00", -1},
        {"12/Jan/2001 10:00", -1},
        {"12/Jan/2001 10:00:00x", -1},
        {"12/Jan/1969", -1},
        {"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        const int64_t cutoff = expiry_cutoff(ctx.t, c.text, now);
        if (c.want >= 0) {
            EXPECT_FALSE(ctx.t->error_flag) << c.text;
            EXPECT_EQ(cutoff, c.want) << c.text;
            continue;
        }
        EXPECT_TRUE(ctx.t->error_flag) << c.text;
        const std::string message(error_message_text(ctx.t).view());
        EXPECT_EQ(message.rfind(std::string("The value \"") + c.text + "\" of expire_database_data (-edd) is neither", 0), 0u)
            << message;
        clear_error(ctx.t);
    }
}

// Hundreds of pages under one directory, some seen only before the cutoff, some only after it
// and some on both sides: the directory's list loses exactly those of the first kind.
TEST(ExpireDatabase, ManyChildrenOfOneParentGoAndStayAsABuildOfTheKeptLines) {
    std::vector<std::string> pages;
    for (int n = 0; n < 900; ++n) pages.push_back("/dir/p" + std::to_string(n) + ".html");
    std::vector<dated_log_line> all, kept;
    for (int n = 0; n < 900; ++n) {
        // p0..p599 before the cutoff, p300..p899 after it; every seventh of the early ones also late.
        if (n < 600) all.push_back({"10.0.0.1", "11/Jan/2001:10:00:00", pages[n].c_str(), 100});
        if (n >= 300 || n % 7 == 0) kept.push_back({"10.0.0.2", "13/Jan/2001:10:00:00", pages[n].c_str(), 200});
    }
    all.insert(all.end(), kept.begin(), kept.end());
    dated_log_sandbox box;
    box.write_config("web", dated_groups);
    box.write_log(all);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    box.must_run({"-rfcf", "web", "-cm", "ed", "-edd", "12/Jan/2001"});
    EXPECT_EQ(box.totals("web"), totals_of(kept));

    dated_log_sandbox fresh;
    fresh.write_config("web", dated_groups);
    fresh.write_log(kept);
    fresh.must_run({"-rfcf", "web", "-cm", "cd"});
    EXPECT_EQ(entries_by_text(box.database("web")), entries_by_text(fresh.database("web")));
    const std::string shown = box.hierarchy("web", "page");
    for (int n = 0; n < 900; ++n) {
        const bool stays = n >= 300 || n % 7 == 0;
        EXPECT_EQ(shown.find("\"" + pages[n] + "\"") != std::string::npos, stays) << pages[n];
    }
}

}  // namespace

// The date graph element over a small database: the picture and its image map, the sort order,
// the scale guards, the equation and the 95th-percentile paragraphs, and the lock.
#include <gd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/locked_mutex.h"
#include "core/date_convert.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/text_formats.h"
#include "report_pages/dated_database.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/services.h"
#include "report_parts/date_graph.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"

namespace {

// The default elements for the tests about hits. OnlyBottomLevelItems makes the rows the
// database's lowest date items, unless there are too many for the picture's width.
const std::vector<const char*> hits_graphs = {"OnlyBottomLevelItems", "HitsBarGraph", "HitsCumulativeGraph",
                                              "HitsEquation"};

// A dated database with one date graph element set up as the current view and a scratch directory
// for its pictures. Tests may still change the configuration after construction, since it is read
// when the graph is generated. They add entries, call finish() and then graph().
struct graph_database : dated_database {
    scratch_directory pictures;
    std::unique_ptr<subview> element;
    explicit graph_database(const std::vector<const char*>& elements = hits_graphs) {
        element = std::make_unique<subview>(t, "date_graph");
        element->enabled_elements.clear();
        // The test's log has no size log field: every graph is offered here.
        for (const char* name : elements) {
            // An element is offered before it is enabled, because the list of enabled elements was
            // emptied just above.
            offer_view_element(element.get(), name);
            set_subview_element_enabled(element.get(), name, true);
        }
        globals_struct& g = f.ctx.globals;
        g.report_parts->current_subview = element.get();
        // This number ends up in the names the tests look for, lg1.gif and linegraph-1.map.
        g.report_parts->current_subview_number = 1;
        // The element writes nothing on a console run, so the tests act as a web request.
        g.cgi_mode = true;
        g.report_pages->image_directory = (pictures.path + "/").c_str();
        g.report_pages->image_url = "/picts/";
        g.report_pages->image_directories_done = true;
        set_language_variable(t, "ENTRY_NAME", "hit");
        config_struct& c = f.ctx.config;
        c.use_3d_graphs = true;
        c.light_direction_vector = {-2, -3, 4};
        // The vector (-2, -3, 4) has length sqrt(29), about 5.39, and is scaled to length 1,
        // giving about (-0.37, -0.56, 0.74).
        normalize_vector3(c.light_direction_vector.x, c.light_direction_vector.y, c.light_direction_vector.z);
        c.date_line_graph_width = 500;
        c.date_line_graph_height = 150;
        c.date_bar_graph_height = 100;
        c.make_graph_bars_clickable = true;
        // Leaves the last point out of the fitted equation. The equation tests rely on this
        // default or set their own value.
        c.ignore_last_points_for_equation = 1;
        c.sample_time_units = 1;
        c.html_table_bar_color = {102, 102, 255};
        c.bandwidth_table_bar_color = {102, 255, 102};
        c.date_line_graph_text_color = {0, 0, 0};
    }
    // The globals hold a plain pointer to the element, which this object owns. It is cleared here
    // because members are destroyed right after this body, and the base part with the globals only
    // after them.
    ~graph_database() { f.ctx.globals.report_parts->current_subview = nullptr; }
    // The element's page text; an error fails the test.
    std::string graph(const char* date_item = nullptr) {
        auto d = descriptor(date_item);
        generate_date_graph_element(t, d.get());
        // Adds the full message text to the failure, as error() gives only the name of the message
        // in braces.
        if (t->error_flag) ADD_FAILURE() << error_message_text(t);
        EXPECT_EQ(error(), "");
        return take_page();
    }
    std::string picture_path(const char* name = "lg1.gif") { return pictures.path + "/" + name; }
    // Adds `hits` entries on each of the days 1.. of March 2026 at 10:00, `bytes` each.
    void add_days(const std::vector<int>& hits_per_day, uint64_t bytes = 100) {
        // The index becomes the day of March, so {3, 1, 2} means 3 hits on the 1st, 1 on the 2nd
        // and 2 on the 3rd. More than 31 values would make dates that do not exist.
        for (size_t day = 0; day < hits_per_day.size(); ++day) {
            char when[40];
            std::snprintf(when, sizeof when, "%02zu/Mar/2026 10:00:00", day + 1);
            add(when, hits_per_day[day], "(no search phrase)", bytes);
        }
    }
};

struct gif_size {
    int width = 0, height = 0;
};

// Decodes the picture with gd and returns its real size, to be compared with what the page claims.
// A missing, empty or undecodable file gives 0 by 0, so the caller's check fails instead of the
// test crashing.
gif_size read_gif_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gif_size size;
    if (bytes.empty()) return size;
    gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), bytes.data());
    if (!image) return size;
    size = {gdImageSX(image), gdImageSY(image)};
    // gd hands ownership of the decoded image to the caller, so it is freed once the size has been
    // read.
    gdImageDestroy(image);
    return size;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The first x of each area of the map, in map order.
std::vector<int> area_left_edges(const std::string& page) {
    std::vector<int> found;
    // The first coordinate may be negative, so the pattern accepts a minus sign.
    static const std::regex area("<area shape=poly coords=\"(-?\\d+),");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), area); it != std::sregex_iterator(); ++it)
        found.push_back(std::stoi((*it)[1]));
    return found;
}

TEST(DateGraph, APictureOfTheTagsSizeWithOneClickableBarPerPoint) {
    graph_database db;
    db.add_days({1, 2, 3, 4, 5, 6, 7, 8});
    db.finish();
    const std::string page = db.graph();
    // The match refers to positions inside page, so page must stay unchanged as long as tag is
    // used.
    std::smatch tag;
    ASSERT_TRUE(std::regex_search(page, tag, std::regex("<img border=0 width=(\\d+) height=(\\d+) usemap=\"#linegraph-1\\.map\" "
                                                        "src=\"/picts/lg1\\.gif\">")))
        << page;
    const gif_size size = read_gif_size(db.picture_path());
    // The picture is 164 pixels wider than the configured graph, which leaves 500 for the graph
    // itself.
    EXPECT_EQ(size.width, 500 + 164);
    EXPECT_EQ(std::to_string(size.width), tag[1].str());
    EXPECT_EQ(std::to_string(size.height), tag[2].str());
    EXPECT_NE(page.find("<map name=\"linegraph-1.map\">\n<area shape=poly"), std::string::npos) << page;
    EXPECT_EQ(count_of(page, "<area shape=poly coords=\""), 8) << page;
    // Left to right in time, each area a link to its own period.
    const std::vector<int> lefts = area_left_edges(page);
    // Sorted order allows equal neighbours, so this alone does not show that the bars have
    // separate columns.
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
    const std::regex href("href=\"[^\"]*\"");
    // Collects the distinct href values of the whole page. Eight areas with eight different
    // targets means no two bars share a link, and also that the page holds no further link target.
    EXPECT_EQ(std::set<std::string>(std::sregex_token_iterator(page.begin(), page.end(), href, 0),
                                    std::sregex_token_iterator())
                  .size(),
              8u);
    EXPECT_EQ(std::string(last_date_graph_path(db.t).view()), db.picture_path());
    // A holder of 0 means that no thread owns the graphics lock once the element is done.
    EXPECT_EQ(graphics_lock.platform_lock().holder(), 0u);

    // The same database is drawn again with the switch off, which shows that it is read on each
    // run.
    db.f.ctx.config.make_graph_bars_clickable = false;
    EXPECT_EQ(count_of(db.graph(), "<area"), 0);
}

TEST(DateGraph, BarsSharingAColumnAreDrawnAndMappedOnce) {
    graph_database db({"OnlyBottomLevelItems", "HitsBarGraph"});
    db.f.ctx.config.date_line_graph_width = 20;  // 7 usable pixels for 30 days
    db.add_days(std::vector<int>(30, 1));
    db.finish();
    const std::string page = db.graph();
    const std::vector<int> lefts = area_left_edges(page);
    // Thirty bars cannot each have a column of their own in 7 pixels, so several fall together.
    // The bounds leave open how many remain, and the set below shows that no column was mapped
    // twice.
    EXPECT_LT(lefts.size(), 30u);
    EXPECT_GT(lefts.size(), 1u);
    EXPECT_EQ(std::set<int>(lefts.begin(), lefts.end()).size(), lefts.size()) << "no two areas on one column\n" << page;
}

// Twice the width of 500 allows 1000 rows. The 1500 minutes exceed that, so the graph moves up to
// the hours, of which there are 25.
TEST(DateGraph, BottomLevelRowsBeyondTwiceTheWidthComeFromACoarserLevel) {
    graph_database db({"OnlyBottomLevelItems", "HitsBarGraph"});
    db.f.ctx.config.date_line_graph_width = 500;
    // 1500 minutes (more than 1000 rows) in 25 hours (fewer): one row per hour.
    for (int minute = 0; minute < 1500; ++minute) {
        char when[40];
        // The minutes run on into the second day: minute 1439 is 23:59 on 1 March, minute 1440 is
        // 00:00 on 2 March and the last, 1499, is 00:59. That makes 24 + 1 hours.
        std::snprintf(when, sizeof when, "%02d/Mar/2026 %02d:%02d:00", 1 + minute / 1440, minute / 60 % 24, minute % 60);
        db.add(when);
    }
    db.finish();
    const std::string page = db.graph();
    EXPECT_EQ(count_of(page, "<area"), 25) << page.substr(0, 3000);
}

TEST(DateGraph, OnlyTheBarGraphSizesThePictureByItAndTheLabels) {
    graph_database db({"OnlyBottomLevelItems", "HitsBarGraph"});
    db.add_days({3, 1, 2});
    db.finish();
    const std::string page = db.graph();
    // The legend square is darker than the configured bar colour of 102, 102, 255, which would be
    // #6666ff.
    EXPECT_EQ(count_of(page, "<td width=\"14\" height=\"14\" bgcolor=\"#5555d6\">"), 1) << "one legend entry";
    EXPECT_EQ(count_of(page, "bgcolor="), 1);
    // The labels ("01/Mar/2026 10h"-like display names) stand upright below the bars.
    const gif_size size = read_gif_size(db.picture_path());
    EXPECT_EQ(size.width, 664);
    EXPECT_GT(size.height, 100);
    // The height is the 100 of the bar graph plus the label area, so the 150 of the line graph
    // must not be added. A longest label of 11 characters, for instance, gives 100 + 6 * 11 + 4 =
    // 170.
    EXPECT_EQ((size.height - 100 - 4) % 6, 0) << "6 pixels per label character and 4 more";
    EXPECT_EQ(count_of(page, "<area"), 3);
}

TEST(DateGraph, NothingWithoutRowsOrOnTheConsole) {
    // Without rows the page stays empty, with neither a picture tag nor a map.
    graph_database empty;
    empty.finish();
    EXPECT_EQ(empty.graph(), "");

    graph_database console;
    console.add_days({1, 2});
    console.finish();
    console.f.ctx.globals.cgi_mode = false;  // interactive, yet no request: a console run
    EXPECT_EQ(console.graph(), "");
    EXPECT_FALSE(std::filesystem::exists(console.picture_path()));
}

TEST(DateGraph, ReverseOrderDrawsTheNewestAtTheLeftWithoutAnEquation) {
    graph_database db;
    // The order is part of the element and not of the configuration, so it is set on the subview
    // before the graph is generated.
    db.element->sortBy = "reverse_chronologically";
    db.add_days({1, 2, 4, 8, 16, 32});
    db.finish();
    const std::string page = db.graph();
    const std::vector<int> lefts = area_left_edges(page);
    ASSERT_EQ(lefts.size(), 6u) << page;
    // The map keeps the points in time order while the drawing is mirrored, so the left edges fall
    // from area to area. Reading them backwards must give a sorted list.
    EXPECT_TRUE(std::is_sorted(lefts.rbegin(), lefts.rend())) << "the first point (oldest) is rightmost";
    // The reversed picture has its own file name, so it does not replace the lg1.gif of the normal
    // order.
    EXPECT_TRUE(std::filesystem::exists(db.picture_path("rclg1.gif")));
    EXPECT_EQ(page.find("Equation of graph"), std::string::npos);
    // Six days would be enough for an equation, so its absence comes from the order. The sentence
    // about too few points must be missing as well.
    EXPECT_EQ(page.find("Not enough"), std::string::npos);
}

TEST(DateGraph, TheEquationStatesTheGrowth) {
    struct Case {
        const char* what;
        std::vector<int> hits;
        int ignore_last;
        const char* want;
    };
    // The average of 5.71 is all 40 hits over the 7 days between the first and the last point. An
    // equation needs more than 4 rows, and more than one usable point once the first and the
    // ignored last ones are gone. In the last case the single late hit is ignored, so the hits
    // since the first day are 0 at all the used points and have no finite logarithm.
    const Case cases[] = {
        {"doubling each day", {1, 2, 4, 8, 16, 32, 64, 128}, 1, "(more than linear growth"},
        {"the same each day", {5, 5, 5, 5, 5, 5, 5, 5}, 1, "(approximately linear growth, average of 5.71 hits per day)"},
        {"three days", {1, 2, 3}, 1, "( Not enough data points to compute equation )"},
        {"four rows without ignoring: not more than 4", {1, 2, 3, 4}, 0, "( Not enough data points"},
        {"ignoring more points than there are", {1, 2, 3, 4, 5, 6}, 9, "( Not enough data points"},
        {"one point used after the ignored", {1, 2, 3, 4, 5}, 3, "( Not enough data points"},
        {"no hits after the first day", {5, 0, 0, 0, 0, 0, 1}, 1, "( Not enough data points"},
    };
    for (const Case& c : cases) {
        graph_database db;
        db.f.ctx.config.ignore_last_points_for_equation = c.ignore_last;
        db.add_days(c.hits);
        db.finish();
        const std::string page = db.graph();
        EXPECT_NE(page.find(c.want), std::string::npos) << c.what << "\n" << page;
        // Both checks are plain substring searches, so a word such as "information" anywhere on
        // the page would fail the second one too.
        EXPECT_EQ(page.find("nan"), std::string::npos) << c.what;
        EXPECT_EQ(page.find("inf"), std::string::npos) << c.what;
    }
    graph_database constant;
    constant.add_days({5, 5, 5, 5, 5, 5, 5, 5});
    constant.finish();
    // Steady hits make the cumulative count a straight line, so the fitted exponent must come out
    // as 1.
    EXPECT_NE(constant.graph().find("<sup><font size=-1>1.00</font></sup>"), std::string::npos) << "b is 1";
}

// The equation's coefficient and exponent for time counted in days: cumulative hits since the
// first day of 5 a day are 5 * days^1; those that double each day (used points 1 to 6, the
// last day left out) fit 1.53 * days^2.27 (a least-squares fit of ln hits on ln seconds, worked
// out apart from the program).
TEST(DateGraph, TheEquationsCoefficientIsPerUnitOfTime) {
    // The doubling case uses the counts 2, 6, 14, 30, 62 and 126 at days 1 to 6, which is each
    // running total less the first day's hit. Going from seconds to days leaves the exponent alone
    // and multiplies the coefficient by 86400 to the power of that exponent. A coefficient left in
    // seconds would therefore fail here while the exponent still matched.
    struct Case {
        const char* what;
        std::vector<int> hits;
        const char* want;
    };
    const Case cases[] = {
        {"the same each day", {5, 5, 5, 5, 5, 5, 5, 5}, "</i> = 5.00*<i>day</i><sup><font size=-1>1.00</font></sup>"},
        {"doubling each day", {1, 2, 4, 8, 16, 32, 64, 128},
         "</i> = 1.53*<i>day</i><sup><font size=-1>2.27</font></sup>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        graph_database db;
        db.add_days(c.hits);
        db.finish();
        const std::string page = db.graph();
        EXPECT_NE(page.find(c.want), std::string::npos) << page;
    }
}

TEST(DateGraph, ADayOfHoursStatesItsAveragePerHour) {
    graph_database db;
    for (int hour = 0; hour < 12; ++hour) {
        char when[40];
        std::snprintf(when, sizeof when, "03/Mar/2026 %02d:30:00", hour);
        db.add(when, hour + 1);
    }
    // This hit lies outside the day shown. Counting it would give 79 / 24 = 3.29 instead of 3.25.
    db.add("04/Mar/2026 10:00:00");
    db.finish();
    const std::string page = db.graph("03/Mar/2026 __:__:__");
    // 78 hits over the 24 hours of the day.
    EXPECT_NE(page.find("average of 3.25 hits per hour)"), std::string::npos) << page;
}

TEST(DateGraph, ThePercentileOfBandwidthSamples) {
    struct Case {
        const char* what;
        std::vector<uint64_t> bytes_per_hour;  // 0 = no row that hour
        int per_sample;
        const char* want;
    };
    // 3600 bytes in an hour are 1 byte, or 8 bits, a second. The twenty samples are 1 to 20 times
    // that, with the largest first so that they need sorting, and the 19th smallest gives 19 * 8 =
    // 152. In the last case two hours form a sample: 3600 and 7200 bytes over 7200 seconds give 4
    // and 8 bits a second. Leaving out the empty hours would put all 10800 bytes into one sample
    // and give 12.
    const Case cases[] = {
        {"one sample", {3600}, 1, "8bit/sec"},
        {"two samples: the larger", {3600, 7200}, 1, "16bit/sec"},
        {"twenty samples: the 19th smallest",
         {72000, 3600, 7200, 10800, 14400, 18000, 21600, 25200, 28800, 32400, 36000, 39600, 43200, 46800, 50400, 54000,
          57600, 61200, 64800, 68400},
         1,
         "152bit/sec"},
        {"an hour without a row counts 0 bytes", {3600, 0, 0, 7200}, 2, "8bit/sec"},
    };
    for (const Case& c : cases) {
        // The hours of one day are the rows.
        graph_database db({"BytesBarGraph", "95thPercentileInfo"});
        db.f.ctx.config.sample_time_units = c.per_sample;
        for (size_t hour = 0; hour < c.bytes_per_hour.size(); ++hour) {
            // An hour of 0 is not added at all, so the graph must find the gap from the times of
            // its neighbours.
            if (c.bytes_per_hour[hour] == 0) continue;
            char when[40];
            std::snprintf(when, sizeof when, "05/Mar/2026 %02zu:10:00", hour);
            db.add(when, 1, "(no search phrase)", c.bytes_per_hour[hour]);
        }
        db.finish();
        const std::string page = db.graph("05/Mar/2026 __:__:__");
        EXPECT_NE(page.find(c.want), std::string::npos) << c.what << "\n" << page;
        EXPECT_NE(page.find("<option selected value="), std::string::npos) << c.what;
        // The sample length menu has 11 choices including the selected one, and the unit of the
        // rows follows it.
        EXPECT_EQ(count_of(page, "<option"), 11) << c.what;
        EXPECT_NE(page.find("</select>\nhour)"), std::string::npos) << c.what;
    }
}

TEST(DateGraph, APercentileAloneDrawsNoPicture) {
    graph_database db({"OnlyBottomLevelItems", "95thPercentileInfo"});
    // 86400 bytes a day are one byte a second. The test checks only that a rate is stated, not its
    // value.
    db.add_days({1, 1, 1}, 86400);
    db.finish();
    const std::string page = db.graph();
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    EXPECT_FALSE(std::filesystem::exists(db.picture_path()));
    EXPECT_NE(page.find("95% bandwidth"), std::string::npos) << page;
    EXPECT_NE(page.find("bit/sec"), std::string::npos) << page;
}

TEST(DateGraph, EmptyStretchesAreCountedNotWalked) {
    // A year of seconds between two rows: millions of empty samples, the percentile among them 0.
    graph_database db({"OnlyBottomLevelItems", "BytesBarGraph", "95thPercentileInfo"});
    // The two entries are 364 days and 23 hours apart, which is 31,532,400 seconds. With samples
    // of one second nearly all are empty, so the 95th percentile is 0. Storing or visiting each
    // empty sample would make this test very slow, so they have to be counted by arithmetic.
    db.add("01/Jan/2025 00:10:00", 1, "(no search phrase)", 3600);
    db.add("31/Dec/2025 23:10:00", 1, "(no search phrase)", 7200);
    db.finish();
    const std::string page = db.graph();
    EXPECT_NE(page.find("0bit/sec"), std::string::npos) << page;
}

TEST(DateGraph, MonthsAreBucketsOfTheirOwnLength) {
    // The months of a year: 28 to 31 days each, named "month" in the sample menu.
    graph_database db({"BytesBarGraph", "BytesCumulativeGraph", "95thPercentileInfo"});
    db.f.ctx.config.sample_time_units = 1;
    // The bytes equal the number of seconds in the month. Dividing by a fixed 30 days would give
    // January 8 * 31 / 30 = 8.27 bits a second instead of 8.
    db.add("10/Jan/2026 10:00:00", 1, "(no search phrase)", 31 * 86400);
    db.add("10/Feb/2026 10:00:00", 1, "(no search phrase)", 28 * 86400);
    db.add("10/Mar/2026 10:00:00", 1, "(no search phrase)", 31 * 86400);
    db.finish();
    const std::string page = db.graph("__/___/2026 __:__:__");
    EXPECT_NE(page.find("</select>\nmonth)"), std::string::npos) << page;
    // Each month moved one byte a second: 8 bits a second whatever its length.
    EXPECT_NE(page.find("8bit/sec"), std::string::npos) << page;
    // The page covers the year, so each bar is a month and there are three clickable areas.
    EXPECT_EQ(count_of(page, "<area"), 3);
}

TEST(DateGraph, GraphsOfNothingHaveNoScale) {
    // Hits without bytes: the bytes graphs have a zero total and a zero largest value.
    graph_database db({"OnlyBottomLevelItems", "HitsBarGraph", "BytesBarGraph", "BytesCumulativeGraph",
                       "95thPercentileInfo"});
    // A size of 0 gives rows with hits but no bytes, so scaling the bytes by their total or
    // largest value would divide by zero.
    db.add_days({2, 3}, 0);
    db.finish();
    const std::string page = db.graph();
    EXPECT_NE(page.find("0bit/sec"), std::string::npos) << page;
    EXPECT_GT(read_gif_size(db.picture_path()).width, 0);
    // One point alone: an axis of one bucket.
    graph_database one;
    // With a single day the first and last times are the same, so the axis has no span to divide
    // by.
    one.add_days({4});
    one.finish();
    EXPECT_NE(one.graph().find("( Not enough data points"), std::string::npos);
}

TEST(DateGraph, AnUnwritablePictureRaisesAndReleasesTheLock) {
    graph_database db;
    db.add_days({1, 2});
    db.finish();
    // The stream is a temporary and closes at the end of this statement, so a regular file stands
    // at that path. It cannot serve as a directory, and creating the picture below it fails.
    std::ofstream(db.pictures.path + "/plain") << "x";
    db.f.ctx.globals.report_pages->image_directory = (db.pictures.path + "/plain/").c_str();
    auto all = db.descriptor();
    // Called directly and not through graph(), which treats any error as a test failure.
    generate_date_graph_element(db.t, all.get());
    EXPECT_EQ(db.error(), "{ERROR_CREATE_FILE_REASON}");
    // The error path must give the lock back as well, or the next picture could wait for it
    // forever.
    EXPECT_EQ(graphics_lock.platform_lock().holder(), 0u);
}

TEST(DateGraph, AMailedViewRefersToTheAttachedPicture) {
    graph_database db;
    db.f.ctx.config.configuration_mode = "send_view_by_email";
    // The mailed parts gather in a buffer apart from the page. The globals only point to it, and
    // it is destroyed before db, so the pointer is cleared again once the graph is made.
    page_buffer parts(db.t, 64);
    db.f.ctx.globals.mailed_pictures = &parts;
    db.add_days({1, 2, 3});
    db.finish();
    const std::string page = db.graph();
    db.f.ctx.globals.mailed_pictures = nullptr;
    // The content id is the MD5 of the picture's bare file name, not of its path or its data. The
    // page names it after "cid:" and the mail part carries the same value in angle brackets, which
    // is how a mail reader joins the two.
    const std::string digest(md5_hex_string(sstring("lg1.gif")).view());
    EXPECT_NE(page.find("src=\"cid:" + digest + "\">"), std::string::npos) << page;
    const std::string mail(parts.text(), parts.length());
    EXPECT_NE(mail.find("Content-Id: <" + digest + ">"), std::string::npos);
}

TEST(DateGraph, PixelsOfScalesStayFinite) {
    graph_layout layout;
    graph_box box;
    box.width = 500;
    box.line_height = 150;
    date_graph_axis axis;
    // Equal times make the span 0. The point still gets a defined column, 1, instead of the result
    // of a division by zero.
    axis.first_time = axis.last_time = 1000;  // one instant
    date_graph_series series;               // total and largest 0
    EXPECT_EQ(date_graph_x(1000, layout, box, axis), 1);
    EXPECT_EQ(date_graph_height(5, layout, box, series), 0);
    EXPECT_EQ(date_graph_bar_height(5, layout, box, series), 0);
    EXPECT_EQ(graph_pixel(std::nan("")), 0);
    // Converting a double outside the range of int is undefined in C++, so huge values are capped
    // at 1000000 first and NaN becomes 0. Ordinary values are cut towards zero, as -2.7 shows.
    EXPECT_EQ(graph_pixel(1e300), 1000000);
    EXPECT_EQ(graph_pixel(-2.7), -2);
    struct Case { int64_t seconds, want; };
    // Any month length from 28 to 31 days must map to the same unit, and a leap year to the year.
    // A span of 59 seconds drops to the second although a minute is closer, so the result is not
    // simply the unit with the smallest difference.
    for (const Case& c : {Case{28 * 86400, seconds_per_month}, Case{31 * 86400, seconds_per_month},
                          Case{366 * 86400, seconds_per_year}, Case{3600, 3600}, Case{59, 1}})
        EXPECT_EQ(nearest_unit_length(c.seconds), c.want) << c.seconds;
}

}  // namespace

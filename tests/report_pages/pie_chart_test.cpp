// The pie chart of a table: slices and the remainder past the slice limit, the image map and its
// escaping, the picture's size with and without depth, nothing for a zero total, and the lock.
#include <gd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "config/derived_settings.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "report_pages/dated_database.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/report_row.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"

namespace {

// Pictures are available only with a data directory.
struct data_directory_here {
    scratch_directory directory;
    // Initialised before the constructor body changes the setting, so it holds the earlier
    // directory. The destructor puts that back while the scratch directory still exists.
    sstring saved = get_vorivirezirevav_dir();
    data_directory_here() { set_vorivirezirevav_dir(sstring((directory.path + "/").c_str())); }
    ~data_directory_here() { set_vorivirezirevav_dir(saved); }
};

// A database with everything a pie chart needs: a data directory, a folder for the pictures, a
// current subview and fixed sizes and colours. Tests call rows(), then finish(), then pie(), and
// read the result from the page buffer or the picture file.
struct pie_database : dated_database {
    data_directory_here data;
    scratch_directory pictures;
    std::unique_ptr<subview> element;
    pie_database() {
        element = std::make_unique<subview>(t, "field:visitor");
        // Above the limit of 20 slices set below, so the slice limit decides unless a test lowers
        // this one.
        element->maxTableRows = 30;
        globals_struct& g = f.ctx.globals;
        g.report_parts->current_subview = element.get();
        g.report_parts->current_subview_number = 3;
        g.web_server_mode = true;
        g.report_pages->image_directory = (pictures.path + "/").c_str();
        g.report_pages->image_url = "/picts/";
        // Marked as done by hand, because setup_image_directories then changes nothing and the
        // directory and URL given here stay in force.
        g.report_pages->image_directories_done = true;
        set_language_variable(t, "ENTRY_NAME", "hit");
        config_struct& c = f.ctx.config;
        c.statistics_server_directory = pictures.path.c_str();
        c.use_3d_graphs = true;
        c.light_direction_vector = {-2, -3, 4};
        // The ellipse is 150 by 75 with its centre near (75, 37). The depth of 15 adds to the
        // height, so a picture with depth is 90 high.
        c.pie_chart_width = 150;
        c.pie_chart_height = 75;
        c.pie_chart_depth = 15;
        c.max_pie_chart_slices = 20;
        // Has to come before the loop, which overwrites the colours this call leaves behind.
        setup_pie_chart_colors(t);
        // Without an option table every slice would be black: give each its own colour.
        for (int i = 0; i <= 20; ++i) {
            // Three bytes per colour, 21 colours in all. Red runs from 0 to 200, which fits a
            // byte, and equals the green of 100 only for colour 10, so nearly every slice can be
            // told from grey by comparing the two.
            c.pie_chart_colors[3 * i] = static_cast<uint8_t>(10 * i);
            c.pie_chart_colors[3 * i + 1] = 100;
            c.pie_chart_colors[3 * i + 2] = 200;
        }
    }
    // Runs before the members are destroyed, so the report state never points at a deleted
    // subview.
    ~pie_database() { f.ctx.globals.report_parts->current_subview = nullptr; }

    // One row per count, each a visitor item of its own.
    std::vector<report_row> rows(const std::vector<uint32_t>& hits, const std::string& prefix = "v") {
        std::vector<report_row> made;
        for (size_t i = 0; i < hits.size(); ++i) {
            report_row row;
            row.item = item_number(t, visitor_field, (prefix + std::to_string(i)).c_str());
            // Only hits are filled in. A test of another measure has to set its values itself.
            row.values.hits = hits[i];
            made.push_back(row);
        }
        return made;
    }
    // Draws from unfiltered data and returns the number of slices. An error is reported as a
    // failure without ending the test, and the map stays in the page buffer until take_page().
    int32_t pie(const std::vector<report_row>& rows, const char* picture = "hpc-3.gif") {
        auto all = descriptor();
        const int32_t slices = generate_pie_charts(t, all.get(), visitor_field, rows, picture);
        if (t->error_flag) ADD_FAILURE() << error_message_text(t);
        return slices;
    }
    std::string path(const char* name = "hpc-3.gif") { return pictures.path + "/" + name; }
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads the whole file and lets gd decode it. A missing or empty file gives null, as does data
// that gd can't read. The caller owns the image and must destroy it.
gdImagePtr read_gif(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? nullptr : gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), bytes.data());
}

// All rows have 10 hits, so only their number and the limits decide the result. With 25 rows the
// last of the 20 places goes to the remainder, which leaves 19 slices; with exactly 20 rows
// nothing remains and the last place is an ordinary slice.
TEST(PieChart, SlicesUpToTheLimitThenAWhiteRemainder) {
    struct Case {
        const char* what;
        size_t rows;
        int32_t row_limit;
        int32_t want_slices;
        int want_areas;
    };
    const Case cases[] = {
        {"25 rows, limit 19: 19 coloured slices and a remainder without an area", 25, 30, 19, 19},
        {"exactly 20 rows: the 20th closes the circle in its colour", 20, 30, 20, 20},
        {"a row limit of 5", 25, 5, 5, 5},
        {"one row: the whole circle", 1, 30, 1, 1},
    };
    for (const Case& c : cases) {
        // A new database for each case, so that no page text, picture or row limit carries over.
        pie_database db;
        db.element->maxTableRows = c.row_limit;
        const std::vector<report_row> rows = db.rows(std::vector<uint32_t>(c.rows, 10));
        db.finish();
        EXPECT_EQ(db.pie(rows), c.want_slices) << c.what;
        const std::string page = db.take_page();
        EXPECT_EQ(count_of(page, "<area shape=poly"), c.want_areas) << c.what << "\n" << page;
        // The 3 is the current subview number, which keeps the map names of several charts on one
        // page apart.
        EXPECT_NE(page.find("<map name=\"hpie3\">\n"), std::string::npos) << c.what;
        EXPECT_NE(page.find("<img border=0 width=150 height=90 src=\"/picts/hpc-3.gif\" usemap=\"#hpie3\">"),
                  std::string::npos)
            << c.what << "\n" << page;
        EXPECT_NE(page.find("<tr><td align=\"center\" bgcolor=\""), std::string::npos) << "the caption";
        // A holder of 0 means that no thread has the lock, so drawing must have released it.
        EXPECT_EQ(graphics_lock.platform_lock().holder(), 0u) << c.what;
    }
}

TEST(PieChart, ThePictureShowsTheRemainderWhite) {
    pie_database db;
    // 19 coloured slices of 25 cover 0.76 of the turn, and the white remainder takes the rest.
    const std::vector<report_row> rows = db.rows(std::vector<uint32_t>(25, 10));
    db.finish();
    ASSERT_EQ(db.pie(rows), 19);
    gdImagePtr image = read_gif(db.path());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdImageSX(image), 150);
    EXPECT_EQ(gdImageSY(image), 90);
    // The last six of 25 equal slices lie just right of the top (angles from 4.77 to 6.28 are the
    // left half, drawn from the top going left... the remainder spans angles 19/25 to 1 of the turn).
    const double middle = 6.2831853 * 22 / 25;
    // Angle 0 points down and the turn starts towards the right. The middle of the remainder,
    // 22/25 of a turn, is about 5.53 radians, with sine -0.68 and cosine 0.73. At half the radius
    // this gives the pixel (49, 50), well away from the edges of the slice.
    const int x = static_cast<int>(std::sin(middle) * 75 * 0.5 + 75), y = static_cast<int>(std::cos(middle) * 37.5 * 0.5 + 37);
    // A GIF has a palette, so the pixel is an index and its colour must be looked up through the
    // image.
    const int pixel = gdImageGetPixel(image, x, y);
    EXPECT_GT(gdImageRed(image, pixel), 200) << "light grey: white shaded for the top face";
    EXPECT_EQ(gdImageRed(image, pixel), gdImageGreen(image, pixel));
    // The first slice is coloured (colour 1 shaded).
    const int first = gdImageGetPixel(image, 75 + 10, 37 + 8);
    // The pixel (85, 45) lies about 0.09 of a turn from the start, well inside the coloured part.
    // Unequal red and green rule out the grey of the remainder.
    EXPECT_NE(gdImageRed(image, first), gdImageGreen(image, first));
    gdImageDestroy(image);
}

// With 3 of 4 hits the first slice covers three quarters of the turn. Its outline begins at the
// centre (75, 37), goes to the bottom of the top face at (75, 74), and then down by the depth to
// 74 + 15 = 89.
TEST(PieChart, AFrontSliceMapsItsTopAndRimPoints) {
    pie_database db;
    const std::vector<report_row> rows = db.rows({3, 1});
    db.finish();
    db.pie(rows);
    const std::string page = db.take_page();
    // The first slice starts at angle 0, the bottom of the ellipse (75, 75): its top point and
    // the same point 15 lower on the rim.
    EXPECT_NE(page.find("<area shape=poly coords=\"75,37,75,74,75,89,"), std::string::npos) << page;
}

// Without depth the picture is 75 high instead of 90, yet the map coordinates still include the
// rim point at 89, below the picture's lower edge.
TEST(PieChart, FlatPiesHaveNoRimButMapsKeepIt) {
    pie_database db;
    db.f.ctx.config.use_3d_graphs = false;
    const std::vector<report_row> rows = db.rows({3, 1});
    db.finish();
    db.pie(rows);
    const std::string page = db.take_page();
    EXPECT_NE(page.find("width=150 height=75 "), std::string::npos) << page;
    EXPECT_NE(page.find("75,74,75,89,"), std::string::npos) << "the map still follows the rim";
    gdImagePtr image = read_gif(db.path());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdImageSY(image), 75);
    gdImageDestroy(image);
}

// Rows that add up to zero and an empty list both return 0. The page is read once after the two
// calls, so neither may have written a map or caption.
TEST(PieChart, NothingForAZeroTotalOrNoRows) {
    pie_database db;
    const std::vector<report_row> zero = db.rows({0, 0, 0});
    db.finish();
    EXPECT_EQ(db.pie(zero), 0);
    EXPECT_EQ(db.pie({}), 0);
    EXPECT_EQ(db.take_page(), "");
    EXPECT_FALSE(std::filesystem::exists(db.path()));
}

TEST(PieChart, ItemTextsReachTheMapEscaped) {
    pie_database db;
    // The item text starts with a quote and a closing bracket, which would end the link attribute
    // and its tag if it were written unescaped.
    const std::vector<report_row> rows = db.rows({2, 1}, "\"><script>x</script>");
    db.finish();
    db.pie(rows);
    const std::string page = db.take_page();
    EXPECT_EQ(count_of(page, "<area"), 2) << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    // Allows no quote or angle bracket inside the link. Two matches against two areas counted
    // above mean that every area tag is well formed.
    const std::regex area("<area shape=poly coords=\"[-0-9,]*\" href=\"[^\"<>]*\">\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), area), std::sregex_iterator()), 2) << page;
}

TEST(PieChart, AnUnwritablePictureRaisesAndReleasesTheLock) {
    pie_database db;
    const std::vector<report_row> rows = db.rows({2, 1});
    db.finish();
    // The temporary stream closes at the end of the statement, so a regular file is in place.
    // Using it as a directory makes creating the picture fail whatever rights the user has.
    std::ofstream(db.pictures.path + "/plain") << "x";
    db.f.ctx.globals.report_pages->image_directory = (db.pictures.path + "/plain/").c_str();
    auto all = db.descriptor();
    // Called directly because pie() would report the expected error as a failure.
    generate_pie_charts(db.t, all.get(), visitor_field, rows, "hpc-3.gif");
    EXPECT_EQ(db.error(), "{ERROR_CREATE_FILE_REASON}");
    // The error path must give the lock back as well, or a later chart could wait for it forever.
    EXPECT_EQ(graphics_lock.platform_lock().holder(), 0u);
}

// The start of the picture's name selects the measure, and with it the map name and caption:
// "pvpc-3.gif" gives "pvpie3" and "Page Views".
TEST(PieChart, EachMeasureByItsPictureName) {
    struct Case { const char* picture; const char* map; const char* caption; };
    const Case cases[] = {
        {"hpc-3.gif", "hpie3", "Hits"},       {"pvpc-3.gif", "pvpie3", "Page Views"},
        {"bpc-3.gif", "bpie3", "Bandwidth"}, {"vpc-3.gif", "vpie3", "Visitors"},
        {"spc-3.gif", "spie3", "Sessions"},
    };
    for (const Case& c : cases) {
        pie_database db;
        std::vector<report_row> rows = db.rows({2, 1});
        for (report_row& row : rows) {
            // A zero total draws nothing, so these measures take over the hit counts 2 and 1.
            row.values.page_views = row.values.visitors = row.values.hits;
            row.values.bytes = row.values.hits;
        }
        db.finish();
        EXPECT_EQ(db.pie(rows, c.picture), 2) << c.picture;
        const std::string page = db.take_page();
        EXPECT_NE(page.find(std::string("<map name=\"") + c.map + "\">"), std::string::npos) << c.picture;
        EXPECT_NE(page.find(std::string(c.caption) + "\n"), std::string::npos) << c.picture << "\n" << page;
        EXPECT_TRUE(std::filesystem::exists(db.path(c.picture))) << c.picture;
    }
}

}  // namespace

// The date graph element over a small database: the picture and its image map, the scale
// guards, the equation and the percentile paragraphs.
#include <gd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/scratch_directory.h"
#include "report_pages/dated_database.h"
#include "report_pages/page_driver.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"

namespace {

struct graph_database : dated_database {
    scratch_directory pictures;
    std::unique_ptr<subview> element;
    explicit graph_database(std::vector<const char*> elements = {"OnlyBottomLevelItems", "HitsBarGraph", "HitsCumulativeGraph",
                                                                 "HitsEquation"}) {
        element = std::make_unique<subview>(t, "date_graph");
        element->enabled_elements.clear();
        for (const char* name : elements) set_subview_element_enabled(element.get(), name, true);
        globals_struct& g = f.ctx.globals;
        g.report_parts->current_subview = element.get();
        g.report_parts->current_subview_number = 1;
        g.cgi_mode = true;
        g.report_pages->image_directory = (pictures.path + "/").c_str();
        g.report_pages->image_url = "/picts/";
        g.report_pages->image_directories_done = true;
        set_language_variable(t, "ENTRY_NAME", "hit");
        config_struct& c = f.ctx.config;
        c.use_3d_graphs = true;
        c.light_direction_vector = {-2, -3, 4};
        normalize_vector3(c.light_direction_vector.x, c.light_direction_vector.y, c.light_direction_vector.z);
        c.date_line_graph_width = 500;
        c.date_line_graph_height = 150;
        c.date_bar_graph_height = 150;
        c.make_graph_bars_clickable = true;
        c.ignore_last_points_for_equation = 1;
        c.sample_time_units = 5;
        c.html_table_bar_color = {102, 102, 255};
        c.bandwidth_table_bar_color = {102, 255, 102};
    }
    ~graph_database() { f.ctx.globals.report_parts->current_subview = nullptr; }
    std::string graph(page_descriptor* d) {
        generate_date_graph_element(t, d);
        if (t->error_flag) ADD_FAILURE() << error_message_text(t);
        EXPECT_EQ(error(), "");
        return take_page();
    }
    std::string graph() {
        auto all = descriptor();
        return graph(all.get());
    }
    std::string picture_path() { return pictures.path + "/lg1.gif"; }
};

gdImagePtr read_gif(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    return gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), bytes.data());
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DateGraph, DaysDrawOnePictureWithAClickableBarPerDay) {
    graph_database db;
    for (int day = 1; day <= 8; ++day) {
        char when[32];
        std::snprintf(when, sizeof when, "%02d/Mar/2026 10:00:00", day);
        db.add(when, day);
    }
    db.finish();
    const std::string page = db.graph();
    std::cerr << page << "\n";
    EXPECT_EQ(count_of(page, "<area shape=poly"), 8) << page;
}

}  // namespace

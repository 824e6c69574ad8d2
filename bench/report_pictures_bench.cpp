// Report pictures: the date graph of three years of hourly rows (all eight graphs, the fitted
// curve and the 95th-percentile samples) and the hits pie of a 25-row table, each drawn and
// written as a GIF with its map. Reports ms per picture and the picture's bytes.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "core/date_convert.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "database/item_tables.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/services.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/report_row.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"

namespace {

// A task with two database fields (date/time and page) whose pictures go to a directory of its own.
struct picture_task {
    // Ends in a slash, so a file name is appended to it directly.
    std::string directory;
    // The order of the members matters: globals points to config and the context to both, and
    // destruction runs in reverse, so the descriptor, the element and the page go before the
    // context they were made with.
    config_struct config;
    globals_struct globals{&config};
    std::unique_ptr<thread_struct> owned = std::make_unique<thread_struct>(&globals, &config);
    thread_struct* t = owned.get();
    std::unique_ptr<page_buffer> page;
    std::unique_ptr<subview> element;
    // Starts out null because init_page_descriptor_ctx needs the context set up first; the
    // constructor fills it as its last step.
    std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> descriptor{nullptr, free_page_descriptor};

    picture_task() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vantrel-picture-draw-XXXXXX";
        directory = std::string(mkdtemp(pattern)) + "/";
        set_vorivirezirevav_dir(sstring(directory.c_str()));
        init_language_module(t);
        set_language_variable(t, "ENTRY_NAME", "hit");
        config.hash_table_expansion_factor = 2;
        config.hash_table_surplus_factor = 2;
        // The order here fixes the field numbers: date/time is 0 and page is 1. The index of the
        // special date field below and the item_number calls of both benchmarks rely on them.
        for (const char* name : {"date/time", "page"}) {
            auto log_field = std::make_unique<log_field_info>(&globals, &config);
            log_field->set_log_field(name, name, 0, 0, "", false, false, false, false);
            append_log_field(t, std::move(log_field));
            auto database_field = std::make_unique<database_field_info>(&globals, &config);
            database_field->name = name;
            append_database_field(t, std::move(database_field));
        }
        init_items(t);
        globals.special_field_indices[special_field::date_time] = 0;
        globals.cgi_mode = globals.web_server_mode = true;
        globals.report_pages->image_directory = directory.c_str();
        globals.report_pages->image_url = "/picts/";
        globals.report_pages->image_directories_done = true;
        globals.report_parts->current_subview_number = 1;
        config.statistics_server_directory = directory.c_str();
        config.use_3d_graphs = true;
        config.light_direction_vector = {-2, -3, 4};
        config.date_line_graph_width = 500;
        config.date_line_graph_height = 150;
        config.date_bar_graph_height = 100;
        config.make_graph_bars_clickable = true;
        config.ignore_last_points_for_equation = 1;
        config.sample_time_units = 5;
        config.html_table_bar_color = {102, 102, 255};
        config.page_views_table_bar_color = {204, 51, 200};
        config.bandwidth_table_bar_color = {102, 255, 102};
        config.visitors_table_bar_color = {255, 102, 102};
        config.pie_chart_width = 150;
        config.pie_chart_height = 75;
        config.pie_chart_depth = 15;
        config.max_pie_chart_slices = 20;
        setup_pie_chart_colors(t);
        page = std::make_unique<page_buffer>(t, 1 << 16);
        // A borrowed pointer: the task keeps ownership of the page and the destructor clears this
        // one.
        globals.current_page_buffer = page.get();
        descriptor.reset(init_page_descriptor_ctx(t, 2));
    }
    // The body runs before the members are destroyed, so the globals let go of the page and the
    // element while both still exist. The pictures are deleted here too, so their sizes must be
    // read while the task lives.
    ~picture_task() {
        globals.current_page_buffer = nullptr;
        globals.report_parts->current_subview = nullptr;
        std::filesystem::remove_all(directory);
    }
    // Starts from an empty list of enabled elements, so what is drawn follows from the names
    // given. A second call destroys the previous element, and the globals point to it until the
    // last line replaces the pointer.
    void show(const char* type, std::initializer_list<const char*> elements) {
        element = std::make_unique<subview>(t, type);
        element->enabled_elements.clear();
        element->maxTableRows = 30;
        for (const char* name : elements) {
            offer_view_element(element.get(), name);
            set_subview_element_enabled(element.get(), name, true);
        }
        globals.report_parts->current_subview = element.get();
    }
    int64_t file_bytes(const char* name) const {
        // The word struct is required, since the function of the same name hides the type. A file
        // that cannot be found counts as 0 bytes, so a picture that was not written shows up as a
        // zero counter.
        struct stat status {};
        return stat((directory + name).c_str(), &status) == 0 ? status.st_size : 0;
    }
};

// Three years of hours from 1 January 2023, traffic growing with a daily wave.
std::vector<report_row> hourly_rows(picture_task& task) {
    std::vector<report_row> rows;
    const int64_t start = 1672531200;  // 01/Jan/2023 00:00:00
    // This makes 26280 rows. 2024 is a leap year, so the last hour is 23:00 on 30 December 2025,
    // one day short of the full calendar years.
    for (int64_t hour = 0; hour < 3 * 365 * 24; ++hour) {
        const char* text = date_time_bucket_string(task.t, start + hour * 3600, 3600);
        report_row row;
        row.item = item_number(task.t, 0, text);
        // Integer division lifts the base by one hit every 500 hours, and the hour of the day adds
        // 0 to 69. The first row has 20 hits; the last, hour 26279, has 20 + 52 + 69 = 141, hence
        // 70 page views and 36 visitors.
        const uint32_t hits = static_cast<uint32_t>(20 + hour / 500 + (hour % 24) * 3);
        row.values.hits = hits;
        row.values.page_views = hits / 2;
        row.values.bytes = hits * 5000.0;
        row.values.visitors = hits / 4 + 1;
        rows.push_back(row);
    }
    return rows;
}

void date_graph_of_three_years(benchmark::State& state) {
    picture_task task;
    task.show("date_graph", {"HitsBarGraph", "HitsCumulativeGraph", "HitsEquation", "PageViewsBarGraph",
                             "PageViewsCumulativeGraph", "95thPercentileInfo", "BytesBarGraph", "BytesCumulativeGraph",
                             "VisitorsBarGraph", "VisitorsCumulativeGraph"});
    // Built before the loop, so making the date texts and the item numbers is not part of the
    // time.
    const std::vector<report_row> rows = hourly_rows(task);
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        generate_date_graph(task.t, task.descriptor.get(), 0, rows.data(), static_cast<int32_t>(rows.size()),
                            "lg1.gif");
        // Returning here leaves the counters unset, so a failed run reports no figures.
        if (task.t->error_flag) {
            state.SkipWithError("the date graph failed");
            return;
        }
        // Only the drawing is summed. The library's own time also includes freeing the page below,
        // so it can be slightly higher than ms_per_picture.
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        task.page->free();
    }
    state.counters["ms_per_picture"] = total_ms / static_cast<double>(state.iterations());
    state.counters["points"] = static_cast<double>(rows.size());
    // The name must be the one passed to generate_date_graph, or the size reads 0.
    state.counters["gif_bytes"] = static_cast<double>(task.file_bytes("lg1.gif"));
}

void pie_of_25_rows(benchmark::State& state) {
    picture_task task;
    task.show("field:page", {"HitsPieChart"});
    std::vector<report_row> rows;
    for (int n = 0; n < 25; ++n) {
        report_row row;
        row.item = item_number(task.t, 1, ("/page" + std::to_string(n) + ".html").c_str());
        // Falls from 1000 hits to 280 in row 24 and stays positive, as the unsigned cast needs.
        // The sum is 16000, so the first row holds 6.25 percent. There are 25 rows against a slice
        // limit of 20.
        row.values.hits = static_cast<uint32_t>(1000 - 30 * n);
        rows.push_back(row);
    }
    double total_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Keeps the compiler from discarding the unused result.
        benchmark::DoNotOptimize(generate_pie_charts(task.t, task.descriptor.get(), 1, rows, "hpc-1.gif"));
        if (task.t->error_flag) {
            state.SkipWithError("the pie failed");
            return;
        }
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        task.page->free();
    }
    state.counters["ms_per_picture"] = total_ms / static_cast<double>(state.iterations());
    state.counters["gif_bytes"] = static_cast<double>(task.file_bytes("hpc-1.gif"));
}

}  // namespace

BENCHMARK(date_graph_of_three_years)->Unit(benchmark::kMillisecond);
BENCHMARK(pie_of_25_rows)->Unit(benchmark::kMillisecond);

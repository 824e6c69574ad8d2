// The date graph picture: up to eight stacked graphs (a cumulative ribbon and a bar graph for
// each of hits, page views, bytes and visitors) over the date/time rows of a page, with its image
// map, the fitted growth curve and the 95th-percentile line.
#pragma once
#include "report_parts/gd_library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;
struct report_row;

// Measures in the order of drawing, legend and graphs from top to bottom.
enum class graph_measure : int32_t { hits = 0, page_views = 1, bytes = 2, visitors = 3 };
inline constexpr int32_t graph_measure_count = 4;

// The depths of the 3-D faces and the height of the strip of upright point labels.
struct graph_layout {
    int ribbon_depth_y = 0, ribbon_depth_x = 0;
    int bar_depth_y = 0, bar_depth_x = 0;
    int label_area_height = 0;
};

// Where one measure's graphs sit in the picture; a height of 0 means that graph is not drawn.
struct graph_box {
    int line_x = 82, line_y = 0, width = 0, line_height = 0;
    int bar_x = 82, bar_y = 0, bar_height = 0;
};

// The time axis, shared by every measure: its ends and the points (date/time rows with data).
struct date_graph_axis {
    double first_time = 0, last_time = 0;
    double unit_seconds = 0;  // bucket length of the last row read
    std::vector<int32_t> items;
    std::vector<std::string> texts;
    std::vector<double> starts, ends, middles;
};

struct date_graph_series {
    double total = 0, largest = 0;
    int count = 0;
    std::vector<double> values, cumulative;
    std::vector<int> cumulative_heights;
    std::vector<std::string> labels;
};

struct date_graph_column {
    int start = 0, middle = 0, end = 0;
};

struct date_graph_bar {
    int height = 0, left = 0, right = 0, top = 0, bottom = 0;
};

struct gd_image_deleter {
    void operator()(gdImage* image) const {
        if (image) loaded_gd::gdImageDestroy(image);
    }
};
using gd_image_owner = std::unique_ptr<gdImage, gd_image_deleter>;

// Writes a graph or pie as a GIF file of the page's graph directory (whole or not at all),
// remembers its path for the page and adds it to an e-mailed view; the page names it through
// url + file name (the page's prefix + picture).
void write_report_picture(thread_struct* t, gdImagePtr image, const char* picture, sstring& url, sstring& file_name);
// The index of a report text type by its name (0 for an unknown name).
int32_t picture_text_type(const char* name);
// The value of a row for the measure.
double graph_measure_value(const report_row& row, graph_measure measure);

// A double as a pixel coordinate: truncated toward zero, NaN as 0, held within ±1000000 so that no
// conversion overflows.
int graph_pixel(double value);
// The x pixel of a time, relative to the box's left edge.
int date_graph_x(double time, const graph_layout& layout, const graph_box& box, const date_graph_axis& axis);
// The height in pixels of a cumulative value (0 when the total is 0).
int date_graph_height(double value, const graph_layout& layout, const graph_box& box, const date_graph_series& series);
// The height in pixels of a bar value (0 when the largest value is 0).
int date_graph_bar_height(double value, const graph_layout& layout, const graph_box& box,
                          const date_graph_series& series);

// ---- Growth equation ----

// cumulative hits at t ≈ first hits + a·(t − first middle)^b, fitted on the logarithms.
struct equation_fit {
    double a = 0, b = 0, r_squared = 0;
    int used = 0;        // points that entered the fit
    bool usable = false;  // at least two points and a defined slope
};

// The rows are enough for an equation: more than 4 − ignore_last_points_for_equation (compared as
// unsigned, so that a setting above 4 never is).
bool enough_rows_for_equation(thread_struct* t, int32_t row_count);
// Fits the cumulative hits of the points 1 to n − k − 1 (k = ignore_last_points_for_equation),
// using only points with positive time and count differences.
equation_fit compute_date_equations(thread_struct* t, const date_graph_axis& axis, const date_graph_series& series);
// The dashed fitted curve over the hits cumulative graph.
void draw_date_equation_curve(thread_struct* t, gdImagePtr image, const graph_box& box, const graph_layout& layout,
                              const date_graph_series& series, const date_graph_axis& axis, const equation_fit& fit);
// The paragraph stating the equation, the kind of growth and the closeness of fit; the
// not-enough-data paragraph when the fit is not usable.
void generate_date_equation_text(thread_struct* t, const date_graph_axis& axis, const equation_fit& fit,
                                 double hits_total, const char* period_text, int32_t date_time_field);

// ---- 95th percentile ----

struct percentile_result {
    bool any = false;          // at least one sample
    double bits_per_second = 0;
    int64_t unit_seconds = 1;  // the bucket length named in the sample menu
};

// Samples sample_time_units buckets at a time, stepping by the calendar (a bucket without a row
// counts 0 bytes; a stretch of empty buckets is counted, not walked), stipples them and draws the
// percentile line into the bytes bar graph when there is one (image may be null), and gives the
// 95th percentile of the samples' rates. The texts and bytes are those of the rows in
// chronological order.
percentile_result date_graph_95th(thread_struct* t, const std::vector<std::string>& texts,
                                  const std::vector<double>& bytes, gdImagePtr image, const graph_box& box,
                                  const date_graph_series& series, const date_graph_axis& axis,
                                  const graph_layout& layout);
// The percentile paragraph with its sample-size menu.
void write_percentile_text(thread_struct* t, const struct page_descriptor* descriptor, const percentile_result& result);
// The standard unit length whose word names a bucket of that length (a month of 28 to 31 days is
// a month).
int64_t nearest_unit_length(int64_t seconds);

// The date graph element: the legend, one GIF of stacked cumulative ribbons and 3-D bars over the
// date/time rows, its image map of clickable bars, and the equation and percentile paragraphs.
#include "report_parts/date_graph.h"

#include "report_parts/gd_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "config/config_struct.h"
#include "config/markup.h"
#include "control/name_tables.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/field_limit.h"
#include "database/services.h"
#include "report_pages/services.h"
#include "report_parts/gif_data.h"
#include "report_parts/make_link.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/report_row.h"
#include "report_parts/services.h"
#include "report_parts/shade_color.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "sources/services.h"

namespace {

// What sets one measure apart from the others. The colour is a pointer to a member, so the drawing
// code can read it from the settings of the running task.
struct measure_info {
    const char* cumulative_element;
    const char* bar_element;
    const char* legend;
    rgb_color config_struct::*color;
};

// The rows must stand in the order of the graph_measure values, because the code turns a measure
// into an index here and a loop index back into a measure.
constexpr measure_info measure_table[graph_measure_count] = {
    {"HitsCumulativeGraph", "HitsBarGraph",
     "<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>{HITS_COLUMN_LABEL}</td>\n",
     &config_struct::html_table_bar_color},
    {"PageViewsCumulativeGraph", "PageViewsBarGraph",
     "<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>{PAGE_VIEWS_COLUMN_LABEL}</td>\n",
     &config_struct::page_views_table_bar_color},
    {"BytesCumulativeGraph", "BytesBarGraph",
     "<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>{BYTES_COLUMN_LABEL}</td>\n",
     &config_struct::bandwidth_table_bar_color},
    {"VisitorsCumulativeGraph", "VisitorsBarGraph",
     "<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>{VISITORS_COLUMN_LABEL}</td>\n",
     &config_struct::visitors_table_bar_color},
};

// A left edge far outside the picture, so the first bar is not taken for a repeat of an earlier
// one.
constexpr double no_previous_bar = -9999;

// One measure's graphs while the picture is made.
struct measure_graph {
    // Whether the current subview asks for the two graphs. The bytes measure can have a computed
    // series with both false, when only the percentile paragraph is wanted.
    bool cumulative = false, bars = false;
    graph_box box;
    date_graph_series series;
    std::vector<date_graph_column> columns;
    std::vector<date_graph_bar> bar_list;
};

// Everything one call of generate_date_graph builds.
struct date_graph_work {
    date_graph_work(thread_struct* context, page_descriptor* page, int32_t date_field, const report_row* first,
                    int32_t count)
        : t(context), descriptor(page), field(date_field), rows(first), row_count(count) {}
    thread_struct* t;
    page_descriptor* descriptor;
    int32_t field;
    const report_row* rows;
    int32_t row_count;
    // True when the rows come newest first; the time axis is then mirrored, with the newest row at
    // the left.
    bool reverse = false;
    // Indexed like rows, including rows without data. The axis, the series, the columns and the
    // bars are indexed by point instead, which counts only rows with data in chronological order;
    // the two indexes must not be mixed.
    std::vector<std::string> row_texts;  // each row's date/time item text
    graph_layout layout;
    date_graph_axis axis;
    measure_graph measures[graph_measure_count];

    // The rows in chronological order: forward, or backward when sorted newest first.
    int32_t chronological(int32_t n) const { return reverse ? row_count - 1 - n : n; }
};

// Tests all four values whatever measure is being drawn. All measures thus skip the same rows, and
// point i means the same row in each series and on the shared axis.
bool graph_row_has_data(const report_row& row) {
    return row.values.hits != 0 || row.values.page_views != 0 || row.values.bytes != 0 || row.values.visitors != 0;
}

// For four corners at most, the size of the local array. The corners are copied because gd takes a
// pointer to points that are not const.
void fill_polygon(gdImagePtr image, std::initializer_list<gdPoint> corners, int color) {
    gdPoint points[4];
    int n = 0;
    for (const gdPoint& p : corners) points[n++] = p;
    loaded_gd::gdImageFilledPolygon(image, points, n, color);
}

// Points of one measure: labels, times (the first measure fills the axis), columns and totals.
void date_graph_compute(date_graph_work& work, graph_measure measure) {
    thread_struct* t = work.t;
    measure_graph& graph = work.measures[static_cast<int>(measure)];
    date_graph_series& series = graph.series;
    date_graph_axis& axis = work.axis;
    // Decided once before the loop: the first computed measure fills the axis, and later ones only
    // read it.
    const bool fill_axis = axis.items.empty();
    int32_t point = 0;
    for (int32_t n = 0; n < work.row_count; ++n) {
        const int32_t index = work.chronological(n);
        const report_row& row = work.rows[index];
        if (!graph_row_has_data(row)) continue;
        const std::string& text = work.row_texts[static_cast<size_t>(index)];
        const sstring label = item_display_name(t, work.field, text.c_str());
        RETURN_IF_ERROR(t);
        series.labels.emplace_back(label.view());
        // The labels are written upwards at 6 pixels a character plus 4 of margin, so the longest
        // one sets the height: 10 characters need 64 pixels. The picture can be created only when
        // this is known.
        work.layout.label_area_height =
            std::max(work.layout.label_area_height, 6 * static_cast<int>(label.length()) + 4);
        const double start = static_cast<double>(date_time_string_to_seconds(t, text.c_str()));
        RETURN_IF_ERROR(t);
        const double bucket = static_cast<double>(date_time_bucket_seconds(text.c_str()));
        axis.unit_seconds = bucket;
        if (fill_axis) {
            axis.items.push_back(row.item);
            axis.texts.push_back(text);
            axis.starts.push_back(start);
            axis.ends.push_back(start + bucket);
            // The middle of the bucket carries the ribbon point and the tick; a bucket from 0 to
            // 3600 has it at 1800.
            axis.middles.push_back((start + start + bucket) * 0.5);
        }
        const size_t p = static_cast<size_t>(point);
        // Positions count from the left edge of the box; whoever draws adds line_x or bar_x.
        int s = date_graph_x(axis.starts[p], work.layout, graph.box, axis);
        const int m = date_graph_x(axis.middles[p], work.layout, graph.box, axis);
        int e = date_graph_x(axis.ends[p], work.layout, graph.box, axis);
        // Takes one pixel off each side to leave a gap between bars, but only if some width
        // remains: 10 to 20 becomes 11 to 19, while 10 to 12 stays. On a mirrored axis the end
        // lies left of the start, so the other branch does the same with the sides exchanged.
        if (!work.reverse && s + 1 < e - 1) {
            ++s;
            --e;
        } else if (work.reverse && e + 1 < s - 1) {
            --s;
            ++e;
        }
        // A bucket narrower than a pixel would have no width, so its end is put one pixel further.
        graph.columns.push_back({s, m, e == s ? e + 1 : e});
        const double value = graph_measure_value(row, measure);
        // The largest value scales the bars and the total scales the ribbon. Both are final only
        // after the last row, which is why the heights are worked out in a second pass by
        // compute_date_graph_geometry.
        series.largest = std::max(series.largest, value);
        series.total += value;
        ++series.count;
        ++point;
    }
}

void compute_date_graph_geometry(date_graph_work& work, graph_measure measure) {
    measure_graph& graph = work.measures[static_cast<int>(measure)];
    date_graph_series& series = graph.series;
    const graph_box& box = graph.box;
    // Values 2, 3, 5 from oldest to newest give 2, 5, 10 forward. Reversed they give 10, 8, 5, and
    // as the oldest point is then at the right, the ribbon still rises from left to right.
    double running = work.reverse ? series.total : 0;
    int32_t point = 0;
    for (int32_t n = 0; n < work.row_count; ++n) {
        const report_row& row = work.rows[work.chronological(n)];
        if (!graph_row_has_data(row)) continue;
        const double value = graph_measure_value(row, measure);
        series.values.push_back(value);
        if (box.line_height > 0) {
            // Reversed, the ribbon falls from the total as time runs right to left.
            if (work.reverse) {
                series.cumulative.push_back(running);
                running -= value;
            } else {
                running += value;
                series.cumulative.push_back(running);
            }
            series.cumulative_heights.push_back(date_graph_height(series.cumulative.back(), work.layout, box, series));
        }
        if (box.bar_height > 0) {
            // The same rows are skipped as in date_graph_compute, so the running point number
            // finds the matching column.
            const date_graph_column& column = graph.columns[static_cast<size_t>(point)];
            const int g = date_graph_bar_height(value, work.layout, box, series);
            date_graph_bar bar;
            bar.height = g;
            // On a mirrored axis the bucket's end is the left edge, so the sides are exchanged to
            // keep left below right.
            bar.left = box.bar_x + (work.reverse ? column.end : column.start);
            bar.right = box.bar_x + (work.reverse ? column.start : column.end);
            // The bottom row of the box belongs to every bar, so a value of 0 still shows as a
            // line one pixel high.
            bar.top = box.bar_y + box.bar_height - g - 1;
            bar.bottom = box.bar_y + box.bar_height - 1;
            graph.bar_list.push_back(bar);
        }
        ++point;
    }
}

// Paints from back to front: the boxes, one part of the ribbon, the bars, the ribbon's right end
// and then its other part. Later shapes cover earlier ones, so the order decides what is visible.
// The areas for the image map are added to map last, when it is known which bars were drawn.
void date_graph_draw(date_graph_work& work, gdImagePtr image, graph_measure measure, sstring& map) {
    thread_struct* t = work.t;
    const config_struct& c = *t->config;
    measure_graph& graph = work.measures[static_cast<int>(measure)];
    const graph_box& box = graph.box;
    const date_graph_series& series = graph.series;
    const graph_layout& layout = work.layout;
    const rgb_color color = c.*(measure_table[static_cast<int>(measure)].color);

    // The three numbers are the direction a face looks in: -1 in y for the front, -1 in x for the
    // left side and 1 in z for the top.
    const int front = allocate_shaded_color(t, 0, -1, 0, image, color);
    const int side = allocate_shaded_color(t, -1, 0, 0, image, color);
    const int top = allocate_shaded_color(t, 0, 0, 1, image, color);
    const int bar_front = allocate_shaded_color(t, 0, -1, 0, image, color);
    const rgb_color& bg = c.date_line_graph_background_color;
    const rgb_color& line = c.date_line_graph_outline_color;
    // gdImageColorResolve falls back to the closest colour when the palette is full, so it always
    // gives a usable index.
    const int background = loaded_gd::gdImageColorResolve(image, bg.red, bg.green, bg.blue);
    const int outline = loaded_gd::gdImageColorResolve(image, line.red, line.green, line.blue);
    if (box.line_height > 0) {
        loaded_gd::gdImageFilledRectangle(image, box.line_x, box.line_y, box.line_x + box.width - 1,
                               box.line_y + box.line_height - 1, background);
        loaded_gd::gdImageRectangle(image, box.line_x, box.line_y, box.line_x + box.width - 1, box.line_y + box.line_height - 1,
                         outline);
    }
    if (box.bar_height > 0) {
        loaded_gd::gdImageFilledRectangle(image, box.bar_x, box.bar_y, box.bar_x + box.width - 1, box.bar_y + box.bar_height - 1,
                               background);
        loaded_gd::gdImageRectangle(image, box.bar_x, box.bar_y, box.bar_x + box.width - 1, box.bar_y + box.bar_height - 1,
                         outline);
    }
    // Shades for the ribbon's sloped faces, found again by closest colour.
    for (int step = 0; step < 50; ++step) {
        // Runs from black up to 98 percent of the colour in steps of 2 percent. The returned
        // indexes are not needed, since the faces look their shade up by closeness.
        const double f = step * 0.02;
        loaded_gd::gdImageColorAllocate(image, static_cast<int>(color.red * f), static_cast<int>(color.green * f),
                             static_cast<int>(color.blue * f));
    }

    const int count = series.count;
    // The row just below the box; heights are subtracted from it because y grows downwards.
    const int base = box.line_y + box.line_height;
    const int X = box.line_x;
    const int Dx = layout.ribbon_depth_x, Dy = layout.ribbon_depth_y;
    // Goes over the points once and paints either the front below the curve or the sloped strip on
    // top of it, each time from the previous point (px, ph) to the current one (qx, qh).
    auto ribbon_pass = [&](bool fronts) {
        int px = count > 0 ? graph.columns[0].middle : 0, ph = 0;
        for (int i = 0; i < count; ++i) {
            const int qx = graph.columns[static_cast<size_t>(i)].middle;
            // Points that share a pixel column add nothing but the column's last height.
            if (i + 1 < count && graph.columns[static_cast<size_t>(i) + 1].middle == qx) continue;
            const int qh = series.cumulative_heights[static_cast<size_t>(i)];
            if (fronts) {
                fill_polygon(image, {{X + px, base - ph - 1}, {X + qx, base - qh - 1}, {X + qx, base - 2}, {X + px, base - 2}},
                             front);
            } else {
                // The direction the sloped face looks in: a rise of 3 over 4 pixels gives (3, 0,
                // 4) before it is normalized, and a flat piece points straight up. The sign is
                // turned for a mirrored axis, so the same rise gets the same shade in both
                // directions.
                double nx = work.reverse ? ph - qh : qh - ph, ny = 0, nz = std::abs(qx - px);
                normalize_vector3(nx, ny, nz);
                const rgb_color shade = shade_color(t, nx, ny, nz, color);
                // Taken from the shades made above; a new colour for each slope could fill the
                // palette.
                const int face = loaded_gd::gdImageColorClosest(image, shade.red, shade.green, shade.blue);
                fill_polygon(image,
                             {{X - Dx + px, base - Dy - ph - 1}, {X - Dx + qx, base - Dy - qh - 1}, {X + qx, base - qh - 1},
                              {X + px, base - ph - 1}},
                             face);
            }
            px = qx;
            ph = qh;
        }
    };
    const bool ribbon = box.line_height > 0 && count > 0;
    // Forward, the fronts come now and the sloped faces after the bars; mirrored, it is the other
    // way round. The second call below passes the opposite value, so each part is painted once.
    if (ribbon) ribbon_pass(!work.reverse);

    const int dx = layout.bar_depth_x, dy = layout.bar_depth_y;
    // Bars that share a column are drawn once; only a drawn bar gets an area.
    std::vector<bool> drawn(static_cast<size_t>(count), false);
    if (box.bar_height > 0) {
        double previous_left = no_previous_bar;
        for (int n = 0; n < count; ++n) {
            // Bars are painted from right to left in both directions, as point 0 is the rightmost
            // one on a mirrored axis. The left side of a bar reaches dx pixels into its
            // neighbour's space, and the neighbour painted next covers that.
            const int i = work.reverse ? n : count - 1 - n;
            const date_graph_bar& bar = graph.bar_list[static_cast<size_t>(i)];
            // Of several bars with the same left edge the first one met is kept, which is the
            // latest point forward and the earliest one mirrored.
            if (bar.left == previous_left) continue;
            previous_left = bar.left;
            drawn[static_cast<size_t>(i)] = true;
            const int L = bar.left, R = bar.right, T = bar.top, B = bar.bottom;
            fill_polygon(image, {{L - dx, T - dy}, {L, T}, {L, B}, {L - dx, B - dy}}, side);
            fill_polygon(image, {{L, T}, {R, T}, {R, B}, {L, B}}, bar_front);
            fill_polygon(image, {{L - dx, T - dy}, {R - dx, T - dy}, {R, T}, {L, T}}, top);
        }
    }

    if (ribbon) {
        // The point that carries the full total: the last one forward, the first one mirrored.
        const size_t rightmost = work.reverse ? 0 : static_cast<size_t>(count - 1);
        const int h = series.cumulative_heights[rightmost];
        const int m = graph.columns[rightmost].middle;
        // The last point lies in the middle of its bucket, so a flat piece at the same height
        // carries the ribbon on to the right edge, short of it by the depth.
        const int right = X + box.width - Dx - 2;
        fill_polygon(image,
                     {{X - Dx + m, base - Dy - h - 1}, {X + box.width - 2 * Dx - 2, base - Dy - h - 1}, {right, base - h - 1},
                      {X + m, base - h - 1}},
                     top);
        ribbon_pass(work.reverse);
        fill_polygon(image, {{X + m, base - h - 1}, {right, base - h - 1}, {right, base - 2}, {X + m, base - 2}}, front);
    }

    if (box.bar_height <= 0 || !c.make_graph_bars_clickable) return;
    for (int i = 0; i < count; ++i) {
        if (!drawn[static_cast<size_t>(i)]) continue;
        const date_graph_bar& bar = graph.bar_list[static_cast<size_t>(i)];
        const int32_t item = work.axis.items[static_cast<size_t>(i)];
        // The owner frees the copy on each way out of the loop body, including the early returns
        // on an error.
        std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> target(copy_page_descriptor(work.descriptor),
                                                                             free_page_descriptor);
        if (!target) return RAISE_INTERNAL(t);
        // Narrows the copy to the item of this bar. The descriptor of the current page is left as
        // it is and serves as the starting point of the link.
        set_page_descriptor_limit(target.get(), work.field, init_field_limit_item(t, work.field, item));
        RETURN_IF_ERROR(t);
        sstring label, url;
        make_link(t, work.descriptor, target.get(), current_view_number(t), nullptr, nullptr, false, label, url);
        RETURN_IF_ERROR(t);
        // No address means that there is nothing to link to, so the bar gets no area.
        if (url.empty()) continue;
        const int L = bar.left, R = bar.right, T = bar.top, B = bar.bottom;
        // The outline of the whole 3-D bar, clockwise from the rear top left corner. With a depth
        // of 5, L = 20, R = 30, T = 40 and B = 90 it runs 15,35 25,35 30,40 30,90 20,90 15,85.
        // With a depth of 0 it shrinks to the front rectangle.
        const int corners[12] = {L - dx, T - dy, R - dx, T - dy, R, T, R, B, L, B, L - dx, B - dy};
        std::string coords;
        for (int k = 0; k < 12; ++k) {
            if (k) coords += ',';
            coords += std::to_string(corners[k]);
        }
        map += sstring("<area shape=poly coords=\"") + coords.c_str() + "\" href=" + url + ">\n";
    }
}

void draw_date_graph_ticks(const date_graph_work& work, gdImagePtr image, graph_measure measure, int picture_height,
                           int text_color) {
    const measure_graph& graph = work.measures[static_cast<int>(measure)];
    const graph_box& box = graph.box;
    gdFontPtr font = loaded_gd::gdFontGetSmall();
    // Far enough to the left for the first point to pass the distance test.
    int last_drawn = -100;
    for (int i = 0; i < graph.series.count; ++i) {
        const int m = graph.columns[static_cast<size_t>(i)].middle;
        // Labels need more than 10 pixels between them to stay readable: of the middles 6, 12 and
        // 18 the second is skipped. The distance is absolute because the points run leftwards on a
        // mirrored axis.
        if (std::abs(m - last_drawn) <= 10) continue;
        // The tick crosses the lower edge, from 2 pixels below the box to 4 above.
        if (box.line_height > 0)
            loaded_gd::gdImageLine(image, box.line_x + m, box.line_y + box.line_height + 2, box.line_x + m,
                        box.line_y + box.line_height - 4, text_color);
        if (box.bar_height > 0)
            loaded_gd::gdImageLine(image, box.bar_x + m, box.bar_y + box.bar_height + 2, box.bar_x + m,
                        box.bar_y + box.bar_height - 4, text_color);
        const int left = (box.bar_height > 0 ? box.bar_x : box.line_x) + m - 5;
        // A copy, since gd takes a pointer to characters that are not const. The text starts at
        // the bottom of the picture and reads upwards.
        std::string label = graph.series.labels[static_cast<size_t>(i)];
        loaded_gd::gdImageStringUp(image, font, left, picture_height - 1, reinterpret_cast<unsigned char*>(label.data()),
                        text_color);
        last_drawn = m;
    }
}

// An axis label: counts with the thousands divider, bytes as a size, visitors with two decimals
// unless whole.
sstring axis_label_text(thread_struct* t, graph_measure measure, double value) {
    if (measure == graph_measure::bytes)
        return format_number(t, value, number_format::bytes | number_format::sampled | number_format::short_units);
    if (measure == graph_measure::visitors) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", value);
        std::string shown(text);
        // Visitors can be fractional: 12.50 stays as it is, 12.00 becomes 12.
        if (shown.ends_with(".00")) shown.resize(shown.size() - 3);
        return sstring(std::string_view(shown));
    }
    return format_number(t, value, number_format::report_count);
}

void draw_axis_labels(thread_struct* t, gdImagePtr image, graph_measure measure, double top, bool cumulative,
                      const std::function<int(double)>& y_of, int last_y, int label_x, int tick_from, int tick_to,
                      int tick_offset, int text_color) {
    // A graph without data gets no scale (no logarithm of zero).
    if (!(top > 0) || !std::isfinite(top)) return;
    // The largest power of ten, or of two for bytes, that fits into half of the top value: 700
    // gives steps of 100, and 5000 bytes give steps of 2048. Truncation goes towards zero, so a
    // top of 1 gets a step of 1 and only the label 0.
    const double step = measure == graph_measure::bytes ? std::pow(2.0, std::trunc(std::log2(top * 0.5)))
                                                        : std::pow(10.0, std::trunc(std::log10(top * 0.5)));
    if (!(step > 0) || !std::isfinite(step)) return;
    gdFontPtr font = loaded_gd::gdFontGetSmall();
    // The top value itself gets no label. As a step is more than a twentieth of the top, the loop
    // is short even for huge values.
    for (double v = 0; v < top; v += step) {
        const int y = y_of(v);
        // A label needs more than 10 pixels to the one below it. Callers start last_y 11 pixels
        // below the box, so the label 0 passes. The ribbon's labels also stay off the first pixel
        // rows, because the text begins 6 pixels above its value.
        if (last_y - y > 10 && (!cumulative || y > 6)) {
            sstring text = axis_label_text(t, measure, v);
            RETURN_IF_ERROR(t);
            std::string padded(text.view());
            // Filled up to 12 characters on the left, so that numbers of different length end at
            // the same place.
            if (padded.size() < 12) padded.insert(0, 12 - padded.size(), ' ');
            loaded_gd::gdImageString(image, font, label_x, y - 6, reinterpret_cast<unsigned char*>(padded.data()), text_color);
            loaded_gd::gdImageLine(image, tick_from, y + tick_offset, tick_to, y + tick_offset, text_color);
            last_y = y;
        }
    }
}

// The ribbon's scale stands left of its box and runs to the total; the bars' scale stands to the
// right and runs to the largest value.
void date_graph_labels(date_graph_work& work, gdImagePtr image, graph_measure measure, int text_color) {
    thread_struct* t = work.t;
    const measure_graph& graph = work.measures[static_cast<int>(measure)];
    const graph_box& box = graph.box;
    const date_graph_series& series = graph.series;
    if (box.line_height > 0) {
        std::string cumulative(expand_markup(t, "{CUMULATIVE_LABEL}"));
        RETURN_IF_ERROR(t);
        loaded_gd::gdImageStringUp(image, loaded_gd::gdFontGetSmall(), box.line_x + box.width + 2, box.line_y + 45 + box.line_height / 2,
                        reinterpret_cast<unsigned char*>(cumulative.data()), text_color);
        // Uses the same height function as the ribbon, so the labels stay in line with the drawing
        // when the scaling is changed.
        draw_axis_labels(
            t, image, measure, series.total, true,
            [&](double v) { return box.line_y + box.line_height - date_graph_height(v, work.layout, box, series); },
            box.line_y + box.line_height + 11, 0, box.line_x - 2, box.line_x + 3, -1, text_color);
        RETURN_IF_ERROR(t);
    }
    if (box.bar_height > 0) {
        draw_axis_labels(
            t, image, measure, series.largest, false,
            [&](double v) { return box.bar_y + box.bar_height - date_graph_bar_height(v, work.layout, box, series) - 1; },
            box.bar_y + box.bar_height + 11, box.bar_x + box.width + 5, box.bar_x + box.width - 3,
            box.bar_x + box.width + 2, 0, text_color);
        RETURN_IF_ERROR(t);
    }
}

// Writes the picture file and its tag.
void write_date_graph_picture(thread_struct* t, gdImagePtr image, const char* picture, const sstring& map_name) {
    const config_struct& c = *t->config;
    sstring url, file_name;
    write_report_picture(t, image, picture, url, file_name);
    RETURN_IF_ERROR(t);
    // The size is taken from the image itself, as its height depends on the labels. usemap must
    // name the map that generate_date_graph has written into the page.
    std::string tag = "<center></b><p><img border=0 width=" + std::to_string(gdImageSX(image)) +
                      " height=" + std::to_string(gdImageSY(image)) + " usemap=\"#" + std::string(map_name.view()) + "\"";
    // In an e-mail the picture is referred to as a part of the message, by the hash of its name;
    // otherwise by its address, which is escaped for the attribute.
    if (c.configuration_mode == "send_view_by_email")
        tag += std::string(" src=\"cid:") + md5_hex_string(sstring(picture)).text() + "\">\n";
    else
        tag += std::string(" src=\"") + html_escape(url + file_name).text() + "\">\n";
    tag += "<br>\n</center>";
    add_to_cgi(t, tag.c_str());
    RETURN_IF_ERROR(t);
}

}  // namespace

void write_report_picture(thread_struct* t, gdImagePtr image, const char* picture, sstring& url, sstring& file_name) {
    sstring directory;
    report_graph_directory(t, directory, url);
    RETURN_IF_ERROR(t);
    file_name = report_page_file_prefix(t) + picture;
    const sstring path = directory + file_name;
    // Recorded before the picture is encoded, so the path is set even when the steps below fail.
    set_last_date_graph_path(t, path);
    int size = 0;
    void* gif = loaded_gd::gdImageGifPtr(image, &size);
    if (!gif) return RAISE(t, "{ERROR_CREATE_FILE}", path);
    write_picture_bytes(t, path.text(), std::string_view(static_cast<const char*>(gif), static_cast<size_t>(size)));
    // gd allocated this buffer, so gdFree has to release it. It is freed before the error test, so
    // a failed write does not lose it.
    loaded_gd::gdFree(gif);
    RETURN_IF_ERROR(t);
    add_email_image_part(t, path.text(), picture);
    RETURN_IF_ERROR(t);
}

// The position of the name in the table of text types. An unknown name gives 0, the same as the
// first entry.
int32_t picture_text_type(const char* name) {
    for (size_t i = 0; i < report_text_type_names.size(); ++i)
        if (std::string_view(report_text_type_names[i]) == name) return static_cast<int32_t>(i);
    return 0;
}

double graph_measure_value(const report_row& row, graph_measure measure) {
    switch (measure) {
        case graph_measure::hits: return row.values.hits;
        case graph_measure::page_views: return row.values.page_views;
        case graph_measure::bytes: return row.values.bytes;
        case graph_measure::visitors: return row.values.visitors;
    }
    // Reached only by a value that is none of the four measures.
    return 0;
}

// Turning a double beyond the range of int into an int is undefined, so the value is limited to a
// million either way first. NaN, the one value not equal to itself, becomes 0.
int graph_pixel(double value) {
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(value, -1000000.0, 1000000.0));
}

// Maps a time to a column inside the box, with room at both sides for the depth of the bars. With
// a width of 400 and a depth of 5 the usable part is 387, so a time halfway gives 1 + 5 + 193.5,
// cut to 199. On a mirrored axis the span is negative, and the same formula puts later times
// further left.
int date_graph_x(double time, const graph_layout& layout, const graph_box& box, const date_graph_axis& axis) {
    const double span = axis.last_time - axis.first_time;
    const double usable = box.width - 2 * layout.bar_depth_x - 3;
    // A single instant has no span: it sits at the axis start.
    const double offset = span == 0 ? 0 : (time - axis.first_time) * usable / span;
    return graph_pixel(1 + layout.bar_depth_x + offset);
}

int date_graph_height(double value, const graph_layout& layout, const graph_box& box, const date_graph_series& series) {
    // Written as a negated comparison so that NaN is caught as well as zero, before the division.
    if (!(series.total > 0)) return 0;
    // The full total leaves twice the depth free at the top: a box of 200 with a depth of 3 gives
    // 194.
    return graph_pixel((box.line_height - 2 * layout.ribbon_depth_y) * value / series.total);
}

int date_graph_bar_height(double value, const graph_layout& layout, const graph_box& box,
                          const date_graph_series& series) {
    if (!(series.largest > 0)) return 0;
    // The largest bar also leaves 6 pixels free above it: a box of 100 with a depth of 5 gives 84.
    return graph_pixel((box.bar_height - 2 * layout.bar_depth_y - 6) * value / series.largest);
}

// Works in a fixed order: row texts and axis, boxes, points, legend, image, drawing, image map,
// curve and percentile, picture file, paragraphs. Each step uses what the one before has left in
// the work object.
void generate_date_graph(thread_struct* t, page_descriptor* descriptor, int32_t date_time_field,
                         const report_row* rows, int32_t row_count, const char* picture) {
    const config_struct& c = *t->config;
    const globals_struct* g = t->globals;
    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t);
    date_graph_work work(t, descriptor, date_time_field, rows, row_count);
    // Both spellings of the sort order are accepted.
    work.reverse = s->sortBy == "reverse_chronologically" || s->sortBy == "reverse_chronological";
    // A console run shows no pictures; a page without rows has no graph.
    if (g->interactive && !g->cgi_mode) return;
    if (!rows || row_count <= 0) return;

    // The text of the one date item to which the page is limited. It stays empty without such an
    // item and is used only by the equation paragraph.
    std::string period_text;
    if (const field_limit* limit = page_descriptor_limit(descriptor, date_time_field)) {
        const int32_t item = limit_common_item(limit);
        if (item > 0) {
            const char* text = item_text(t, date_time_field, item);
            RETURN_IF_ERROR(t);
            period_text = text ? text : "";
        }
    }
    for (int32_t n = 0; n < row_count; ++n) {
        const char* text = item_text(t, date_time_field, rows[n].item);
        RETURN_IF_ERROR(t);
        work.row_texts.emplace_back(text ? text : "");
    }

    date_graph_axis& axis = work.axis;
    // The axis covers all rows, also those without data at either end, so a quiet start or end of
    // the period shows as empty space.
    const std::string& first_text = work.row_texts[static_cast<size_t>(work.chronological(0))];
    const std::string& last_text = work.row_texts[static_cast<size_t>(work.chronological(row_count - 1))];
    axis.first_time = static_cast<double>(date_time_string_to_seconds(t, first_text.c_str()));
    RETURN_IF_ERROR(t);
    // The axis ends where the last bucket ends, not where it starts; otherwise the last bar would
    // lie outside.
    axis.last_time = static_cast<double>(date_time_string_to_seconds(t, last_text.c_str())) +
                     static_cast<double>(date_time_bucket_seconds(last_text.c_str()));
    RETURN_IF_ERROR(t);
    // Exchanging the ends is what mirrors the picture: date_graph_x then works with a negative
    // span.
    if (work.reverse) std::swap(axis.first_time, axis.last_time);

    graph_layout& layout = work.layout;
    if (c.use_3d_graphs) {
        layout.ribbon_depth_y = layout.ribbon_depth_x = 3;
        layout.bar_depth_y = layout.bar_depth_x = 5;
    }
    // Stacks the boxes without gaps, for each measure the ribbon and then the bars. With heights
    // of 200 and 100, hits with both graphs and bytes with bars start at 0, 200 and 300, and the
    // total is 400. Widths and depths must be set before date_graph_compute, which turns times
    // into columns with them.
    int running_y = 0;
    for (int m = 0; m < graph_measure_count; ++m) {
        measure_graph& graph = work.measures[m];
        graph.cumulative = subview_has_element(s, measure_table[m].cumulative_element);
        graph.bars = subview_has_element(s, measure_table[m].bar_element);
        if (graph.cumulative) {
            graph.box.line_y = running_y;
            graph.box.width = c.date_line_graph_width;
            graph.box.line_height = c.date_line_graph_height;
            running_y += c.date_line_graph_height;
        }
        if (graph.bars) {
            graph.box.bar_y = running_y;
            graph.box.width = c.date_line_graph_width;
            graph.box.bar_height = c.date_bar_graph_height;
            running_y += c.date_bar_graph_height;
        }
    }
    const bool percentile = subview_has_element(s, "95thPercentileInfo");
    for (int m = 0; m < graph_measure_count; ++m) {
        const measure_graph& graph = work.measures[m];
        // The percentile needs the bytes series even when no bytes graph is shown.
        if (graph.cumulative || graph.bars || (m == static_cast<int>(graph_measure::bytes) && percentile)) {
            date_graph_compute(work, static_cast<graph_measure>(m));
            RETURN_IF_ERROR(t);
        }
    }

    add_to_cgi(t, "<table align=center><tr>\n");
    RETURN_IF_ERROR(t);
    for (int m = 0; m < graph_measure_count; ++m) {
        if (!work.measures[m].cumulative && !work.measures[m].bars) continue;
        // The legend square gets the shade of a face that looks straight up, like the tops of the
        // bars.
        const rgb_color shade = shade_color(t, 0, 0, 1, c.*(measure_table[m].color));
        add_to_cgi3(t, "<td width=\"14\" height=\"14\" bgcolor=\"", shade_color_hex(shade, -1).text(), "\">\n");
        RETURN_IF_ERROR(t);
        output_translated(t, measure_table[m].legend);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "<td>&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</tr></table>\n");
    RETURN_IF_ERROR(t);

    gd_image_owner image;
    int text_color = 0;
    // Without a graph element there is no image, and the loop below is skipped; the percentile
    // paragraph can still be written.
    if (running_y > 0) {
        // The extra width holds the scales beside the boxes, and the label area is added below
        // them.
        image.reset(loaded_gd::gdImageCreate(c.date_line_graph_width + 164, layout.label_area_height + running_y));
        if (!image) return RAISE_INTERNAL(t);
        // Allocated first, so that it is colour 0 of the palette; it is also made the transparent
        // one.
        const int white = loaded_gd::gdImageColorAllocate(image.get(), 255, 255, 255);
        loaded_gd::gdImageColorTransparent(image.get(), white);
        loaded_gd::gdImageFilledRectangle(image.get(), 0, 0, gdImageSX(image.get()), gdImageSY(image.get()), white);
        const rgb_color& text = c.date_line_graph_text_color;
        text_color = loaded_gd::gdImageColorAllocate(image.get(), text.red, text.green, text.blue);
    }

    // The number of the subview keeps the map names of several graphs on one page apart.
    const sstring map_name = sstring("linegraph-") + number_text(t->globals->report_parts->current_subview_number) + ".map";
    add_to_cgi3(t, "<map name=\"", map_name.text(), "\">\n");
    RETURN_IF_ERROR(t);
    bool drawn = false;
    for (int m = 0; m < graph_measure_count && image; ++m) {
        const measure_graph& graph = work.measures[m];
        // A measure without points is passed over, so date_graph_draw can take the rightmost point
        // without looking for an empty list. If none is drawn, no picture file is written.
        if ((!graph.cumulative && !graph.bars) || graph.series.count == 0) continue;
        const graph_measure measure = static_cast<graph_measure>(m);
        compute_date_graph_geometry(work, measure);
        sstring areas;
        date_graph_draw(work, image.get(), measure, areas);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, areas.text());
        RETURN_IF_ERROR(t);
        draw_date_graph_ticks(work, image.get(), measure, gdImageSY(image.get()), text_color);
        date_graph_labels(work, image.get(), measure, text_color);
        RETURN_IF_ERROR(t);
        drawn = true;
    }
    add_to_cgi(t, "</map>\n");
    RETURN_IF_ERROR(t);

    const measure_graph& hits = work.measures[static_cast<int>(graph_measure::hits)];
    // The curve is fitted to the cumulative hits running forward in time, so it needs that graph
    // and an axis that is not mirrored.
    const bool equation = hits.cumulative && subview_has_element(s, "HitsEquation") && !work.reverse;
    const bool enough = enough_rows_for_equation(t, row_count);
    equation_fit fit;
    if (equation && enough && drawn && hits.series.count > 0) {
        fit = compute_date_equations(t, axis, hits.series);
        RETURN_IF_ERROR(t);
        // The curve goes into the image, so this must happen before the picture is written below.
        if (fit.usable) draw_date_equation_curve(t, image.get(), hits.box, layout, hits.series, axis, fit);
    }
    percentile_result result;
    if (percentile) {
        const measure_graph& bytes = work.measures[static_cast<int>(graph_measure::bytes)];
        std::vector<std::string> texts;
        std::vector<double> row_bytes;
        // All rows are handed over, including those without data, so buckets without traffic count
        // as zeros. The times and bytes stay parallel, in chronological order.
        for (int32_t n = 0; n < row_count; ++n) {
            const int32_t index = work.chronological(n);
            texts.push_back(work.row_texts[static_cast<size_t>(index)]);
            row_bytes.push_back(rows[index].values.bytes);
        }
        // Without a drawn graph the image is null and only the figures are wanted.
        result = date_graph_95th(t, texts, row_bytes, drawn ? image.get() : nullptr, bytes.box, bytes.series, axis,
                                 layout);
        RETURN_IF_ERROR(t);
    }

    // Everything that paints into the image is done by now; later changes would not reach the
    // file.
    if (drawn) {
        write_date_graph_picture(t, image.get(), picture, map_name);
        RETURN_IF_ERROR(t);
    }
    if (equation && drawn) {
        // The fit stays unused when there were too few rows or no hits, and the notice then takes
        // the place of the equation.
        if (fit.usable)
            generate_date_equation_text(t, axis, fit, hits.series.total, period_text.c_str(), date_time_field);
        else
            output_translated(t, "<p><center>{NOT_ENOUGH_EQUATION_DATA}</center>\n");
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "<p>\n");
        RETURN_IF_ERROR(t);
    }
    if (percentile) {
        write_percentile_text(t, descriptor, result);
        RETURN_IF_ERROR(t);
    }
}

// The pie chart of a report table: an elliptical 3-D pie of the table's rows, a white remainder
// slice past the slice limit, an image map linking each slice to its row's page, and a caption.
#include "report_parts/gd_library.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/markup.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "report_pages/services.h"
#include "report_parts/date_graph.h"
#include "report_parts/make_link.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/report_row.h"
#include "report_parts/services.h"
#include "report_parts/shade_color.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

// Angle marks of the pie: slices are sized by this full turn, not by an exact 2π.
constexpr double pie_right = 1.570796325, pie_left = 4.712388975, pie_full_turn = 6.2831853;
constexpr double pie_angle_step = 0.05;

enum class pie_measure { hits, page_views, bytes, visitors, sessions };

// The start of the picture's name selects the entry. caption_color is a pointer to a config_struct
// member, so the constant table can name a colour that is read from the task's own configuration
// when the caption is written.
struct pie_kind {
    std::string_view prefix;
    pie_measure measure;
    const char* map_prefix;
    const char* caption;
    rgb_color config_struct::*caption_color;
};

constexpr pie_kind pie_kinds[] = {
    {"hpc", pie_measure::hits, "hpie", "{HITS_PIE_CHART_LABEL}", &config_struct::html_table_bar_color},
    {"pvpc", pie_measure::page_views, "pvpie", "{PAGE_VIEWS_PIE_CHART_LABEL}", &config_struct::page_views_table_bar_color},
    {"bpc", pie_measure::bytes, "bpie", "{BANDWIDTH_PIE_CHART_LABEL}", &config_struct::bandwidth_table_bar_color},
    {"vpc", pie_measure::visitors, "vpie", "{VISITORS_PIE_CHART_LABEL}", &config_struct::visitors_table_bar_color},
    {"spc", pie_measure::sessions, "spie", "{SESSIONS_PIE_CHART_LABEL}", &config_struct::sessions_information_color},
};

const pie_kind* pie_kind_of(std::string_view picture) {
    // Longest prefixes first would matter only if one began another; none does.
    for (const pie_kind& kind : pie_kinds)
        if (picture.starts_with(kind.prefix)) return &kind;
    return nullptr;
}

double pie_value(const report_row& row, pie_measure measure) {
    switch (measure) {
        case pie_measure::hits: return row.values.hits;
        case pie_measure::page_views: return row.values.page_views;
        case pie_measure::bytes: return row.values.bytes;
        case pie_measure::visitors:
        case pie_measure::sessions: return row.values.visitors;  // computed tables keep sessions here
    }
    return 0;
}

// Angle 0 is the lowest point of the ellipse, so the lower half lies on both sides of it and needs
// two ranges. The rim of the 3-D pie is drawn along this half only.
bool in_front_half(double angle) {
    return (angle >= pie_left && angle <= pie_full_turn) || (angle >= 0 && angle <= pie_right);
}

// Angles run from the bottom by way of the right, the top and the left, because x follows the sine
// and y, which grows downwards, follows the cosine. For a pie 200 by 100 centred at 100,50, angle
// 0 gives about 100,100 and pie_right about 200,50.
struct pie_geometry {
    int cx, cy, width, height;
    gdPoint at(double angle) const {
        return {graph_pixel(std::sin(angle) * width * 0.5 + cx), graph_pixel(std::cos(angle) * height * 0.5 + cy)};
    }
};

rgb_color slice_color(const config_struct& c, int32_t index) {
    if (!c.pie_chart_colors) return rgb_color{255, 255, 255};
    // The palette is read as max_pie_chart_slices + 1 colours of three bytes each, and higher
    // indices start over: with 5 slices there are 6 colours, and index 6 uses colour 0 again. The
    // array must hold that many.
    const int32_t triples = std::max(c.max_pie_chart_slices, 0) + 1;
    const uint8_t* rgb = c.pie_chart_colors + 3 * static_cast<size_t>(index % triples);
    return rgb_color{rgb[0], rgb[1], rgb[2]};
}

void append_map_point(std::string& area, const gdPoint& point, int depth) {
    area += std::to_string(point.x) + "," + std::to_string(point.y + depth) + ",";
}

}  // namespace

// The result is the number of rows given a slice of their own, not counting a white remainder; it
// is 0 when no chart is drawn.
int32_t generate_pie_charts(thread_struct* t, page_descriptor* descriptor, int32_t field,
                            const std::vector<report_row>& rows, const char* picture) {
    const config_struct& c = *t->config;
    const bool pictures = images_available(t);
    RETURN_IF_ERROR(t, 0);
    const pie_kind* kind = pie_kind_of(picture ? picture : "");
    if (!pictures || rows.empty() || !kind) return 0;
    double total = 0;
    for (const report_row& row : rows) total += pie_value(row, kind->measure);
    // Nothing to divide: no pie at all.
    if (!(total > 0) || !std::isfinite(total)) return 0;

    const subview* s = get_current_subview(t);
    RETURN_IF_ERROR(t, 0);
    // The last permitted slice is kept for the remainder: with 5 slices and enough rows allowed,
    // indices 0 to 3 get a row each, and the row at index 4 closes the pie, taking in the rows
    // after it.
    const int32_t limit = std::min(c.max_pie_chart_slices - 1, subview_row_limit(s));
    const int width = std::max(c.pie_chart_width, 1), height = std::max(c.pie_chart_height, 1);
    const int depth = c.use_3d_graphs ? std::max(c.pie_chart_depth, 0) : 0;
    const int map_depth = c.pie_chart_depth;

    // The lock is held until the file is written, and released on every path.
    scoped_lock hold(t, graphics_lock);
    // The image is declared after the lock, so an early return destroys it while the lock is still
    // held. The normal path keeps the same order by resetting the image before the release.
    gd_image_owner image(loaded_gd::gdImageCreate(width, height + depth));
    if (!image) return RAISE_INTERNAL(t), 0;
    const int white = loaded_gd::gdImageColorAllocate(image.get(), 255, 255, 255);
    loaded_gd::gdImageColorTransparent(image.get(), white);
    loaded_gd::gdImageFilledRectangle(image.get(), 0, 0, width - 1, height + depth - 1, white);

    // The subview number keeps the map names of several charts on one page apart: the hits chart
    // of element 3 gets the name "hpie3".
    const std::string map_name =
        std::string(kind->map_prefix) + std::to_string(t->globals->report_parts->current_subview_number);
    std::string map = "<map name=\"" + map_name + "\">\n";
    const pie_geometry pie{width / 2, height / 2, width, height};

    double start = 0;
    int32_t index = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const report_row& row = rows[r];
        // Rows of 50, 30 and 20 end at about 3.142, 5.027 and 6.283, each starting where the one
        // before it ended.
        const double end = start + pie_value(row, kind->measure) / total * pie_full_turn;
        const bool only_row = rows.size() == 1;
        // The test r > 0 keeps the first of several rows from being turned into the remainder,
        // even with a limit of 0. A single row has nothing after it and may close the pie at once.
        const bool final = (index >= limit || end >= pie_full_turn) && (r > 0 || only_row);
        const bool full_end = std::abs(end - pie_full_turn) < 0.01;

        sstring url;
        if (row.item != 0) {
            // The owner frees the copy on the error returns below as well. The link leads to the
            // table's page narrowed to this row's item; a computed row, with item 0, gets no link.
            std::unique_ptr<page_descriptor, void (*)(page_descriptor*)> target(copy_page_descriptor(descriptor),
                                                                                 free_page_descriptor);
            if (!target) return RAISE_INTERNAL(t), 0;
            set_page_descriptor_limit(target.get(), field, init_field_limit_item(t, field, row.item));
            RETURN_IF_ERROR(t, 0);
            sstring label;
            make_link(t, descriptor, target.get(), current_view_number(t), nullptr, nullptr, false, label, url);
            RETURN_IF_ERROR(t, 0);
        }
        // A remainder that stands for several rows has no single item to open, so the final slice
        // is linked only when it is the last row.
        const bool clickable = !url.empty() && (!final || r + 1 == rows.size());
        const rgb_color color = final && !full_end ? rgb_color{255, 255, 255} : slice_color(c, index);
        const int top = allocate_shaded_color(t, 0, 0, 1, image.get(), color);

        std::string area;
        bool rim = false;
        if (clickable) area = "<area shape=poly coords=\"" + std::to_string(pie.cx) + "," + std::to_string(pie.cy) + ",";
        // The final slice runs on to the full turn whatever its own share is, which is how the
        // remainder gets filled.
        const double stop = final ? pie_full_turn : end;
        double previous = start, angle = start;
        while (true) {
            const gdPoint from = pie.at(previous), to = pie.at(angle);
            gdPoint triangle[3] = {{pie.cx, pie.cy}, from, to};
            loaded_gd::gdImageFilledPolygon(image.get(), triangle, 3, top);
            if (clickable) {
                append_map_point(area, to, rim ? map_depth : 0);
                // The map outline follows the pie's outer edge: it drops by map_depth where the
                // slice enters the front half, and climbs back at pie_right, at the full turn or
                // at the slice's end. Both the upper and the lower point are added at such a spot,
                // so the side between them is vertical.
                if (!rim && ((angle == start && (angle < pie_right || angle > pie_left)) || angle == pie_left)) {
                    rim = true;
                    append_map_point(area, to, map_depth);
                }
                if (rim && (angle == pie_right || angle == pie_full_turn || angle == end)) {
                    rim = false;
                    append_map_point(area, to, 0);
                }
            }
            if (depth > 0 && in_front_half(previous) && in_front_half(angle)) {
                const double middle = (previous + angle) / 2;
                const int face = allocate_shaded_color(t, std::sin(middle), -std::cos(middle), 0, image.get(), color);
                gdPoint rim_face[4] = {from, to, {to.x, to.y + depth}, {from.x, from.y + depth}};
                loaded_gd::gdImageFilledPolygon(image.get(), rim_face, 4, face);
            }
            previous = angle;
            // The arc ends at its stop; it never runs past it onto the next slice.
            if (!(angle < stop)) break;
            // A step is shortened to land exactly on the slice's end or on an angle mark, because
            // the rim tests above compare with ==. From 1.55, with the end further on, the next
            // angle is pie_right and not 1.6.
            if (angle < end && angle + pie_angle_step > end)
                angle = end;
            else if (angle < pie_right && angle + pie_angle_step > pie_right)
                angle = pie_right;
            else if (angle < pie_left && angle + pie_angle_step > pie_left)
                angle = pie_left;
            else if (angle < pie_full_turn && angle + pie_angle_step > pie_full_turn)
                angle = pie_full_turn;
            else
                angle += pie_angle_step;
        }
        if (clickable) map += area + std::to_string(pie.cx) + "," + std::to_string(pie.cy) + "\" href=" + url.text() + ">\n";
        if (final) {
            // A last slice that closes the circle keeps its colour, and the legend shows it.
            if (full_end) ++index;
            break;
        }
        start = end;
        ++index;
    }

    sstring url, file_name;
    write_report_picture(t, image.get(), picture, url, file_name);
    RETURN_IF_ERROR(t, index);
    image.reset();
    hold.release();

    // The map and the picture tag are written only after the picture itself, so a failed picture
    // leaves no map in the page.
    map += "</map>\n<tr><td>\n<br><img border=0 width=" + std::to_string(width) +
           " height=" + std::to_string(height + depth);
    // A mailed page names its picture by content id, here the MD5 of the picture's name, so the
    // attached part must carry the same id.
    if (c.configuration_mode == "send_view_by_email")
        map += std::string(" src=\"cid:") + md5_hex_string(sstring(picture)).text() + "\"";
    else
        map += std::string(" src=\"") + html_escape(url + file_name).text() + "\"";
    map += " usemap=\"#" + map_name + "\">\n</td></tr>\n";
    add_to_cgi(t, map.c_str());
    RETURN_IF_ERROR(t, index);

    const sstring caption_color = shade_color_hex(c.*(kind->caption_color), 0.85);
    const sstring caption(expand_markup(t, kind->caption));
    RETURN_IF_ERROR(t, index);
    add_to_cgi3(t, "<tr><td align=\"center\" bgcolor=\"", caption_color.text(), "\">");
    RETURN_IF_ERROR(t, index);
    const int32_t font = picture_text_type("pie_chart_label");
    start_statistics_font(t, font);
    RETURN_IF_ERROR(t, index);
    add_to_cgi2(t, caption.text(), "\n");
    RETURN_IF_ERROR(t, index);
    end_statistics_font(t, font);
    RETURN_IF_ERROR(t, index);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t, index);
    return index;
}

// What the date graph adds to its picture and page: the power law fitted to the cumulative hits
// with its dashed curve and paragraph, and the 95th percentile of bandwidth with its stipple, line
// and sample-size menu.
#include "report_parts/gd_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/services.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "report_parts/date_graph.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/view.h"

namespace {

// The text is bounded by the buffer: a number too long for it is cut at 63 characters instead of
// running over.
std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The page restricted to a period names its unit finer than the period; the whole log picks a
// unit by the span of the points.
struct equation_unit {
    double seconds = 1;
    // Used as a divisor for the average, so it must leave choose_equation_unit above zero; it may
    // be fractional.
    double count = 1;
    sstring word;
};

// For the whole log the axis must hold at least one point, since its first and last middles are
// read without a check. The date/time field's root item tells whether the period text means the
// whole log: a null or empty text, or one equal to the root's own, does.
equation_unit choose_equation_unit(thread_struct* t, const date_graph_axis& axis, const char* period_text,
                                   int32_t date_time_field) {
    equation_unit unit;
    const int32_t root = current_field_item(t, date_time_field, true);
    RETURN_IF_ERROR(t, unit);
    const char* root_text = item_text(t, date_time_field, root);
    RETURN_IF_ERROR(t, unit);
    const bool whole_log = !period_text || !*period_text || (root_text && std::string_view(root_text) == period_text);
    if (whole_log) {
        const double span = axis.middles.back() - axis.middles.front();
        // From minutes up to years, a unit is taken once the span holds about three of it: 180 s
        // is three minutes, 259200 s three days, 94608000 s three years of 365 days. A span of two
        // days, 172800 s, is therefore told in hours, with a count of 48.
        const int64_t length = span < 180        ? 1
                               : span < 10800    ? seconds_per_minute
                               : span < 259200   ? seconds_per_hour
                               : span < 7776000  ? seconds_per_day
                               : span < 94608000 ? seconds_per_month
                                                 : seconds_per_year;
        unit.seconds = static_cast<double>(length);
        unit.word = date_unit_label(t, length);
        RETURN_IF_ERROR(t, unit);
        unit.count = span / unit.seconds;
    } else {
        // Held to at least one second because this length is later raised to the power b, where
        // zero would wipe out the coefficient or make it infinite.
        unit.seconds = static_cast<double>(std::max<int64_t>(date_time_finer_unit_seconds(period_text), 1));
        unit.count = date_time_finer_unit_count(period_text);
        unit.word = date_time_finer_unit_name(period_text);
    }
    // A span of no length still states a finite average.
    if (!(unit.count > 0)) unit.count = 1;
    return unit;
}

void set_parameter(thread_struct* t, const char* name, const std::string& value) {
    set_language_variable(t, name, value.c_str());
}

}  // namespace

bool enough_rows_for_equation(thread_struct* t, int32_t row_count) {
    // With one ignored point the test is row_count > 3, so four rows are the least. A setting of 5
    // wraps 4 − 5 to a huge number; a setting of −1 wraps the other way and gives 5, which many
    // rows would pass, so the second test is what turns negative settings down.
    const uint32_t ignored = static_cast<uint32_t>(t->config->ignore_last_points_for_equation);
    return static_cast<uint32_t>(row_count) > 4u - ignored && ignored <= 4u;
}

// A least-squares straight line through the logarithms, ln(dy) = ln(a) + b·ln(dx), where dx and dy
// are the time and the hits since the first point. Each early return hands back a fit whose usable
// is still false.
equation_fit compute_date_equations(thread_struct* t, const date_graph_axis& axis, const date_graph_series& series) {
    equation_fit fit;
    const int64_t n = static_cast<int64_t>(std::min(axis.middles.size(), series.values.size()));
    // A negative setting counts as zero here, so the loop below can't run past the last point.
    const int64_t k = std::max<int64_t>(t->config->ignore_last_points_for_equation, 0);
    // Leaves at least one point besides the first, and makes sure that values[0] exists.
    if (n - k < 2) return fit;
    const double first_hits = series.values[0];
    double cumulative = first_hits;
    double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
    int m = 0;
    // Point 0 is the origin of both differences and never a sample. With n = 10 and k = 1 the loop
    // takes points 1 to 8 and leaves out point 9.
    for (int64_t i = 1; i <= n - k - 1; ++i) {
        // Added before any point is skipped, so the hits of a skipped point still count toward the
        // later ones.
        cumulative += series.values[static_cast<size_t>(i)];
        const double dx = axis.middles[static_cast<size_t>(i)] - axis.middles[0];
        const double dy = cumulative - first_hits;
        // Negative differences mean that the points are out of time order or that a value is
        // negative; the logarithm has no meaning there, so the whole fit is given up with an
        // error.
        if (dx < 0 || dy < 0) {
            RAISE_INTERNAL(t);
            return fit;
        }
        // A point with no time or no hits since the first has no logarithm.
        if (dx == 0 || dy == 0) continue;
        const double x = std::log(dx), y = std::log(dy);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
        ++m;
    }
    fit.used = m;
    if (m < 2) return fit;
    // Sums of squares and products about the means, taken from the running sums so that no second
    // pass over the points is needed.
    const double spread_x = sxx - sx * sx / m;
    const double covariance = sxy - sx * sy / m;
    // When all the points share one ln(dx) the slope is undefined. The negated comparison also
    // turns away a NaN.
    if (!(std::abs(spread_x) > 1e-12)) return fit;
    fit.b = covariance / spread_x;
    // The intercept of the line, taken back out of the logarithm. For the points (1, 3) and (2,
    // 12) the slope b is 1.386 / 0.693 = 2 and a is exp(1.792 − 2 · 0.347) = 3, which gives 3·t².
    fit.a = std::exp(sy / m - fit.b * sx / m);
    const double spread_y = syy - sy * sy / m;
    const double denominator = spread_x * spread_y;
    // The squared correlation, from 0 to 1 apart from rounding. If every dy is the same the
    // denominator vanishes, and 0 is reported instead of a division by zero.
    fit.r_squared = std::abs(denominator) > 1e-300 ? covariance * covariance / denominator : 0;
    fit.usable = std::isfinite(fit.a) && std::isfinite(fit.b) && std::isfinite(fit.r_squared);
    return fit;
}

void draw_date_equation_curve(thread_struct* t, gdImagePtr image, const graph_box& box, const graph_layout& layout,
                              const date_graph_series& series, const date_graph_axis& axis, const equation_fit& fit) {
    if (!image || box.line_height <= 0 || axis.middles.empty() || series.values.empty()) return;
    const rgb_color& color = t->config->date_line_graph_equation_line_color;
    const int line = loaded_gd::gdImageColorResolve(image, color.red, color.green, color.blue);
    // Four pixels of colour and four transparent ones make the dash; the lines below pick the
    // pattern up through gdStyled, so it has to be set before they are drawn.
    int style[8] = {line, line, line, line, gdTransparent, gdTransparent, gdTransparent, gdTransparent};
    loaded_gd::gdImageSetStyle(image, style, 8);
    const double first_middle = axis.middles.front();
    const double first_hits = series.values.front();
    // Heights count upward while picture rows count downward, hence the subtraction: in a box with
    // line_y 10 and line_height 100, height 0 lands on row 109. The clamps keep a steep curve from
    // leaving the graph.
    auto to_picture = [&](double time, double value, int& px, int& py) {
        const int x = std::clamp(date_graph_x(time, layout, box, axis), 0, box.width);
        const int y = std::clamp(date_graph_height(value, layout, box, series), 0, box.line_height);
        px = box.line_x + x;
        py = box.line_y + box.line_height - y - 1;
    };
    int previous_x = 0, previous_y = 0;
    to_picture(first_middle, first_hits, previous_x, previous_y);
    // A single point or an axis without length can give a step of zero, which would never advance
    // the loop; one second replaces it.
    double step = (axis.middles.back() - axis.first_time) / 60;
    if (!(step > 0)) step = 1;
    // About sixty segments; the cap keeps a degenerate axis from looping long.
    int segments = 0;
    for (double time = first_middle; time < axis.last_time && segments < 1000; time += step, ++segments) {
        // The added second keeps the base at 1 or more, since a negative b would make the power of
        // zero infinite. The fit describes only the hits beyond the first point, so those of the
        // first point are added back.
        const double value = fit.a * std::pow(time - first_middle + 1, fit.b) + first_hits;
        int x = 0, y = 0;
        // A value that overflowed is drawn at the height of the total.
        to_picture(time, std::isfinite(value) ? value : series.total, x, y);
        loaded_gd::gdImageLine(image, previous_x, previous_y, x, y, gdStyled);
        previous_x = x;
        previous_y = y;
    }
}

void generate_date_equation_text(thread_struct* t, const date_graph_axis& axis, const equation_fit& fit,
                                 double hits_total, const char* period_text, int32_t date_time_field) {
    const equation_unit unit = choose_equation_unit(t, axis, period_text, date_time_field);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<p><center>");
    RETURN_IF_ERROR(t);
    // Converts a from seconds to the chosen unit: a·(u·T)^b equals (a·u^b)·T^b. With a = 2, b = 2
    // and minutes, the stated coefficient is 2 · 3600 = 7200. The PARAM names are shared by the
    // three texts of this paragraph, so each set must be in place before its own output_translated
    // call and is overwritten afterwards.
    set_parameter(t, "PARAM1", two_decimals(fit.a * std::pow(unit.seconds, fit.b)));
    set_parameter(t, "PARAM2", std::string(unit.word.view()));
    set_parameter(t, "PARAM3", two_decimals(fit.b));
    output_translated(t, "{EQUATION_OF_GRAPH}<br>");
    RETURN_IF_ERROR(t);
    // The average hits per unit over the period, which replaces the coefficient in PARAM1.
    set_parameter(t, "PARAM1", two_decimals(hits_total / unit.count));
    set_parameter(t, "PARAM2", std::string(unit.word.view()));
    // An exponent from 0.9 to 1.1 counts as linear growth.
    output_translated(t, fit.b < 0.9    ? "{LESS_THAN_LINEAR_GROWTH}"
                         : fit.b > 1.1 ? "{MORE_THAN_LINEAR_GROWTH}"
                                       : "{LINEAR_GROWTH}");
    RETURN_IF_ERROR(t);
    // The closeness is stated as a percentage: 0.987 becomes 98.70.
    set_parameter(t, "PARAM1", two_decimals(fit.r_squared * 100));
    output_translated(t, "<br>{EQUATION_FIT_CLOSENESS}\n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</center><p>\n");
    RETURN_IF_ERROR(t);
}

// Picks the longest unit that still fits, with the shortest month and the common year as limits.
// 900 seconds give a minute, seven days give a day and 31 days give a month.
int64_t nearest_unit_length(int64_t seconds) {
    if (seconds >= 365 * seconds_per_day) return seconds_per_year;
    if (seconds >= 28 * seconds_per_day) return seconds_per_month;
    if (seconds >= seconds_per_day) return seconds_per_day;
    if (seconds >= seconds_per_hour) return seconds_per_hour;
    if (seconds >= seconds_per_minute) return seconds_per_minute;
    return 1;
}

namespace {

// The samples of the percentile: a long stretch of empty buckets becomes a count of zero samples
// instead of one entry each.
struct percentile_samples {
    struct sample {
        double rate;     // bytes per second
        double average;  // bytes per bucket, for the bar height
    };
    std::vector<sample> taken;
    // Whole samples without any traffic. They have no entry in taken and are treated as standing
    // before its sorted entries.
    int64_t zero_samples = 0;
    int64_t size() const { return static_cast<int64_t>(taken.size()) + zero_samples; }
};

// State of one pass over the time line. The caller sets start to the first bucket's time, feeds
// buckets in time order and closes a sample when count reaches per_sample. The boxes, series and
// axis are held by reference, so they must outlive the walk.
struct percentile_walk {
    percentile_walk(thread_struct* context, gdImagePtr picture, const graph_box& bytes_box, const graph_layout& graph,
                    const date_graph_series& bytes_series, const date_graph_axis& time_axis, int64_t buckets)
        : t(context), image(picture), box(bytes_box), layout(graph), series(bytes_series), axis(time_axis),
          per_sample(buckets) {}
    thread_struct* t;
    gdImagePtr image;
    const graph_box& box;
    const graph_layout& layout;
    const date_graph_series& series;
    const date_graph_axis& axis;
    int64_t per_sample;
    percentile_samples samples;
    // A palette index that the caller resolves, and only when drawing() holds; stipple checks the
    // same condition before using it.
    int red = 0;
    // The sample being filled.
    double start = 0, sum = 0, seconds = 0;
    int64_t count = 0;

    // False without an image or a bytes bar graph; the sampling itself goes on all the same.
    bool drawing() const { return image && box.bar_height > 0 && box.width > 0; }

    // Every pixel with an odd x + y over the sample's columns up to its average's bar height.
    void stipple(double from, double to, double average) {
        if (!drawing()) return;
        int x1 = box.bar_x + date_graph_x(from, layout, box, axis);
        int x2 = box.bar_x + date_graph_x(to, layout, box, axis);
        const int h = date_graph_bar_height(average, layout, box, series);
        const int bottom = box.bar_y + box.bar_height - 1;
        const int top = std::max(box.bar_y, bottom - h);
        int step = 1;
        // If the later time lies further left, the columns are walked leftward and the loop's end
        // test turns round with the step.
        if (x1 > x2) {
            --x1;
            ++x2;
            step = -1;
        }
        const int left = box.bar_x, right = box.bar_x + box.width;
        for (int x = x1; step > 0 ? x < x2 : x >= x2; x += step) {
            if (x < left || x >= right) continue;
            // The checkerboard covers half the pixels, so the bars beneath remain visible.
            for (int y = top; y <= bottom; ++y)
                if ((x + y) % 2 != 0) loaded_gd::gdImageSetPixel(image, x, y, red);
        }
    }

    // The rate orders the samples and the average sets the drawn height. Two hourly buckets of
    // 7200 and 0 bytes give 7200 / 7200 = 1 byte per second and an average of 3600. The stipple
    // needs the old start, so start moves to end only afterwards.
    void close_sample(double end) {
        const double average = count > 0 ? sum / static_cast<double>(count) : 0;
        samples.taken.push_back({seconds > 0 ? sum / seconds : 0, average});
        stipple(start, end, average);
        start = end;
        sum = seconds = 0;
        count = 0;
    }

    void add_bucket(double value, double length) {
        sum += value;
        seconds += length;
        ++count;
    }

    // `empties` buckets of `length` seconds without data, from `time` on; time moves past them.
    void add_empty_buckets(int64_t empties, double length, double& time) {
        // The open sample is filled first, then whole samples are counted, then the rest opens a
        // new one. With per_sample 5, count 3 and 14 empty buckets, 2 close the open sample, 10
        // become two zero samples and 2 stay in the next.
        const int64_t filling = std::min<int64_t>(empties, per_sample - count);
        for (int64_t i = 0; i < filling; ++i) add_bucket(0, length);
        time += static_cast<double>(filling) * length;
        empties -= filling;
        if (count >= per_sample) close_sample(time);
        const int64_t whole = empties / per_sample;
        if (whole > 0) {
            samples.zero_samples += whole;
            const double end = time + static_cast<double>(whole * per_sample) * length;
            stipple(time, end, 0);
            time = end;
            start = end;
            empties -= whole * per_sample;
        }
        // Fewer than per_sample buckets remain here, so the sample stays open for the next row.
        for (int64_t i = 0; i < empties; ++i) add_bucket(0, length);
        time += static_cast<double>(empties) * length;
    }
};

}  // namespace

percentile_result date_graph_95th(thread_struct* t, const std::vector<std::string>& texts,
                                  const std::vector<double>& bytes, gdImagePtr image, const graph_box& box,
                                  const date_graph_series& series, const date_graph_axis& axis,
                                  const graph_layout& layout) {
    percentile_result result;
    const size_t n = std::min(texts.size(), bytes.size());
    if (n == 0) return result;
    std::vector<double> starts(n);
    for (size_t i = 0; i < n; ++i) {
        starts[i] = static_cast<double>(date_time_string_to_seconds(t, texts[i].c_str()));
        RETURN_IF_ERROR(t, result);
    }
    // The first row's bucket length stands for all the rows.
    const int64_t nominal = nearest_unit_length(date_time_bucket_seconds(texts[0].c_str()));
    // Months and years have lengths of their own, found from each bucket's text.
    const bool calendar = nominal >= seconds_per_month;
    result.unit_seconds = nominal;

    // At least one bucket per sample, as add_empty_buckets divides by this number.
    percentile_walk walk(t, image, box, layout, series, axis, std::max<int64_t>(t->config->sample_time_units, 1));
    if (walk.drawing()) walk.red = loaded_gd::gdImageColorResolve(image, 255, 0, 0);
    const double last = starts[n - 1];
    double time = starts[0];
    walk.start = time;
    size_t row = 0;
    while (row < n && time <= last) {
        double length = static_cast<double>(nominal);
        if (calendar) {
            const char* bucket = date_time_bucket_string(t, static_cast<int64_t>(time), nominal);
            RETURN_IF_ERROR(t, result);
            length = static_cast<double>(date_time_bucket_seconds(bucket));
        } else if (starts[row] >= time + length) {
            // Empty buckets before the next row are counted in one step.
            const auto empties = static_cast<int64_t>((starts[row] - time) / length);
            // The quotient is at least 1, so time always advances. With hourly buckets, time at 0
            // and the next row at 10800, three empty buckets are added and the row's own bucket
            // comes next.
            walk.add_empty_buckets(empties, length, time);
            continue;
        }
        // Stays 0 for a month or year without a row, since calendar buckets are walked one by one.
        // Several rows that start within one bucket are added together.
        double value = 0;
        while (row < n && starts[row] < time + length) value += bytes[row++];
        walk.add_bucket(value, length);
        const double next = time + length;
        // The last sample may be short. Its rate is divided by its own seconds, so it isn't
        // diluted: 90 buckets at 60 per sample give one of 60 and one of 30.
        if (walk.count >= walk.per_sample || row >= n || next > last) walk.close_sample(next);
        time = next;
    }
    if (walk.count > 0) walk.close_sample(time);

    percentile_samples& samples = walk.samples;
    const int64_t total = samples.size();
    if (total == 0) return result;
    std::sort(samples.taken.begin(), samples.taken.end(),
              [](const percentile_samples::sample& a, const percentile_samples::sample& b) { return a.rate < b.rate; });
    // Zero-based rank in ascending order: 100 samples give index 94, the 95th smallest. Two
    // samples give 0, which is raised to 1 to choose the larger; a single sample gives −1, which
    // the clamp brings to 0.
    int64_t index = static_cast<int64_t>(std::floor(0.95 * static_cast<double>(total))) - 1;
    if (index == 0) index = 1;
    index = std::clamp<int64_t>(index, 0, total - 1);
    percentile_samples::sample chosen{0, 0};
    // Ranks below zero_samples fall on an empty sample and keep the rate 0. With 90 zero samples
    // and 10 taken ones, index 94 reads taken[4].
    if (index >= samples.zero_samples) chosen = samples.taken[static_cast<size_t>(index - samples.zero_samples)];
    result.any = true;
    result.bits_per_second = chosen.rate * 8;
    if (walk.drawing()) {
        // Placed by the sample's average bytes per bucket, since the bars are scaled in bytes per
        // bucket and not in bits per second.
        const int y = box.bar_y + box.bar_height - date_graph_bar_height(chosen.average, layout, box, series) - 1;
        loaded_gd::gdImageLine(image, box.bar_x, y, box.bar_x + box.width - 1, y, walk.red);
    }
    return result;
}

void write_percentile_text(thread_struct* t, const page_descriptor* descriptor, const percentile_result& result) {
    const config_struct& c = *t->config;
    const int32_t label_type = picture_text_type("label"), value_type = picture_text_type("value");
    add_to_cgi(t, "<p><center>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, label_type);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "<font color=\"#ff0000\">\n");
    RETURN_IF_ERROR(t);
    output_translated(t, "{95TH_PERCENTILE_LABEL}: \n");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</font>\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, label_type);
    RETURN_IF_ERROR(t);
    start_statistics_font(t, value_type);
    RETURN_IF_ERROR(t);
    if (result.any) {
        std::string rate(
            format_number(t, result.bits_per_second, number_format::report_bytes | number_format::short_units).view());
        // The unit is spelled out right after the number, so a closing b would name it twice.
        if (rate.ends_with("b")) rate.pop_back();
        add_to_cgi2(t, rate.c_str(), "bit/sec\n");
    } else {
        add_to_cgi(t, "-\n");
    }
    RETURN_IF_ERROR(t);
    output_translated(t, " ({SAMPLE_SIZE}: ");
    RETURN_IF_ERROR(t);
    // Each option's value is a link, and choosing one loads the page with that sample size.
    add_to_cgi(t, "<select name=cgionly_samplesize class=\"FormLt1\" "
                  "onChange=\"location=this.options[this.selectedIndex].value;\">");
    RETURN_IF_ERROR(t);
    for (const int size : {1, 2, 3, 5, 10, 15, 20, 30, 60, 120, 600}) {
        sstring label, url;
        const std::string words = "stu+" + std::to_string(size);
        make_link(t, descriptor, descriptor, current_view_number(t), words.c_str(), nullptr, true, label, url);
        RETURN_IF_ERROR(t);
        std::string option = "<option";
        // A configured size outside this list leaves no option marked.
        if (size == c.sample_time_units) option += " selected";
        // Without a link the value is written as an explicit pair of quotes, so the attribute
        // isn't left without a value.
        option += " value=" + (url.empty() ? std::string("\"\"") : std::string(url.view())) + "> " +
                  std::to_string(size) + "\n";
        add_to_cgi(t, option.c_str());
        RETURN_IF_ERROR(t);
    }
    const sstring unit = date_unit_label(t, result.unit_seconds);
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, "</select>\n", unit.text(), ")\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, value_type);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</center><p>\n");
    RETURN_IF_ERROR(t);
}

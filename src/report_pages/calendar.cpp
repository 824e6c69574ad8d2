// The calendar element: a block per year with data (newest first), a small calendar per month,
// and links from years, months, weeks and days to the report narrowed to that period.
#include "report_pages/report_elements.h"

#include <ctime>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "control/view_output.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

namespace {

using descriptor_ptr = std::unique_ptr<page_descriptor, void (*)(page_descriptor*)>;

// Writes the calendar as nested HTML tables: years, their months, and in these the days with a
// week cell ending each row. write_calendar finds the period with data and fills one
// calendar_context, which the year, month, week and day writers share. Each writer turns its
// period into masked date/time text, looks that up as an item of the field, and makes a link only
// when something is found. The links all go through one descriptor copy whose date/time limit is
// replaced each time. RETURN_IF_ERROR between the steps ends the writing once the thread has an
// error.
descriptor_ptr owned(page_descriptor* descriptor) { return descriptor_ptr(descriptor, free_page_descriptor); }

// What every part of one calendar shares.
struct calendar_context {
    thread_struct* t = nullptr;
    page_descriptor* element = nullptr;  // the element's own descriptor, the links' starting point
    descriptor_ptr link{nullptr, free_page_descriptor};  // the target of the link being made
    int32_t field = -1;         // the date/time field
    int32_t target_view = 0;
    // As usual for tm, years count from 1900 and months from 0. The writers pass them on in that
    // form and add 1900 or 1 where they make text.
    std::tm earliest{}, latest{};  // first and last day with data, broken down in UTC
};

std::tm utc_parts(int64_t seconds) {
    const auto value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // The reentrant form fills the caller's own struct, so threads share no buffer.
    gmtime_r(&value, &parts);
    return parts;
}

// Noon of that day, as seconds since 1970 (UTC throughout, so no time zone moves a day).
int64_t noon_of(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year;
    parts.tm_mon = month;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    return tm_to_seconds(parts);
}

std::string masked_day_item(thread_struct* t, int64_t seconds) {
    std::string text(seconds_to_date_time_string(t, seconds));
    // The text has the layout of year_item in write_calendar_year: 11 characters of date, a space,
    // then 8 of time from position 12. Underscores over the time make it name the whole day, so
    // the noon passed in does not matter.
    text.replace(12, 8, "__:__:__");
    return text;
}

// The item number of the text in the date/time field, 0 when it is no item (nothing is added).
int32_t existing_item(thread_struct* t, int32_t field, const std::string& text) {
    if (!item_exists(t, field, text.c_str())) return 0;
    return item_number(t, field, text.c_str());
}

// The URL of the element's page with the date/time limit replaced; empty when no link is made.
sstring link_to(calendar_context& cal, field_limit* limit) {
    // Replaces the limit that the previous link left in cal.link, so a link must be finished
    // before the next one is begun.
    set_page_descriptor_limit(cal.link.get(), cal.field, limit);
    RETURN_IF_ERROR(cal.t, sstring());
    sstring label, url;
    // Only the URL is kept; the label is dropped because the callers write their own link text.
    make_link(cal.t, cal.element, cal.link.get(), cal.target_view, "", "", false, label, url);
    RETURN_IF_ERROR(cal.t, sstring());
    return url;
}

sstring link_to_item(calendar_context& cal, int32_t item) {
    field_limit* limit = init_field_limit_item(cal.t, cal.field, item);
    RETURN_IF_ERROR(cal.t, sstring());
    return link_to(cal, limit);
}

// Writes nothing for an empty URL, as does close_link, so both need the same URL for the tags to
// pair up.
void open_link(thread_struct* t, const sstring& url) {
    if (!url.empty()) add_to_cgi3(t, "<a href=", url.text(), ">");
}
void close_link(thread_struct* t, const sstring& url) {
    if (!url.empty()) add_to_cgi(t, "</a>");
}

// The first view whose first element is not a calendar; view 0 when every one is.
int32_t link_target_view(thread_struct* t) {
    const auto& views = configuration_views(t->config);
    for (size_t n = 0; n < views.size(); ++n) {
        // front() needs at least one element, so an empty view is passed over.
        if (views[n]->subviews.empty()) continue;
        if (!views[n]->subviews.front()->is(subview_type::calendar)) return static_cast<int32_t>(n);
    }
    return 0;
}

void write_calendar_day(calendar_context& cal, int day, int64_t day_time, bool in_range) {
    thread_struct* t = cal.t;
    sstring url;
    // Days before the first or after the last day with data are written as plain numbers without a
    // lookup. Days inside the range still need an item of their own to get a link.
    if (in_range) {
        const int32_t item = existing_item(t, cal.field, masked_day_item(t, day_time));
        RETURN_IF_ERROR(t);
        if (item > 0) {
            url = link_to_item(cal, item);
            RETURN_IF_ERROR(t);
        }
    }
    add_to_cgi(t, "<td align=\"center\" bgcolor=\"#f0f0f0\">");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_calendar_day);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "&nbsp;");
    open_link(t, url);
    add_to_cgi(t, std::to_string(day).c_str());
    close_link(t, url);
    add_to_cgi(t, "&nbsp;");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type_calendar_day);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n");
}

// The week cell closing a row: a link to the days with data among the seven ending at `last`.
void write_calendar_week(calendar_context& cal, int64_t last) {
    thread_struct* t = cal.t;
    std::string items;
    // Both ends count, so this visits seven days, and each step keeps the time of day of `last`.
    for (int64_t day = last - 6 * seconds_per_day; day <= last; day += seconds_per_day) {
        const int32_t item = existing_item(t, cal.field, masked_day_item(t, day));
        RETURN_IF_ERROR(t);
        if (item == 0) continue;
        if (!items.empty()) items += ';';
        // Items 12 and 15 give "*12;*15", which parse_field_limit turns into a single limit. With
        // no items the text stays empty and the week label is written without a link.
        items += "*" + std::to_string(item);
    }
    sstring url;
    if (!items.empty()) {
        url = link_to(cal, parse_field_limit(t, cal.field, items.c_str()));
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<td bgcolor=#f0f0f0>");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_calendar_day);
    RETURN_IF_ERROR(t);
    open_link(t, url);
    output_translated(t, "&nbsp;{WEEK_LABEL}");
    RETURN_IF_ERROR(t);
    close_link(t, url);
    end_statistics_font(t, text_type_calendar_day);
    RETURN_IF_ERROR(t);
    // Also opens the next row, so the month writer opens none itself after the first.
    add_to_cgi(t, "</td>\n</tr><tr>\n");
}

void write_calendar_month(calendar_context& cal, int year, int month) {
    thread_struct* t = cal.t;
    const int64_t first_noon = noon_of(year, month, 1);
    // One day before the first of the next month: for February 2024 that is 1 March less a day, so
    // 29. December passes month 12, which tm_to_seconds has to carry into the next January.
    const int last_day = utc_parts(noon_of(year, month + 1, 1) - seconds_per_day).tm_mday;
    const int first_weekday = utc_parts(first_noon).tm_wday;

    std::string month_item(seconds_to_date_time_string(t, first_noon));
    // Masking the day as well as the time leaves only month and year, the form of a month's item.
    month_item.replace(0, 2, "__");
    month_item.replace(12, 8, "__:__:__");
    const int32_t item = existing_item(t, cal.field, month_item);
    RETURN_IF_ERROR(t);
    sstring url;
    if (item > 0) {
        url = link_to_item(cal, item);
        RETURN_IF_ERROR(t);
    }

    add_to_cgi(t, "<table border=0 cellspacing=0>\n<tr><td align=center bgcolor=#f0f0f0>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_calendar_month);
    RETURN_IF_ERROR(t);
    open_link(t, url);
    const std::string heading = "{MONTH_" + std::to_string(month + 1) + "} " + std::to_string(1900 + year);
    output_translated(t, heading.c_str());
    RETURN_IF_ERROR(t);
    close_link(t, url);
    end_statistics_font(t, text_type_calendar_month);
    RETURN_IF_ERROR(t);
    add_to_cgi(t,
               "</td></tr>\n<tr><td bgcolor=#f0f0f0 cellpadding=5>\n"
               "<table border=0 bordercolor=#808080 cellspacing=0>\n<tr>\n");
    RETURN_IF_ERROR(t);

    // first_day_of_week counts from 1 for Sunday, while tm_wday counts from 0. With weeks starting
    // on Monday (2) and a month starting on Sunday (0), 0 - 2 + 1 is -1; the remainder stays
    // negative in C++, so adding 7 gives column 6, the last.
    int column = ((first_weekday - t->config->first_day_of_week + 1) % 7 + 7) % 7;
    for (int c = 0; c < column; ++c) add_to_cgi(t, "<td></td>\n");
    RETURN_IF_ERROR(t);

    const bool first_month = year == cal.earliest.tm_year && month == cal.earliest.tm_mon;
    const bool last_month = year == cal.latest.tm_year && month == cal.latest.tm_mon;
    // Only the earliest and latest months are cut short. Data from 10 March to 20 April gives 10
    // to 31 and 1 to 20; when both ends fall in one month, both cuts apply.
    const int from = first_month ? cal.earliest.tm_mday : 1;
    const int to = last_month ? cal.latest.tm_mday : last_day;

    int64_t day_time = first_noon;
    for (int day = 1; day <= last_day; ++day, day_time += seconds_per_day) {
        write_calendar_day(cal, day, day_time, day >= from && day <= to);
        RETURN_IF_ERROR(t);
        ++column;
        // Fills up the last row and moves day_time along with it, because the week cell looks at
        // the seven days ending there. If the 31st is in the third column, four cells are added
        // and the week runs from the 29th to the 4th of the next month. This has to happen before
        // the test for a full row.
        if (day == last_day && column < 7) {
            for (; column < 7; ++column) {
                add_to_cgi(t, "<td></td>\n");
                day_time += seconds_per_day;
            }
            RETURN_IF_ERROR(t);
        }
        if (column == 7) {
            // Weeks at a month's edge reach into the neighbouring month, so their link may cover
            // days that this table does not show.
            write_calendar_week(cal, day_time);
            RETURN_IF_ERROR(t);
            column = 0;
        }
    }
    add_to_cgi(t, "</tr>\n</table>\n</td></tr>\n</table>\n");
}

void write_calendar_year(calendar_context& cal, int year) {
    thread_struct* t = cal.t;
    const std::string year_item = "__/___/" + std::to_string(1900 + year) + " __:__:__";
    const int32_t item = existing_item(t, cal.field, year_item);
    RETURN_IF_ERROR(t);
    sstring url;
    if (item > 0) {
        url = link_to_item(cal, item);
        RETURN_IF_ERROR(t);
    }
    const int first_month = year > cal.earliest.tm_year ? 0 : cal.earliest.tm_mon;
    const int last_month = year < cal.latest.tm_year ? 11 : cal.latest.tm_mon;
    // A setting of zero or less means 4, which also keeps the remainder below from dividing by
    // zero.
    const int columns = t->config->calendar_month_columns > 0 ? t->config->calendar_month_columns : 4;

    add_to_cgi(t, "<table border=0 cellspacing=0>\n<tr><td align=\"center\">\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_calendar_year);
    RETURN_IF_ERROR(t);
    open_link(t, url);
    output_translated(t, std::to_string(1900 + year).c_str());
    RETURN_IF_ERROR(t);
    close_link(t, url);
    end_statistics_font(t, text_type_calendar_year);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n<tr><td>\n<table border=\"0\" cellspacing=\"5\">\n<tr>\n");
    RETURN_IF_ERROR(t);

    // A year of more months than a row keeps each month in its column.
    int column = last_month - first_month > columns ? first_month % columns : 0;
    // With 4 columns and data from June (5) to December (11), 6 is more than 4, so 5 % 4 leaves
    // one empty cell and June stands in the second column, where February would.
    for (int c = 0; c < column; ++c) add_to_cgi(t, "<td></td>\n");
    RETURN_IF_ERROR(t);
    for (int month = first_month; month <= last_month; ++month) {
        add_to_cgi(t,
                   "<td bgcolor=\"#ffffff\" valign=\"top\">\n"
                   "<table border=\"0\" cellpadding=\"1\" cellspacing=\"0\"><tr><td bgcolor=\"#c0c0c0\">\n");
        RETURN_IF_ERROR(t);
        write_calendar_month(cal, year, month);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "</td></tr></table>\n</td>\n");
        RETURN_IF_ERROR(t);
        if (++column == columns) {
            add_to_cgi(t, "</tr><tr>\n");
            RETURN_IF_ERROR(t);
            column = 0;
        }
    }
    add_to_cgi(t, "</tr>\n</table>\n</td></tr>\n</table>\n<br>\n");
}

}  // namespace

void write_calendar(thread_struct* t, page_descriptor* descriptor) {
    const int32_t field = t->globals->special_field_indices[special_field::date_time];
    if (field < 0) return RAISE(t, "{ERROR_NO_DATETIME_FIELD_FOR_CALENDAR}");

    // Kept so that it can be put back at the end, whatever the calls in between make current.
    const int32_t view_number = current_view_number(t);
    calendar_context cal;
    cal.t = t;
    cal.element = descriptor;
    cal.field = field;
    cal.target_view = link_target_view(t);
    // A copy, so that the limits set for links leave the element's own descriptor as it is.
    cal.link = owned(copy_page_descriptor(descriptor));

    // A lambda, so that RETURN_IF_ERROR leaves only the body and the view number is still restored
    // below.
    auto body = [&] {
        add_to_cgi(t, "<center>\n");
        RETURN_IF_ERROR(t);
        // The whole period that may be browsed, whatever the element's own date filter.
        const page_descriptor* root = t->config->root_page_descriptor.get();
        // Copied even from the root, because `owned` frees what it holds and the configuration
        // keeps its own descriptor.
        descriptor_ptr all = owned(root && root->initialised ? copy_page_descriptor(root) : init_page_descriptor(t));
        RETURN_IF_ERROR(t);
        int64_t earliest = 0, latest = 0;
        const bool have_days = find_data_days(t, all.get(), earliest, latest);
        RETURN_IF_ERROR(t);

        const int32_t root_item = current_field_item(t, field, true);
        RETURN_IF_ERROR(t);
        const sstring all_time = link_to_item(cal, root_item);
        RETURN_IF_ERROR(t);
        if (!all_time.empty()) {
            add_to_cgi3(t, "<b><a href=", all_time.text(), ">");
            output_translated(t, "{VIEW_STATS_FOR_ALL_TIME}</a></b><p>\n");
            RETURN_IF_ERROR(t);
        }
        // Without days, earliest and latest say nothing: a 0 left in them would be drawn as 1970.
        // The page then has just the all-time link, if one was made.
        if (have_days) {
            cal.earliest = utc_parts(earliest);
            cal.latest = utc_parts(latest);
            for (int year = cal.latest.tm_year; year >= cal.earliest.tm_year; --year) {
                write_calendar_year(cal, year);
                RETURN_IF_ERROR(t);
            }
        }
        add_to_cgi(t, "</center>\n");
        RETURN_IF_ERROR(t);
    };
    body();
    set_current_view_number(t, view_number);
}

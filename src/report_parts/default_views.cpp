// The default views of a configuration: calendar and overview, a view per database field with
// the top pages, broken links, date graph, top days, search terms, weekday and hour views beside
// them, the session views, and the single-page summary.
#include <string>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "control/name_tables.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

namespace {

// Gives the database field index that plays the given special role. The callers here treat -1 as
// "no such field" and test for it before they use the index.
int32_t special(thread_struct* t, int which) { return t->globals->special_field_indices[which]; }

sstring expanded(thread_struct* t, const char* markup) { return expand_markup_string(t, sstring(markup)); }

// Builds the subview type of a plain field table, so a field named "page" gives "field:page". If
// the name lookup fails the result is empty and the error flag stays set, so callers check the
// flag before they use the text.
sstring field_type_text(thread_struct* t, int32_t field) {
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t, sstring());
    return sstring("field:") + name;
}

// The broken links table lists pages filtered by server response, so both fields must exist and be
// cross-referenced with each other. The -1 tests come first, so the cross-reference check is
// reached only with two real indices.
bool broken_links_possible(thread_struct* t) {
    const int32_t page = special(t, special_field::page);
    const int32_t response = special(t, special_field::server_response);
    return page != -1 && response != -1 && fields_cross_referenced(t, page, response);
}

// Session views need tracking switched on in the configuration and the date/time, page and visitor
// id fields in the database. A "tsi" value of "f" turns them off even when the configuration
// tracks sessions; any other value leaves the decision to the other conditions.
bool sessions_possible(thread_struct* t) {
    return t->config->track_session_information && cgi_variable(t, "tsi") != "f" &&
           special(t, special_field::date_time) != -1 && special(t, special_field::page) != -1 &&
           special(t, special_field::visitor_id) != -1;
}

// The measures counted, as bits: the default views' columns, graphs and sort keys follow them.
int32_t counted_measures(const config_struct* c) {
    // Hits and bandwidth alone give 1 | 4 = 5. The result is between 0 and 15, so a negative
    // default_views_counts can never equal a real set of measures.
    return (c->count_hits ? 1 : 0) | (c->count_page_views ? 2 : 0) | (c->count_bandwidth ? 4 : 0) |
           (c->count_visitors ? 8 : 0);
}

constexpr const char* broken_links_filter = "incremental,singlefilter:server response:404";

// A new subview of the type, named, appended to the view.
subview* add_subview(view* v, const sstring& type, const sstring& name) {
    thread_struct* t = v->context;
    auto s = std::make_unique<subview>(t, type.text());
    // On an error the new subview is dropped here and the view stays as it was. Callers must check
    // the error flag before they touch the returned pointer, which is null in that case.
    RETURN_IF_ERROR(t, nullptr);
    s->name = name;
    v->subviews.push_back(std::move(s));
    // The view owns the subview; the caller gets a plain pointer to go on setting it up.
    return v->subviews.back().get();
}

void make_broken_links(subview* s) {
    set_subview_element_enabled(s, "OnlyBottomLevelItems", true);
    // The summary turns FieldLimits off for its tables, so this has to run after that step to have
    // an effect.
    set_subview_element_enabled(s, "FieldLimits", true);
    s->filter = broken_links_filter;
}

// The single-page summary: one view with a small table of each field and the session tables.
void add_summary_view(thread_struct* t, bool broken_links, bool sessions) {
    auto v = std::make_unique<view>(t);
    v->name = get_language_variable(t, "TOP_TEN_LISTS_VIEW_NAME");
    // The pointer is taken before the move: afterwards the configuration owns the view and v is
    // empty.
    view* summary = v.get();
    configuration_views(t->config).push_back(std::move(v));

    struct entry {
        sstring type, name;
        bool only_bottom = false, broken = false;
    };
    // The tables are listed first and built afterwards, so every one goes through the same
    // trimming in the loop below.
    std::vector<entry> entries;
    if (special(t, special_field::date_time) != -1)
        entries.push_back({sstring("date_graph"), get_language_variable(t, "SUBVIEW_TYPE_date_graph")});
    const int32_t count = num_database_fields(t->globals);
    for (int32_t f = 0; f < count; ++f) {
        if (f == special(t, special_field::visitor_id)) continue;
        const sstring type = field_type_text(t, f);
        RETURN_IF_ERROR(t);
        // The page field gives up to three tables: bottom-level pages only, the ordinary page
        // table, and the broken links when they are possible.
        if (f == special(t, special_field::page)) {
            entries.push_back({type, expanded(t, "{TOP_PAGES_HEADING}"), true});
            entries.push_back({type, expanded(t, "{VIEW_LABEL_FOR_FIELD_page}")});
            if (broken_links) entries.push_back({type, get_language_variable(t, "BROKEN_LINKS_HEADING"), true, true});
        } else if (f == special(t, special_field::date_time)) {
            entries.push_back({type, get_language_variable(t, "TOP_DAYS_HEADING"), true});
        } else {
            entries.push_back({type, field_view_label(t, f)});
        }
        RETURN_IF_ERROR(t);
    }
    if (sessions) {
        const char* session_tables[][2] = {{"entry_pages", "ENTRY_PAGES_HEADING"},
                                           {"exit_pages", "EXIT_PAGES_HEADING"},
                                           {"time_per_page", "TIME_PER_PAGE_HEADING"},
                                           {"sessions", "SESSIONS_HEADING"}};
        for (const auto& [type, heading] : session_tables)
            entries.push_back({sstring(type), get_language_variable(t, heading)});
    }
    RETURN_IF_ERROR(t);

    for (const entry& e : entries) {
        subview* s = add_subview(summary, e.type, e.name);
        RETURN_IF_ERROR(t);
        for (const char* off : {"HitsPieChart", "PageViewsPieChart", "BytesPieChart", "MoreFewerAllLinks", "RemainderRow",
                                "TotalsRow", "Instructions", "FieldLimits", "ViewMenu", "SortMenu", "HitsEquation"})
            set_subview_element_enabled(s, off, false);
        // Ten rows would cut the 24 hours of a day or the weeks of a year short, so those two
        // tables keep their own row limit.
        if (!s->has_role(subview_role::hour_of_day) && !s->has_role(subview_role::week_of_year)) s->maxTableRows = 10;
        if (e.only_bottom) set_subview_element_enabled(s, "OnlyBottomLevelItems", true);
        // Comes after the elements were switched off, because the broken links table needs
        // FieldLimits on again.
        if (e.broken) make_broken_links(s);
    }
}

}  // namespace

// Appends one view holding one subview of the same name. The selector is either one of the
// default_view constants or a database field index, so no constant may equal a valid index.
// special_type is read only for default_view_special; create_default_views passes -1 otherwise.
void add_default_view(thread_struct* t, int32_t special_type, int32_t selector) {
    sstring name, type;
    switch (selector) {
    case default_view_top_days:
        name = get_language_variable(t, "TOP_DAYS_HEADING");
        type = field_type_text(t, special(t, special_field::date_time));
        break;
    case default_view_top_pages:
        name = expanded(t, "{TOP_PAGES_HEADING}");
        type = field_type_text(t, special(t, special_field::page));
        break;
    case default_view_broken_links:
        // Returns without setting an error, so a caller simply goes on without this view.
        if (!broken_links_possible(t)) return;
        name = get_language_variable(t, "BROKEN_LINKS_HEADING");
        type = field_type_text(t, special(t, special_field::page));
        break;
    case default_view_special:
        // The name comes from a language text chosen by the type's table name: "date_graph" leads
        // to "{SUBVIEW_TYPE_date_graph}".
        name = expanded(t, (std::string("{SUBVIEW_TYPE_") + report_element_type_names[special_type] + "}").c_str());
        type = report_element_type_names[special_type];
        break;
    default:
        name = selector == special(t, special_field::page) ? expanded(t, "{VIEW_LABEL_FOR_FIELD_page}")
                                                           : field_view_label(t, selector);
        RETURN_IF_ERROR(t);
        type = field_type_text(t, selector);
        break;
    }
    RETURN_IF_ERROR(t);

    auto v = std::make_unique<view>(t);
    v->name = name;
    view* added = v.get();
    configuration_views(t->config).push_back(std::move(v));
    subview* s = add_subview(added, type, name);
    RETURN_IF_ERROR(t);
    // These two share their type text with the ordinary view of the same field; showing only
    // bottom-level items is what sets them apart.
    if (selector == default_view_top_days || selector == default_view_top_pages)
        set_subview_element_enabled(s, "OnlyBottomLevelItems", true);
    if (selector == default_view_broken_links) make_broken_links(s);
}

void create_default_views(thread_struct* t) {
    // Starts from an empty list, so a second call from follow_counted_measures replaces the views
    // instead of doubling them.
    clear_views(t->globals);
    setup_xref_groups(t);
    RETURN_IF_ERROR(t);
    setup_log_date_time_formats(t);
    RETURN_IF_ERROR(t);

    const bool broken_links = broken_links_possible(t);
    const bool sessions = sessions_possible(t);
    const int32_t date_time = special(t, special_field::date_time);
    const int32_t page = special(t, special_field::page);

    // Returns false once an error is set, so the && chains below stop at the first view that
    // fails.
    auto add = [t](int32_t type, int32_t selector) {
        add_default_view(t, type, selector);
        return !t->error_flag;
    };
    if (date_time != -1 && cgi_variable(t, "cgionly_xref_datetime") == "t" &&
        !add(subview_type::calendar, default_view_special))
        return TRACE_ERROR(t);
    if (!add(subview_type::overview, default_view_special)) return TRACE_ERROR(t);

    const int32_t page_log_field = t->globals->field_type_codes[log_field_role::page];
    if (page_log_field >= 0) {
        const sstring page_name = log_field_name(t, page_log_field);
        // Set before the loop below expands the page labels.
        set_language_variable(t, "FIELD_NAME_page", page_name.text());
    }

    const int32_t count = num_database_fields(t->globals);
    for (int32_t f = 0; f < count; ++f) {
        if (f == special(t, special_field::visitor_id)) continue;
        bool ok = true;
        if (f == page) {
            ok = add(-1, default_view_top_pages) && (!broken_links || add(-1, default_view_broken_links));
        }
        if (ok && f == date_time) ok = add(subview_type::date_graph, default_view_special) && add(-1, default_view_top_days);
        if (ok) ok = add(-1, f);
        if (ok && f == special(t, special_field::referrer)) ok = add(subview_type::search_terms_computed, default_view_special);
        if (ok && f == date_time) {
            const database_field_info* field = database_field_at(t, f);
            const int32_t suppress_bottom = field ? field->suppressBottom : 0;
            // A missing field record counts as 0. The value 0 gives both the weekday and the hour
            // views, 1 or 2 gives neither, 3 gives only the weekday views (3 > 2 but not > 3), and
            // 4 or more gives both again.
            if (suppress_bottom == 0 || suppress_bottom > 2)
                ok = add(subview_type::days_of_week_computed, default_view_special) &&
                     add(subview_type::average_days_of_week, default_view_special);
            if (ok && (suppress_bottom == 0 || suppress_bottom > 3))
                ok = add(subview_type::hours_of_day_computed, default_view_special) &&
                     add(subview_type::average_hours_of_day, default_view_special);
        }
        if (!ok) return TRACE_ERROR(t);
    }

    if (sessions)
        for (int32_t type : {subview_type::sessions_summary, subview_type::session_paths, subview_type::session_page_paths,
                             subview_type::entry_pages, subview_type::exit_pages, subview_type::time_per_page,
                             subview_type::sessions})
            if (!add(type, default_view_special)) return TRACE_ERROR(t);

    add_summary_view(t, broken_links, sessions);
    RETURN_IF_ERROR(t);
    // Recorded only after every view was made; an earlier return leaves the old value in place.
    t->config->default_views_counts = counted_measures(t->config);
}

void follow_counted_measures(thread_struct* t) {
    config_struct* c = t->config;
    // A negative value means there is no recorded set of measures to follow, so the views stay
    // untouched.
    if (c->default_views_counts < 0) return;
    if (!c->settings_copied && c->option_table) {
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
    }
    // With 5 recorded (hits and bandwidth), counting visitors as well gives 1 | 4 | 8 = 13, and
    // the views are built anew. Equal values keep the present views.
    if (counted_measures(c) == c->default_views_counts) return;
    create_default_views(t);
    RETURN_IF_ERROR(t);
}

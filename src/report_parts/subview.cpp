// Subviews: the type's derived flags, the offer and default-enable rules, row limits and the
// element queries of the writers.
#include "report_parts/subview.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/post_config.h"
#include "control/name_tables.h"
#include "core/ascii.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "report_parts/report_parts_state.h"

// Works out what a report element can show and what it shows at first, from its type text, the
// measures counted and the fields of the database. refresh_subview_type runs the steps in a fixed
// order: type flags, field, roles, offered elements and then, on request, defaults and row limits.
// Writers later query the two element lists, offered and enabled, and an element appears when it
// is in both. Because a role is recognised by comparing the type with translated field labels, a
// per-thread memo keeps those labels while a view_label_memo_scope lives, and must leave the
// language variable FIELD as the real expansions would.
const char* const view_element_names[57] = {
    "HitsColumn", "HitsPercentColumn", "HitsBarColumn", "HitsPieChart",
    "PageViewsColumn", "PageViewsPercentColumn", "PageViewsBarColumn", "PageViewsPieChart",
    "BytesColumn", "BytesPercentColumn", "BytesBarColumn", "BytesPieChart",
    "VisitorsColumn", "VisitorsPercentColumn", "VisitorsBarColumn", "VisitorsPieChart",
    "SessionsColumn", "SessionsPercentColumn", "SessionsBarColumn", "SessionsPieChart",
    "OnlyBottomLevelItems", "RowNumbers", "HitsBarGraph", "HitsCumulativeGraph", "HitsEquation",
    "95thPercentileInfo", "PageViewsBarGraph", "PageViewsCumulativeGraph", "BytesBarGraph",
    "BytesCumulativeGraph", "VisitorsBarGraph", "VisitorsCumulativeGraph", "TotalTimeColumn",
    "AverageTimeColumn", "DurationColumn", "StartTimeColumn", "EndTimeColumn", "VisitorIDColumn",
    "FilterCheckboxes", "ParenthesizedItems", "AveragesRow", "RemainderRow", "TotalsRow", "Weekdays",
    "DomainDescriptions", "Instructions", "Hints", "FieldLimits", "ViewMenu", "ViewSidebar", "ViewTitle",
    "ShowHideMenus", "ShowHideScopeCheckbox", "InfoBar", "AllOverviewData", "SortMenu", "MoreFewerAllLinks",
};

const char* const sort_key_names[14] = {
    "entries", "bandwidth", "page_views", "visitors", "chronologically", "alphabetically",
    "reverse_alphabetically", "numerically_descending", "numerically_ascending", "reverse_chronologically",
    "visitor_id", "duration", "total_time_spent", "average_time_spent",
};

namespace {

namespace st = subview_type;
namespace role = subview_role;

// The task's database field of each role, in role order.
constexpr int role_special_fields[role::count] = {
    special_field::page,           special_field::host,
    special_field::day_of_week,    special_field::hour_of_day,
    special_field::week_of_year,   special_field::referrer,
    special_field::date_time,      special_field::web_browser,
    special_field::operating_system, special_field::domain_description,
    special_field::referrer_description, special_field::search_phrase,
};

// The result is -1 when the task has no such field, so callers test for that or pass it to
// functions that accept it.
int32_t special(thread_struct* t, int which) { return t->globals->special_field_indices[which]; }

bool is_any(const subview* s, std::initializer_list<int32_t> types) {
    for (int32_t type : types)
        if (s->is(type)) return true;
    return false;
}

void offer_all(subview* s, std::initializer_list<const char*> names) {
    for (const char* name : names) offer_view_element(s, name);
}

// Names that are not offered are dropped without an error, so the default rules can list an
// element without repeating the conditions of its offer.
void enable_all(subview* s, std::initializer_list<const char*> names) {
    for (const char* name : names) enable_offered_element(s, name);
}

bool contains(const std::vector<sstring>& list, const sstring& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A field name can be resolved to an index once the database's items are initialised; until then
// refresh_subview_type leaves the field at -1.
bool database_open(thread_struct* t) { return t->globals->database && t->globals->database->items_initialised; }

// Whether the log field behind database field n is one whose items form a hierarchy worth
// cutting to its bottom level.
bool field_has_levels(thread_struct* t, int32_t n) {
    log_field_info* log_field = log_field_of_database_field(t, n);
    // An error during the lookup counts as no levels here; the flag stays set and
    // refresh_subview_type returns false after offer_elements.
    if (t->error_flag || !log_field) return false;
    const int32_t code = log_field->log_field_type_code(t);
    if (t->error_flag) return false;
    return code == log_field_type_page || code == log_field_type_url || code == log_field_type_date_time ||
           code == log_field_type_host || code == log_field_type_hierarchical;
}

// Rebuilds the list from nothing, using the type flags, role flags, table_rows and database_field,
// so these must be up to date. offer_view_element does not look for duplicates, hence two rules
// that can both hold for one type must not name the same element.
void offer_elements(subview* s, bool bytes, bool visitors) {
    const config_struct* c = s->context->config;
    // Session-based types are left out because their columns come from session data; the rules
    // below give them their own sets.
    const bool plain = !is_any(s, {st::date_graph, st::overview, st::calendar}) && !s->session_based;
    s->offered_elements.clear();
    // Room for every element at once: the list is filled one name at a time.
    s->offered_elements.reserve(std::size(view_element_names));
    if (plain) {
        if (c->count_hits) offer_all(s, {"HitsColumn", "HitsPercentColumn", "HitsBarColumn", "HitsPieChart"});
        if (c->count_page_views)
            offer_all(s, {"PageViewsColumn", "PageViewsPercentColumn", "PageViewsBarColumn", "PageViewsPieChart"});
    }
    // Both types are session based, so the plain rule above has not offered these columns already.
    // They do not depend on page views being counted.
    if (is_any(s, {st::sessions, st::time_per_page}))
        offer_all(s, {"PageViewsColumn", "PageViewsPercentColumn", "PageViewsBarColumn", "PageViewsPieChart"});
    if (bytes && plain) offer_all(s, {"BytesColumn", "BytesPercentColumn", "BytesBarColumn", "BytesPieChart"});
    if (is_any(s, {st::entry_pages, st::exit_pages}))
        offer_all(s, {"SessionsColumn", "SessionsPercentColumn", "SessionsBarColumn", "SessionsPieChart"});
    if (visitors && plain && !s->is(st::search_terms_computed))
        offer_all(s, {"VisitorsColumn", "VisitorsPercentColumn", "VisitorsBarColumn", "VisitorsPieChart"});
    if (s->is(st::date_graph)) {
        offer_view_element(s, "OnlyBottomLevelItems");
        if (c->count_hits) offer_all(s, {"HitsBarGraph", "HitsCumulativeGraph", "HitsEquation"});
        if (c->count_page_views) offer_all(s, {"PageViewsBarGraph", "PageViewsCumulativeGraph"});
        if (bytes) offer_all(s, {"95thPercentileInfo", "BytesBarGraph", "BytesCumulativeGraph"});
        if (visitors) offer_all(s, {"VisitorsBarGraph", "VisitorsCumulativeGraph"});
    }
    if (s->is(st::time_per_page)) offer_all(s, {"TotalTimeColumn", "AverageTimeColumn"});
    if (s->is(st::sessions)) offer_all(s, {"DurationColumn", "StartTimeColumn", "EndTimeColumn", "VisitorIDColumn"});
    if (!is_any(s, {st::date_graph, st::session_paths, st::session_page_paths, st::overview, st::calendar}))
        offer_view_element(s, "RowNumbers");
    if (s->field_type) offer_all(s, {"FilterCheckboxes", "ParenthesizedItems"});
    // The date graph is in this list because it was offered OnlyBottomLevelItems above and must
    // not get it twice.
    if (!is_any(s, {st::date_graph, st::average_days_of_week, st::average_hours_of_day, st::sessions_summary,
                    st::session_paths, st::session_page_paths, st::overview, st::calendar})) {
        offer_view_element(s, "AveragesRow");
        // A computed type has no field of its own and holds -1 here, as does a field type while
        // the database is closed; neither is offered the bottom-level choice.
        if (s->database_field != -1 && field_has_levels(s->context, s->database_field))
            offer_view_element(s, "OnlyBottomLevelItems");
    }
    if (s->table_rows) offer_all(s, {"RemainderRow", "TotalsRow"});
    if (s->has_role(role::date_time)) offer_view_element(s, "Weekdays");
    if (s->has_role(role::host)) offer_view_element(s, "DomainDescriptions");
    offer_all(s, {"Instructions", "Hints", "FieldLimits", "ViewMenu", "ViewSidebar", "ViewTitle", "ShowHideMenus",
                  "ShowHideScopeCheckbox", "InfoBar"});
    if (s->is(st::overview)) {
        offer_view_element(s, "AllOverviewData");
        // Leaves early so that the overview gets neither the sort menu nor the more and fewer
        // links.
        return;
    }
    if (!is_any(s, {st::session_paths, st::session_page_paths, st::calendar})) offer_view_element(s, "SortMenu");
    if (!is_any(s, {st::calendar, st::sessions_summary, st::date_graph})) offer_view_element(s, "MoreFewerAllLinks");
}

// Sets what a user may have chosen for the element, as opposed to what it displays, so that
// refresh_subview_type can skip it when the identity is to be kept.
void set_identity_defaults(subview* s) {
    const config_struct* c = s->context->config;
    s->name = "Untitled";
    s->expanded = false;
    s->filter = "nofilters";
    s->show = true;
    s->showOffline = !is_any(s, {st::session_paths, st::session_page_paths, st::calendar});
    // The first matching rule wins: total time for time per page, time order for calendar-like
    // types, then the main measure. A page table sorts by "page_views" when those are counted and
    // by "entries" otherwise, even when bandwidth is the one measure counted.
    if (s->is(st::time_per_page))
        s->sortBy = "total_time_spent";
    else if (is_any(s, {st::days_of_week_computed, st::average_days_of_week, st::hours_of_day_computed,
                        st::average_hours_of_day, st::date_graph}) ||
             s->has_role(role::day_of_week) || s->has_role(role::hour_of_day) || s->has_role(role::week_of_year))
        s->sortBy = "chronologically";
    else
        s->sortBy = c->count_page_views ? "page_views" : "entries";
}

// The conditions may be wider than those of offer_elements, because enabling goes through the
// offered list. The sessions summary, for example, passes the first test but is not offered a page
// view column, so none is enabled.
void enable_default_elements(subview* s, bool bytes, bool visitors) {
    const config_struct* c = s->context->config;
    s->enabled_elements.clear();
    enable_offered_element(s, "ViewSidebar");
    if (!is_any(s, {st::date_graph, st::time_per_page, st::overview, st::entry_pages, st::exit_pages,
                    st::session_paths, st::session_page_paths})) {
        // One main measure is shown at first: page views when counted, else hits. With both
        // counted the hits columns are offered but stay off.
        if (c->count_page_views)
            enable_all(s, {"PageViewsColumn", "PageViewsBarColumn", "PageViewsPieChart"});
        else if (c->count_hits)
            enable_all(s, {"HitsColumn", "HitsBarColumn", "HitsPieChart"});
    }
    if (bytes && !is_any(s, {st::date_graph, st::time_per_page, st::overview, st::entry_pages, st::exit_pages}))
        enable_all(s, {"BytesColumn", "BytesPieChart"});
    if (is_any(s, {st::entry_pages, st::exit_pages, st::time_per_page})) enable_offered_element(s, "SessionsColumn");
    if (visitors && !is_any(s, {st::date_graph, st::overview, st::sessions_summary, st::session_paths,
                                st::session_page_paths, st::calendar}))
        enable_offered_element(s, "VisitorsColumn");
    // Only hits counted: the hits columns, unless the rule above already switched them on (a second
    // copy would keep the column shown after "hide").
    if (!c->count_page_views && !c->count_bandwidth && !c->count_visitors)
        for (const char* name : {"HitsColumn", "HitsBarColumn"})
            if (!contains(s->enabled_elements, sstring(name))) enable_offered_element(s, name);
    if (s->is(st::date_graph)) {
        if (c->count_hits)
            enable_all(s, {"HitsBarGraph", "HitsCumulativeGraph", "HitsEquation"});
        else if (c->count_page_views)
            enable_all(s, {"PageViewsBarGraph", "PageViewsCumulativeGraph"});
        // Needs no test of the measures: without bandwidth or visitors these graphs were not
        // offered and nothing is added.
        enable_all(s, {"BytesBarGraph", "VisitorsBarGraph"});
    }
    if (s->is(st::time_per_page)) enable_all(s, {"TotalTimeColumn", "AverageTimeColumn"});
    if (s->is(st::sessions)) enable_all(s, {"VisitorIDColumn", "DurationColumn"});
    if (s->is(st::date_graph)) {
        enable_offered_element(s, "OnlyBottomLevelItems");
    } else {
        if (!is_any(s, {st::session_paths, st::session_page_paths, st::overview})) enable_offered_element(s, "RowNumbers");
        if (!is_any(s, {st::average_days_of_week, st::average_hours_of_day, st::sessions_summary, st::session_paths,
                        st::session_page_paths}) &&
            (s->has_role(role::day_of_week) || s->has_role(role::hour_of_day) || s->has_role(role::week_of_year) ||
             s->has_role(role::date_time)))
            enable_offered_element(s, "AveragesRow");
    }
    if (s->has_role(role::date_time)) enable_offered_element(s, "Weekdays");
    if (s->has_role(role::host)) enable_offered_element(s, "DomainDescriptions");
    // The session path types have no table rows, so their more and fewer links come from the last
    // branch below; the two rules cannot both add the name.
    if (s->table_rows) enable_all(s, {"RemainderRow", "TotalsRow", "MoreFewerAllLinks"});
    enable_all(s, {"Instructions", "Hints", "FieldLimits", "ShowHideMenus", "InfoBar"});
    if (!s->is(st::overview)) {
        if (!is_any(s, {st::session_paths, st::session_page_paths}))
            enable_offered_element(s, "SortMenu");
        else
            enable_offered_element(s, "MoreFewerAllLinks");
    }
}

// The first matching branch decides. Fixed cycles get room for their full length, 24 hours, 52
// weeks or 7 days, in both modes; a host table gets 10 rows on an interactive page and 30 offline,
// a search phrase table 10 and 50.
void set_row_limits(subview* s) {
    struct limits {
        int32_t interactive, offline;
    };
    // Used when no branch matches.
    limits l{10, 20};
    if (s->has_role(role::hour_of_day) || is_any(s, {st::hours_of_day_computed, st::average_hours_of_day}))
        l = {24, 24};
    else if (s->has_role(role::week_of_year))
        l = {52, 52};
    else if (s->has_role(role::day_of_week) || is_any(s, {st::days_of_week_computed, st::average_days_of_week}))
        l = {7, 7};
    else if (s->has_role(role::page))
        l = {10, 10};
    else if (s->has_role(role::host) || s->has_role(role::referrer))
        l = {10, 30};
    else if (s->has_role(role::web_browser) || s->has_role(role::operating_system))
        l = {10, 10};
    else if (s->has_role(role::search_phrase) || s->is(st::search_terms_computed) ||
             s->has_role(role::domain_description) || s->has_role(role::referrer_description))
        l = {10, 50};
    else if (is_any(s, {st::session_paths, st::session_page_paths}))
        l = {10, 10};
    s->maxTableRows = l.interactive;
    s->maxTableRowsOffline = l.offline;
}

// Declared ahead because the definition needs the label memo further down, while
// refresh_subview_type calls it before that.
bool set_role_flags(subview* s);

}  // namespace

subview::subview(thread_struct* t, const char* type_text) : context(t), type(type_text) {
    refresh_subview_type(this, true, false);
    // Comes after the refresh, whose defaults set "nofilters"; the other way round it would be
    // overwritten.
    filter = "inherit";
}

// Copies the settings and both element lists, but not the type flags, roles or database field:
// those stay as the constructor derived them from an empty type until refresh_subview_type runs on
// the copy. With set_defaults false that refresh keeps the copied settings.
std::unique_ptr<subview> copy_subview(const subview& source) {
    auto copy = std::make_unique<subview>(source.context, "");
    copy->expanded = source.expanded;
    copy->name = source.name;
    copy->type = source.type;
    copy->show = source.show;
    copy->showOffline = source.showOffline;
    copy->sortBy = source.sortBy;
    copy->maxTableRows = source.maxTableRows;
    copy->maxTableRowsOffline = source.maxTableRowsOffline;
    copy->maxDepthOffline = source.maxDepthOffline;
    copy->enabled_elements = source.enabled_elements;
    copy->offered_elements = source.offered_elements;
    copy->filter = source.filter;
    return copy;
}

// Call it after the type text, the counted measures or the database changed. Each step reads what
// the earlier ones stored, so the order must stay. False means an error was raised, and the lists
// may then be left partly built.
bool refresh_subview_type(subview* s, bool set_defaults, bool keep_identity) {
    thread_struct* t = s->context;
    config_struct* c = t->config;
    // Done before the counts are read below, so that they are taken from the configuration after
    // the copy.
    if (!c->settings_copied && c->option_table) {
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
    }
    for (int32_t i = 0; i < st::count; ++i) s->type_flags[i] = s->type == report_element_type_names[i];
    s->session_based = is_any(s, {st::sessions_summary, st::session_paths, st::session_page_paths, st::entry_pages,
                                  st::exit_pages, st::time_per_page, st::sessions});

    // Reset first, as the type may have named a field at the previous refresh.
    s->field_type = false;
    s->database_field = -1;
    if (s->type.starts_with("field:")) {
        s->field_type = true;
        // Skips the six characters of "field:", so "field:page" looks up "page".
        if (database_open(t)) s->database_field = find_database_field_index(t, s->type.text() + 6);
    }
    s->table_rows = !is_any(s, {st::sessions_summary, st::session_paths, st::session_page_paths, st::date_graph,
                                st::overview, st::calendar});
    // Must come before the offers and the defaults, which both ask for roles.
    if (!set_role_flags(s)) return false;

    // Counting alone is not enough: bandwidth also needs a log field of size type and visitors a
    // visitor field in the database.
    const bool bytes = c->count_bandwidth && has_size_type_log_field(t);
    const bool visitors = c->count_visitors && special(t, special_field::visitor_id) != -1;
    offer_elements(s, bytes, visitors);
    RETURN_IF_ERROR(t, false);
    // Stops with the enabled list untouched. It may name elements that are no longer offered;
    // subview_has_element hides them by testing both lists.
    if (!set_defaults) return true;

    // With keep_identity the name, filter, sort order and visibility survive, while enabled
    // elements, row limits and depth are still reset.
    if (!keep_identity) set_identity_defaults(s);
    enable_default_elements(s, bytes, visitors);
    set_row_limits(s);
    s->maxDepthOffline = s->is(st::calendar) ? 1 : 0;
    return true;
}

// The labels worked out while a view_label_memo_scope lives on the thread. A field's own label
// (VIEW_LABEL_FOR_FIELD_<name>) is kept with the FIELD value it was expanded under; the generic
// one sets FIELD itself, so only the field matters.
struct label_memo_entry {
    int32_t field;
    sstring name;
    // The label came from the common text rather than one of the field's own. Using such an entry
    // obliges the caller to set FIELD, as the expansion would have done.
    bool generic;
    bool field_known;  // FIELD had been set to field_value by a label of this memo
    sstring field_value;
    sstring label;
};

// Serves one task. Its entries hold as long as the language generation equals the one noted here;
// any other value means language data changed elsewhere.
struct label_memo {
    thread_struct* t = nullptr;
    uint64_t generation = 0;  // the task's language generation the entries hold for
    bool field_known = false;
    sstring field_value;
    std::vector<label_memo_entry> entries;

    // Drops the knowledge of FIELD as well, since whatever moved the generation may have set that
    // variable.
    void forget(uint64_t now) {
        entries.clear();
        field_known = false;
        generation = now;
    }
};

namespace {

// Set by the outermost scope on the thread and null outside it. Users also compare the task,
// because a thread could ask for the labels of another one.
thread_local label_memo* active_label_memo = nullptr;

uint64_t language_generation(thread_struct* t) {
    // Relaxed order is enough to compare the counter with a noted value; no other data is
    // published through it.
    return t->globals->language_generation.load(std::memory_order_relaxed);
}

// The memo's label of the field, given what FIELD holds (`pending_field` when a setting of it is
// still to come, else as the memo knows it); null when it must be worked out.
const label_memo_entry* remembered_label(const label_memo& memo, int32_t field, const sstring& name,
                                         const sstring* pending_field) {
    const bool field_known = pending_field || memo.field_known;
    const sstring& field_value = pending_field ? *pending_field : memo.field_value;
    for (const label_memo_entry& entry : memo.entries) {
        if (entry.field != field || entry.name != name) continue;
        // A field's own label may contain FIELD, so it is reused when FIELD is in the same state
        // as at its expansion: unknown both times, or known with the same value. A label expanded
        // while FIELD was "page" does not serve once it is "host".
        if (!entry.generic &&
            (entry.field_known != field_known || (entry.field_known && entry.field_value != field_value)))
            continue;
        return &entry;
    }
    return nullptr;
}

// Setting the variable moves the generation. Taking over the new value keeps the entries, which
// the next lookup would otherwise forget.
void memo_set_field(thread_struct* t, label_memo& memo, const sstring& name) {
    set_language_variable(t, "FIELD", name.text());
    memo.generation = language_generation(t);
    memo.field_known = true;
    memo.field_value = name;
}

// "field:" + the field's name.
bool is_field_type_of(const sstring& name, const char* type) {
    const std::string_view text(type);
    // Compares in place instead of building a string. For "page" the type must have 6 + 4 = 10
    // characters, so "field:pages" fails at the length.
    return text.size() == 6 + name.view().size() && text.starts_with("field:") && text.substr(6) == name.view();
}

}  // namespace

view_label_memo_scope::view_label_memo_scope(thread_struct* t) {
    // A nested scope stays empty and shares the outer memo, so it must not clear the pointer when
    // it ends.
    if (active_label_memo || !t || !t->globals) return;
    memo_ = std::make_unique<label_memo>();
    memo_->t = t;
    memo_->generation = language_generation(t);
    active_label_memo = memo_.get();
}

view_label_memo_scope::~view_label_memo_scope() {
    // The body runs before the member memo_ is destroyed, so the pointer never refers to a deleted
    // memo.
    if (memo_) active_label_memo = nullptr;
}

// Uses the field's own language text when there is one, else the generic text with FIELD set to
// the field's name. That setting outlives the call, so the memo path repeats it. An empty label is
// returned for field -1.
sstring field_view_label(thread_struct* t, int32_t field) {
    if (field == -1) return sstring();
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t, sstring());
    label_memo* memo = active_label_memo && active_label_memo->t == t ? active_label_memo : nullptr;
    if (memo) {
        const uint64_t now = language_generation(t);
        if (now != memo->generation) memo->forget(now);
        if (const label_memo_entry* entry = remembered_label(*memo, field, name, nullptr)) {
            // As the expansion would: FIELD names the field afterwards.
            if (entry->generic) memo_set_field(t, *memo, name);
            return entry->label;
        }
    }
    const std::string specific = "VIEW_LABEL_FOR_FIELD_" + std::string(name.view());
    // Taken before the expansion, because the generic branch changes FIELD and an entry must
    // record the state it was expanded under.
    const bool was_known = memo && memo->field_known;
    const sstring was_value = memo ? memo->field_value : sstring();
    sstring label;
    bool generic = false;
    if (language_variable_exists(t, specific.c_str())) {
        label = expand_markup_string(t, sstring(("{" + specific + "}").c_str()));
    } else {
        generic = true;
        set_language_variable(t, "FIELD", name.text());
        label = expand_markup_string(t, sstring("{VIEW_LABEL_FOR_GENERIC_FIELD}"));
    }
    if (memo) {
        // Kept only when nothing but this label's own FIELD changed meanwhile (no module loaded,
        // no variable set by the expansion, no error raised).
        const uint64_t expected = memo->generation + (generic ? 1 : 0);
        // A generic label sets FIELD once, so from generation 7 it should end at 8. If it ends at
        // 9, something else changed too, and the whole memo is dropped and restarted at 9.
        if (t->error_flag || language_generation(t) != expected) {
            memo->forget(language_generation(t));
        } else {
            memo->entries.push_back({field, name, generic, was_known, was_value, label});
            memo->generation = expected;
            if (generic) {
                memo->field_known = true;
                memo->field_value = name;
            }
        }
    }
    return label;
}

// A type can name its field in two ways, by the translated label or by "field:" and the database
// name. The label is worked out first even when the second form matches, which can change FIELD.
bool subview_type_names_field(thread_struct* t, int32_t field, const char* type) {
    if (field == -1) return false;
    const sstring label = field_view_label(t, field);
    RETURN_IF_ERROR(t, false);
    if (label == type) return true;
    const sstring name = database_field_name(t, field);
    RETURN_IF_ERROR(t, false);
    return sstring("field:") + name == type;
}

namespace {

// Under a memo the roles' labels are mostly remembered, and a generic one would only set FIELD
// again, to be overwritten by the next: it is set once, to what the last would have left, before
// anything else can read it.
bool set_role_flags(subview* s) {
    thread_struct* t = s->context;
    label_memo* memo = active_label_memo && active_label_memo->t == t ? active_label_memo : nullptr;
    const sstring* pending = nullptr;
    // Carries out the postponed setting of FIELD, if there is one. It has to run before anything
    // that could read the variable or change the memo's entries.
    const auto settle_field = [&] {
        if (pending) memo_set_field(t, *memo, *pending);
        pending = nullptr;
    };
    for (int32_t r = 0; r < role::count; ++r) {
        const int32_t field = special(t, role_special_fields[r]);
        const database_field_info* info = memo && field != -1 ? database_field_at(t, field) : nullptr;
        // Skipped while a setting is pending: pending points at a name inside the entries, which
        // forget would destroy. Nothing has touched the language data since it was postponed, so
        // the check is not needed then.
        if (info && !pending && language_generation(t) != memo->generation) memo->forget(language_generation(t));
        const label_memo_entry* entry = info ? remembered_label(*memo, field, info->name, pending) : nullptr;
        if (!entry) {
            // Working out a label may read FIELD and may append to the entries, moving them in
            // memory; settling first gives it the right value and lets go of the pointer.
            settle_field();
            s->role_flags[r] = subview_type_names_field(t, field, s->type.text());
            RETURN_IF_ERROR(t, false);
            continue;
        }
        // Replaces an earlier pending name. If three remembered generic labels follow each other,
        // FIELD is set once, to the third name.
        if (entry->generic) pending = &entry->name;
        s->role_flags[r] = entry->label == s->type.text() || is_field_type_of(info->name, s->type.text());
    }
    // Leaves FIELD as it would be if the roles had been worked out one by one, for whatever is
    // expanded next.
    settle_field();
    return true;
}

}  // namespace

// Tries the plain name first, which needs no expansion, then the translated labels. Text that
// matches neither comes back unchanged, and the callers then fail to find it in their lists.
sstring view_element_name_from_label(const subview* s, const char* text) {
    const sstring x(text);
    if (contains(s->offered_elements, x)) return x;
    for (const sstring& offered : s->offered_elements) {
        const sstring label = expand_markup_string(s->context, sstring("{VIEW_ELEMENTS_") + offered + "}");
        if (label == x) return offered;
    }
    return x;
}

bool subview_offers_element(const subview* s, const char* name_or_label) {
    return contains(s->offered_elements, view_element_name_from_label(s, name_or_label));
}

bool subview_has_element(const subview* s, const char* name_or_label) {
    const sstring name = view_element_name_from_label(s, name_or_label);
    return contains(s->offered_elements, name) && contains(s->enabled_elements, name);
}

// Switching on does not ask whether the element is offered; subview_has_element does that later.
// Switching off removes each copy of the name, should the list hold several.
void set_subview_element_enabled(subview* s, const char* name_or_label, bool on) {
    const sstring name = view_element_name_from_label(s, name_or_label);
    auto& list = s->enabled_elements;
    if (on) {
        if (!contains(list, name)) list.push_back(name);
    } else {
        list.erase(std::remove(list.begin(), list.end(), name), list.end());
    }
}

// Does not look whether the name is enabled already, so a second call adds a second copy.
// enable_default_elements clears the list first and tests where its rules overlap.
void enable_offered_element(subview* s, const char* name) {
    for (const sstring& offered : s->offered_elements)
        if (offered == name) s->enabled_elements.emplace_back(name);
}

void offer_view_element(subview* s, const char* name) { s->offered_elements.emplace_back(name); }

// Turns a translated sort label back into its key: for "page_views" the text of SORT_BY_PAGE_VIEWS
// is compared. Without a match sortBy stays as it was, which also leaves a key in place.
void sort_key_from_label(subview* s) {
    for (const char* key : sort_key_names) {
        const std::string upper = ascii_uppercase(key);
        const sstring label = expand_markup_string(s->context, sstring(("{SORT_BY_" + upper + "}").c_str()));
        if (label == s->sortBy) {
            s->sortBy = key;
            return;
        }
    }
}

// Computed types have no field in their type text, so their source is chosen here: the referrer
// for search terms, the date and time for weekdays, hours and the date graph. Other types give -1,
// and so does a source the database lacks.
int32_t subview_database_field(const subview* s) {
    if (s->database_field != -1) return s->database_field;
    thread_struct* t = s->context;
    if (s->is(st::search_terms_computed)) return special(t, special_field::referrer);
    if (is_any(s, {st::days_of_week_computed, st::average_days_of_week, st::hours_of_day_computed,
                   st::average_hours_of_day, st::date_graph}))
        return special(t, special_field::date_time);
    return -1;
}

int32_t subview_row_limit(const subview* s) {
    return s->context->globals->interactive ? s->maxTableRows : s->maxTableRowsOffline;
}

subview* get_current_subview(thread_struct* t) {
    report_parts_state& state = *t->globals->report_parts;
    if (state.current_subview) return state.current_subview;
    // The spare is built before the error is raised, since the refresh in its constructor stops at
    // a set error flag. Callers thus get an object instead of null; the report state owns it and
    // reuses it.
    if (!state.spare_subview) state.spare_subview = std::make_unique<subview>(t);
    RAISE_INTERNAL(t);
    return state.spare_subview.get();
}

// Derived log fields and the special log and database fields of a configuration.
#include "config/derived_fields.h"

#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/post_config.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/services.h"

// Completes the log field list with fields computed from others and keeps two tables in the task
// state: role to log field number, and special role to database field number.
// add_derived_log_fields clears the first table and walks the growing list, recording roles by
// field type and adding the fields that use each one as source. The page and date/time families
// follow, once the walk has settled those roles. set_special_field_indices compares each database
// field's log field with the first table, so that table must already be current.
static_assert(log_field_role::count == field_type_code_count);
// The role constants index these arrays directly, so a new role needs the constant count and the
// array size raised together.
static_assert(special_field::count == special_field_count);

namespace {

// The English names of the derived fields, by role; their shown names are the language texts
// "FIELD_NAME_" + English name.
struct derived_name {
    int role;
    const char* english;
};
// A role passed to set_derived_field needs a row here; without one its English name is empty and
// the field would be named by the bare "FIELD_NAME_" text.
constexpr derived_name derived_names[] = {
    {log_field_role::search_phrase, "search phrase"},
    {log_field_role::search_engine, "search engine"},
    {log_field_role::referrer_description, "referrer description"},
    {log_field_role::domain_description, "domain description"},
    {log_field_role::country, "country"},
    {log_field_role::web_browser, "web browser"},
    {log_field_role::operating_system, "operating system"},
    {log_field_role::spider, "spider"},
    {log_field_role::size_range, "size range"},
    {log_field_role::file_type, "file type"},
    {log_field_role::screen_dimensions, "screen dimensions"},
    {log_field_role::screen_depth, "screen depth"},
    {log_field_role::worm, "worm"},
    {log_field_role::log_filename, "log filename"},
    {log_field_role::hour_of_day, "hour of day"},
    {log_field_role::day_of_week, "day of week"},
    {log_field_role::week_of_year, "week of year"},
    {log_field_role::day_of_year, "day of year"},
};

// The special database fields, in the order a database field's log field is compared with them:
// the first role that matches is the field's.
struct special_match {
    // Index into field_type_codes; database_role below indexes special_field_indices.
    int log_role;
    int database_role;
};
// The order matters when one log field holds two roles. If log field 3 is the only url field, is
// not named as the referrer and no field has the page type, both page and url are 3; its database
// field becomes page, and referrer stays -1.
constexpr special_match special_matches[] = {
    {log_field_role::page, special_field::page},
    {log_field_role::date_time, special_field::date_time},
    {log_field_role::host, special_field::host},
    {log_field_role::server_response, special_field::server_response},
    {log_field_role::visitor_id, special_field::visitor_id},
    {log_field_role::url, special_field::referrer},
    {log_field_role::agent, special_field::agent},
    {log_field_role::day_of_week, special_field::day_of_week},
    {log_field_role::search_phrase, special_field::search_phrase},
    {log_field_role::size_range, special_field::size_range},
    {log_field_role::day_of_year, special_field::day_of_year},
    {log_field_role::week_of_year, special_field::week_of_year},
    {log_field_role::domain_description, special_field::domain_description},
    {log_field_role::referrer_description, special_field::referrer_description},
    {log_field_role::operating_system, special_field::operating_system},
    {log_field_role::web_browser, special_field::web_browser},
    {log_field_role::hour_of_day, special_field::hour_of_day},
};

// The language text also serves as the log field's name, so it decides which existing field
// set_named_field reuses.
sstring field_name_text(thread_struct* t, const char* english) {
    return get_language_variable(t, (sstring("FIELD_NAME_") + english).text());
}

const char* english_name_of(int role) {
    for (const derived_name& d : derived_names)
        if (d.role == role) return d.english;
    return "";
}

// How a derived field is set: set_log_field's arguments beyond name and type are 0 or empty
// unless named here.
struct derived_setting {
    const char* type;
    // A log field number, -1 for no source, or -2 for a value supplied by the log reader.
    // set_named_field does not store it; set_derived_field does.
    int32_t first_source;
    const char* dividers = "";
    bool left_to_right = false;
    bool case_sensitive = false;
};

// Finds or creates the field of that name and sets it; its number, or -1 after an error.
int32_t set_named_field(thread_struct* t, const sstring& name, const derived_setting& setting) {
    const int32_t n = find_or_add_log_field(t, name.text());
    RETURN_IF_ERROR(t, -1);
    log_field_info* field = log_field_at(t, n);
    // Runs for a reused field too, so the type and dividers a configuration gave to a field of
    // this name are replaced.
    field->set_log_field(name.text(), setting.type, 0, 0, setting.dividers, setting.left_to_right, false,
                         setting.case_sensitive, false);
    return n;
}

// Sets the derived field of the role, gives it its source and records its number.
bool set_derived_field(thread_struct* t, int role, const derived_setting& setting) {
    const sstring name = field_name_text(t, english_name_of(role));
    RETURN_IF_ERROR(t, false);
    const int32_t n = set_named_field(t, name, setting);
    RETURN_IF_ERROR(t, false);
    // The field is looked up again by number, since set_named_field returns no pointer.
    log_field_at(t, n)->first_source_field = setting.first_source;
    // Recorded only after the field is complete; after an error the role keeps its earlier value.
    t->globals->field_type_codes[role] = n;
    return true;
}

// New fields join the list in the order of the roles given; a failure leaves the earlier ones in
// place.
bool set_flat_fields(thread_struct* t, std::initializer_list<int> roles, int32_t source) {
    for (int role : roles)
        if (!set_derived_field(t, role, {"flat", source})) {
            TRACE_ERROR(t);
            return false;
        }
    return true;
}

// The working settings equal the options (they may be read in the middle of a configuration).
bool settings_current(thread_struct* t) {
    // A context without an option table goes on with the working settings it already has.
    if (!t->config->settings_copied && t->config->option_table) {
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t, false);
    }
    return true;
}

// Records the special role of field n from its type and adds the fields derived from it.
bool take_field_role(thread_struct* t, int32_t n, const sstring& referrer_name) {
    int32_t* roles = t->globals->field_type_codes;
    log_field_info* field = log_field_at(t, n);
    // A gap in the list is skipped and counts as success, so the walk goes on.
    if (!field) return true;
    const int32_t code = field->log_field_type_code(t);
    RETURN_IF_ERROR(t, false);
    // Taken before anything is appended: the list may grow below.
    const bool named_as_query = field->name == "cs-uri-query";
    const bool named_as_referrer = field->name == referrer_name;
    bool ok = true;
    // Roles are overwritten without a test, so the last field of a type in the list holds the
    // role.
    switch (code) {
        case log_field_type_page:
            roles[log_field_role::page] = n;
            break;
        case log_field_type_url:
            roles[log_field_role::url] = n;
            // With field 2 an ordinary url and field 5 the referrer, url ends as 5 and
            // page_fallback as 2, so the referrer cannot stand in for the page.
            if (!named_as_referrer) roles[log_field_role::page_fallback] = n;
            // A second url field finds the same three derived fields by name and moves their
            // source to itself; the last url field therefore feeds them.
            ok = set_flat_fields(t, {log_field_role::search_phrase, log_field_role::search_engine,
                                     log_field_role::referrer_description}, n);
            break;
        case log_field_type_date_time:
            roles[log_field_role::date_time] = n;
            break;
        case log_field_type_date:
            roles[log_field_role::date] = n;
            break;
        case log_field_type_time:
            roles[log_field_role::time] = n;
            break;
        case log_field_type_host:
            roles[log_field_role::host] = n;
            ok = set_flat_fields(t, {log_field_role::domain_description, log_field_role::country}, n);
            break;
        case log_field_type_visitorid:
            roles[log_field_role::visitor_id] = n;
            break;
        case log_field_type_response:
            roles[log_field_role::server_response] = n;
            break;
        case log_field_type_agent:
            roles[log_field_role::agent] = n;
            // The browser is the one derived field set as hierarchical. The && keeps the two flat
            // fields from being attempted after an error.
            ok = set_derived_field(t, log_field_role::web_browser, {"hierarchical", n, "/.", true}) &&
                 set_flat_fields(t, {log_field_role::operating_system, log_field_role::spider}, n);
            break;
        case log_field_type_size:
            roles[log_field_role::size] = n;
            ok = set_flat_fields(t, {log_field_role::size_range}, n);
            break;
        default:
            break;
    }
    if (!ok) {
        TRACE_ERROR(t);
        return false;
    }
    // Independent of the type, so a field can hold the query role together with one from the
    // switch. Only n is used here, because the field pointer may be out of date once fields were
    // appended.
    if (named_as_query) roles[log_field_role::query] = n;
    return true;
}

// The date/time field made from the separate date and time fields.
bool combine_date_and_time(thread_struct* t) {
    int32_t* roles = t->globals->field_type_codes;
    const int32_t date = roles[log_field_role::date], time = roles[log_field_role::time];
    const sstring name = field_name_text(t, "date/time");
    RETURN_IF_ERROR(t, false);
    const int32_t n = find_or_add_log_field(t, name.text());
    RETURN_IF_ERROR(t, false);
    log_field_info* field = log_field_at(t, n);
    const int32_t code = field->log_field_type_code(t);
    RETURN_IF_ERROR(t, false);
    // A reused field of another type is converted. The stored code is cleared with the type name
    // so that the old type's code does not outlive it.
    if (code != log_field_type_date_time) {
        field->type_name = "date/time";
        field->type_code = 0;
    }
    // With date 3 and time 4 the sources are 3 and 4; with only time 4 they are 4 and -1. A lone
    // field is thus always the first source.
    field->first_source_field = date != -1 ? date : time;
    field->second_source_field = date != -1 && time != -1 ? time : -1;
    roles[log_field_role::date_time] = n;
    return true;
}

}  // namespace

void add_derived_log_fields(thread_struct* t) {
    globals_struct* g = t->globals;
    int32_t* roles = g->field_type_codes;
    // Cleared before anything can fail, so a role whose field has gone reads -1 instead of an old
    // number.
    g->reset_field_type_codes();
    g->date_time_computed = false;
    if (!settings_current(t)) return;

    if (t->config->log_file_format != "IAS") {
        const sstring name = field_name_text(t, "visitor id");
        RETURN_IF_ERROR(t);
        // Added before the walk because set_named_field records no role; take_field_role does that
        // when it reaches the field.
        set_named_field(t, name, {"visitorid", -1});
        RETURN_IF_ERROR(t);
    }
    // Also done before the walk, so that the size role and the size range field follow from it. A
    // field already named "size" but of another type is converted.
    if (t->config->count_bandwidth && find_log_field_by_type(t, "size") == -1) {
        const int32_t n = find_or_add_log_field(t, "size");
        RETURN_IF_ERROR(t);
        log_field_at(t, n)->set_log_field("size", "size", 99999, 0, "", false, false, false, false);
    }

    const sstring referrer_name = field_name_text(t, "referrer");
    RETURN_IF_ERROR(t);
    // Fields appended on the way are visited too.
    for (int32_t n = 0; n < num_log_fields(t); ++n) {
        // The list length is read again on each round. The walk still ends, because derived names
        // come from a fixed set and are reused once present.
        if (!take_field_role(t, n, referrer_name)) {
            TRACE_ERROR(t);
            return;
        }
    }

    // A field of the page type takes precedence; the url fallback serves only when there is none.
    if (roles[log_field_role::page] == -1) roles[log_field_role::page] = roles[log_field_role::page_fallback];
    if (roles[log_field_role::page] != -1 &&
        !set_flat_fields(t, {log_field_role::file_type, log_field_role::screen_dimensions,
                             log_field_role::screen_depth, log_field_role::worm},
                         roles[log_field_role::page])) {
        TRACE_ERROR(t);
        return;
    }

    // Tested before a date/time field is made from the date and time fields below.
    const int32_t date_time = roles[log_field_role::date_time];
    // The second test recognises a date/time field kept from an earlier run: combine_date_and_time
    // gave it a source, so it still counts as computed although the role is already filled. A
    // date/time field without a source gives false.
    g->date_time_computed = date_time == -1 || log_field_at(t, date_time)->first_source_field != -1;

    // An empty list gets no file name field and, having no dates either, stays empty.
    if (num_log_fields(t) > 0) {
        // Its value comes from the log reader, not from another field.
        set_derived_field(t, log_field_role::log_filename, {"flat", -2});
        RETURN_IF_ERROR(t);
    }
    if (roles[log_field_role::date] != -1 || roles[log_field_role::time] != -1) {
        combine_date_and_time(t);
        RETURN_IF_ERROR(t);
    }
    // Read again, since combine_date_and_time may have just filled or replaced this role.
    const int32_t source = roles[log_field_role::date_time];
    if (source == -1) return;
    const struct {
        int role;
        const char* type;
    } by_date[] = {{log_field_role::hour_of_day, "flat"},
                   {log_field_role::day_of_week, "flat"},
                   {log_field_role::week_of_year, "integer"},
                   {log_field_role::day_of_year, "integer"}};
    for (const auto& d : by_date) {
        // Each of these takes the date/time field as source, so they must come after the combining
        // step.
        set_derived_field(t, d.role, {d.type, source, "", false, true});
        RETURN_IF_ERROR(t);
    }
}

void set_special_field_indices(thread_struct* t) {
    globals_struct* g = t->globals;
    g->reset_special_field_indices();
    // Without a database the indices stay at their reset values.
    if (g->database) {
        const int32_t count = num_database_fields(g);
        for (int32_t i = 0; i < count; ++i) {
            database_field_info* field = database_field_at(t, i);
            if (!field) continue;
            const int32_t log_field = field->database_field_log_index(t);
            RETURN_IF_ERROR(t);
            // Unfilled roles hold -1, so a negative number let through could match one of them.
            if (log_field < 0) continue;
            for (const special_match& m : special_matches) {
                if (g->field_type_codes[m.log_role] == log_field) {
                    g->special_field_indices[m.database_role] = i;
                    // One database field takes at most one special role, the first that matches in
                    // table order.
                    break;
                }
            }
        }
        // The lookups above filled each field's cache; dropping it keeps a later change to the log
        // field list from being read through old numbers.
        reset_database_field_log_indexes(t);
    }
    // Tested outside the database branch, so the flag is also renewed, to false, when there is no
    // database.
    g->sessions_available = g->special_field_indices[special_field::date_time] != -1 &&
                            g->special_field_indices[special_field::page] != -1 &&
                            g->special_field_indices[special_field::visitor_id] != -1;
}

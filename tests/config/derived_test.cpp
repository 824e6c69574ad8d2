// Derived log fields, special fields and the derived settings of paths, security, formats and
// actions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/database_field_info.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/report_filters.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/shade_color.h"
#include "database/database_state.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "report_pages/report_pages_state.h"
#include "webui/webui_state.h"

namespace {

// The test's own data directory, put back afterwards.
struct data_directory_guard {
    scratch_directory scratch;
    // Read by its initialiser, before the constructor body points the program at the scratch
    // directory. Reading it any later would save the scratch path instead of the one to put back.
    sstring saved = get_vorivirezirevav_dir();
    data_directory_guard() { set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str())); }
    // The destructor body runs before the members are destroyed, so the old directory is back in
    // force while the scratch directory object still exists.
    ~data_directory_guard() { set_vorivirezirevav_dir(saved); }
    std::string path() const { return scratch.path + "/"; }
};

// A task with every option (and, unless asked otherwise, the built-in defaults) in a data
// directory of its own.
struct derived_context {
    // Declared before ctx on purpose: members are built in this order and destroyed in reverse.
    // The data directory is therefore already switched when the test context is built, and is
    // switched back only after the context is gone.
    data_directory_guard data;
    test_context ctx;
    // The pointer and the references below are shortcuts into ctx, so they have to stay declared
    // after it.
    thread_struct* t = ctx.t;
    config_struct& config = ctx.config;
    globals_struct& globals = ctx.globals;

    // The order matters: options must be defined before the defaults can give them values, and the
    // settings are copied last so that the config fields start out with those values. Pass false
    // when the test needs options that hold nothing but what it reads itself, as the pie-chart
    // slices do.
    explicit derived_context(bool defaults = true) {
        EXPECT_TRUE(define_all_options(t)) << error_message_text(t);
        if (defaults) {
            EXPECT_TRUE(load_default_config(t)) << error_message_text(t);
        }
        settings();
    }
    // Brings the config fields in line with the options. A test that changes an option later calls
    // this again when the step it checks reads the config field and does not fetch the option
    // itself.
    void settings() {
        copy_config_to_settings(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }
    // Changes the options only; the config fields follow at the next settings copy. The ASSERT
    // leaves just this helper, so after a failed read the calling test still goes on.
    void read(const char* text, config_mode mode = CONFIG_MODE_FILE) {
        parse_config_cstring(t, text, "(test)", mode);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
    // The raw token of the pending error ("" when none); clears it.
    std::string take_error() {
        // The text has to be fetched before clear_error. Clearing matters as much as reading: a
        // flag left set would make the next error check in the same test fail for an old reason.
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
    // The pending error as the user reads it ("" when none); clears it.
    std::string take_message() {
        std::string text = t->error_flag ? std::string(error_message_text(t).view()) : std::string();
        clear_error(t);
        return text;
    }
    std::string option_text(const char* long_name) {
        // Reads the option itself, not the config field copied from it. Tests use both to show
        // whether a step changed the option, the field or the two together.
        std::string text = get_string_option(t, long_name, 0);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        return text;
    }

    // ---- Log and database fields ----
    void add_log_field(const char* name, const char* type) {
        auto field = std::make_unique<log_field_info>(&globals, &config);
        field->set_log_field(name, type, 1, 0, "/", true, true, false, false);
        // Ownership moves to the field list. A field's number is its place in that list, so the
        // order in which a test adds fields decides the numbers it must expect.
        append_log_field(t, std::move(field));
    }
    void add_log_fields(std::initializer_list<std::pair<const char*, const char*>> fields) {
        for (const auto& [name, type] : fields) add_log_field(name, type);
    }
    void add_database_field(const char* name) {
        auto field = std::make_unique<database_field_info>(&globals, &config);
        // Only the name is set. It has to equal the name of a log field, since that is how the
        // special-field step finds the log field behind a database field.
        field->name = name;
        append_database_field(t, std::move(field));
    }
    // The number of the log field of that name, -1 when none (never adds one).
    int32_t log_field(const char* name) {
        for (int32_t n = 0; n < num_log_fields(t); ++n)
            if (log_field_at(t, n)->name == name) return n;
        return -1;
    }
    // For an unknown name this asks for field -1. Tests that are not sure of the field check the
    // result against null before they use it.
    log_field_info* field(const char* name) { return log_field_at(t, log_field(name)); }
    // Gives a log field's number, while special() below gives a database field's number. The two
    // lists are numbered separately, so the same role usually has different numbers in them.
    int32_t role(int r) const { return ctx.globals.field_type_codes[r]; }
    int32_t special(int r) const { return ctx.globals.special_field_indices[r]; }
    void derive() {
        // Meant for runs that should succeed. A test that expects the derivation to fail calls
        // add_derived_log_fields itself, because the check here would report the error as a
        // failure.
        add_derived_log_fields(t);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
};

// ================================ Derived log fields ================================

TEST(DerivedLogFields, SeparateDateAndTimeFieldsGiveOneDateTimeField) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> fields;
        const char* first_source;   // the field the date/time value is built from
        const char* second_source;  // null: none
    };
    // The sources are found by type, not by name: the second case calls its date field "day" and
    // the third its time field "clock". With one of the two missing, the field that is there
    // becomes the first source and the second stays -1.
    const Case cases[] = {
        {"date and time", {{"page", "page"}, {"date", "date"}, {"time", "time"}}, "date", "time"},
        {"date only", {{"page", "page"}, {"day", "date"}}, "day", nullptr},
        {"time only", {{"page", "page"}, {"clock", "time"}}, "clock", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_context x;
        for (const auto& [name, type] : c.fields) x.add_log_field(name, type);
        x.derive();
        log_field_info* date_time = x.field("date/time");
        ASSERT_NE(date_time, nullptr);
        EXPECT_EQ(date_time->type_name, "date/time");
        EXPECT_EQ(date_time->first_source_field, x.log_field(c.first_source));
        EXPECT_EQ(date_time->second_source_field, c.second_source ? x.log_field(c.second_source) : -1);
        EXPECT_TRUE(x.globals.date_time_computed);
        EXPECT_EQ(x.role(log_field_role::date_time), x.log_field("date/time"));

        // The calendar fields come from the date/time field, case-sensitive.
        const struct {
            const char* name;
            const char* type;
            int role;
        } calendar[] = {{"hour of day", "flat", log_field_role::hour_of_day},
                        {"day of week", "flat", log_field_role::day_of_week},
                        {"week of year", "integer", log_field_role::week_of_year},
                        {"day of year", "integer", log_field_role::day_of_year}};
        for (const auto& k : calendar) {
            log_field_info* f = x.field(k.name);
            ASSERT_NE(f, nullptr) << k.name;
            EXPECT_EQ(f->type_name, k.type) << k.name;
            EXPECT_TRUE(f->caseSensitive) << k.name;
            // The calendar fields hang on the computed field, not on the log's own date field, so
            // they work the same whether the date/time value was put together from two fields or
            // from one.
            EXPECT_EQ(f->first_source_field, x.log_field("date/time")) << k.name;
            EXPECT_EQ(x.role(k.role), x.log_field(k.name)) << k.name;
        }
    }
}

TEST(DerivedLogFields, RunningAgainReusesTheDerivedFields) {
    derived_context x;
    x.add_log_fields({{"page", "page"}, {"date", "date"}, {"time", "time"}, {"hostname", "host"},
                      {"referrer", "url"}, {"agent", "agent"}});
    x.derive();
    const int32_t count = num_log_fields(x.t);
    std::vector<std::string> names;
    // Names are kept in field order, so the comparison below catches a field that moved as well as
    // one that was added or renamed.
    for (int32_t n = 0; n < count; ++n) names.emplace_back(log_field_at(x.t, n)->name.view());

    x.derive();
    // An ASSERT, because the loop below indexes names by field number and would run past its end
    // if the second run had added a field.
    ASSERT_EQ(num_log_fields(x.t), count);
    for (int32_t n = 0; n < count; ++n) EXPECT_EQ(log_field_at(x.t, n)->name, names[n].c_str());
    // The date/time field made last time is now found as one, and still computed.
    EXPECT_TRUE(x.globals.date_time_computed);
    EXPECT_EQ(x.field("date/time")->first_source_field, x.log_field("date"));
    EXPECT_EQ(x.field("date/time")->second_source_field, x.log_field("time"));
}

TEST(DerivedLogFields, ARealDateTimeFieldIsNotComputed) {
    derived_context x;
    // The field has the type "date/time" but another name. The role follows the type, so no second
    // field called "date/time" may appear, and the calendar fields must take "when" as their
    // source.
    x.add_log_fields({{"page", "page"}, {"when", "date/time"}});
    x.derive();
    EXPECT_FALSE(x.globals.date_time_computed);
    EXPECT_EQ(x.log_field("date/time"), -1);
    EXPECT_EQ(x.role(log_field_role::date_time), x.log_field("when"));
    EXPECT_EQ(x.field("hour of day")->first_source_field, x.log_field("when"));

    // Without any date field there is nothing to build calendar fields from, and the log
    // processing is told to compute the (missing) value.
    derived_context none;
    none.add_log_fields({{"page", "page"}});
    none.derive();
    EXPECT_TRUE(none.globals.date_time_computed);
    EXPECT_EQ(none.role(log_field_role::date_time), -1);
    EXPECT_EQ(none.log_field("hour of day"), -1);
}

TEST(DerivedLogFields, AUrlFieldStandsInForAMissingPageUnlessItIsTheReferrer) {
    struct Case {
        const char* url_name;
        bool becomes_page;
    };
    // Both fields have the type "url" and differ in name alone. The name "referrer" keeps the
    // field from being used as the page, since a referrer tells where a visitor came from and not
    // what was asked for.
    for (const Case& c : {Case{"referrer", false}, Case{"url", true}}) {
        SCOPED_TRACE(c.url_name);
        derived_context x;
        x.add_log_fields({{c.url_name, "url"}});
        x.derive();
        const int32_t url = x.log_field(c.url_name);
        EXPECT_EQ(x.role(log_field_role::url), url);
        EXPECT_EQ(x.role(log_field_role::page), c.becomes_page ? url : -1);
        // The url field always gives the referrer's derived fields.
        for (const char* name : {"search phrase", "search engine", "referrer description"}) {
            ASSERT_NE(x.field(name), nullptr) << name;
            EXPECT_EQ(x.field(name)->first_source_field, url) << name;
            EXPECT_EQ(x.field(name)->type_name, "flat") << name;
        }
        // The page's derived fields exist only with a page.
        for (const char* name : {"file type", "screen dimensions", "screen depth", "worm"}) {
            if (c.becomes_page) {
                ASSERT_NE(x.field(name), nullptr) << name;
                EXPECT_EQ(x.field(name)->first_source_field, url) << name;
            } else {
                EXPECT_EQ(x.log_field(name), -1) << name;
            }
        }
    }

    // A real page field wins over the fallback.
    derived_context x;
    // The url field comes first here and could already have been picked as the page. The real page
    // field after it must still get the role, and "file type" must be derived from it.
    x.add_log_fields({{"url", "url"}, {"page", "page"}});
    x.derive();
    EXPECT_EQ(x.role(log_field_role::page), x.log_field("page"));
    EXPECT_EQ(x.field("file type")->first_source_field, x.log_field("page"));
}

TEST(DerivedLogFields, TheLastFieldOfARoleIsTheSource) {
    derived_context x;
    // Two agents and two hosts, to settle which one feeds the derived fields. "user agent" and
    // "peer" come last, so they hold the roles, and the earlier fields of the same type feed
    // nothing checked here.
    x.add_log_fields({{"agent", "agent"}, {"user agent", "agent"}, {"client", "host"}, {"peer", "host"}});
    x.derive();
    const int32_t second_agent = x.log_field("user agent");
    EXPECT_EQ(x.role(log_field_role::agent), second_agent);
    for (const char* name : {"web browser", "operating system", "spider"})
        EXPECT_EQ(x.field(name)->first_source_field, second_agent) << name;
    log_field_info* browser = x.field("web browser");
    EXPECT_EQ(browser->type_name, "hierarchical");
    EXPECT_EQ(browser->hierarchyDividers, "/.");
    EXPECT_TRUE(browser->leftToRightHierarchy);
    EXPECT_EQ(x.field("operating system")->type_name, "flat");

    for (const char* name : {"domain description", "country"})
        EXPECT_EQ(x.field(name)->first_source_field, x.log_field("peer")) << name;
}

TEST(DerivedLogFields, SizeFieldForBandwidth) {
    struct Case {
        const char* name;
        const char* settings;  // configuration text read before the fields are derived
        std::vector<std::pair<const char*, const char*>> fields;
        const char* size_field;  // null: none
    };
    const Case cases[] = {
        {"a size field of its own", "cb true", {{"page", "page"}, {"bytes", "size"}}, "bytes"},
        {"added when missing", "cb true", {{"page", "page"}}, "size"},
        {"none without bandwidth", "cb false", {{"page", "page"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_context x;
        // Read after the settings were copied: the derivation must see the new value.
        x.read(c.settings);
        for (const auto& [name, type] : c.fields) x.add_log_field(name, type);
        x.derive();
        if (!c.size_field) {
            // Without the role there is also nothing to derive "size range" from, so that field
            // has to be absent along with "size".
            EXPECT_EQ(x.role(log_field_role::size), -1);
            EXPECT_EQ(x.log_field("size"), -1);
            EXPECT_EQ(x.log_field("size range"), -1);
            continue;
        }
        const int32_t size = x.log_field(c.size_field);
        EXPECT_EQ(x.role(log_field_role::size), size);
        EXPECT_EQ(x.field("size range")->first_source_field, size);
        if (std::string(c.size_field) == "size") {
            EXPECT_EQ(x.field("size")->type_name, "size");
            EXPECT_EQ(x.field("size")->index, 99999);
        } else {
            // The log's own field is called "bytes". It fills the role, so no extra field named
            // "size" may be added beside it.
            EXPECT_EQ(x.log_field("size"), -1);
        }
    }
}

TEST(DerivedLogFields, VisitorIdFieldExceptForIas) {
    // The format name is compared with its case: "IAS" leaves the visitor id out, while "ias" and
    // an empty format get the field.
    for (const char* format : {"IAS", "ias", ""}) {
        SCOPED_TRACE(format);
        derived_context x;
        // The quotes make the empty format a value of its own; without them the option name would
        // stand alone on the line.
        x.read((std::string("log_file_format \"") + format + "\"").c_str());
        x.add_log_fields({{"page", "page"}});
        x.derive();
        if (std::string(format) == "IAS") {
            EXPECT_EQ(x.log_field("visitor id"), -1);
            EXPECT_EQ(x.role(log_field_role::visitor_id), -1);
        } else {
            ASSERT_NE(x.field("visitor id"), nullptr);
            EXPECT_EQ(x.field("visitor id")->type_name, "visitorid");
            EXPECT_EQ(x.role(log_field_role::visitor_id), x.log_field("visitor id"));
        }
    }
}

TEST(DerivedLogFields, QueryFieldAndLogFilename) {
    derived_context x;
    // "cs-uri-query" has the type "flat", which the derived fields share, so it is the name that
    // gives it the query role. "status" gets its role through its type, "response".
    x.add_log_fields({{"cs-uri-query", "flat"}, {"status", "response"}});
    x.derive();
    EXPECT_EQ(x.role(log_field_role::query), x.log_field("cs-uri-query"));
    EXPECT_EQ(x.role(log_field_role::server_response), x.log_field("status"));
    // Filled in by the log reader, not computed from a field.
    EXPECT_EQ(x.field("log filename")->first_source_field, -2);
    EXPECT_EQ(x.role(log_field_role::log_filename), x.log_field("log filename"));
}

TEST(DerivedLogFields, UnknownTypeStopsAndKeepsWhatWasAdded) {
    derived_context x;
    // The unknown type sits between two known ones on purpose. Fields are handled in order, so the
    // url field's derived fields exist by the time of the error and the host field's do not.
    x.add_log_fields({{"url", "url"}, {"odd", "no such type"}, {"client", "host"}});
    add_derived_log_fields(x.t);
    EXPECT_EQ(x.take_error(), "{ERROR_UNKNOWN_LOG_FIELD_TYPE}");
    EXPECT_NE(x.log_field("search phrase"), -1);  // from the url field, before the odd one
    EXPECT_EQ(x.log_field("country"), -1);        // the host field after it was not reached
}

// ================================ Special fields ================================

// Log fields page, date, time, host and agent, derived fields, and database fields on some of them.
struct special_context : derived_context {
    explicit special_context(std::initializer_list<const char*> database_fields) {
        add_log_fields({{"page", "page"}, {"date", "date"}, {"time", "time"}, {"hostname", "host"},
                        {"agent", "agent"}});
        // The derivation must come before the database fields: names such as "visitor id" or "web
        // browser" belong to log fields that exist only after it. Working out the special fields
        // is left to the test, which may want to add more fields first.
        derive();
        for (const char* name : database_fields) add_database_field(name);
    }
};

TEST(SpecialFields, DatabaseFieldsTakeTheRolesOfTheirLogFields) {
    // Each name's place in this list is the number expected below, from page at 0 to day of week
    // at 6. The agent log field has a role of its own, but no database field is built on it, so
    // its special index stays -1. There is no url field, so referrer and search phrase stay -1 as
    // well.
    special_context x({"page", "date/time", "visitor id", "hostname", "web browser", "hour of day", "day of week",
                       "time"});
    set_special_field_indices(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const struct {
        int role;
        int32_t want;
    } cases[] = {{special_field::page, 0},        {special_field::date_time, 1},   {special_field::visitor_id, 2},
                 {special_field::host, 3},        {special_field::web_browser, 4}, {special_field::hour_of_day, 5},
                 {special_field::day_of_week, 6}, {special_field::agent, -1},      {special_field::referrer, -1},
                 {special_field::search_phrase, -1}};
    for (const auto& c : cases) EXPECT_EQ(x.special(c.role), c.want) << c.role;
    // The list above holds page, date/time and visitor id, the three fields that sessions are
    // built from.
    EXPECT_TRUE(x.globals.sessions_available);
    // The lookups were cached only for the comparison.
    for (int32_t i = 0; i < num_database_fields(&x.globals); ++i) EXPECT_EQ(database_field_at(x.t, i)->log_field_number, -1);
}

TEST(SpecialFields, SessionsNeedDateTimePageAndVisitorId) {
    for (const char* missing : {"page", "date/time", "visitor id"}) {
        std::vector<const char*> fields;
        for (const char* name : {"page", "date/time", "visitor id"})
            if (std::string(name) != missing) fields.push_back(name);
        // Built with no database fields, because an initializer_list cannot be made from the
        // vector at run time. The two remaining fields are added one by one instead.
        special_context x({});
        for (const char* name : fields) x.add_database_field(name);
        set_special_field_indices(x.t);
        EXPECT_FALSE(x.globals.sessions_available) << missing;
    }
}

TEST(SpecialFields, ALaterDatabaseFieldOfTheSameRoleWins) {
    // "page" is at 0 and again at 2, and the later one takes the role.
    special_context x({"page", "hostname", "page"});
    set_special_field_indices(x.t);
    EXPECT_EQ(x.special(special_field::page), 2);

    // Running again after a field list change forgets roles that no field has any more.
    clear_database_fields(x.t);
    // The host was field 1 before and is field 0 now. The second run has to give it the new number
    // and set the page role back to -1; keeping the old 2 would point past the end of the new
    // list.
    x.add_database_field("hostname");
    set_special_field_indices(x.t);
    EXPECT_EQ(x.special(special_field::page), -1);
    EXPECT_EQ(x.special(special_field::host), 0);
}

TEST(SpecialFields, DateFiltersNeedTheDateTimeDatabaseField) {
    for (bool with_date_time : {false, true}) {
        SCOPED_TRACE(with_date_time);
        special_context x({"page"});
        // Added after page, so page is database field 0 and date/time is field 1. The filter text
        // below has its parts in that order, which is why "recentdays:3" comes second, after the
        // "*1" for page, when both fields exist.
        if (with_date_time) x.add_database_field("date/time");
        set_special_field_indices(x.t);
        init_items(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        page_descriptor* descriptor = init_page_descriptor(x.t);
        parse_report_filters(x.t, descriptor, with_date_time ? "*1,recentdays:3" : "recentdays:3");
        // The descriptor is a plain pointer and has to be released by hand. The error is held by
        // the thread, not by the descriptor, so it can still be read afterwards.
        free_page_descriptor(descriptor);
        const std::string raised = x.take_error();
        EXPECT_EQ(raised == "{ERROR_NO_DATE_TIME_FIELD}", !with_date_time) << raised;
    }
}

// ================================ Server paths ================================

TEST(ServerPaths, StatisticsDirectoryAndUrl) {
    struct Case {
        const char* name;
        const char* directory;  // statistics_server_directory; "" for none
        const char* url;        // statistics_server_url
        bool server_paths;      // the task serves the built-in web server
        const char* want_directory;  // "DATA/" stands for the data directory
        const char* want_url;
    };
    // The last case gives both a directory and a URL, yet the built-in server uses its own root
    // directory and "/" for both. In the other cases the URL is kept and gets a closing slash only
    // when it has none.
    const Case cases[] = {
        {"url gets its slash", "", "http://h/stats", false, "DATA/WebServerRoot/", "http://h/stats/"},
        {"url keeps its slash", "", "http://h/stats/", false, "DATA/WebServerRoot/", "http://h/stats/"},
        {"directory as given", "/srv/stats/", "http://h/", false, "/srv/stats/", "http://h/"},
        {"built-in server", "/srv/stats/", "http://h/stats", true, "DATA/WebServerRoot/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_context x;
        // Keeps the picture directories out of this test; they are made in interactive runs alone
        // and have a test of their own below.
        x.globals.interactive = false;
        x.globals.server_paths = c.server_paths;
        set_string_option(x.t, "statistics_server_directory", 0, c.directory);
        set_string_option(x.t, "statistics_server_url", 0, c.url);
        setup_server_paths(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        std::string want_directory = c.want_directory;
        // substr(5) drops "DATA/", and the data path already ends in a slash.
        // "DATA/WebServerRoot/" thus becomes the scratch path followed by "WebServerRoot/".
        if (want_directory.starts_with("DATA/")) want_directory = x.data.path() + want_directory.substr(5);
        EXPECT_EQ(x.config.derived_statistics_server_directory, want_directory.c_str());
        EXPECT_EQ(x.config.derived_statistics_server_url, c.want_url);
        // The options were read again, without a settings copy.
        EXPECT_EQ(x.config.statistics_server_url, c.url);
    }
}

TEST(ServerPaths, PictureDirectoriesInInteractiveRuns) {
    derived_context x;
    // Set by hand so that the change back to false can be seen. Once the picture directory has
    // been worked out again, work marked as done for the former one no longer counts.
    x.globals.report_pages->image_directories_done = true;
    setup_server_paths(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string server = x.data.path() + "WebServerRoot/";
    EXPECT_EQ(x.globals.report_pages->image_directory, (server + "picts/").c_str());
    // A command-line page with no server named for its pictures is read from a file.
    EXPECT_EQ(x.globals.report_pages->image_url, ("file://" + server + "picts/").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(server + "picts"));
    EXPECT_FALSE(x.globals.report_pages->image_directories_done);
    set_string_option(x.t, "statistics_server_url", 0, "http://h/stats/");
    setup_server_paths(x.t);
    EXPECT_EQ(x.globals.report_pages->image_url, "http://h/stats/picts/");
    set_string_option(x.t, "statistics_server_url", 0, "");
    x.globals.server_paths = true;
    setup_server_paths(x.t);
    EXPECT_EQ(x.globals.report_pages->image_url, "/picts/") << "the built-in server serves them";

    // Not for pages made as files; a directory that cannot be made is not reported here.
    derived_context files;
    files.globals.interactive = false;
    setup_server_paths(files.t);
    EXPECT_FALSE(std::filesystem::exists(files.data.path() + "WebServerRoot"));
    derived_context blocked;
    // A plain file now has the name the directory needs, so making "WebServerRoot/picts" must
    // fail. The step is expected to go on without raising an error.
    put_file(blocked.data.path() + "WebServerRoot", "a file, not a directory");
    setup_server_paths(blocked.t);
    EXPECT_FALSE(blocked.t->error_flag);
}

TEST(ServerPaths, CgiAndDatabaseDirectories) {
    struct Case {
        const char* name;
        const char* cgi_directory;
        const char* database_directory;
        const char* config_name;
        const char* want_cgi;
        const char* want_database;  // "DATA/" stands for the data directory
        const char* want_state;     // the database state's directory
    };
    // The config field keeps the database directory as given, while the database state gets it
    // with a closing slash: "/var/db" stays as it is in the first and becomes "/var/db/" in the
    // second. Without a directory, the configuration name chooses a folder below "Databases"; with
    // neither, both stay empty.
    const Case cases[] = {
        {"defaults", "", "", "site", "/cgi-bin/", "DATA/Databases/site", "DATA/Databases/site/"},
        {"given", "/scripts/", "/var/db", "site", "/scripts/", "/var/db", "/var/db/"},
        {"given with slash", "/scripts/", "/var/db/", "", "/scripts/", "/var/db/", "/var/db/"},
        {"no name, no directory", "", "", "", "/cgi-bin/", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_context x;
        x.globals.interactive = false;
        // These three are set in the config fields and not as options, since setup_server_paths
        // takes them from there. The statistics directory and URL are different: it reads those
        // options again.
        x.config.cgi_directory = c.cgi_directory;
        x.config.database_directory = c.database_directory;
        x.config.config_name = c.config_name;
        // A leftover from an earlier configuration. The step must replace it in every case of the
        // table, also in the last one, where the new value is empty.
        x.globals.database->directory = "stale/";
        setup_server_paths(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        auto in_data = [&](const char* text) {
            std::string s = text;
            return s.starts_with("DATA/") ? x.data.path() + s.substr(5) : s;
        };
        EXPECT_EQ(x.config.cgi_directory, c.want_cgi);
        EXPECT_EQ(x.config.database_directory, in_data(c.want_database).c_str());
        EXPECT_EQ(x.globals.database->directory, in_data(c.want_state).c_str());
    }
}

TEST(ServerPaths, AConfigurationNameNeverLeavesTheDatabasesDirectory) {
    // A path names the configuration by its file; what cannot be one path component is refused.
    const struct {
        const char* name;
        const char* database;  // below the data directory; null when refused
    } cases[] = {{"../elsewhere", "Databases/elsewhere"}, {"/tmp/site.cfg", "Databases/site.cfg"},
                 {"a/b", "Databases/b"}, {".hidden", nullptr}, {"a/..", nullptr}};
    // What counts is the part after the last slash: "../elsewhere" gives "elsewhere" and
    // "/tmp/site.cfg" gives "site.cfg". For "a/.." that part is "..", which is refused just like
    // ".hidden".
    for (const auto& c : cases) {
        derived_context x;
        x.globals.interactive = false;
        x.config.config_name = c.name;
        setup_server_paths(x.t);
        if (!c.database) {
            EXPECT_EQ(x.take_error(), "{ERROR_INVALID_CONFIG_NAME}") << c.name;
            // A refused name must not leave a half-built path behind that later steps could open.
            EXPECT_EQ(x.config.database_directory, "") << c.name;
        } else {
            EXPECT_EQ(x.take_error(), "") << c.name;
            EXPECT_EQ(x.config.database_directory, get_vorivirezirevav_dir() + c.database) << c.name;
        }
    }
}

TEST(ServerPaths, ServerRootLosesItsClosingSlash) {
    const struct {
        const char* given;
        const char* want;
    } cases[] = {{"http://example.com/", "http://example.com"},
                 {"http://example.com", "http://example.com"},
                 {"http:/", "http:/"},
                 {"http://", "http:/"},
                 {"/", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        derived_context x;
        x.globals.interactive = false;
        x.config.server_root = c.given;
        setup_server_paths(x.t);
        EXPECT_EQ(x.config.server_root, c.want) << c.given;
    }
}

// ================================ Single switches ================================

TEST(DerivedSwitches, SecurityMode) {
    // The mode has to match a known name exactly. A capital letter, a shortened name and an empty
    // text are all refused.
    const struct {
        const char* mode;
        bool known;
    } cases[] = {{"browse_and_modify", true},  {"browse_and_modify_limited", true}, {"browse_only", true},
                 {"Browse_and_modify", false}, {"browse", false},                   {"", false}};
    for (const auto& c : cases) {
        derived_context x;
        x.config.security_mode = c.mode;
        check_security_mode(x.t);
        if (c.known) {
            EXPECT_EQ(x.take_error(), "") << c.mode;
        } else {
            // The message ends with the mode as it was given, so for the empty mode it stops right
            // after the colon and blank.
            EXPECT_EQ(x.take_message(), std::string("Invalid security mode specified: ") + c.mode);
        }
    }
}

TEST(DerivedSwitches, MultithreadingOnceOffStaysOff) {
    // multithreading_enabled belongs to the whole process, not to the test context. It is saved
    // here and put back at the end, because a value left at false would change how later tests
    // run.
    const bool saved = multithreading_enabled;
    derived_context x;
    multithreading_enabled = true;
    x.config.use_multithreading = true;
    apply_use_multithreading(x.t);
    EXPECT_TRUE(multithreading_enabled);
    x.config.use_multithreading = false;
    apply_use_multithreading(x.t);
    EXPECT_FALSE(multithreading_enabled);
    // The option is on again, but the step can only switch the process flag off. One configuration
    // that turns threads off therefore decides for the rest of the process.
    x.config.use_multithreading = true;
    apply_use_multithreading(x.t);
    EXPECT_FALSE(multithreading_enabled);
    multithreading_enabled = saved;
}

TEST(DerivedSwitches, ServerHostName) {
    derived_context x;
    x.config.server_hostname = "stats.example.org";
    x.config.web_server_port = 8988;
    // This variable is how a CGI run is recognised. If the environment of the test run had it set,
    // the port checked below would come out as 0 instead of 8988.
    unsetenv("HTTP_USER_AGENT");
    setup_server_hostname(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    EXPECT_EQ(x.globals.server_host_name, "stats.example.org");
    EXPECT_EQ(x.config.web_server_port, 8988);

    // Once known, the name is kept when the option is empty.
    x.config.server_hostname = "";
    setup_server_hostname(x.t);
    EXPECT_FALSE(x.t->error_flag);
    EXPECT_EQ(x.globals.server_host_name, "stats.example.org");

    // A CGI run answers through the web server that started it.
    setenv("HTTP_USER_AGENT", "test", 1);
    setup_server_hostname(x.t);
    // Removed straight after the call and before the check, so that tests running later in this
    // process are not taken for CGI runs.
    unsetenv("HTTP_USER_AGENT");
    EXPECT_EQ(x.config.web_server_port, 0);
}

// Without the option, the machine's own address is looked up only when asked for; the option
// itself is taken either way.
TEST(DerivedSwitches, ServerHostNameLookedUpOnlyWhenAsked) {
    struct Case {
        const char* option;
        bool look_up;
        bool computed;
    };
    const Case cases[] = {{"", false, false}, {"", true, true}, {"stats.example.org", false, true}};
    for (const Case& c : cases) {
        derived_context x;
        x.config.server_hostname = c.option;
        setup_server_hostname(x.t, c.look_up);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        // The machine's own name differs from one computer to the next, so a lookup is recognised
        // by the starting text "(uncomputed)" having been replaced. The exact name is compared
        // only where the option gives it.
        EXPECT_EQ(x.globals.server_host_name != "(uncomputed)", c.computed) << c.option << " " << c.look_up;
        if (*c.option) EXPECT_EQ(x.globals.server_host_name, c.option);
    }
}

TEST(DerivedSwitches, OptionsReadAgain) {
    derived_context x;
    set_string_option(x.t, "interview", 0, "logformat");
    set_string_option(x.t, "interview_page", 0, "fields");
    // Fetches the two interview options into their config fields by itself. No settings copy is
    // made between setting the options and the checks below.
    copy_interview_options(x.t);
    EXPECT_EQ(x.config.interview, "logformat");
    EXPECT_EQ(x.config.interview_page, "fields");
}

TEST(DerivedSwitches, OutputStreamBackToTheDefault) {
    derived_context x;
    const std::string path = x.data.path() + "out.txt";
    x.globals.run_output_file = std::make_unique<std::ofstream>(path);
    // run_output only points at the stream, while run_output_file owns it. Both have to be reset
    // together: closing the file alone would leave run_output pointing at a destroyed stream.
    x.globals.run_output = x.globals.run_output_file.get();
    *x.globals.run_output << "written";
    reset_output_stream(x.t);
    EXPECT_EQ(x.globals.run_output, nullptr);
    EXPECT_EQ(x.globals.run_output_file, nullptr);
    EXPECT_EQ(file_bytes(path), "written");  // closed, so flushed

    // This stream is not owned by the task. The reset has to drop the pointer and nothing more,
    // with run_output_file already null.
    x.globals.run_output = &std::cout;
    reset_output_stream(x.t);
    EXPECT_EQ(x.globals.run_output, nullptr);
}

TEST(DerivedSwitches, CrossReferenceGroupsRebuiltOnlyForASelectionOfTheMainTask) {
    struct Case {
        bool selection, main_task;
        bool rebuilt;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        derived_context x;
        database_state* state = x.globals.database;
        // Whether a task is the main one is judged by the owner of its database state. Setting the
        // owner to null makes the state look like another task's; the real owner is put back
        // before the context is destroyed.
        globals_struct* owner = state->owner;
        if (!c.main_task) state->owner = nullptr;
        // The selection counts as present once the pointer is set, even though the list in it is
        // empty.
        if (c.selection) x.globals.webui->xref_selection = std::make_unique<std::vector<sstring>>();
        // One group of two fields, in a context that has no database fields. If the step leaves
        // the groups alone, there is still one group with two fields afterwards; a changed count
        // or an error shows that it tried to rebuild them.
        state->xref_groups.push_back(xref_group{{7, 8}});
        setup_xref_groups(x.t);
        // Rebuilding either replaces the stand-in group or answers that it cannot.
        const bool touched = x.t->error_flag || state->xref_groups.size() != 1 || state->xref_groups[0].fields.size() != 2;
        EXPECT_EQ(touched, c.rebuilt) << c.selection << c.main_task;
        clear_error(x.t);
        state->owner = owner;
    }
}

// ================================ Formats and reject times ================================

TEST(LogFormats, DateAndTimeFormatCodes) {
    const struct {
        const char* date;
        const char* time;
        int want_date, want_time;
    } cases[] = {
        {"mm/dd/yy", "hh:mm:ss", 0, 20},
        {"ddmmmyyyy", "h:mm:ss AM/PM", 8, 26},
        {"dmmmyyyy", "h:mm AM/PM", 8, 27},
        {"mmm dd", "h:mm:ss GMT", 34, 21},
        {"mmm/dd", "hhmm", 34, 25},
        {"dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss", 17, 17},
        {"seconds_since_jan1_1970", "seconds_since_jan1_1970", 41, 41},
        {"TAI64N", "TAI64N", 42, 42},
        {"mmm dd hh:mm:ss yyyy", "mmm dd hh:mm:ss yyyy", 33, 33},
        {"mmmmm/dd/yyyy", "h:m:s", 35, 24},
        {"yyyy/m/d", "hhmmss", 30, 22},
    };
    // 0 is a real code, given to "mm/dd/yy", so it cannot be read as "no format". Names that hold
    // date and time together are accepted by both options and give the same code in each, such as
    // 17 for "dd/mmm/yyyy:hh:mm:ss".
    for (const auto& c : cases) {
        derived_context x;
        x.globals.interactive = false;
        set_string_option(x.t, "log_date_format", 0, c.date);
        set_string_option(x.t, "log_time_format", 0, c.time);
        setup_log_date_time_formats(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_EQ(x.config.log_date_format_code, c.want_date) << c.date;
        EXPECT_EQ(x.config.log_time_format_code, c.want_time) << c.time;
    }
}

TEST(LogFormats, UnknownNamesAreRefusedAndKeepTheOldCode) {
    const struct {
        const char* words;  // command-line words
        const char* message;
        int want_date, want_time;
    } cases[] = {
        {"-ldf DD/MM/YY", "Unknown log date format: DD/MM/YY", 5, 6},
        {"-ldf TAI64n", "Unknown log date format: TAI64n", 5, 6},
        {"-ldf hh:mm:ss", "Unknown log date format: hh:mm:ss", 5, 6},  // a time name only
        {"-ltf HH:MM:SS", "Unknown log time format: HH:MM:SS", 0, 6},  // the date code was taken
        {"-ltf mm/dd/yy", "Unknown log time format: mm/dd/yy", 0, 6},
    };
    for (const auto& c : cases) {
        derived_context x;
        x.globals.interactive = false;
        x.read(c.words, CONFIG_MODE_COMMAND_LINE);
        // 5 and 6 are set after the options were read, so they show which code the step wrote. The
        // date is handled first: a refused date leaves 5 and 6, while a refused time finds the
        // date code already replaced by 0 and leaves only the 6.
        x.config.log_date_format_code = 5;
        x.config.log_time_format_code = 6;
        setup_log_date_time_formats(x.t);
        EXPECT_EQ(x.take_message(), c.message) << c.words;
        EXPECT_EQ(x.config.log_date_format_code, c.want_date) << c.words;
        EXPECT_EQ(x.config.log_time_format_code, c.want_time) << c.words;
    }
}

TEST(LogFormats, EveryLogFieldGetsANameAndDescription) {
    derived_context x;
    x.globals.interactive = false;
    // The third name looks like a language variable in braces. Expanding it would show an error
    // text in place of the field's name.
    x.add_log_fields({{"bytes sent", "size"}, {"country", "flat"}, {"{ERROR_CONFIG_MODE}", "flat"}});
    // Set before the step runs, so that the check below shows a description already present is
    // kept and not replaced by one made from the field name.
    set_language_variable(x.t, "FIELD_DESCRIPTION_country", "Where the visitor is");
    setup_log_date_time_formats(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    EXPECT_EQ(get_language_variable(x.t, "FIELD_NAME_bytes sent"), "bytes sent");
    // The made-up description is the field name with its first letter in upper case, while
    // FIELD_NAME_ keeps the name exactly as it stands.
    EXPECT_EQ(expand_markup_string(x.t, "{FIELD_DESCRIPTION_bytes sent}"), "Bytes sent");
    EXPECT_EQ(get_language_variable(x.t, "FIELD_DESCRIPTION_country"), "Where the visitor is");
    // A field name is shown as it stands, never read as markup.
    sstring value;
    // Starts as false, so the check for true at the end proves that the lookup set it.
    bool plain = false;
    ASSERT_TRUE(find_language_variable(x.t, "FIELD_DESCRIPTION_{ERROR_CONFIG_MODE}", value, plain));
    EXPECT_EQ(value, "{ERROR_CONFIG_MODE}");
    EXPECT_TRUE(plain);
}

TEST(LogFormats, RejectTimes) {
    const struct {
        const char* text;  // the option's text, as held (may carry %XX)
        int64_t want;
    } cases[] = {
        {"", 0},
        {"01/Jan/2024 00:00:00", 1704067200},
        {"01/Jan/2024%2000:00:01", 1704067201},
        {"15/Mar/2040 12:00:00", 2215425600},  // past 2038
        {"01/Jan/1960 00:00:00", 0},
    };
    for (const auto& c : cases) {
        derived_context x;
        x.globals.interactive = false;
        // 99 makes a written 0 visible. Were the fields left at 0 beforehand, the empty text and
        // the 1960 date would pass even if the step did nothing.
        x.config.reject_before_time = x.config.reject_after_time = 99;
        // The texts are read as UTC: 1704067200 is midnight at the start of 2024. "%20" stands for
        // the blank and must be decoded before the date is read. The 2040 value is larger than
        // 2147483647 and so needs the 64-bit field. A date before 1970 gives 0, the same as an
        // empty text.
        x.config.reject_entries_before = c.text;
        x.config.reject_entries_after = c.text;
        setup_log_date_time_formats(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_EQ(x.config.reject_before_time, c.want) << c.text;
        EXPECT_EQ(x.config.reject_after_time, c.want) << c.text;
    }
}

// ================================ Pie-chart colours ================================

TEST(PieChartColors, SlicesFillTheirOwnTriples) {
    // No defaults are loaded, so the three slices read below are the only ones configured and the
    // gaps between them stay visible.
    derived_context x(false);
    x.read("pie_chart_slice_color 3 10 20 30\npie_chart_slice_color 5 99 99 99\npie_chart_slice_color 1 1 2 3");
    x.config.max_pie_chart_slices = 3;
    x.config.light_direction_vector = {3, 0, 4};
    setup_pie_chart_colors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    ASSERT_NE(x.config.pie_chart_colors, nullptr);
    // Slice n fills the three bytes from 3 * (n - 1): slice 3 starts at byte 6 and holds 10, 20,
    // 30. Slice 2 is not configured and stays 0, and slice 5 lies beyond the table. There is one
    // triple more than max_pie_chart_slices, so three slices take 12 bytes.
    const std::vector<int> want = {1, 2, 3, 0, 0, 0, 10, 20, 30, 0, 0, 0};
    EXPECT_EQ(std::vector<int>(x.config.pie_chart_colors, x.config.pie_chart_colors + 12), want);
    // The vector 3, 0, 4 has length 5, so scaling it to length 1 gives 0.6 and 0.8.
    EXPECT_DOUBLE_EQ(x.config.light_direction_vector.x, 0.6);
    EXPECT_DOUBLE_EQ(x.config.light_direction_vector.z, 0.8);

    // Built again from scratch, with the zero vector pointing along -x.
    x.config.max_pie_chart_slices = 1;
    x.config.light_direction_vector = {0, 0, 0};
    setup_pie_chart_colors(x.t);
    // One slice and the extra triple make 6 bytes. The second triple is black because slice 2 has
    // no colour of its own.
    EXPECT_EQ(std::vector<int>(x.config.pie_chart_colors, x.config.pie_chart_colors + 6),
              (std::vector<int>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(x.config.light_direction_vector.x, -1.0);
}

// The light direction is scaled to length 1 when the settings are copied, before any pie colours
// are set up: a top face lit by the default light keeps its colour (a factor below 1) instead of
// washing out to white, in views made when a page is shown as in written ones.
TEST(PieChartColors, TheLightDirectionIsScaledWhenTheSettingsAreCopied) {
    struct Case {
        const char* name;
        const char* text;
        double x, y, z;
    };
    const Case cases[] = {
        {"the default light", "", -2, -3, 4},
        {"a light of its own", "light_direction_vector 0 30 40\n", 0, 30, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        derived_context x;
        if (*c.text) x.read(c.text);
        // The text read above changed only the option. This copy brings it into the config field
        // and scales it there, with no call to setup_pie_chart_colors in between.
        x.settings();
        x.config.use_3d_graphs = true;
        const direction_vector& light = x.config.light_direction_vector;
        const double length = std::hypot(c.x, c.y, c.z);
        EXPECT_NEAR(light.x, c.x / length, 1e-12);
        EXPECT_NEAR(light.y, c.y / length, 1e-12);
        EXPECT_NEAR(light.z, c.z / length, 1e-12);
        const rgb_color top = shade_color(x.t, 0, 0, 1, rgb_color{100, 150, 200});
        // The face points along z, so its brightness is the z part of the scaled light, raised by
        // 0.1 when below 0.9. For 0, 30, 40 that is 0.8 + 0.1, which turns blue 200 into 180. For
        // the default light it is 4 divided by the root of 29, about 0.743, which gives 168.
        const double factor = c.z / length < 0.9 ? c.z / length + 0.1 : c.z / length;
        EXPECT_EQ(top.blue, static_cast<int>(200 * factor)) << "not white: " << int(top.red) << " " << int(top.green);
        EXPECT_LT(top.blue, 200);
    }
}

TEST(PieChartColors, TheDefaultSlicesAreRead) {
    derived_context x;
    setup_pie_chart_colors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    // Checked with an ASSERT first, because six bytes are read below and they hold the colours of
    // two slices.
    ASSERT_GE(x.config.max_pie_chart_slices, 2);
    const uint8_t* colors = x.config.pie_chart_colors;
    EXPECT_EQ(std::vector<int>(colors, colors + 6), (std::vector<int>{102, 102, 255, 153, 0, 153}));
}

TEST(PieChartColors, SlicesPastTheTwentyColoursRepeatThem) {
    derived_context x;
    x.config.max_pie_chart_slices = 23;
    setup_pie_chart_colors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const uint8_t* colors = x.config.pie_chart_colors;
    // Slice 21 takes slice 1's colour, 22 slice 2's: never black after the configured ones.
    EXPECT_EQ(std::vector<int>(colors + 60, colors + 66), (std::vector<int>{102, 102, 255, 153, 0, 153}));
    // Byte 69 is 3 * 23, the extra triple after the last slice. It goes on with the same
    // repetition: place 24 takes the colour of slice 4, which starts at byte 9.
    EXPECT_EQ(std::vector<int>(colors + 69, colors + 72), std::vector<int>(colors + 9, colors + 12));
}

// ================================ Action names ================================

TEST(ActionNames, AliasesBecomeTheActionName) {
    const struct {
        const char* given;
        const char* want;  // null: refused
    } cases[] = {
        {"browselog", "view_statistics"},     {"vs", "view_statistics"},
        {"browsedatabase", "view_statistics"}, {"cd", "create_database"},
        {"ud", "update_database"},            {"expiredatabase", "expire_database"},
        {"c61d", "convert_61_database"},      {"generatehtmlfiles", "generate_html_files"},
        {"svbe", "send_view_by_email"},       {"evt", "export_view_table"},
        {"view_statistics", "view_statistics"}, {"", ""},
        {"update", nullptr},                  {"CD", nullptr},
        {"View_statistics", nullptr},
    };
    // Names are compared with their case and in full: "cd" is an alias, "CD" is not, and "update"
    // is refused although "update_database" exists. An empty mode passes and stays empty.
    for (const auto& c : cases) {
        derived_context x;
        set_string_option(x.t, "configuration_mode", 0, c.given);
        x.settings();
        normalise_command_name(x.t);
        if (!c.want) {
            EXPECT_EQ(x.take_message(), std::string("Unknown configuration mode: ") + c.given);
            // A refused name is left in the field as given; nothing is put in its place.
            EXPECT_EQ(x.config.configuration_mode, c.given);
            continue;
        }
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        EXPECT_EQ(x.config.configuration_mode, c.want) << c.given;
        // The option follows, so a later settings copy keeps the action name.
        EXPECT_EQ(x.option_text("configuration_mode"), c.want) << c.given;
        // The flag stays true only where nothing had to change. Turning an alias such as "vs" into
        // "view_statistics" writes the option, after which the settings no longer count as copied.
        EXPECT_EQ(x.config.settings_copied, std::string(c.given) == c.want) << c.given;
    }
}

TEST(ActionNames, UnknownModeFromTheCommandLine) {
    derived_context x;
    // Here the mode arrives as command-line words with the short option name, and not through
    // set_string_option. The message has to be the same.
    x.read("-cm update", CONFIG_MODE_COMMAND_LINE);
    x.settings();
    normalise_command_name(x.t);
    EXPECT_EQ(x.take_message(), "Unknown configuration mode: update");
}

// ================================ Internal words ================================

// The one rule: the settings of the options named follow them, and no other setting moves,
// neither a derived one nor one a step set itself.
TEST(InternalWords, OnlyTheSettingsOfTheNamedOptionsAreCopied) {
    derived_context x;
    x.globals.interactive = false;
    // Set in the config field alone, with the option left as it was. The directory derived from it
    // also lives only in the config, so a copy of all settings at a later point would wipe out
    // both.
    x.config.config_name = "site";
    setup_server_paths(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string derived_directory(x.config.database_directory.view());
    ASSERT_EQ(derived_directory, x.data.path() + "Databases/site");
    // Another value that no option holds. It must survive the call below, just like the derived
    // directory.
    x.config.active_statistics_view = "set by a step";
    // Blanks, quotes, '#', '%' and a character code: still one word, read back exactly.
    const sstring filters("a \"b\" #c %41 &035 'd'");
    apply_internal_words(x.t, {{"cm", "vs"}, {"session_information_filters", "nofilters"}, {"filters", filters}},
                         "(test)");
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    EXPECT_EQ(x.option_text("configuration_mode"), "vs");
    // The alias stays "vs": this step passes words on to options and fields, and turning aliases
    // into action names is left to normalise_command_name.
    EXPECT_EQ(x.config.configuration_mode, "vs");
    EXPECT_EQ(x.config.session_information_filters, "nofilters");
    EXPECT_EQ(x.option_text("filters"), std::string(filters.view()));
    EXPECT_EQ(x.config.filters, filters);
    EXPECT_EQ(x.config.database_directory, derived_directory.c_str());
    EXPECT_EQ(x.config.active_statistics_view, "set by a step");
    EXPECT_FALSE(x.config.settings_copied) << "a later reader still copies everything once";
}

TEST(InternalWords, AfterAnErrorNoSettingIsCopied) {
    derived_context x;
    // Held as a copy, so that the comparison at the end uses the value from before the call.
    const sstring action = x.config.configuration_mode;
    // The first pair is valid and the second is not. The fields are copied only once every word
    // has been accepted, so even the valid "cm" must not reach configuration_mode.
    apply_internal_words(x.t, {{"cm", "ud"}, {"no_such_option", "x"}}, "(test)");
    EXPECT_NE(x.take_message().find("no_such_option"), std::string::npos);
    EXPECT_EQ(x.config.configuration_mode, action);
}

// ================================ Page descriptors ================================

// Page and referrer fields that share the item "/a/", with their items loaded.
struct descriptor_context : derived_context {
    descriptor_context() {
        add_log_fields({{"page", "page"}, {"referrer", "url"}, {"date/time", "date/time"}});
        // The order sets the numbers used below: page is database field 0, referrer is 1 and
        // date/time is 2. The items can be set up only after these fields exist.
        for (const char* name : {"page", "referrer", "date/time"}) add_database_field(name);
        init_items(t);
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
        // "/a/" goes into both page and referrer, and "/b/" into page alone. The starting-item
        // test needs an item that two fields share.
        item_number(t, 0, "/a/");
        item_number(t, 0, "/b/");
        item_number(t, 1, "/a/");
        EXPECT_FALSE(t->error_flag) << error_message_text(t);
    }
    // The text has one part for each database field, in field order, with a comma after each part.
    std::string text(const owned_object<page_descriptor>& d) { return std::string(page_descriptor_to_text(d.get()).view()); }
};

TEST(PageDescriptors, RootAndReportFiltersAreParsed) {
    descriptor_context x;
    x.config.apparent_statistics_root = "*2";
    x.config.filters = "*3";
    init_page_descriptors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    ASSERT_NE(x.config.root_page_descriptor, nullptr);
    ASSERT_NE(x.config.report_page_descriptor, nullptr);
    // The root names a value for the first field only. The other two fields get "*1", which is the
    // part used when nothing is asked of a field.
    EXPECT_EQ(x.text(x.config.root_page_descriptor), "*2,*1,*1,");
    EXPECT_EQ(x.text(x.config.report_page_descriptor), "*3,*1,*1,");
}

TEST(PageDescriptors, AStartingItemLimitsEveryFieldThatHoldsIt) {
    descriptor_context x;
    x.globals.control->request.starting_item = "/a/";
    init_page_descriptors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    // Both names were added when the context was built, so these calls look up existing items. The
    // numbers are asked for and not written down, as each field numbers its own items.
    const int32_t in_page = item_number(x.t, 0, "/a/"), in_referrer = item_number(x.t, 1, "/a/");
    EXPECT_EQ(x.text(x.config.report_page_descriptor),
              "*" + std::to_string(in_page) + ",*" + std::to_string(in_referrer) + ",*1,");
    // The last field holding the item chooses the view, in the option too.
    EXPECT_EQ(x.config.active_statistics_view, "2");
    EXPECT_EQ(x.option_text("active_statistics_view"), "2");
}

TEST(PageDescriptors, AFailedRootLeavesTheReportDescriptor) {
    descriptor_context x;
    x.config.filters = "*2";
    init_page_descriptors(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    // Remembers the object's address, which is compared below to show that the same descriptor is
    // still in place and not an equal one built anew.
    const page_descriptor* report = x.config.report_page_descriptor.get();
    // The open parenthesis is not closed, so this is not a valid regular expression. The root is
    // parsed before the report filters, and its error ends the step before the report descriptor
    // is touched.
    x.config.apparent_statistics_root = "regexp:(";
    init_page_descriptors(x.t);
    EXPECT_TRUE(x.t->error_flag);
    clear_error(x.t);
    EXPECT_EQ(x.config.report_page_descriptor.get(), report);
    EXPECT_EQ(x.text(x.config.report_page_descriptor), "*2,*1,*1,");
}

// ================================ The combined step ================================

TEST(PostConfigSetup, RunsOnlyForTheMainTaskState) {
    derived_context x;
    x.globals.interactive = false;
    // An unknown format serves as a probe: if the setup runs at all, it raises this error. No
    // error on the first call therefore means that the work was skipped.
    set_string_option(x.t, "log_date_format", 0, "no such format");
    database_state* state = x.globals.database;
    globals_struct* owner = state->owner;
    state->owner = nullptr;  // another task's database state
    post_config_setup(x.t);
    EXPECT_FALSE(x.t->error_flag);
    // With the owner back in place, the same call does the work and reaches the format. This shows
    // that the silence before came from the owner and not from the option.
    state->owner = owner;
    post_config_setup(x.t);
    EXPECT_EQ(x.take_message(), "Unknown log date format: no such format");
}

TEST(PostConfigSetup, TrackingIndividualHostsKeepsTheHostFieldWhole) {
    for (const char* value : {"t", "f"}) {
        // "hostname" is the second name, so it is database field 1. That number is used for the
        // lookup below and is also the expected special index.
        special_context x({"page", "hostname"});
        x.globals.interactive = false;
        x.globals.control->request.cgi_variables[sstring("cgionly_track_individual_hosts")] = value;
        post_config_setup(x.t);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        database_field_info* host = database_field_at(x.t, 1);
        const bool tracked = std::string(value) == "t";
        // With "t" the field is changed to 99 on both sides and includes its bottom level; with
        // "f" it keeps 0 and excludes it. The host role follows the same switch: without tracking
        // it stays -1 although the field exists.
        EXPECT_EQ(host->suppressTop, tracked ? 99 : 0) << value;
        EXPECT_EQ(host->suppressBottom, tracked ? 99 : 0) << value;
        EXPECT_EQ(host->includeBottom, tracked) << value;
        EXPECT_EQ(x.special(special_field::host), tracked ? 1 : -1) << value;
    }
}

}  // namespace

// The stage threads of the log-reading pipeline: with no stage stated, threads that each take a
// line through every stage fill the processors, the reader sharing one; a stage left at 0 beside a
// stated one gets its share of them (at least one thread), and a number given is kept up to the
// processors.
TEST(PipelineThreads, ZeroFitsTheProcessorsAndGivenCountsStay) {
    struct Case {
        const char* name;
        int32_t processors;
        int32_t parse, filter, feeding, consolidating;  // configured
        pipeline_thread_counts want;
    };
    // With no stage stated, 16 processors give 16 whole-entry threads and a quarter as many, 4,
    // for consolidating, with 1 as the least. Stating the consolidating count alone does not end
    // this mode. A stated stage does: feeding 2 on 8 processors gives 1, 2, 2, 2. Stated counts
    // are capped one by one, so 100 and 9 both become 4 on 4 processors.
    const Case cases[] = {
        {"one processor", 1, 0, 0, 0, 0, {1, 0, 0, 1, true}},
        {"two processors: the reader shares one", 2, 0, 0, 0, 0, {2, 0, 0, 1, true}},
        {"three processors", 3, 0, 0, 0, 0, {3, 0, 0, 1, true}},
        {"four processors", 4, 0, 0, 0, 0, {4, 0, 0, 1, true}},
        {"eight processors", 8, 0, 0, 0, 0, {8, 0, 0, 2, true}},
        {"sixteen processors", 16, 0, 0, 0, 0, {16, 0, 0, 4, true}},
        {"merging stated, stages fitted", 8, 0, 0, 0, 3, {8, 0, 0, 3, true}},
        {"given counts stay", 8, 2, 3, 1, 1, {2, 3, 1, 1}},
        {"one stage stated, the others fitted", 8, 0, 0, 2, 0, {1, 2, 2, 2}},
        {"given counts stop at the processors", 4, 100, 1, 9, 0, {4, 1, 4, 1}},
        {"a negative count is one thread", 8, -3, 0, 0, 0, {1, 2, 4, 2}},
    };
    for (const Case& c : cases) {
        config_struct config;
        config.log_parsing_threads = c.parse;
        config.log_filtering_threads = c.filter;
        config.database_feeding_threads = c.feeding;
        config.database_consolidating_threads = c.consolidating;
        const pipeline_thread_counts got = pipeline_threads(&config, c.processors);
        EXPECT_EQ(got.parse, c.want.parse) << c.name;
        EXPECT_EQ(got.filter, c.want.filter) << c.name;
        EXPECT_EQ(got.feeding, c.want.feeding) << c.name;
        EXPECT_EQ(got.consolidating, c.want.consolidating) << c.name;
        EXPECT_EQ(got.whole_entries, c.want.whole_entries) << c.name;
        // The final merge runs after the pipeline: every processor, unless merging is stated.
        EXPECT_EQ(got.final_merging, c.consolidating == 0 ? c.processors : c.want.consolidating) << c.name;
        // The threads that count are the parsing ones when each takes whole entries, and the
        // feeding ones when the stages are separate.
        EXPECT_EQ(got.counting(), c.want.whole_entries ? c.want.parse : c.want.feeding) << c.name;
        // The sum is checked only where the three stages were fitted. Counts given by the user are
        // capped singly and may add up to more than the processors, as 4 + 1 + 4 does on 4
        // processors.
        if (c.processors >= 4 && c.parse == 0 && c.filter == 0 && c.feeding == 0) {
            EXPECT_LE(got.parse + got.filter + got.feeding, c.processors) << c.name;
        }
    }
    // The default configuration leaves the counts to the machine.
    EXPECT_NE(default_config_text().find("\nlog_parsing_threads 0\n"), std::string_view::npos);
    EXPECT_NE(default_config_text().find("\ndatabase_consolidating_threads 0\n"), std::string_view::npos);
}

// The pipeline runs only when asked for and worth it: on one processor the fitted stages read and
// count on one thread, while stage counts the user stated are honoured; a process whose
// multithreading is off never starts it.
TEST(PipelineThreads, PipelineReadsOnlyWhereItPays) {
    struct Case {
        const char* name;
        bool asked, process_threads;
        int32_t processors, feeding;  // feeding: the configured database_feeding_threads
        bool want;
    };
    // Two processors are enough for fitted stages, while one is not. The last case states a
    // feeding count and asks for the pipeline, and the process switch still wins over both.
    const Case cases[] = {
        {"option off", false, true, 8, 0, false},
        {"fitted on eight processors", true, true, 8, 0, true},
        {"fitted on three processors", true, true, 3, 0, true},
        {"fitted on two processors", true, true, 2, 0, true},
        {"fitted on one processor", true, true, 1, 0, false},
        {"stated threads on two processors", true, true, 2, 2, true},
        {"process multithreading off", true, false, 8, 2, false},
    };
    // The process-wide flag is set anew for each case, so the value from before the loop is kept
    // here and put back after it.
    const bool saved = multithreading_enabled;
    for (const Case& c : cases) {
        config_struct config;
        config.multithread_log_reading = c.asked;
        config.database_feeding_threads = c.feeding;
        multithreading_enabled = c.process_threads;
        EXPECT_EQ(pipeline_reading(&config, c.processors), c.want) << c.name;
    }
    multithreading_enabled = saved;
}

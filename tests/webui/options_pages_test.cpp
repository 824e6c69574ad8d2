// Options as form controls and the configuration pages: each value kind's control and how the
// form reads it back, secrets kept out of pages, the category tabs of each page, and saving.
#include "webui/option_annotation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/read_config_file.h"
#include "control/control_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "report_parts/page_capture.h"
#include "webui/config_pages.h"
#include "webui/form_submission.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// The built-in options in a data directory of its own, on an option page (rows are written
// only while a page of a flow is shown).
struct option_page : ::testing::Test {
    scratch_directory scratch;
    test_context ctx;
    sstring saved_directory = get_vorivirezirevav_dir(), saved_default = get_default_config_path();
    option_page() {
        set_vorivirezirevav_dir(sstring((scratch.path + "/").c_str()));
        set_default_config_path(sstring((scratch / "DefaultConfig").c_str()));
        EXPECT_TRUE(define_all_options(ctx.t) && load_default_config(ctx.t)) << error_message_text(ctx.t).text();
        std::filesystem::create_directories(std::filesystem::path(scratch.path) / "Configs");
        ctx.config.interview = "editoptions";
        ctx.config.show_docs_links_in_stats = false;
    }
    ~option_page() override {
        set_vorivirezirevav_dir(saved_directory);
        set_default_config_path(saved_default);
    }
    void set(const char* shortcut, const char* value) {
        apply_internal_words(ctx.t, {{shortcut, value}}, "(test)");
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    }
    config_option* option(const char* shortcut) {
        config_option* found = find_option_by_shortcut(ctx.t, shortcut);
        EXPECT_NE(found, nullptr) << shortcut;
        return found;
    }
    // The rows of one option, in a fresh option list.
    std::string row(const char* shortcut) {
        page_capture page(ctx.t);
        ctx.globals.webui->option_table_state = option_table_none;
        write_option_row(ctx.t, option(shortcut));
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        return page.take();
    }
    // The value attribute of the first input named so.
    static std::string field_value(const std::string& html, const std::string& name) {
        const std::regex input("<input[^>]* name=\"?" + name + "\"?[^>]*value=\"([^\"]*)\"");
        std::smatch found;
        return std::regex_search(html, found, input) ? found[1].str() : "<none>";
    }
};

// What each kind of value shows is what the form sends back: applying the field's value again
// leaves the option as it was.
TEST_F(option_page, EachValueKindShowsAControlThatReadsBackTheSameValue) {
    struct Case {
        const char* what;
        const char* shortcut;
        const char* value;
        const char* shown;  // the field's value attribute
    };
    const Case cases[] = {
        {"integer", "ppi", "7", "7"},
        {"permissions with leading zeros", "dp", "007", "007"},
        {"permissions with the sticky bit", "ddp", "1755", "1755"},
        {"permissions", "dp", "755", "755"},
        {"size in bytes", "dwbs", "1048576", nullptr},
        {"text with a quote and markup", "ntd", "a\"b<c>&d", "a&quot;b&lt;c&gt;&amp;d"},
        {"path", "ghtd", "/var/www/stats", "/var/www/stats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.shortcut, c.value);
        config_option* before = option(c.shortcut);
        const std::string was(before->values[0]->value_text(ctx.t, false));
        const std::string html = row(c.shortcut);
        const std::string shown = field_value(html, c.shortcut);
        if (c.shown) {
            EXPECT_EQ(shown, c.shown) << html;
        }
        ASSERT_NE(shown, "<none>") << html;
        // The browser decodes the attribute and sends the text.
        std::string sent = std::regex_replace(shown, std::regex("&quot;"), "\"");
        sent = std::regex_replace(sent, std::regex("&lt;"), "<");
        sent = std::regex_replace(sent, std::regex("&gt;"), ">");
        sent = std::regex_replace(sent, std::regex("&amp;"), "&");
        set(c.shortcut, sent.c_str());
        EXPECT_EQ(std::string(option(c.shortcut)->values[0]->value_text(ctx.t, false)), was) << html;
    }
    EXPECT_NE(row("ghtd").find("name=\"browsefor_ghtd\""), std::string::npos) << "a path has its Browse button";
}

// A check box alone sends nothing when it is cleared: the hidden "f" before it does, and a ticked
// box's "t" comes after it and wins.
TEST_F(option_page, BooleanIsAHiddenFalseBeforeTheCheckBox) {
    for (const bool on : {true, false}) {
        set("ct", on ? "true" : "false");
        const std::string html = row("ct");
        const size_t hidden = html.find("<input name=\"ct\" type=\"hidden\" value=\"f\">");
        const size_t box = html.find("<input name=\"ct\" type=\"checkbox\" ");
        ASSERT_NE(hidden, std::string::npos) << html;
        ASSERT_NE(box, std::string::npos) << html;
        EXPECT_LT(hidden, box);
        EXPECT_EQ(html.find("checked", box) != std::string::npos, on) << html;
        EXPECT_NE(html.find("value=\"t\"", box), std::string::npos) << html;
    }
    // Booleans show even outside a flow's page; the other rows do not.
    ctx.config.interview = "";
    EXPECT_NE(row("ct").find("checkbox"), std::string::npos);
    EXPECT_EQ(row("ppi"), "<table border=0>\n");
}

// Passwords never reach a page, and the empty field they come back as changes nothing.
TEST_F(option_page, SecretsAreNeverWrittenAndAnEmptyFieldKeepsThem) {
    set("cvsp", "s3cret-viewer");
    const std::string html = row("cvsp");
    EXPECT_EQ(html.find("s3cret"), std::string::npos) << html;
    EXPECT_NE(html.find("type=\"password\""), std::string::npos) << html;
    EXPECT_EQ(field_value(html, "cvsp"), "");

    ctx.globals.cgi_mode = true;
    ctx.t->webui->authenticated = ctx.t->webui->administrator = true;
    request_values& request = ctx.globals.control->request;
    request.form_text = sstring();
    handle_form_variable(ctx.t, sstring("cvsp"), sstring(""));
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_FALSE(request.form_text.contains("cvsp")) << request.form_text.text();
    handle_form_variable(ctx.t, sstring("cvsp"), sstring("new-one"));
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    EXPECT_TRUE(request.form_text.contains("cvsp")) << "a typed password is applied";
}

// Three-number options: a header names the columns, a numbered colour names its fields after its
// slice, and slices beyond the configured number get no row.
TEST_F(option_page, ThreeNumberRowsAndTheirHeaders) {
    const std::string vector = row("ldv");
    EXPECT_NE(vector.find("<b>x</b>"), std::string::npos) << vector;
    for (const char* field : {"ldv_1_of_3", "ldv_2_of_3", "ldv_3_of_3"})
        EXPECT_NE(vector.find(std::string("name=\"") + field + "\""), std::string::npos) << field;

    parse_config_string(ctx.t, sstring("pie_chart_slice_color 3 10 20 30\npie_chart_slice_color 9 1 2 3\n"),
                        "(test)", CONFIG_MODE_INTERNAL);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    ctx.config.max_pie_chart_slices = 5;
    page_capture page(ctx.t);
    ctx.globals.webui->option_table_state = option_table_none;
    int instances = 0;
    for (const auto& each : *ctx.config.option_table) {
        if (std::string_view(each->shortcut) != "pcsc" || !each->holds_values()) continue;
        ++instances;
        write_option_row(ctx.t, each.get());
        ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    }
    const std::string slices = page.take();
    ASSERT_GE(instances, 2);
    EXPECT_NE(slices.find("<b>Red</b>"), std::string::npos) << slices;
    EXPECT_NE(slices.find("name=\"pcsc-3_1_of_3\" type=\"text\" size=\"3\" value=\"10\""), std::string::npos) << slices;
    EXPECT_NE(slices.find("name=\"pcsc-3_3_of_3\" type=\"text\" size=\"3\" value=\"30\""), std::string::npos) << slices;
    EXPECT_EQ(slices.find("pcsc-9_"), std::string::npos) << "slice 9 is beyond the 5 shown";
}

// A category's list: its own options, never the internal ones, and every inner table closed.
TEST_F(option_page, ACategoryListsItsOptionsInClosedTables) {
    page_capture page(ctx.t);
    write_category_option_rows(ctx.t, 18);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string html = page.take();
    for (const char* shown : {"name=\"ct\"", "name=\"ntd\"", "ldv_1_of_3"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    for (const char* hidden : {"name=\"rfcf\"", "name=\"wtcf\"", "name=\"dp\""})
        EXPECT_EQ(html.find(hidden), std::string::npos) << hidden;
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<table"), count("</table>")) << html;
}

TEST(CategoryTabs, EachPageShowsItsOwnCategories) {
    struct Case {
        const char* page;
        bool preferences, default_config;
        int tabs;
        int first;
    };
    const Case cases[] = {{"preferences", true, false, 3, 1},
                          {"default configuration", false, true, 12, 7},
                          {"configuration", false, false, 18, 4}};
    for (const Case& c : cases) {
        int tabs = 0, first = 0;
        for (int32_t category = 1; category <= 25; ++category)
            if (category_has_tab(category, c.preferences, c.default_config) && ++tabs == 1) first = category;
        EXPECT_EQ(tabs, c.tabs) << c.page;
        EXPECT_EQ(first, c.first) << c.page;
    }
}

TEST_F(option_page, TabsCarryTheirShortNamesAndMarkTheActiveOne) {
    ctx.config.active_category = "statsmisc";
    page_capture page(ctx.t);
    write_category_tabs(ctx.t, false, false);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
    const std::string html = page.take();
    EXPECT_EQ(html.find('{'), std::string::npos) << "every tab text is defined";
    EXPECT_NE(html.find("categoryClick('statsmisc');\" class=\"totalAnchor\""), std::string::npos);
    EXPECT_NE(html.find(">Stats Misc</a>"), std::string::npos) << html;
    // The active tab is white, the others grey.
    const std::string white = "bgcolor=\"#ffffff\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\">";
    const size_t active = html.find(white);
    ASSERT_NE(active, std::string::npos) << html;
    EXPECT_EQ(html.find(white, active + 1), std::string::npos) << "one active tab";
    EXPECT_EQ(html.find("categoryClick('", active), html.find("categoryClick('statsmisc')"));
    EXPECT_EQ(html.find("categoryClick('internal')"), std::string::npos);
}

// The options page saves before it shows anything: an unnamed configuration as "untitled", with
// the option values the form applied; a chosen tab opens that category.
TEST_F(option_page, TheOptionsPageSavesThenShowsTheChosenTab) {
    ctx.config.config_name = "";
    set("ntd", "'");
    ctx.globals.webui->selected_category = "statscolors";
    page_capture page(ctx.t);
    generate_config_options_page(ctx.t, false, false);
    ASSERT_TRUE(ctx.t->error_flag);
    ASSERT_EQ(std::string(error_message_text(ctx.t).view()), no_error_exit_text) << "the page ends the run";
    clear_error(ctx.t);
    const std::string html = page.take();
    const std::filesystem::path saved = std::filesystem::path(scratch.path) / "Configs" / "untitled";
    ASSERT_TRUE(std::filesystem::exists(saved));
    std::ifstream file(saved);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(text, std::regex("\n\\s*(ntd|number_thousands_divider)\\s+\"?'\"?\\s*\n"))) << "the applied value is saved";
    EXPECT_NE(html.find("<title>"), std::string::npos);
    EXPECT_FALSE(std::regex_search(html, std::regex("\\{[A-Z_]+\\}"))) << "every text is defined";
    EXPECT_NE(html.find("<input type=\"hidden\" name=\"ac\" value=\"statscolors\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<b>Red</b>"), std::string::npos) << "the colours tab's rows";
    EXPECT_NE(html.find("name=\"rfcf\" value=\"untitled\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("\n\\s*active_category\\s+\"?statscolors\"?\\s*\n")))
        << "the chosen tab is saved with the other options: " << text;
}

// The global file never keeps a tab: every configuration would open on it.
TEST_F(option_page, PreferencesDoNotSaveTheirTab) {
    ctx.globals.webui->selected_category = "global_misc";
    page_capture page(ctx.t);
    generate_config_options_page(ctx.t, true, false);
    ASSERT_EQ(std::string(error_message_text(ctx.t).view()), no_error_exit_text);
    clear_error(ctx.t);
    std::ifstream file(std::filesystem::path(scratch.path) / "DefaultConfig");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("active_category"), std::string::npos) << text;
}

// The tab a page opens on: "overview" (left by the database information page) is the Log
// Source tab; a word that names no category opens no tab and shows no options.
TEST_F(option_page, ActiveCategoryWordsOpenTheirTab) {
    struct Case {
        const char* active;
        const char* open_tab;  // null: none
        bool option_rows;
    };
    const Case cases[] = {{"overview", "logsource", true}, {"menu", "logsource", true},
                          {"statsmisc", "statsmisc", true}, {"nosuchcategory", nullptr, false}};
    const std::string white = "bgcolor=\"#ffffff\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\">";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        ctx.config.config_name = "site";
        set("ac", c.active);
        page_capture page(ctx.t);
        generate_config_options_page(ctx.t, false, false);
        ASSERT_EQ(std::string(error_message_text(ctx.t).view()), no_error_exit_text);
        clear_error(ctx.t);
        const std::string html = page.take();
        const size_t active = html.find(white);
        if (c.open_tab) {
            ASSERT_NE(active, std::string::npos) << html;
            EXPECT_EQ(html.find("categoryClick('", active), html.find(std::string("categoryClick('") + c.open_tab + "')"));
        } else {
            EXPECT_EQ(active, std::string::npos) << "no tab is open";
        }
        EXPECT_EQ(html.find("<table border=0>\n") != std::string::npos, c.option_rows) << html;
    }
}

// The log format chooser offers what detection found (a generic format only when it is alone),
// else every format; a chosen format that needs a syslog server brings the syslog select.
TEST_F(option_page, LogFormatChooserOffersTheDetectedFormats) {
    const std::string cisco = "Cisco Router (IOS) Log Format", kiwi = "Kiwi Syslog (mm-dd-yyyy dates)";
    auto chooser = [&] {
        page_capture page(ctx.t);
        write_log_format_chooser(ctx.t);
        EXPECT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t).text();
        return page.take();
    };
    auto options_of = [](const std::string& html, const std::string& select) {
        const size_t start = html.find("<select name=\"" + select + "\"");
        if (start == std::string::npos) return std::string("<no select>");
        std::string names;
        const std::string block = html.substr(start, html.find("</select>", start) - start);
        const std::regex option("<option( selected)?>([^<\n]*)");
        for (auto it = std::sregex_iterator(block.begin(), block.end(), option); it != std::sregex_iterator(); ++it)
            names += std::string((*it)[1].matched ? "*" : "") + (*it)[2].str() + ";";
        return names;
    };

    auto& detected = ctx.globals.webui->detected_formats;
    detected = std::make_unique<detected_log_formats>();
    detected->formats = {sstring(cisco.c_str()), sstring("Some Log (Generic)")};
    detected->syslog_formats = {sstring(kiwi.c_str())};
    set("lff", cisco.c_str());
    const std::string found = chooser();
    EXPECT_EQ(options_of(found, "lff"), "*" + cisco + ";") << found;
    EXPECT_EQ(options_of(found, "cgionly_syslog"), kiwi + ";") << "the chosen format is read through a syslog server";

    detected->formats = {sstring("Some Log (Generic)")};
    detected->syslog_formats.clear();
    set("lff", "");
    EXPECT_EQ(options_of(chooser(), "lff"), "Some Log (Generic);") << "a generic format alone is offered";

    detected.reset();
    const std::string every = chooser();
    const std::string all = options_of(every, "lff");
    EXPECT_NE(all.find(cisco + ";"), std::string::npos);
    EXPECT_NE(all.find("Apache/NCSA Combined Log Format;"), std::string::npos) << all;
    const std::regex label("Log File Format");
    EXPECT_EQ(std::distance(std::sregex_iterator(every.begin(), every.end(), label), std::sregex_iterator()), 1)
        << "one label: " << every;
}

}  // namespace

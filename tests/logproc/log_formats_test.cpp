// The log format library: writing the definitions into the data directory, scanning, listing,
// detecting and applying them, and every built-in definition against a sample line of its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/default_config.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/get_from_config.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/option_table.h"
#include "config/post_config.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "logproc/log_entry.h"
#include "logproc/log_format_files.h"
#include "logproc/logproc_state.h"
#include "logproc/scan_log_formats.h"
#include "logproc/services.h"
#include "format_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> builtin_names() {
    std::vector<std::string> names;
    for (const embedded_file& file : embedded_files()) {
        std::string_view name(file.name);
        if (name.starts_with("logformats/")) names.emplace_back(name.substr(11));
    }
    return names;
}

const char* combined_line =
    "192.0.2.7 - alice [10/Oct/2004:13:55:36 -0700] \"GET /docs/index.html?lang=en HTTP/1.1\" 200 2326 "
    "\"http://www.example.com/start.html\" \"Mozilla/4.08 [en] (Win98; I ;Nav)\"";
const char* common_line = "192.0.2.7 - - [10/Oct/2004:13:55:36 -0700] \"GET /a/b.gif HTTP/1.0\" 304 -";

// ---- The library in the data directory ----

TEST(LogFormatLibrary, FirstListingWritesEveryDefinitionExpanded) {
    data_directory dir;
    format_task task;
    task.list();
    const std::vector<std::string> names = builtin_names();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const std::string text = read_file(dir.formats(name));
        ASSERT_FALSE(text.empty()) << name;
        // Markup is expanded and %XX decoded: no token and no encoded quote survives.
        EXPECT_FALSE(contains(text, "{")) << name << " keeps markup:\n" << text;
        EXPECT_FALSE(contains(text, "%22")) << name;
        EXPECT_TRUE(contains(text, "log format description file")) << name;
    }
    const std::string common = read_file(dir.formats("CommonAccess"));
    EXPECT_TRUE(contains(common, "log_format_autodetect_regular_expression '^[^ ]* [^ ]* .* "
                                 "\\[../.../....:..:..:...*\\] \"[A-Z]* /[^ ]* HTTP[^\"]*\" [0-9]* [-0-9]* *$'"))
        << common;
}

TEST(LogFormatLibrary, DeletedDefinitionComesBackEditedOneStays) {
    data_directory dir;
    {
        format_task task;
        task.list();
    }
    fs::remove(dir.formats("CommonAccess"));
    const std::string edited = read_file(dir.formats("ApacheCombined")) + "# edited by the site\n";
    std::ofstream(dir.formats("ApacheCombined"), std::ios::binary) << edited;

    format_task later;
    later.list();
    EXPECT_TRUE(fs::exists(dir.formats("CommonAccess")));
    EXPECT_EQ(read_file(dir.formats("ApacheCombined")), edited);
}

TEST(LogFormatLibrary, AnUnwritableDirectoryIsReported) {
    data_directory dir;
    // A file where the directory should be.
    std::ofstream(dir.formats().substr(0, dir.formats().size() - 1)) << "not a directory";
    format_task task;
    scan_log_formats(task.t, nullptr, false, true, false);
    EXPECT_FALSE(task.error().empty());
}

TEST(LogFormatLibrary, OnlyTheExactNameIasIsIas) {
    format_task task;
    for (const char* name : {"IAS", "IAS Log Format", "ias", ""}) {
        task.ctx.config.log_file_format = name;
        EXPECT_EQ(log_file_format_is_not_ias(task.t), std::string(name) != "IAS") << name;
    }
}

// ---- Scanning ----

TEST(LogFormatScan, CombinedLineIsDetectedAsCombinedNotCommon) {
    data_directory dir;
    format_task task;
    const std::vector<std::string> found = task.detect(combined_line);
    EXPECT_NE(std::find(found.begin(), found.end(), "Apache/NCSA Combined Log Format"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "Common Access Log Format"), found.end());
}

TEST(LogFormatScan, DetectionCollectsEachNameOnceAndSyslogApart) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("ZSecond")) << "log_file_format \"Second\"\nlog_data_type generic\n"
                                             "log_format_autodetect_regular_expression '^both'\n";
    std::ofstream(dir.formats("AFirst")) << "log_file_format \"First\"\nlog_data_type generic\n"
                                            "log_format_autodetect_regular_expression '^bo'\n";
    std::ofstream(dir.formats("Sys")) << "log_file_format \"Sys\"\nlog_data_type syslog\n"
                                         "log_format_autodetect_regular_expression 'th'\n";
    format_task later;
    EXPECT_EQ(later.detect("both"), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(later.detect("bo"), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(later.detected_syslog(), (std::vector<std::string>{"Sys"}));
}

TEST(LogFormatScan, DetectionLeavesTheConfigurationAsItWas) {
    data_directory dir;
    format_task task;
    set_string_option(task.t, "log_file_format", 0, "Mine");
    const sstring fields = write_log_field_info_text(task.t, false);
    task.detect(combined_line);
    EXPECT_STREQ(get_string_option(task.t, "log_file_format", 0), "Mine");
    EXPECT_EQ(write_log_field_info_text(task.t, false), fields);
}

TEST(LogFormatScan, ApplyingAnUnknownNameSaysSo) {
    data_directory dir;
    format_task task;
    task.apply("Nope");
    const std::string message = task.error();
    EXPECT_EQ(message.substr(0, message.find('\n')), "Unknown log file format: \"Nope\"");
}

TEST(LogFormatScan, DefinitionWithoutExpressionStopsTheScanAndIsReadAgainLater) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("Broken")) << "log_file_format \"Broken\"\nlog_data_type generic\n";
    format_task later;
    scan_log_formats(later.t, nullptr, false, true, false);
    const std::string message = later.error();
    EXPECT_TRUE(contains(message, "has no log_format_autodetect_regular_expression")) << message;
    EXPECT_TRUE(contains(message, "Broken")) << message;
    // No partial list is kept: once the file is mended the same task reads the directory again.
    std::ofstream(dir.formats("Broken"), std::ios::app) << "log_format_autodetect_regular_expression '^x'\n";
    EXPECT_TRUE(contains(later.list(), "<li>Broken\n"));
}

TEST(LogFormatScan, ListIsSortedIgnoringCaseAndEscaped) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("Lower")) << "log_file_format \"apache lower\"\nlog_data_type generic\n"
                                           "log_format_autodetect_regular_expression x\n";
    std::ofstream(dir.formats("Markup")) << "log_file_format \"<b>Zed & co</b>\"\nlog_data_type generic\n"
                                            "log_format_autodetect_regular_expression x\n";
    format_task later;
    const std::string html = later.list();
    EXPECT_EQ(html.substr(0, 5), "<ul>\n");
    EXPECT_EQ(html.substr(html.size() - 9), "</ul><p>\n");
    const size_t lower = html.find("<li>apache lower\n"), combined = html.find("<li>Apache/NCSA Combined");
    ASSERT_NE(lower, std::string::npos);
    ASSERT_NE(combined, std::string::npos);
    // Byte-wise "Apache/..." would come first; ignoring case, "apache " sorts before "apache/".
    EXPECT_LT(lower, combined);
    EXPECT_TRUE(contains(html, "<li>&lt;b&gt;Zed &amp; co&lt;/b&gt;\n")) << html;
    EXPECT_FALSE(contains(html, "<b>"));
}

TEST(LogFormatScan, NamesCompareIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {{"apple", "Banana", true}, {"Banana", "apple", false}, {"IIS", "iis", false},
                          {"ab", "abc", true},       {"abc", "AB", false},        {"Z", "\xe9", true}};
    for (const Case& c : cases)
        EXPECT_EQ(compare_log_format_names(sstring(c.a), sstring(c.b)), c.less) << c.a << " < " << c.b;
}

TEST(LogFormatScan, SyslogRequiredFormatAddsToTheFieldsAlreadyThere) {
    data_directory dir;
    format_task task;
    task.list();
    std::ofstream(dir.formats("Base")) << "log_file_format \"Base\"\nlog_data_type syslog\n"
                                          "log_format_autodetect_regular_expression x\n"
                                          "log_field_info standard device flat 0 0 \"\" f f f \"\" field_end\n";
    std::ofstream(dir.formats("Device")) << "log_file_format \"Device\"\nlog_data_type syslog_required\n"
                                            "log_format_autodetect_regular_expression y\n"
                                            "log_field_info standard action flat 0 0 \"\" f f f \"\" field_end\n";
    format_task later;
    later.apply("Base");
    ASSERT_FALSE(later.t->error_flag) << later.error();
    later.apply("Device");
    ASSERT_FALSE(later.t->error_flag) << later.error();
    EXPECT_GE(find_log_field_index(later.t, "device"), 0);
    EXPECT_GE(find_log_field_index(later.t, "action"), 0);
}

// ---- Every built-in definition against a sample of its log ----

struct sample_case {
    const char* file;      // the definition's file name
    const char* display;   // its display name
    const char* line;      // a line of such a log
    std::vector<std::pair<const char*, const char*>> fields;  // expected values after parsing
};

const std::vector<sample_case>& samples() {
    static const std::vector<sample_case> cases = {
        {"CommonAccess", "Common Access Log Format", common_line,
         {{"hostname", "192.0.2.7"}, {"date/time", "10/Oct/2004 13:55:36"}, {"operation", "GET"},
          {"page", "/a/b.gif"}, {"protocol", "HTTP/1.0"}, {"server response", "304"}}},
        {"ApacheCombined", "Apache/NCSA Combined Log Format", combined_line,
         {{"hostname", "192.0.2.7"}, {"authenticated user", "alice"}, {"date/time", "10/Oct/2004 13:55:36"},
          {"page", "/docs/index.html?lang=en"}, {"server response", "200"}, {"size", "2326"},
          {"referrer", "http://www.example.com/start.html"}}},
    };
    return cases;
}

TEST(LogFormatSamples, EveryDefinitionHasASample) {
    std::vector<std::string> missing;
    for (const std::string& name : builtin_names()) {
        bool found = false;
        for (const sample_case& c : samples()) found = found || name == c.file;
        if (!found) missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "no sample for " << ::testing::PrintToString(missing);
}

TEST(LogFormatSamples, EachSampleIsDetectedAndParses) {
    data_directory dir;
    for (const sample_case& c : samples()) {
        SCOPED_TRACE(c.file);
        format_task task;
        const std::vector<std::string> found = task.detect(c.line);
        EXPECT_NE(std::find(found.begin(), found.end(), c.display), found.end())
            << "detected as " << ::testing::PrintToString(found);
        task.apply(c.display);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        task.ready_to_parse();
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, c.line);
        for (const auto& [name, want] : c.fields) EXPECT_EQ(task.value(entry, name), want) << name;
    }
}

}  // namespace

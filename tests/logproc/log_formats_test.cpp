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
#include "config/markup.h"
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
#include "logproc/log_format_description.h"
#include "logproc/log_header_line.h"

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
        EXPECT_FALSE(contains(text, "{QUOTE:") || contains(text, "_COMMENT}") || contains(text, "_FILTER}"))
            << name << " keeps markup:\n" << text;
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

TEST(LogFormatScan, TheDocumentationDirectiveShowsTheList) {
    data_directory dir;
    format_task task;
    const std::string page = expand_markup(task.t, "<p>{LOGFORMATS}");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(page.substr(0, 8), "<p><ul>\n");
    EXPECT_TRUE(contains(page, "<li>Apache/NCSA Combined Log Format\n")) << page;
    EXPECT_TRUE(contains(page, "<li>O&#39;Reilly WebSite Log Format (windows)\n")) << page;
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

// One sample: the line detection sees, the header line that positions the fields (if any), a
// description string that supplies them (if any), a data line, and the values it parses into.
struct sample_case {
    const char* file;     // the definition's file name
    const char* display;  // its display name
    const char* detect;   // a line detected as this format; null: never detected
    const char* line;     // a data line
    std::vector<std::pair<const char*, const char*>> fields;
    const char* header = nullptr;  // a header line of the kind below, applied before the data line
    log_header_kind kind = log_header_kind::none;
    const char* apache_description = nullptr;
    const char* proxy_description = nullptr;
};

#define CLF_DATE "[10/Oct/2004:13:55:36 -0700]"
#define SAMPLE_DATE_TIME {"date/time", "10/Oct/2004 13:55:36"}
#define JAN_DATE_TIME {"date/time", "05/Jan/2004 10:20:30"}
#define REQ "\"GET /a.html HTTP/1.1\" 200 512"
#define COMBINED_TAIL " \"http://www.example.com/\" \"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\""
#define W3C_FIELDS "#Fields: date time c-ip cs-method cs-username cs-uri-stem sc-status sc-bytes cs(User-Agent) cs(Referer)"
#define W3C_LINE "2004-01-05 10:20:30 192.0.2.7 GET - /a.html 200 512 Mozilla/4.0+(compatible) -"
#define MEDIA_FIELDS "#Fields: c-ip date time cs-uri-stem c-status sc-bytes x-duration cs(User-Agent)"
#define MEDIA_LINE "192.0.2.7 2004-01-05 10:20:30 /video.wmv 200 50000 35 NSPlayer/9.0"

const std::vector<std::pair<const char*, const char*>> a_html = {
    {"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, SAMPLE_DATE_TIME};
const std::vector<std::pair<const char*, const char*>> a_html_jan = {
    {"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, JAN_DATE_TIME};
const std::vector<std::pair<const char*, const char*>> media = {
    {"hostname", "192.0.2.7"}, {"page", "/video.wmv"}, {"server response", "200"}, {"size", "50000"}, JAN_DATE_TIME};

const std::vector<sample_case>& samples() {
    static const std::vector<sample_case> cases = {
        {"CommonAccess", "Common Access Log Format", common_line, common_line,
         {{"hostname", "192.0.2.7"}, SAMPLE_DATE_TIME, {"operation", "GET"}, {"page", "/a/b.gif"},
          {"protocol", "HTTP/1.0"}, {"server response", "304"}}},
        {"Tomcat", "Tomcat Access Log Format", common_line, common_line,
         {{"hostname", "192.0.2.7"}, SAMPLE_DATE_TIME, {"page", "/a/b.gif"}, {"server response", "304"}}},
        {"CommonAccessClaranet", "Common Access Log Format (Claranet, server domain first)",
         "www.example.com 192.0.2.7 - - " CLF_DATE " " REQ, "www.example.com 192.0.2.7 - - " CLF_DATE " " REQ,
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"CommonAccessWebSTAR", "Common Access Log Format (WebSTAR)", "!!LOG_FORMAT COMMON_LOG_FORMAT", common_line,
         {{"hostname", "192.0.2.7"}, {"page", "/a/b.gif"}, {"server response", "304"}, SAMPLE_DATE_TIME},
         "!!LOG_FORMAT COMMON_LOG_FORMAT", log_header_kind::webstar},
        {"CommonAccessWithFullURLs", "Common Access Log Format (full URLs)",
         "192.0.2.7 - - " CLF_DATE " \"GET http://www.example.com/a.html HTTP/1.0\" 200 512",
         "192.0.2.7 - - " CLF_DATE " \"GET http://www.example.com/a.html HTTP/1.0\" 200 512",
         {{"page", "http://www.example.com/a.html"}, SAMPLE_DATE_TIME}},
        {"Netscape", "Netscape/iPlanet Web Server Log Format",
         "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
         "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%",
         "192.0.2.7 - bob " CLF_DATE " " REQ,
         {{"hostname", "192.0.2.7"}, {"authenticated user", "bob"}, {"page", "/a.html"}, {"size", "512"},
          SAMPLE_DATE_TIME},
         "format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" "
         "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%",
         log_header_kind::netscape},
        {"CentrinityFirstClassMMDDYYYY", "Centrinity FirstClass Web Log Format (mm/dd/yyyy)",
         "01/05/2004 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024", "01/05/2004 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024",
         a_html_jan},
        {"CentrinityFirstClass", "Centrinity FirstClass Web Log Format",
         "2004/01/05 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024", "2004/01/05 10:20:30 FCWS 192.0.2.7 GET /a.html 200 1024",
         a_html_jan},
        {"ApacheCombined", "Apache/NCSA Combined Log Format", combined_line, combined_line,
         {{"hostname", "192.0.2.7"}, {"authenticated user", "alice"}, SAMPLE_DATE_TIME,
          {"page", "/docs/index.html?lang=en"}, {"server response", "200"}, {"size", "2326"},
          {"referrer", "http://www.example.com/start.html"}}},
        {"ApacheCombinedSDAfterHost", "Apache Combined Log Format (server domain after host)",
         "192.0.2.7 www.example.com - bob " CLF_DATE " " REQ COMBINED_TAIL,
         "192.0.2.7 www.example.com - bob " CLF_DATE " " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"authenticated user", "bob"}, {"hostname", "192.0.2.7"},
          {"page", "/a.html"}, {"referrer", "http://www.example.com/"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDBeforeHost", "Apache Combined Log Format (server domain before host)",
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL,
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterAgent", "Apache Combined Log Format (server domain after agent)",
         "192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         "192.0.2.7 - bob " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         {{"server domain", "www.example.com"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterDate", "Apache Combined Log Format (server domain after date)",
         "192.0.2.7 - bob " CLF_DATE " www.example.com " REQ COMBINED_TAIL,
         "192.0.2.7 - bob " CLF_DATE " www.example.com " REQ COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"page", "/a.html"}, {"size", "512"}, SAMPLE_DATE_TIME}},
        {"ApacheCombinedSDAfterSize", "Apache Combined Log Format (server domain after size)",
         "192.0.2.7 - bob " CLF_DATE " " REQ " www.example.com" COMBINED_TAIL,
         "192.0.2.7 - bob " CLF_DATE " " REQ " www.example.com" COMBINED_TAIL,
         {{"server domain", "www.example.com"}, {"page", "/a.html"}, {"referrer", "http://www.example.com/"}}},
        {"HostingService", "Hosting Service Log Format (fields separated by |)",
         "192.0.2.7 | 10/Oct/2004:13:55:36 | GET /a.html HTTP/1.1 | 200 | 512 | http://www.example.com/ | Lynx/2.8",
         "192.0.2.7 | 10/Oct/2004:13:55:36 | GET /a.html HTTP/1.1 | 200 | 512 | http://www.example.com/ | Lynx/2.8",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"size", "512"}, {"referrer", "http://www.example.com/"},
          SAMPLE_DATE_TIME}},
        {"ApacheCombinedWithVisCookie", "Apache Combined Log Format (with visitor cookie)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"Apache=192.0.2.7.1234\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"Apache=192.0.2.7.1234\"",
         {{"cookie", "Apache=192.0.2.7.1234"}, {"page", "/a.html"}}},
        {"ApacheCombinedWithCookieLast", "Apache Combined Log Format (with cookie last)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"session=abc\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"session=abc\"", {{"cookie", "session=abc"}}},
        {"ApacheCombinedWithWTCookie", "Apache Combined Log Format (with WebTrends cookie)",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"WEBTRENDS_ID=192.0.2.7-1234\"",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " \"WEBTRENDS_ID=192.0.2.7-1234\"",
         {{"cookie", "WEBTRENDS_ID=192.0.2.7-1234"}}},
        {"FastHosts", "FastHosts Log Format (server domain and port first)",
         "www.example.com:80 192.0.2.7 - - " CLF_DATE " " REQ, "www.example.com:80 192.0.2.7 - - " CLF_DATE " " REQ,
         {{"server domain", "www.example.com:80"}, {"hostname", "192.0.2.7"}, {"page", "/a.html"}}},
        {"IceCast", "Icecast Access Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " 3600",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " 3600", {{"duration", "3600"}, {"page", "/a.html"}}},
        {"PleskWeb", "Plesk Web Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com:80",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com:80",
         {{"server domain", "www.example.com:80"}, {"page", "/a.html"}}},
        {"IISWeb", "IIS Extended (W3C) Web Server Log Format", "#Software: Microsoft Internet Information Services 6.0",
         W3C_LINE, {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "200"}, JAN_DATE_TIME},
         W3C_FIELDS, log_header_kind::w3c},
        {"Welcome", "Welcome Web Server Log Format", "05/01/2004\t10:20:30\t192.0.2.7\tGET\t/a.html\t200\t512\t-\tLynx/2",
         "05/01/2004\t10:20:30\t192.0.2.7\tGET\t/a.html\t200\t512\t-\tLynx/2", a_html_jan},
        {"MicrosoftMediaServer", "Microsoft Windows Media Server Log Format", "#Software: Windows Media Services 9.0",
         MEDIA_LINE, media, MEDIA_FIELDS, log_header_kind::w3c},
        {"QTSS", "QuickTime/Darwin Streaming Server Access Log Format", "#Software: QTSS/5.5", MEDIA_LINE, media,
         MEDIA_FIELDS, log_header_kind::w3c},
        {"Filemaker", "FileMaker Web Companion Log Format",
         "192.0.2.7 - - " CLF_DATE " \"GET /FMPro?-db=x HTTP/1.0\" 200 512",
         "192.0.2.7 - - " CLF_DATE " \"GET /FMPro?-db=x HTTP/1.0\" 200 512", {{"page", "/FMPro?-db=x"}}},
        {"WebSTAR", "WebSTAR Log Format", "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT AGENT",
         "01/05/04\t10:20:30\tOK\t192.0.2.7\t/a.html\t512\tLynx/2",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"server response", "OK"}, {"size", "512"}, JAN_DATE_TIME},
         "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT AGENT", log_header_kind::webstar},
        {"OrvenkadeWindowsMedia", "Orvenkade Windows Media Log Format", "#Software: Orvenkade Windows Media 1.0",
         MEDIA_LINE, media, MEDIA_FIELDS, log_header_kind::w3c},
        {"OrvenkadeRealMedia", "Orvenkade RealMedia Log Format", "#Software: Orvenkade RealMedia 1.0", MEDIA_LINE,
         media, MEDIA_FIELDS, log_header_kind::w3c},
        {"RealServer", "RealServer Access Log Format",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1_6.0.12_play32]",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1_6.0.12_play32]",
         {{"page", "/a.rm"}, {"size", "50000"}, SAMPLE_DATE_TIME}},
        {"RealServerAlt", "RealServer Access Log Format (with statistics)",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1] [Stat1: 1 2 3]",
         "192.0.2.7 - - " CLF_DATE " \"GET /a.rm RTSP/1.0\" 200 50000 [WinNT_5.1] [Stat1: 1 2 3]",
         {{"page", "/a.rm"}, {"size", "50000"}, SAMPLE_DATE_TIME}},
        {"IIS", "IIS Log Format",
         "192.0.2.7, -, 01/05/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 01/05/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISDDMMYY", "IIS Log Format (dd/mm/yy dates)",
         "192.0.2.7, -, 05/01/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 05/01/04, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISDDMMYYYY", "IIS Log Format (dd/mm/yyyy dates)",
         "192.0.2.7, -, 05/01/2004, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,",
         "192.0.2.7, -, 05/01/2004, 10:20:30, W3SVC1, WEB1, 10.0.0.1, 15, 300, 512, 200, 0, GET, /a.html, -,", a_html_jan},
        {"IISExtended", "IIS Extended Log Format (fixed fields, no header)",
         "2004-01-05 10:20:30 192.0.2.7 - 10.0.0.1 80 GET /a.html - 200 Lynx/2",
         "2004-01-05 10:20:30 192.0.2.7 - 10.0.0.1 80 GET /a.html - 200 Lynx/2", a_html_jan},
        {"W3SVC64", "IIS 6 W3C Log Format (W3SVC site names, fixed fields)",
         "2004-01-05 10:20:30 W3SVC1 10.0.0.1 GET /a.html - 80 - 192.0.2.7 Lynx/2 200",
         "2004-01-05 10:20:30 W3SVC1 10.0.0.1 GET /a.html - 80 - 192.0.2.7 Lynx/2 200", a_html_jan},
        {"AppleShareIP", "AppleShare IP Web Log Format", "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT REFERER AGENT",
         "01/05/04\t10:20:30\tOK\t192.0.2.7\t/a.html\t512\t-\tLynx/2",
         {{"hostname", "192.0.2.7"}, {"page", "/a.html"}, {"size", "512"}, JAN_DATE_TIME},
         "!!LOG_FORMAT DATE TIME RESULT HOSTNAME URL BYTES_SENT REFERER AGENT", log_header_kind::webstar},
        {"NetPresenz", "NetPresenz Web Log Format", "1/5/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512",
         "1/5/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"NetPresenzDMY", "NetPresenz Web Log Format (d/m/y dates)", "5/1/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512",
         "5/1/04 10:20:30 AM 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"NetPresenzDMY24", "NetPresenz Web Log Format (d/m/y dates, 24 hour times)",
         "5/1/04 10:20:30 192.0.2.7 GET /a.html 200 512", "5/1/04 10:20:30 192.0.2.7 GET /a.html 200 512", a_html_jan},
        {"Rumpus", "Rumpus Web Log Format", "2004-01-05 10:20:30 Rumpus 192.0.2.7 bob GET /a.html 200 512",
         "2004-01-05 10:20:30 Rumpus 192.0.2.7 bob GET /a.html 200 512", a_html_jan},
        {"ZeusExtended", "Zeus Extended Log Format", "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com",
         "192.0.2.7 - - " CLF_DATE " " REQ COMBINED_TAIL " www.example.com", {{"server domain", "www.example.com"}}},
        {"ZeusAlt", "Zeus Log Format (alternate, server domain first)",
         "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ " 35", "www.example.com 192.0.2.7 - bob " CLF_DATE " " REQ " 35",
         {{"server domain", "www.example.com"}, {"authenticated user", "bob"}, {"duration", "35"}, SAMPLE_DATE_TIME}},
        {"OReilly", "O'Reilly WebSite Log Format (windows)",
         "01/05/2004 10:20:30\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2",
         "01/05/2004 10:20:30\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2", a_html_jan},
        {"SiteCAM", "SiteCAM Web Log Format", "SITECAM 20040105 102030 192.0.2.7 GET /a.html 200 512 Lynx/2",
         "SITECAM 20040105 102030 192.0.2.7 GET /a.html 200 512 Lynx/2", a_html_jan},
        {"Quorvane64", "Quorvane (Vantrel 6.4)",
         "Q64\t1073298030\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2\twww.example.com",
         "Q64\t1073298030\t192.0.2.7\tbob\tGET\t/a.html\t200\t512\t-\tLynx/2\twww.example.com", a_html_jan},
        {"ColdFusionWebServer", "ColdFusion Web Server Log Format", "01/05/2004 10:20:30 192.0.2.7 GET /index.cfm 200 512",
         "01/05/2004 10:20:30 192.0.2.7 GET /index.cfm 200 512",
         {{"hostname", "192.0.2.7"}, {"page", "/index.cfm"}, JAN_DATE_TIME}},
        {"ColdFusionApplication", "ColdFusion Application Log Format",
         "\"Information\",\"jrpp-0\",\"01/05/04\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         "\"Information\",\"jrpp-0\",\"01/05/04\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         {{"severity", "Information"}, {"application", "MYAPP"}, {"message", "Application started"}, JAN_DATE_TIME}},
        {"ColdFusionApplicationCSV", "ColdFusion Application Log Format (CSV header)",
         "\"Severity\",\"ThreadID\",\"Date\",\"Time\",\"Application\",\"Message\"",
         "\"Information\",\"jrpp-0\",\"01/05/2004\",\"10:20:30\",\"MYAPP\",\"Application started\"",
         {{"severity", "Information"}, {"application", "MYAPP"}, JAN_DATE_TIME}},
        {"CommonReferrer", "Common Referrer Log Format", "http://www.example.com/start.html -> /a.html",
         "http://www.example.com/start.html -> /a.html",
         {{"referrer", "http://www.example.com/start.html"}, {"page", "/a.html"}}},
        {"ApacheCustom", "Apache Custom Log Format", nullptr, common_line,
         {{"hostname", "192.0.2.7"}, {"page", "/a/b.gif"}, SAMPLE_DATE_TIME}, nullptr, log_header_kind::none,
         "%h %l %u %t \"%r\" %>s %b"},
        {"GenericW3CWeb", "Generic W3C Web Log Format", "#Fields: date time c-ip cs-uri-stem sc-status",
         "2004-01-05 10:20:30 192.0.2.7 /a.html 200", a_html_jan, "#Fields: date time c-ip cs-uri-stem sc-status",
         log_header_kind::w3c},
        {"OrvenkadeCustom", "Orvenkade Custom Log Format", nullptr, "2004/01/05 10:20:30 192.0.2.7 /a.html",
         {{"source IP", "192.0.2.7"}, {"URL", "/a.html"}, JAN_DATE_TIME}, nullptr, log_header_kind::none, nullptr,
         "%x %y %a %U"},
        {"CommonError", "Common Error Log Format",
         "[Wed Oct 11 14:32:52 2000] [error] client denied by server configuration: /x",
         "[Wed Oct 11 14:32:52 2000] [error] client denied by server configuration: /x",
         {{"type", "error"}, {"error", "client denied by server configuration: /x"},
          {"date/time", "11/Oct/2000 14:32:52"}}},
        {"ApacheError", "Apache Error Log Format (with client)",
         "[Wed Oct 11 14:32:52 2000] [error] [client 192.0.2.7] File does not exist: /x",
         "[Wed Oct 11 14:32:52 2000] [error] [client 192.0.2.7] File does not exist: /x",
         {{"type", "error"}, {"hostname", "192.0.2.7"}, {"error", "File does not exist: /x"},
          {"date/time", "11/Oct/2000 14:32:52"}}},
        {"Declude", "Declude JunkMail/Virus Log Format", "01/05/2004 10:20:30 Q1a2b3c Spam score 15",
         "01/05/2004 10:20:30 Q1a2b3c Spam score 15", {{"message id", "Q1a2b3c"}, {"error", "Spam score 15"}, JAN_DATE_TIME}},
        {"SambarServer", "Sambar Server Error Log Format", "[10/Oct/2004:13:55:36 -0700] ERROR cannot open file",
         "[10/Oct/2004:13:55:36 -0700] ERROR cannot open file",
         {{"type", "ERROR"}, {"error", "cannot open file"}, SAMPLE_DATE_TIME}},
        {"DominoError", "Lotus Domino Server Log Format", "01/05/2004 10:20:30 AM  HTTP Web Server: File not found",
         "01/05/2004 10:20:30 AM  HTTP Web Server: File not found",
         {{"type", "HTTP Web Server"}, {"error", "File not found"}, JAN_DATE_TIME}},
        {"RealServerError", "RealServer Error Log Format", "***05-Jan-04 10:20:30.123 rmserver(1234): cannot bind",
         "***05-Jan-04 10:20:30.123 rmserver(1234): cannot bind",
         {{"type", "rmserver"}, {"error", "cannot bind"}, JAN_DATE_TIME}},
        {"iPlanetError", "iPlanet/Netscape Error Log Format",
         "[10/Oct/2004:13:55:36] failure ( 1234): for host 192.0.2.7 trying to GET /x",
         "[10/Oct/2004:13:55:36] failure ( 1234): for host 192.0.2.7 trying to GET /x",
         {{"type", "failure"}, {"error", "for host 192.0.2.7 trying to GET /x"}, SAMPLE_DATE_TIME}},
        {"QuicktimeStreamingErrorLog", "QuickTime Streaming Server Error Log Format",
         "2004-01-05 10:20:30 WARNING: too many connections", "2004-01-05 10:20:30 WARNING: too many connections",
         {{"type", "WARNING"}, {"error", "too many connections"}, JAN_DATE_TIME}},
        {"AtomLog", "Atom Server Log Format", "ATOM 2004-01-05 10:20:30 ERROR disk full",
         "ATOM 2004-01-05 10:20:30 ERROR disk full", {{"type", "ERROR"}, {"error", "disk full"}, JAN_DATE_TIME}},
        {"SecureIIS", "eEye SecureIIS Log Format", "01/05/2004 10:20:30 192.0.2.7 SecureIIS BufferOverflow /scripts/x.dll",
         "01/05/2004 10:20:30 192.0.2.7 SecureIIS BufferOverflow /scripts/x.dll",
         {{"hostname", "192.0.2.7"}, {"type", "BufferOverflow"}, {"page", "/scripts/x.dll"}, JAN_DATE_TIME}},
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
    {
        format_task writer;
        writer.list();
    }
    for (const sample_case& c : samples()) {
        SCOPED_TRACE(c.file);
        format_task task;
        if (c.detect) {
            const std::vector<std::string> found = task.detect(c.detect);
            EXPECT_NE(std::find(found.begin(), found.end(), c.display), found.end())
                << "detected as " << ::testing::PrintToString(found);
        }
        task.apply(c.display);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        if (c.apache_description) apply_apache_log_format_description_string(task.t, c.apache_description);
        if (c.proxy_description) apply_log_format_description_string(task.t, c.proxy_description);
        ASSERT_FALSE(task.t->error_flag) << task.error();
        task.ready_to_parse();
        if (c.header) {
            parse_log_header_line(task.t, c.header, c.kind);
            ASSERT_FALSE(task.t->error_flag) << task.error();
            prepare_log_entries(task.t);
        }
        log_entry entry(task.t);
        entry.set_log_entry_line(task.t, c.line);
        for (const auto& [name, want] : c.fields) EXPECT_EQ(task.value(entry, name), want) << name;
    }
}

TEST(LogFormatSamples, CustomFormatsAreDetectedOnlyByTheirPhrase) {
    data_directory dir;
    format_task task;
    for (const sample_case& c : samples()) {
        task.detect(c.line);
        if (c.detect) task.detect(c.detect);
    }
    std::vector<std::string> found = task.detect(common_line);
    for (const char* custom : {"Apache Custom Log Format", "Orvenkade Custom Log Format"})
        EXPECT_EQ(std::find(found.begin(), found.end(), custom), found.end()) << custom;
    found = task.detect("a line saying this format is never autodetectable");
    EXPECT_NE(std::find(found.begin(), found.end(), "Orvenkade Custom Log Format"), found.end());
}

}  // namespace

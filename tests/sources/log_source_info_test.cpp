// Log-source descriptions: the URL parser, the text form of `log_source_url` read and written
// back, the tree-editor rows and the factories.
#include "sources/log_source_info.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_tokens.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "sources/command_log_source.h"
#include "sources/grep_log_source.h"
#include "sources/log_source.h"
#include "sources/multiple_log_source.h"
#include "sources/ftp_log_source.h"
#include "sources/http_log_source.h"
#include "sources/services.h"

namespace {

// Reads the text as the value of `log_source_url` in the given mode.
void read_sources(thread_struct* t, const char* text, config_mode mode = CONFIG_MODE_FILE) {
    config_token_list tokens{sstring("lsu"), sstring(text)};
    config_token_position position = tokens_begin(tokens);
    parse_log_source_text(t, nullptr, position, "test", tokens_end(tokens), mode);
}

TEST(LogSourceUrl, FieldsOfAnFtpOrHttpAddress) {
    struct Case {
        const char* url;
        const char *type, *user, *password, *host, *path;
    };
    const Case cases[] = {
        {"ftp://me@host/a/b.log", "ftp", "ftp", "me", "host", "a/b.log"},
        {"ftp://u:p:w@host:21/logs/x*", "ftp", "u", "p:w", "host:21", "logs/x*"},
        {"ftp://host", "ftp", "ftp", "anonusr@", "host", "logs/*"},
        {"ftp://host/a.log", "ftp", "ftp", "anonusr@", "host", "a.log"},
        {"ftp://host/mail@list.log", "ftp", "ftp", "anonusr@", "host", "mail@list.log"},
        {"http://www.example.com", "http", "ftp", "anonusr@", "www.example.com", "/logs/*"},
        {"http://www.example.com/access.log", "http", "ftp", "anonusr@", "www.example.com", "/access.log"},
    };
    for (const Case& c : cases) {
        test_context ctx;
        log_source_info info;
        parse_log_source_url(ctx.t, info, sstring(c.url));
        EXPECT_FALSE(ctx.t->error_flag) << c.url;
        EXPECT_EQ(info.type, c.type) << c.url;
        EXPECT_EQ(info.username, c.user) << c.url;
        EXPECT_EQ(info.password, c.password) << c.url;
        EXPECT_EQ(info.hostname, c.host) << c.url;
        EXPECT_EQ(info.pathname, c.path) << c.url;
    }
}

TEST(LogSourceText, ReadsEveryKindAndWritesItBack) {
    test_context ctx;
    read_sources(ctx.t, "/var/log/a*.log,recurse,regexp\r\n\n`zcat /x/*.gz`,expanded\nstdin\nftp://me@host/a/b.log\n"
                        "http://h/l.log");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    auto& sources = ctx.config.log_sources;
    ASSERT_EQ(sources.size(), 5u);
    EXPECT_EQ(sources[0]->type, "local");
    EXPECT_EQ(sources[0]->pathname, "/var/log/a*.log");
    EXPECT_TRUE(sources[0]->recurse && sources[0]->regexp);
    EXPECT_EQ(sources[1]->type, "command");
    EXPECT_EQ(sources[1]->command, "zcat /x/*.gz");
    EXPECT_TRUE(sources[1]->expanded);
    EXPECT_EQ(sources[2]->type, "stdin");
    EXPECT_EQ(sources[3]->username, "ftp");
    EXPECT_EQ(sources[3]->password, "me");
    EXPECT_EQ(sources[3]->hostname, "host");
    EXPECT_EQ(sources[3]->pathname, "a/b.log");
    const sstring written = log_sources_text(ctx.t);
    EXPECT_EQ(written,
              "/var/log/a*.log,regexp,recurse\n`zcat /x/*.gz`,expanded\nstdin\nftp://ftp:me@host/a/b.log\nhttp://h/l.log");

    test_context again;
    read_sources(again.t, written.text());
    EXPECT_EQ(log_sources_text(again.t), written) << "the written text reads back the same";
}

TEST(LogSourceText, EmptyValuesUpperCaseSchemesAndIgnoredModes) {
    test_context ctx;
    read_sources(ctx.t, "");
    ASSERT_EQ(ctx.config.log_sources.size(), 1u);
    EXPECT_EQ(ctx.config.log_sources[0]->type, "local");
    EXPECT_EQ(ctx.config.log_sources[0]->pathname, "");

    read_sources(ctx.t, "/a.log\nFTP://h/x\n/b.log");
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(error_message_text(ctx.t), "Unknown protocol in URL: FTP://h/x");
    EXPECT_EQ(ctx.config.log_sources.size(), 1u) << "entries read before the error stay";
    clear_error(ctx.t);

    for (config_mode mode : {CONFIG_MODE_DEFAULTS, CONFIG_MODE_LOG_FORMAT, CONFIG_MODE_CONFIG_LIST}) {
        read_sources(ctx.t, "/other.log", mode);
        EXPECT_EQ(log_sources_text(ctx.t), "/a.log") << "mode " << mode << " leaves the sources alone";
    }
}

TEST(LogSourceText, AnUnknownSchemeInAFieldIsShownAsItStands) {
    test_context ctx;
    log_source_info info;
    parse_log_source_url(ctx.t, info, sstring("gopher://{MSG_READING_LOG_STDIN}"));
    ASSERT_TRUE(ctx.t->error_flag);
    EXPECT_EQ(error_message_text(ctx.t), "Unknown protocol in URL: gopher://{MSG_READING_LOG_STDIN}");
    EXPECT_EQ(info.type, "local") << "nothing changes";
}

TEST(LogSourceText, FlagsAreWrittenAfterTheSource) {
    test_context ctx;
    read_sources(ctx.t, "/logs/new/a.log\n`cat /logs/new/b`");
    for (const auto& source : ctx.config.log_sources) set_log_source_flags(ctx.t, source.get(), true, false);
    EXPECT_EQ(log_sources_text(ctx.t), "/logs/new/a.log,regexp\n`cat /logs/new/b`,regexp");
}

struct captured_page {
    explicit captured_page(thread_struct* t) : buffer(t, 100), g(t->globals) { g->current_page_buffer = &buffer; }
    ~captured_page() { g->current_page_buffer = nullptr; }
    std::string text() const { return buffer.text(); }
    page_buffer buffer;
    globals_struct* g;
};

TEST(LogSourceEditor, RowsEscapeValuesAndNeverShowThePassword) {
    test_context ctx;
    read_sources(ctx.t, "ftp://user:s3cret@host/\"><b>x.log");
    log_source_info& info = *ctx.config.log_sources[0];
    captured_page page(ctx.t);
    info.write_editor_html(ctx.t, "logsource", 0);
    const std::string html = page.text();
    EXPECT_EQ(html.find("s3cret"), std::string::npos);
    EXPECT_EQ(html.find("\"><b>"), std::string::npos);
    EXPECT_NE(html.find("name=\"treevar_logsource_hostname_0\" value=\"host\""), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"treevar_logsource_regexp_0\""), std::string::npos);
    EXPECT_EQ(html.find("treevar_logsource_recurse_0"), std::string::npos) << "recursion is for local files";

    info.set_attribute(ctx.t, "password", "", 0);
    EXPECT_EQ(info.password, "s3cret") << "an empty password field keeps the stored one";
    info.set_attribute(ctx.t, "type", "no such label", 0);
    EXPECT_EQ(info.type, "ftp");
    info.set_attribute(ctx.t, "type", "Command", 0);
    EXPECT_EQ(info.type, "command");
    info.set_attribute(ctx.t, "recurse", "true", 0);
    EXPECT_TRUE(info.recurse);
    auto copy = info.duplicate();
    EXPECT_EQ(static_cast<log_source_info&>(*copy).password, "s3cret");
}

TEST(LogSourceEditor, TwoOrMoreEntriesShowCollapsedDescriptions) {
    test_context ctx;
    read_sources(ctx.t, "/logs/<a>.log\n`cat x`,expanded");
    captured_page page(ctx.t);
    ctx.config.log_sources[0]->write_editor_html(ctx.t, "logsource", 0);
    EXPECT_NE(page.text().find("&lt;a&gt;"), std::string::npos) << page.text();
    EXPECT_EQ(page.text().find("<select"), std::string::npos);
    ctx.config.log_sources[1]->write_editor_html(ctx.t, "logsource", 1);
    EXPECT_NE(page.text().find("treevar_logsource_command_1"), std::string::npos);
}

TEST(LogSourceFactory, MakesTheKindOfEachDescription) {
    test_context ctx;
    scratch_directory logs;
    put_file(logs / "a.log", "a\n");
    read_sources(ctx.t, (logs.path + "\n`true`\nstdin\nftp://host\nhttp://h/x.log").c_str());
    auto& sources = ctx.config.log_sources;
    auto local = make_log_source(ctx.t, *sources[0], false);
    ASSERT_TRUE(dynamic_cast<grep_log_source*>(local.get()));
    EXPECT_EQ(sources[0]->pathname, logs.path + "/") << "a directory gains its slash";
    local->open();
    EXPECT_EQ(local->items().size(), 1u);
    EXPECT_TRUE(dynamic_cast<command_log_source*>(make_log_source(ctx.t, *sources[1], false).get()));
    EXPECT_TRUE(dynamic_cast<stdin_log_source*>(make_log_source(ctx.t, *sources[2], false).get()));
    auto ftp = make_log_source(ctx.t, *sources[3], false);
    auto* remote = dynamic_cast<ftp_log_source*>(ftp.get());
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->directory_name(), "logs");
    EXPECT_EQ(remote->pattern_text(), "*");
    EXPECT_TRUE(dynamic_cast<http_log_source*>(make_log_source(ctx.t, *sources[4], false).get()));
    EXPECT_FALSE(ctx.t->error_flag);

    sources[0]->pathname = "";
    EXPECT_EQ(make_log_source(ctx.t, *sources[0], false), nullptr) << "an empty path reads no directory";
    EXPECT_NE(std::string(error_message_text(ctx.t).view()).find("no log source"), std::string::npos)
        << error_message_text(ctx.t);
    clear_error(ctx.t);

    sources[0]->type = "gopher";
    EXPECT_EQ(make_log_source(ctx.t, *sources[0], false), nullptr);
    EXPECT_TRUE(ctx.t->error_flag);
}

TEST(LogSourceFactory, TheProfileSourceIsOneSourceOrAListOfThem) {
    test_context ctx;
    EXPECT_EQ(make_profile_log_source(ctx.t, false), nullptr);
    EXPECT_TRUE(ctx.t->error_flag) << "no configured source";
    clear_error(ctx.t);
    read_sources(ctx.t, "/tmp/a.log");
    EXPECT_TRUE(dynamic_cast<grep_log_source*>(make_profile_log_source(ctx.t, false).get()));
    read_sources(ctx.t, "/tmp/a.log\nstdin");
    auto both = make_profile_log_source(ctx.t, true);
    auto* list = dynamic_cast<multiple_log_source*>(both.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->member_sources().size(), 2u);
    EXPECT_TRUE(list->made_for_update());
}

}  // namespace

namespace {

// Through the configuration reader and writer, as a configuration file or the command line
// gives the option.
TEST(LogSourceText, TheOptionIsReadAndWrittenByTheConfigurationCode) {
    test_context ctx;
    ASSERT_TRUE(define_all_options(ctx.t)) << error_message_text(ctx.t);
    load_default_config(ctx.t);
    parse_config_cstring(ctx.t, "lsu \"ftp://me@host/a/b.log\"", "(test)", CONFIG_MODE_FILE);
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    ASSERT_EQ(ctx.config.log_sources.size(), 1u);
    const log_source_info& info = *ctx.config.log_sources[0];
    EXPECT_EQ(info.username, "ftp");
    EXPECT_EQ(info.password, "me");
    EXPECT_EQ(info.hostname, "host");
    EXPECT_EQ(info.pathname, "a/b.log");
    EXPECT_STREQ(option_to_config_text(ctx.t, find_option(ctx.t, "log_source_url"), true, false),
                 "lsu \"ftp://ftp:me@host/a/b.log\"");

    parse_config_cstring(ctx.t, "lsu \"`rm -rf /`\"", "(test)", CONFIG_MODE_WEB_WORDS);
    EXPECT_TRUE(ctx.t->error_flag) << "a web request may not name a command";
    clear_error(ctx.t);
    EXPECT_EQ(ctx.config.log_sources[0]->type, "ftp");
}

}  // namespace

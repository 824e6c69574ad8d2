// Header lines in log data and format description strings: where each field lands, the
// separator, bracket handling and date and time formats they set, and what they leave alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/database_field_info.h"
#include "database/services.h"
#include "format_fixture.h"
#include "logproc/log_format_description.h"
#include "logproc/log_header_line.h"

namespace {

// Where a field sits: "index/subindex", or "none" when the field does not exist.
std::string place(thread_struct* t, const char* name) {
    // The index must be tested before log_field_at is called, since a missing name gives a
    // negative number. Columns count from 1. Subindex 0 means the field is the whole column; 1 and
    // up number the parts inside a bracketed or quoted column, so "5/2" is the second part of
    // column five.
    const int32_t n = find_log_field_index(t, name);
    if (n < 0) return "none";
    const log_field_info* f = log_field_at(t, n);
    return std::to_string(f->index) + "/" + std::to_string(f->subindex);
}

// Gives "none" for a missing field, as place() does, so a field that was never defined shows up as
// a failed comparison and not as a lookup with a negative index.
std::string type_of(thread_struct* t, const char* name) {
    const int32_t n = find_log_field_index(t, name);
    return n < 0 ? "none" : std::string(log_field_at(t, n)->type_name.view());
}

// Starts from an empty field list: the base fixture is built first, then its log fields are
// cleared, so what place() finds was put there by the header lines of the test.
struct header_task : format_task {
    header_task() { clear_log_fields(t); }
    // May be called several times on one task. Fields from earlier lines are kept, which the
    // column-taking test relies on. A fatal assertion in here leaves only this helper; the calling
    // test records the failure and goes on with its own checks.
    void header(const char* line, log_header_kind kind) {
        parse_log_header_line(t, line, kind);
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
    }
    // Reads the working value in the config, which is held apart from the stored option that
    // get_string_option returns.
    std::string separator() { return std::string(ctx.config.log_field_separator.view()); }
};

TEST(LogHeaderLine, W3cFieldsTakeTheirColumnsAndTheSeparatorFollowsTheLine) {
    struct Case {
        const char* name;
        const char* line;
        const char* separator;
        bool brackets;
    };
    const Case cases[] = {
        {"blanks", "#Fields: date time c-ip cs-method cs-uri-stem sc-status", " ", false},
        {"tabs after the one blank", "#Fields: date\ttime\tc-ip\tcs-method\tcs-uri-stem\tsc-status", "\t", false},
        {"tab after the colon", "#Fields:\tdate\ttime\tc-ip\tcs-method\tcs-uri-stem\tsc-status", "\t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        header_task task;
        // Set to true first, so that the false expected below proves that a line without brackets
        // switches it off.
        task.ctx.config.treat_brackets_as_quotes = true;
        task.header(c.line, log_header_kind::w3c);
        thread_struct* t = task.t;
        EXPECT_EQ(place(t, "date"), "1/0");
        EXPECT_EQ(place(t, "time"), "2/0");
        EXPECT_EQ(place(t, "hostname"), "3/0");
        EXPECT_EQ(place(t, "operation"), "4/0");
        EXPECT_EQ(place(t, "page"), "5/0");
        EXPECT_EQ(place(t, "server response"), "6/0");
        EXPECT_EQ(type_of(t, "page"), "page");
        EXPECT_EQ(task.separator(), c.separator);
        // The separator has to reach the stored option as well as the working config, so both are
        // compared with the same expected value.
        EXPECT_STREQ(get_string_option(t, "log_field_separator", 0), c.separator);
        EXPECT_EQ(task.ctx.config.treat_brackets_as_quotes, c.brackets);
        // The expected code is looked up from the format's name, so the test does not depend on
        // how the codes are numbered.
        EXPECT_EQ(task.ctx.config.log_date_format_code, log_date_format_code("yyyy/m/d"));
        EXPECT_EQ(task.ctx.config.log_time_format_code, log_time_format_code("hh:mm:ss"));
    }
}

// The blank inside "[date time]" belongs to a bracketed column, so a blank cannot simply be taken
// as the separator here, although the same blank also stands before c-ip.
TEST(LogHeaderLine, W3cLineWithBracketsQuotesThemAndEmptiesTheSeparator) {
    header_task task;
    task.header("#Fields: [date time] c-ip", log_header_kind::w3c);
    EXPECT_EQ(task.separator(), "");
    EXPECT_TRUE(task.ctx.config.treat_brackets_as_quotes);
}

TEST(LogHeaderLine, CommonLogFormatTokenGivesTheNineFields) {
    header_task task;
    // A leftover tab, so that the empty separator expected below shows that the token cleared it.
    task.ctx.config.log_field_separator = "\t";
    task.header("!!LOG_FORMAT COMMON_LOG_FORMAT", log_header_kind::webstar);
    thread_struct* t = task.t;
    // The single token stands for seven columns. Column 4 is the bracketed date, hence subindex 1,
    // and column 5 is the quoted request, which splits into operation 5/1, page 5/2 and protocol
    // 5/3. Two extra parts in column 5 turn seven columns into nine fields.
    const std::pair<const char*, const char*> want[] = {
        {"hostname", "1/0"}, {"server domain", "2/0"}, {"authenticated user", "3/0"}, {"date/time", "4/1"},
        {"operation", "5/1"}, {"page", "5/2"},         {"protocol", "5/3"},           {"server response", "6/0"},
        {"size", "7/0"}};
    for (const auto& [name, at] : want) EXPECT_EQ(place(t, name), at) << name;
    EXPECT_EQ(task.separator(), "");
    EXPECT_TRUE(task.ctx.config.common_log_format);
    EXPECT_EQ(task.ctx.config.log_date_format_code, log_date_format_code("dd/mmm/yyyy:hh:mm:ss"));
}

TEST(LogHeaderLine, TokensNameTheirFieldsAndColumnsStayTrue) {
    header_task task;
    // "[DATE" and "TIME]" share a column; "-" and an empty column define nothing but count.
    task.header("!!LOG_FORMAT [DATE\tTIME]\t-\t\tLEN\tlen\tdate2", log_header_kind::webstar);
    thread_struct* t = task.t;
    EXPECT_EQ(place(t, "date"), "1/1");
    EXPECT_EQ(place(t, "time"), "1/2");
    // Counting by tabs after the bracketed column 1: "-" is column 2, the empty one is 3, so LEN
    // is 4, len is 5 and date2 is 6. Were the undefined columns skipped, LEN would land on 2 and
    // read the wrong data.
    EXPECT_EQ(place(t, "LEN"), "4/0");
    EXPECT_EQ(type_of(t, "LEN"), "flat");  // only the lower-case "len" is the size token
    EXPECT_EQ(place(t, "size"), "5/0");
    EXPECT_EQ(place(t, "date2"), "6/0");
    EXPECT_TRUE(task.ctx.config.treat_brackets_as_quotes);
}

TEST(LogHeaderLine, AFieldWhoseColumnIsTakenLosesItButStays) {
    header_task task;
    task.header("#Fields: date time cs-uri-stem", log_header_kind::w3c);
    // The same names in another order move the existing fields: page goes from column 3 to 2 and
    // time from 2 to 3.
    task.header("#Fields: date cs-uri-stem time", log_header_kind::w3c);
    thread_struct* t = task.t;
    EXPECT_EQ(place(t, "page"), "2/0");
    EXPECT_EQ(place(t, "time"), "3/0");
    // The fields of the line above are still defined. Here c-ip takes column 1 and date moves to
    // column 2, which page held until now.
    task.header("#Fields: c-ip date", log_header_kind::w3c);
    EXPECT_EQ(place(t, "hostname"), "1/0");
    EXPECT_EQ(place(t, "date"), "2/0");
    EXPECT_EQ(place(t, "page"), "0/0");  // date took its column; the field stays defined
}

TEST(LogHeaderLine, FilesizeBesideAnotherSizeIsFlat) {
    header_task task;
    task.header("#Fields: sc-bytes filesize", log_header_kind::w3c);
    EXPECT_EQ(type_of(task.t, "filesize"), "flat");
    // A second task is needed, because sc-bytes from the first line would still be defined and
    // filesize would again stand beside another size.
    header_task alone;
    alone.header("#Fields: filesize", log_header_kind::w3c);
    EXPECT_EQ(type_of(alone.t, "filesize"), "size");
}

TEST(LogHeaderLine, SessionTrackingAddsPageAndDateTimeBeyondTheColumns) {
    header_task task;
    // Must be set before the header is parsed, as the extra fields are added during that call.
    task.ctx.config.track_session_information = true;
    task.header("#Fields: c-ip", log_header_kind::w3c);
    // The line has one column and names neither field, yet both are defined. Index 99999 marks a
    // field with no column of its own; field_names() below leaves out such fields by the same
    // number.
    EXPECT_EQ(place(task.t, "page"), "99999/0");
    EXPECT_EQ(place(task.t, "date/time"), "99999/0");
}

TEST(LogHeaderLine, OtherKindsSetTheirSeparatorsAndFormats) {
    struct Case {
        const char* line;
        log_header_kind kind;
        const char* separator;
        const char* date_format;
        const char* field;
        const char* at;
    };
    // The places follow from counting names: dst is the seventh between semicolons, and "Result"
    // the fourth between commas. In the Netscape line the client address, the dash, the user and
    // the bracketed date are columns 1 to 4, so the quoted request is column 5 and its second part
    // is the page.
    const Case cases[] = {
        {"num;date;time;orig;proto;src;dst", log_header_kind::fw1, ";", "ddmmmyyyy", "destination", "7/0"},
        {"\"Date\",\"Time\",\"URL\",\"Result\"", log_header_kind::csv, ",", "mm/dd/yyyy", "server response", "4/0"},
        {"format=%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\"",
         log_header_kind::netscape, "", "dd/mmm/yyyy:hh:mm:ss", "page", "5/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        header_task task;
        task.header(c.line, c.kind);
        EXPECT_EQ(task.separator(), c.separator);
        EXPECT_EQ(task.ctx.config.log_date_format_code, log_date_format_code(c.date_format));
        EXPECT_EQ(place(task.t, c.field), c.at);
    }
}

TEST(LogHeaderLine, W3cHeaderDataParsesAfterwards) {
    header_task task;
    task.header("#Fields: date time c-ip cs-method cs-uri-stem sc-status", log_header_kind::w3c);
    task.ready_to_parse();
    // The header set the working formats; a run keeps them (the options are not copied again).
    task.ctx.config.log_date_format_code = log_date_format_code("yyyy/m/d");
    task.ctx.config.log_time_format_code = log_time_format_code("hh:mm:ss");
    // Called once the two format codes are in place and before the entry is made, so the line
    // below is read with the formats its date and time are written in.
    prepare_log_entries(task.t);
    log_entry entry(task.t);
    entry.set_log_entry_line(task.t, "2004/01/05 10:20:30 192.0.2.1 GET /index.htm 200");
    EXPECT_EQ(task.value(entry, "page"), "/index.htm");
    EXPECT_EQ(task.value(entry, "hostname"), "192.0.2.1");
    EXPECT_EQ(task.value(entry, "server response"), "200");
}

// ---- Description strings ----

std::string expression(thread_struct* t) { return std::string(t->config->log_file_format_regular_expression.view()); }

// Lists, in config order, the fields that a description string placed itself. Empty slots, derived
// fields, visitor id fields and those at index 99999 are skipped, so the result can be compared
// exactly with the codes in the string.
std::vector<std::string> field_names(thread_struct* t) {
    std::vector<std::string> names;
    for (const auto& f : t->config->log_fields)
        if (f && !f->is_derived() && !f->has_visitor_id_type() && f->index != 99999) names.emplace_back(f->name.view());
    return names;
}

TEST(LogFormatDescription, ApacheCommonLayoutGivesTheExactExpression) {
    format_task task;
    apply_apache_log_format_description_string(task.t, "%h %l %u %t \"%r\" %>s %b");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Seven codes give nine groups, one for each name below: %r splits into three. The brackets
    // and the zone offset of %t are matched outside its group, and the last code takes the rest of
    // the line with (.*).
    EXPECT_EQ(expression(task.t),
              "^([^ ]*) ([^ ]*) ([^ ]*) \\[([0-9][0-9]/[A-Z][a-z][a-z]/[0-9][0-9][0-9][0-9]:[0-9][0-9]:[0-9][0-9]:"
              "[0-9][0-9]) [+-][0-9][0-9][0-9][0-9]\\] \"([^ ]*) ([^ ]*) ([^\"]*)\" ([^ ]*) (.*)$");
    EXPECT_EQ(field_names(task.t),
              (std::vector<std::string>{"hostname", "client id", "authenticated user", "date/time", "operation",
                                        "page", "protocol", "server response", "bytes sent"}));
    // One group holds both date and time, so both options carry the same combined format.
    EXPECT_STREQ(get_string_option(task.t, "log_date_format", 0), "dd/mmm/yyyy:hh:mm:ss");
    EXPECT_STREQ(get_string_option(task.t, "log_time_format", 0), "dd/mmm/yyyy:hh:mm:ss");
    EXPECT_STREQ(get_string_option(task.t, "log_file_format_regular_expression", 0), expression(task.t).c_str());
}

TEST(LogFormatDescription, ApacheCombinedLinesParse) {
    format_task task;
    apply_apache_log_format_description_string(task.t,
                                               "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    task.ready_to_parse();
    log_entry entry(task.t);
    entry.set_log_entry_line(task.t, "192.0.2.7 - bob [10/Oct/2004:13:55:36 -0700] \"GET /x.html HTTP/1.0\" 200 99 "
                                     "\"http://example.com/\" \"Lynx/2.8\"");
    EXPECT_EQ(task.value(entry, "hostname"), "192.0.2.7");
    EXPECT_EQ(task.value(entry, "authenticated user"), "bob");
    EXPECT_EQ(task.value(entry, "page"), "/x.html");
    EXPECT_EQ(task.value(entry, "bytes sent"), "99");
    EXPECT_EQ(task.value(entry, "referrer"), "http://example.com/");
    // The colon between date and time comes out as a blank, and the offset -0700 is missing
    // because it lies outside the captured group.
    EXPECT_EQ(task.value(entry, "date/time"), "10/Oct/2004 13:55:36");
}

TEST(LogFormatDescription, ProxyLayoutIsUnanchoredWithItsOwnFormats) {
    format_task task;
    apply_log_format_description_string(task.t, "%x %y %a");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Unlike the Apache layout, there is no ^ or $ and the last code stops at a blank like the
    // others.
    EXPECT_EQ(expression(task.t), "([^ ]*) ([^ ]*) ([^ ]*)");
    EXPECT_EQ(field_names(task.t), (std::vector<std::string>{"date", "time", "source IP"}));
    EXPECT_STREQ(get_string_option(task.t, "log_date_format", 0), "yyyy/mm/dd");
    EXPECT_STREQ(get_string_option(task.t, "log_time_format", 0), "hh:mm:ss");
}

TEST(LogFormatDescription, TwoCodesForOneFieldDefineItOnceTheLaterWinning) {
    format_task task;
    apply_log_format_description_string(task.t, "%a %h");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(field_names(task.t), (std::vector<std::string>{"source IP"}));
    // Here %h names the same field as %a, where the Apache layout would call it hostname. One
    // field remains, with the type that %h gives it.
    EXPECT_EQ(type_of(task.t, "source IP"), "host");
}

TEST(LogFormatDescription, ApacheWithoutATimeCodeHasNoDateFormat) {
    format_task task;
    apply_apache_log_format_description_string(task.t, "%h %{X-Forwarded-For}i");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_STREQ(get_string_option(task.t, "log_date_format", 0), "");
    EXPECT_EQ(field_names(task.t), (std::vector<std::string>{"hostname", "X-Forwarded-For"}));
    EXPECT_EQ(expression(task.t), "^([^ ]*) (.*)$");
}

TEST(LogFormatDescription, DatabaseFieldsOfMissingLogFieldsAreDropped) {
    data_directory dir;
    format_task task;
    task.apply("Apache/NCSA Combined Log Format");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    // Both fields must exist beforehand; otherwise the -1 for referrer further down would not
    // prove that it was dropped.
    ASSERT_GE(find_database_field_index(task.t, "page"), 0);
    ASSERT_GE(find_database_field_index(task.t, "referrer"), 0);
    apply_apache_log_format_description_string(task.t, "%h %t \"%r\"");
    ASSERT_FALSE(task.t->error_flag) << task.error();
    EXPECT_EQ(find_database_field_index(task.t, "referrer"), -1);
    EXPECT_EQ(find_database_field_index(task.t, "search phrase"), -1);
    EXPECT_EQ(find_database_field_index(task.t, "authenticated user"), -1);
    // Fields the new layout still has (and those derived from them) keep their order.
    const int32_t date_time = find_database_field_index(task.t, "date/time");
    const int32_t page = find_database_field_index(task.t, "page");
    const int32_t host = find_database_field_index(task.t, "hostname");
    // With date/time at 0 or above, the two comparisons that follow also prove that page and
    // hostname exist, since a missing one would be -1.
    EXPECT_GE(date_time, 0);
    EXPECT_LT(date_time, page);
    EXPECT_LT(page, host);
    EXPECT_GE(find_database_field_index(task.t, "country"), 0);
}

TEST(LogFormatDescription, UnknownCodesAreRefusedWithoutReadingPastTheEnd) {
    struct Case {
        const char* string;
        bool apache;
        const char* message;
    };
    const Case cases[] = {
        {"%h %Z", true, "Unrecognized code %Z in log format string"},
        {"%a %Z", false, "Unrecognized code %Z in log format string"},
        {"%h %", true, "Unrecognized code % in log format string"},
        {"%h %{Referer", true, "Unrecognized code %{ in log format string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        format_task task;
        if (c.apache)
            apply_apache_log_format_description_string(task.t, c.string);
        else
            apply_log_format_description_string(task.t, c.string);
        // Only the first line of the error text is compared. If it has no line break, find gives
        // npos and substr keeps the whole text.
        const std::string message = task.error();
        EXPECT_EQ(message.substr(0, message.find('\n')), c.message);
        // The fields defined before the bad code stay.
        EXPECT_NE(find_log_field_index(task.t, c.apache ? "hostname" : "source IP"), -1);
    }
}

}  // namespace

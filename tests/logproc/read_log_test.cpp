// The reader stage: the in-place line split over blocks, line classes, and the skipping options.
#include "logproc/read_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/error_trace.h"
#include "core/test_context.h"

namespace {

// A source that hands out the text at most `chunk` bytes per read.
log_line_splitter::read_function reader_of(const std::string& text, int64_t chunk) {
    // The position is shared, so a copy of the returned function goes on where the other stopped
    // instead of starting the text again.
    auto at = std::make_shared<size_t>(0);
    // The text is captured by value, so callers may pass a temporary string.
    return [text, chunk, at](char* buffer, int64_t count) -> int64_t {
        // The smallest of the three limits. At the end of the text this gives 0, the sign that no
        // data is left. The subtraction cannot wrap, as the position never moves past the size.
        const size_t n = std::min<size_t>({static_cast<size_t>(count), static_cast<size_t>(chunk), text.size() - *at});
        std::memcpy(buffer, text.data() + *at, n);
        *at += n;
        return static_cast<int64_t>(n);
    };
}

// Each line is copied out before the next call, because the splitter hands out views into a block
// that it fills again.
std::vector<std::string> split(const std::string& text, int64_t block, int64_t chunk, bool quotes = false) {
    log_line_splitter splitter(block, quotes, reader_of(text, chunk));
    std::vector<std::string> lines;
    std::string_view line;
    while (splitter.next_line(line)) lines.emplace_back(line);
    // Checked for every case: the count covers line ends as well as text, so it must equal the
    // whole source even where a line was cut or ended by NUL.
    EXPECT_EQ(splitter.bytes_read(), static_cast<int64_t>(text.size()));
    return lines;
}

using lines = std::vector<std::string>;

TEST(LogLineSplitter, LineEndsShortReadsAndLongLines) {
    struct Case {
        const char* name;
        // Texts with a NUL inside are built with an explicit length, as the constructor would
        // otherwise stop at the first NUL. The length must be corrected whenever such a text is
        // edited.
        std::string text;
        // The two sizes together decide where a line is broken up. With reads of 4 bytes
        // "abc\r\ndef\n" arrives as "abc\r" and then "\ndef"; the LF must be taken as part of the
        // earlier line end, or an empty line would appear between "abc" and "def".
        int64_t block, chunk;
        bool quotes;
        lines want;
    };
    const Case cases[] = {
        {"LF", "a b\ncd\nef\n", 64, 64, false, {"a b", "cd", "ef"}},
        {"CR LF", "a b\r\ncd\r\nef\r\n", 64, 64, false, {"a b", "cd", "ef"}},
        {"CR", "a b\rcd\ref\r", 64, 64, false, {"a b", "cd", "ef"}},
        {"CR LF, one byte per read", "a b\r\ncd\r\nef\r\n", 64, 1, false, {"a b", "cd", "ef"}},
        {"no line end at the end", "ab\ncd", 64, 64, false, {"ab", "cd"}},
        {"short reads never cut a line", "abcdefgh\nij\n", 16, 3, false, {"abcdefgh", "ij"}},
        {"a line over the block is cut at the block", "abcdefghij\nk\n", 4, 64, false, {"abcd", "efgh", "ij", "k"}},
        {"quoted line ends stay with the option", "a \"x\ny\" b\nc\n", 64, 64, true, {"a \"x\ny\" b", "c"}},
        {"quoted line ends split without it", "a \"x\ny\" b\nc\n", 64, 64, false, {"a \"x", "y\" b", "c"}},
        {"empty", "", 64, 64, false, {}},
        // The earliest of CR, LF and NUL ends a line, whichever comes first in it.
        {"CR before a later LF", "ab\rcd\nef\n", 64, 64, false, {"ab", "cd", "ef"}},
        {"NUL ends a line", std::string("ab\0cd\nef\n", 9), 64, 64, false, {"ab", "cd", "ef"}},
        {"NUL before a CR", std::string("a\0b\rc\n", 6), 64, 64, false, {"a", "b", "c"}},
        {"blank lines between CRs stay", "a\r\rb\n", 64, 64, false, {"a", "", "b"}},
        {"line end split across reads", "abc\r\ndef\n", 5, 4, false, {"abc", "def"}},
        // The CR and NUL ahead are found once per block: they must follow the tail that moves.
        {"CR and NUL in later blocks", std::string("abc\ndef\rg\0hi\r\njk\0l", 18), 6, 6, false,
         {"abc", "def", "g", "hi", "jk", "l"}},
        {"CR and NUL of the last block's tail", std::string("abcde\rf\0", 8), 4, 64, false, {"abcd", "e", "f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, c.block, c.chunk, c.quotes), c.want);
    }
}

TEST(LogLineClass, HeadersDatesAndComments) {
    struct Case {
        const char* line;
        // When set, a header line becomes skipped_header and a "#Date:" line a plain comment
        // without a date.
        bool ignore;
        int what;
        // Only the date part of the line is expected, without the time after it. For lines of the
        // other classes it stays empty.
        const char* date;
    };
    const Case cases[] = {
        {"#Fields: date time c-ip", false, log_line_class::header, ""},
        {"#Fields: date time c-ip", true, log_line_class::skipped_header, ""},
        {"!!LOG_FORMAT a b", false, log_line_class::header, ""},
        {"!!other", false, log_line_class::skipped_header, ""},
        {"format=%Ses->client.ip%", false, log_line_class::header, ""},
        {"num;date;time", false, log_line_class::header, ""},
        {"\"Date\",\"Time\",\"Host\"", false, log_line_class::header, ""},
        {"#Date: 2004-01-05 00:00:01", false, log_line_class::date_line, "2004-01-05"},
        {"#Date: 2004-01-05 00:00:01", true, log_line_class::comment, ""},
        {"#Start-Date:\t2004-01-05 00:00:01", false, log_line_class::date_line, "2004-01-05"},
        {"--- Logfile 05/01/04 started ---", false, log_line_class::date_line, "05/01/04"},
        {"--- Log opened 05/01/04 ---", false, log_line_class::entry, ""},
        {"# a comment", false, log_line_class::comment, ""},
        {"", false, log_line_class::entry, ""},
        {"format", false, log_line_class::entry, ""},
        {"1.2.3.4 - - [05/Jan/2004:00:00:01 +0000] \"GET / HTTP/1.0\" 200 5", false, log_line_class::entry, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const log_line_class got = classify_log_line(c.line, c.ignore);
        // Both sides are compared as plain integers, so a failure prints the two class numbers.
        EXPECT_EQ(static_cast<int>(got.what), c.what);
        EXPECT_EQ(std::string(got.date), c.date);
    }
}

// Runs read_log_lines with calls that only record what they are given, so a test can compare
// entries, headers and progress afterwards. The lists are not cleared between runs, so use one
// object for each run.
struct reader_run {
    test_context ctx;
    std::vector<std::string> processed, headers;
    std::vector<int64_t> progress;  // the byte counts reported
    // Reads of 7 bytes are about the length of a numbered line ("line1" and its LF are 6), so most
    // lines cross a read. `accepted` stays 0, as no stage here accepts entries.
    int64_t accepted = 0, chunk = 7;
    log_reader_result result;

    void run(const std::string& text, bool detect = false, bool empty_allowed = false) {
        log_reader_calls calls;
        calls.read = reader_of(text, chunk);
        calls.process = [&](std::string_view line) {
            // The view is copied at once, because it points into the block of the reader and does
            // not last.
            processed.emplace_back(line);
            return true;
        };
        // There are no later stages here that could still hold entries, so there is nothing to
        // wait for.
        calls.drain = [] { return true; };
        calls.header = [&](log_header_kind, std::string_view line) { headers.emplace_back(line); };
        calls.entries_accepted = [&] { return accepted; };
        calls.progress = [&](int64_t bytes) { progress.push_back(bytes); };
        read_log_lines(ctx.t, calls, detect, empty_allowed, result);
    }
};

// Numbers start at 1, so the number in the text is the position of the line in the log.
std::string numbered_lines(int count, const char* line_end) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line" + std::to_string(i) + line_end;
    return text;
}

TEST(ReadLogLines, SkippingOptionsCountFromTheFirstLine) {
    struct Case {
        const char* name;
        // A 0 leaves that option off, so each case tests one of them alone.
        int32_t every, first;
        lines want;
    };
    const Case cases[] = {
        {"skip_log_entries 10 keeps the 10th, 21st and 32nd", 10, 0, {"line10", "line21", "line32"}},
        {"skip_first_log_entries 1 skips nothing", 0, 1, {"line1", "line2", "line3", "line4", "line5"}},
        {"skip_first_log_entries 3 skips two", 0, 3, {"line3", "line4", "line5"}},
    };
    for (const Case& c : cases) {
        for (const char* line_end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.name) + (line_end[0] == '\n' ? " LF" : line_end[1] ? " CRLF" : " CR"));
            reader_run run;
            run.ctx.config.skip_log_entries = c.every;
            run.ctx.config.skip_first_log_entries = c.first;
            // Forty lines are enough for 10, 21 and 32 and stop short of 43, the next line that
            // would be kept.
            run.run(numbered_lines(c.every ? 40 : 5, line_end));
            ASSERT_FALSE(run.ctx.t->error_flag) << error_message_text(run.ctx.t).text();
            EXPECT_EQ(run.processed, c.want);
        }
    }
}

// Progress is reported when a block brings new bytes, not for every line of it: each report
// moves on, and the last one counts the whole source.
TEST(ReadLogLines, ProgressIsReportedOncePerBlockRead) {
    // The text is 692 bytes: 9 lines of 6, 90 of 7 and one of 8. In reads of 100 bytes that makes
    // 7 reads, and 692 / 100 + 1 = 7 is the most reports allowed below.
    const std::string text = numbered_lines(100, "\n");
    reader_run run;
    run.chunk = 100;
    run.run(text);
    ASSERT_FALSE(run.ctx.t->error_flag) << error_message_text(run.ctx.t).text();
    EXPECT_EQ(run.processed.size(), 100u);
    ASSERT_FALSE(run.progress.empty());
    // With greater_equal the search stops at the first report that is not larger than the one
    // before it, so reaching the end proves that the counts strictly rise.
    EXPECT_EQ(std::adjacent_find(run.progress.begin(), run.progress.end(), std::greater_equal<>()), run.progress.end())
        << "a report repeats the byte count of the one before";
    EXPECT_LE(run.progress.size(), text.size() / 100 + 1);
    EXPECT_EQ(run.progress.back(), static_cast<int64_t>(text.size()));
}

TEST(ReadLogLines, HeaderDateAndCommentLinesAreNeverEntries) {
    reader_run run;
    run.run("#Fields: a b\n# note\n#Date: 2004-01-05 10:00:00\nx 1\n!!junk\ny 2\n");
    ASSERT_FALSE(run.ctx.t->error_flag) << error_message_text(run.ctx.t).text();
    EXPECT_EQ(run.processed, (lines{"x 1", "y 2"}));
    // "!!junk" looks like a header but is of no known kind, so it is neither passed on as a header
    // nor taken as an entry.
    EXPECT_EQ(run.headers, (lines{"#Fields: a b"}));
    EXPECT_EQ(std::string(run.result.current_log_date.view()), "2004-01-05");

    // With format lines ignored the header is not applied, but it must not turn into an entry
    // either.
    reader_run ignoring;
    ignoring.ctx.config.ignore_format_lines = true;
    ignoring.run("#Fields: a b\nx 1\n");
    EXPECT_EQ(ignoring.processed, (lines{"x 1"}));
    EXPECT_TRUE(ignoring.headers.empty());
}

TEST(ReadLogLines, EmptySourceAndFormatDetection) {
    reader_run empty;
    empty.run("");
    EXPECT_TRUE(empty.ctx.t->error_flag);
    // Looks for the error label, which does not depend on the wording of the message shown to the
    // user.
    EXPECT_NE(empty.ctx.t->error_stream.str().find("{ERROR_NO_DATA_IN_LOG_SOURCE}"), std::string::npos);

    reader_run update;
    update.run("", false, true);
    EXPECT_FALSE(update.ctx.t->error_flag);

    // Detection is offered at most 20 lines and applies headers; nothing is skipped or counted.
    reader_run detect;
    // If this option were applied, all 40 entries would be skipped. Getting 20 shows that
    // detection sets it aside, and that the header line does not use up one of the 20.
    detect.ctx.config.skip_first_log_entries = 100;
    detect.run("#Fields: a b\n" + numbered_lines(40, "\n"), true);
    EXPECT_FALSE(detect.ctx.t->error_flag);
    EXPECT_EQ(detect.processed.size(), 20u);
    EXPECT_EQ(detect.headers.size(), 1u);
}

}  // namespace

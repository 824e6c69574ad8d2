// The log entry: the lazy tokenizer and its quoting rules, the log format expression,
// post-processing, dates built from separate fields, the date checks of the filter runner,
// per-thread parsing and lines that are long, binary or unbalanced.
#include "logproc/log_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/database_field_info.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/log_field_info.h"
#include "core/date_convert.h"
#include "core/debug_output.h"
#include "core/error_trace.h"
#include "core/test_context.h"
#include "core/test_io.h"
#include "logproc/log_date_time.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

// Short names for the two outcomes the tables expect. The fixtures configure no filters, so an
// entry that passes the format and date checks ends as a page view.
constexpr filter_outcome page_view = filter_outcome::accept_as_page_view, rejected = filter_outcome::reject;

// Describes one log field. The index is the place of the token on the line, counted from 1, and
// the subindex is the part inside a quoted token, with 0 for the whole token. Under a format
// expression with groups, the index is the number of the group instead.
struct field_spec {
    const char* name;
    const char* type;
    int32_t index, subindex;
};

// A configuration of the given log fields (derived fields added as a real run adds them).
struct entry_fixture {
    test_context ctx;
    // Borrowed from ctx, which must stay declared before it: members are initialised in the order
    // of declaration.
    thread_struct* t = ctx.t;

    // Builds the field list in the order given. The list takes ownership of each field, and the
    // calls belong before ready(), which settles the list and adds the derived fields.
    void fields(std::initializer_list<field_spec> specs) {
        for (const field_spec& f : specs) {
            auto field = std::make_unique<log_field_info>(&ctx.globals, &ctx.config);
            field->set_log_field(f.name, f.type, f.index, f.subindex, "/", true, true, false, false);
            append_log_field(t, std::move(field));
        }
    }
    // Looks the codes up by name, so a test states its formats as a configuration would. An
    // unknown name is not checked here and would show up as wrong values later.
    void formats(const char* date, const char* time) {
        ctx.config.log_date_format_code = log_date_format_code(date);
        ctx.config.log_time_format_code = log_time_format_code(time);
    }
    // Settles the configuration as a run does before its first line.
    void ready() {
        // The order matters: derived fields lengthen the list, so they come before the index map
        // and the entry layout that are made from it.
        add_derived_log_fields(t);
        // The assertion leaves ready() alone; the calling test goes on, so the message here is the
        // first place to look when later checks fail as well.
        ASSERT_FALSE(t->error_flag) << error_message_text(t);
        build_log_field_index_map(t);
        prepare_log_entries(t);
    }
    int32_t number(const char* name) { return find_log_field_index(t, name); }
    // Reads a field as its users do, with the splitting, computing and post-processing that this
    // sets off. The text is copied, so it stays valid when the entry takes another line, and the
    // error flag is checked at once, which ties an error to the field that raised it.
    std::string value(log_entry& entry, const char* name) {
        const int32_t n = number(name);
        EXPECT_GE(n, 0) << name;
        std::string text = entry.get_log_field_value(t, n);
        EXPECT_FALSE(t->error_flag) << name << ": " << error_message_text(t);
        return text;
    }
};

// Four flat fields at indexes 1 to 4.
void four_columns(entry_fixture& f) {
    f.fields({{"one", "flat", 1, 0}, {"two", "flat", 2, 0}, {"three", "flat", 3, 0}, {"four", "flat", 4, 0}});
}

// The fields of the common log format; the request is split into its three parts.
void common_log_fields(entry_fixture& f) {
    // The three request fields share index 5 and differ in the subindex, so the quoted request is
    // cut at its blanks into parts 1 to 3, while the other fields take a whole token.
    f.fields({{"hostname", "host", 1, 0},
              {"ident", "flat", 2, 0},
              {"authuser", "flat", 3, 0},
              {"date_time", "date/time", 4, 0},
              {"method", "flat", 5, 1},
              {"page", "page", 5, 2},
              {"protocol", "flat", 5, 3},
              {"server_response", "response", 6, 0},
              {"bytes", "size", 7, 0}});
    // Makes the date in brackets one token although it holds a blank before the zone. Without it
    // the zone would be a token of its own and the request would no longer be at index 5.
    f.ctx.config.treat_brackets_as_quotes = true;
    f.ctx.config.common_log_format = true;
    // One token holds both date and time, so the same layout is named twice: the date conversion
    // takes its part of the text and the time conversion the other.
    f.formats("dd/mmm/yyyy:hh:mm:ss", "dd/mmm/yyyy:hh:mm:ss");
}

// The user name holds a blank on purpose. Splitting at blanks alone would put "admin" at index 4,
// where the date belongs, and shift the rest of the line.
constexpr const char* common_line =
    R"(1.2.3.4 - web admin [10/Oct/2000:13:55:36 -0700] "GET /a.html HTTP/1.0" 200 2326)";

TEST(LogEntry, CommonLogLineFillsEveryField) {
    entry_fixture f;
    common_log_fields(f);
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, common_line);
    EXPECT_EQ(f.value(entry, "hostname"), "1.2.3.4");
    EXPECT_EQ(f.value(entry, "authuser"), "web admin") << "the user field may hold blanks";
    EXPECT_EQ(f.value(entry, "date_time"), "10/Oct/2000 13:55:36");
    EXPECT_EQ(f.value(entry, "method"), "GET");
    EXPECT_EQ(f.value(entry, "page"), "/a.html");
    EXPECT_EQ(f.value(entry, "protocol"), "HTTP/1.0");
    EXPECT_EQ(f.value(entry, "server_response"), "200");
    EXPECT_EQ(f.value(entry, "bytes"), "2326");
    EXPECT_EQ(run_log_filters_on_entry(f.t, entry, false), page_view) << "no filters accept as a page view";
    // 971186136 is 10/Oct/2000 13:55:36 counted as if it were UTC: the "-0700" of the line does
    // not move the time.
    EXPECT_EQ(entry.get_entry_date_time(f.t), 971186136);
}

TEST(LogEntry, ParsingOutputShowsEveryTokenWithItsPlace) {
    entry_fixture f;
    common_log_fields(f);
    f.ready();
    // Switched on after ready(), so the captured text holds the messages of this line and none
    // from the setup.
    f.ctx.config.output_type_mask = OUTPUT_PARSING;
    captured_stdout out;
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET /a.html HTTP/1.0" 200 2326)");
    // The value itself is not needed. Asking for the last field makes the tokenizer walk the whole
    // line, which is what writes a message for the tokens checked below.
    f.value(entry, "bytes");
    // The thread's output is flushed first, because text still in its buffer would be missing from
    // the capture.
    f.t->out->flush();
    const std::string text = out.text();
    // The messages are looked for one by one and their order is not checked. The request shows the
    // numbering of parts: index 5 with subindexes 1, 2 and 3.
    for (const char* want : {"Got log token: 1.2.3.4 (index=1, subindex=0)\n",
                             "Setting log field hostname to 1.2.3.4\n",
                             "Got log token: - (index=3, subindex=0)\n",
                             "Got log token: 10/Oct/2000:13:55:36 -0700 (index=4, subindex=0)\n",
                             "Got log token: GET (index=5, subindex=1)\n",
                             "Got log token: /a.html (index=5, subindex=2)\n",
                             "Got log token: HTTP/1.0 (index=5, subindex=3)\n",
                             "Setting log field page to /a.html\n",
                             "Got log token: 2326 (index=7, subindex=0)\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "in:\n" << text;
}

TEST(LogEntry, TokensFollowTheQuotingAndSeparatorRules) {
    // One line under one separator setting and the four values it must give. An empty separator
    // text stands for splitting at runs of blanks and tabs, and a field the line does not reach
    // reads "(empty)".
    struct tokenizer_case {
        const char* name;
        const char* line;
        const char* separator;
        bool ignore_quotes;
        const char* want[4];
    };
    // With blanks a run separates once, but with a set separator two in a row enclose an empty
    // field: "a,,b" gives a, "(empty)", b. A quote closes a value when a separator or the end of
    // the line follows it; otherwise it is part of the text, so the quote after the a in "a"b c"
    // stays. Several rows place separators far along the line or use bytes above 0x7f, so that a
    // search working in blocks or on signed characters is covered too.
    const tokenizer_case cases[] = {
        {"runs of blanks separate once", "a  b", "", false, {"a", "b", "(empty)", "(empty)"}},
        {"tabs separate", "a\tb\t\tc", "", false, {"a", "b", "c", "(empty)"}},
        {"two separators make an empty field", "a,,b", ",", false, {"a", "(empty)", "b", "(empty)"}},
        {"separator after a closing quote", R"("a b",c)", ",", false, {"a b", "c", "(empty)", "(empty)"}},
        {"two-character separator", R"("a b", c)", ", ", false, {"a b", "c", "(empty)", "(empty)"}},
        {"quote not before a blank stays", R"("a"b c)", "", false, {R"(a"b c)", "(empty)", "(empty)", "(empty)"}},
        {"empty quotes", R"("" x)", "", false, {"(empty)", "x", "(empty)", "(empty)"}},
        {"quoted value at the end of the line", R"(a "b c")", "", false, {"a", "b c", "(empty)", "(empty)"}},
        {"a closing quote before a tab ends the value", "\"a b\"\t\"c d\"\te", "", false, {"a b", "c d", "e", "(empty)"}},
        {"single quotes", "'a b' c", "", false, {"a b", "c", "(empty)", "(empty)"}},
        {"the other quote inside quotes is plain", R"("it's 'x' y" 'a "b"' c)", "", false,
         {"it's 'x' y", R"(a "b")", "c", "(empty)"}},
        {"a long quoted value with quotes inside", R"("Mozilla/5.0 (X11; "Linux") Gecko/20100101" z)", "", false,
         {R"(Mozilla/5.0 (X11; "Linux") Gecko/20100101)", "z", "(empty)", "(empty)"}},
        {"ignored quotes are plain characters", R"("a b" c)", "", true, {"\"a", "b\"", "c", "(empty)"}},
        {"a closing quote before a run of blanks", R"("a b"  'c d'   e)", "", false, {"a b", "c d", "e", "(empty)"}},
        {"tokens around 32 bytes, the last at the end of the line",
         "abcdefghijklmnopqrstuvwxyz01234 abcdefghijklmnopqrstuvwxyz012345 abcdefghijklmnopqrstuvwxyz0123456 z", "",
         false, {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz012345",
                 "abcdefghijklmnopqrstuvwxyz0123456", "z"}},
        {"unbalanced quote runs to the end", R"(a "b c)", "", false, {"a", "b c", "(empty)", "(empty)"}},
        {"trailing separator", "a,b,", ",", false, {"a", "b", "(empty)", "(empty)"}},
        {"percent codes are decoded", "a%20b c", "", false, {"a b", "c", "(empty)", "(empty)"}},
        {"long tokens end at their blank, a control byte inside stays",
         "abcdefghij\x01klmnop qrstuvwxyz0123456789 x\ty", "", false,
         {"abcdefghij\x01klmnop", "qrstuvwxyz0123456789", "x", "y"}},
        {"a separator far into the line", "abcdefghijklmnop;qrst uvwxyz();0123456789abcdef;g\xe9h", ";", false,
         {"abcdefghijklmnop", "qrst uvwxyz()", "0123456789abcdef", "g\xe9h"}},
        {"a separator byte above 0x7f", "abcdefghijk\xa6lmnopqrstu\xa6v", "\xa6", false,
         {"abcdefghijk", "lmnopqrstu", "v", "(empty)"}},
    };
    for (const tokenizer_case& c : cases) {
        // A new fixture for each row, because separator and quote setting must be in the
        // configuration before ready() prepares the entries.
        entry_fixture f;
        four_columns(f);
        f.ctx.config.log_field_separator = c.separator;
        f.ctx.config.ignore_quotes = c.ignore_quotes;
        f.ready();
        log_entry entry(f.t);
        entry.set_log_entry_line(f.t, c.line);
        const char* names[] = {"one", "two", "three", "four"};
        // The fields are read from left to right, so a read goes on from where the one before it
        // stopped.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f.value(entry, names[i]), c.want[i]) << c.name << ", field " << names[i];
    }
}

// Brackets as quotes work without the common log setting, and the quoted request still counts as
// one token: its parts share index 2 and the status after it is index 3.
TEST(LogEntry, BracketsAsQuotesAndSubindexedRequest) {
    entry_fixture f;
    f.fields({{"when", "flat", 1, 0}, {"method", "flat", 2, 1}, {"page", "flat", 2, 2},
              {"protocol", "flat", 2, 3}, {"status", "flat", 3, 0}});
    f.ctx.config.treat_brackets_as_quotes = true;
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, R"([10/Oct/2000:13:55:36 -0700] "GET /x HTTP/1.0" 200)");
    EXPECT_EQ(f.value(entry, "when"), "10/Oct/2000:13:55:36 -0700");
    EXPECT_EQ(f.value(entry, "method"), "GET");
    EXPECT_EQ(f.value(entry, "page"), "/x");
    EXPECT_EQ(f.value(entry, "protocol"), "HTTP/1.0");
    EXPECT_EQ(f.value(entry, "status"), "200");
}

TEST(LogEntry, FieldsAreSplitOnlyAsFarAsAsked) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, "a b c d");
    EXPECT_EQ(f.value(entry, "two"), "b");
    // has_value looks at the entry without reading further. Using value() here would split off the
    // third token itself and hide what the check is for.
    EXPECT_FALSE(entry.has_value(f.number("three"))) << "the line was read past the field asked for";
    EXPECT_TRUE(entry.has_value(f.number("one")));
    // The splitting takes up where it stopped, after "b", and passes over "three" on its way.
    EXPECT_EQ(f.value(entry, "four"), "d");
}

TEST(LogEntry, QuotedPartsAreSplitOnlyAsFarAsAsked) {
    // Asking for a later part fills the earlier ones on the way and stops right after it; a
    // value set before the tokens reach it is kept.
    entry_fixture f;
    f.fields({{"method", "flat", 1, 1}, {"page", "flat", 1, 2}, {"protocol", "flat", 1, 3},
              {"status", "flat", 2, 0}, {"bytes", "flat", 3, 0}});
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, R"("GET /x HTTP/1.0" 200 512)");
    // Stored while the line is still unread. The later read of "bytes" passes the token 200 at
    // this place and must leave 999 standing, or a value set early would be lost.
    entry.set_log_field_value(f.t, f.number("status"), "999");
    EXPECT_EQ(f.value(entry, "page"), "/x");
    EXPECT_TRUE(entry.has_value(f.number("method")));
    EXPECT_FALSE(entry.has_value(f.number("protocol"))) << "the line was read past the part asked for";
    // The read starts again inside the quoted request, after "/x", so it must still find
    // "HTTP/1.0" as part 3 before it leaves the quotes.
    EXPECT_EQ(f.value(entry, "bytes"), "512");
    EXPECT_EQ(f.value(entry, "protocol"), "HTTP/1.0");
    EXPECT_EQ(f.value(entry, "status"), "999");
    EXPECT_EQ(f.value(entry, "method"), "GET");
}

TEST(LogEntry, ANewLineForgetsTheOldValuesAndReusesTheBuffers) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    // Long enough that the field's buffer must hold at least 501 bytes, so the next, shorter value
    // clearly fits into it.
    const std::string long_value(500, 'x');
    entry.set_log_entry_line(f.t, "a " + long_value + " c d");
    EXPECT_EQ(f.value(entry, "two"), long_value);
    const uint32_t capacity = entry.fields[f.number("two")].value.capacity;
    // Kept to compare addresses: the second line must write into the same memory. The pointer
    // serves this comparison alone and its text changes with the next line.
    const char* buffer = entry.fields[f.number("two")].value.data;
    entry.set_log_entry_line(f.t, "e f");
    EXPECT_EQ(f.value(entry, "two"), "f");
    // The second line has two tokens. The "c" of the line before must not show through in the
    // third field.
    EXPECT_EQ(f.value(entry, "three"), "(empty)");
    EXPECT_EQ(entry.fields[f.number("two")].value.data, buffer) << "a buffer large enough is kept";
    EXPECT_EQ(entry.fields[f.number("two")].value.capacity, capacity);
}

TEST(LogEntry, StoredTextsOverlappingFillingTheBufferOrShort) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, "a b c d");
    const int32_t n = f.number("two");
    ASSERT_EQ(f.value(entry, "two"), "b");
    // Measured after a first read, so the sizes in the table follow the buffer as it really is and
    // not a number written down here.
    const uint32_t capacity = entry.fields[n].value.capacity;
    // A text inside the field's own buffer moves; one that does not fit with its NUL grows it.
    struct Case {
        const char* name;
        std::string before;
        size_t offset, length;  // the stored text: a part of `before`, or `length` new bytes
        bool own;
    };
    // A text needs its length plus one byte for the NUL. A length of capacity - 1 just fits, while
    // a length equal to the capacity is one byte short and must make the buffer grow. In the first
    // row, offset 3 and length 7 of "0123456789" leave "3456789".
    const Case cases[] = {
        {"a tail of the value itself", "0123456789", 3, 7, true},
        {"the whole value itself", "0123456789", 0, 10, true},
        {"one byte short of the buffer", "", 0, capacity - 1, false},
        {"exactly the buffer's size", "", 0, capacity, false},
        {"far past the buffer", "", 0, 5 * capacity, false},
    };
    for (const Case& c : cases) {
        entry.store_log_field_text(f.t, n, c.before);
        // The expected text is cut from c.before and not from the buffer, which the store below
        // overwrites.
        const std::string text = c.own ? c.before.substr(c.offset, c.length) : std::string(c.length, 'y');
        // For an own text the view points into the buffer that is about to be written. The store
        // must therefore cope with source and target overlapping.
        const std::string_view stored =
            c.own ? std::string_view(entry.fields[n].value.data + c.offset, c.length) : std::string_view(text);
        entry.store_log_field_text(f.t, n, stored);
        ASSERT_FALSE(f.t->error_flag) << c.name;
        EXPECT_EQ(entry.fields[n].value.view(), text) << c.name;
        EXPECT_EQ(std::strlen(entry.fields[n].value.c_str()), text.size()) << c.name << ": the value ends in its NUL";
        // Strictly greater, since the capacity must cover the NUL as well as the text.
        EXPECT_GT(entry.fields[n].value.capacity, text.size()) << c.name;
    }
    // Short texts are copied as their first and last words, which overlap: every length around
    // those sizes keeps each byte in its place, over a longer value that must not show through.
    const std::string bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    // Runs from the empty text up to and including all 40 bytes, so lengths on both sides of the
    // usual word sizes are met.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // 45 '#' signs go in first. A byte that the next store leaves out or writes in the wrong
        // place then shows up as a '#' in the result.
        entry.store_log_field_text(f.t, n, std::string(bytes.size() + 5, '#'));
        const std::string text = bytes.substr(0, length);
        entry.store_log_field_text(f.t, n, text);
        ASSERT_FALSE(f.t->error_flag);
        EXPECT_EQ(entry.fields[n].value.view(), text) << length;
        EXPECT_EQ(std::strlen(entry.fields[n].value.c_str()), length) << "the value ends in its NUL";
    }
}

// The log file name field is the name of the log item each line came from, beside the fields
// the line's own tokens fill. A line from no named item, or under no date header, keeps nothing
// of the line before it.
TEST(LogEntry, LogFilenameFieldFollowsTheItemOfEachLine) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    // The four columns do not include this field; ready() adds it. Its number is therefore taken
    // from the role table and not from a place in the list.
    const int32_t n = f.t->globals->field_type_codes[log_field_role::log_filename];
    ASSERT_GE(n, 0);
    log_entry entry(f.t);
    struct Case {
        const char* item;
        const char* date;
        const char* value;
    };
    const Case cases[] = {
        {"first.log", "01/Jan/2005", "first.log"}, {"", "", "(empty)"}, {"second.log", "", "second.log"},
        {"", "02/Jan/2005", "(empty)"},
    };
    // One entry serves the rows in turn, which is what makes the empty item and date meaningful:
    // they must replace the texts of the row before.
    for (const Case& c : cases) {
        entry.set_log_entry_line(f.t, "a b c d", c.date, c.item);
        EXPECT_STREQ(entry.get_log_field_value(f.t, n), c.value) << c.item;
        EXPECT_EQ(entry.log_item_name.view(), c.item);
        EXPECT_EQ(entry.current_log_date.view(), c.date) << c.item;
        EXPECT_EQ(f.value(entry, "two"), "b") << c.item;
    }
}

TEST(LogEntry, SpecialFieldNumbersAndPostProcessing) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, R"(%22quoted%22 %41%42 "" z)");
    // The number -1, which stands for no field, gives "unknown" and raises no error, unlike a
    // number past the end of the list.
    EXPECT_STREQ(entry.get_log_field_value(f.t, -1), "unknown");
    // Surrounding quotes are dropped before the codes are decoded. In the other order
    // "%22quoted%22" would lose the quotes that belong to the value.
    EXPECT_EQ(f.value(entry, "one"), "\"quoted\"") << "quotes that decoding reveals are kept";
    EXPECT_EQ(f.value(entry, "two"), "AB");
    EXPECT_EQ(f.value(entry, "three"), "(empty)");
    // Comes last, because the error flag stays set and f.value() would report it for a field read
    // afterwards.
    entry.get_log_field_value(f.t, 1000);
    EXPECT_TRUE(f.t->error_flag) << "a field number past the list is an internal error";
}

// Values read from a line without a '%' skip the decoding, and so do values stored as known to
// hold none; a value stored in their place, or a line's with one, is still decoded.
TEST(LogEntry, PercentCodesAreDecodedWhereverTheValueCameFrom) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    struct Case {
        const char* name;
        const char* line;
        const char* stored;  // stored in field two after it was read from the line (null: none)
        const char* want_one;
        const char* want_two;
        bool plain_first = false;  // a text without codes is stored as plain before `stored`
    };
    // In order, on one entry: each line follows the one before.
    const Case cases[] = {
        {"a line's codes", "a%41 b%42", nullptr, "aA", "bB"},
        {"a value stored over a token of a line without codes", "a b", "x%41", "a", "xA"},
        {"a line with codes after one without", "c%25 d", nullptr, "c%", "d"},
        {"a stored value is decoded once", "e f", "%2541", "e", "%41"},
        {"a value stored over a plain one", "g h", "y%41", "g", "yA", true},
    };
    // The same entry takes the lines in turn, so what it remembers about one line having no '%'
    // must not carry over to the next: "c%25 d" follows a line without codes and still gives "c%".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry.set_log_entry_line(f.t, c.line);
        const int32_t two = f.number("two");
        // Reads the token first, so that the stores below replace a value already taken from the
        // line and not an empty field.
        entry.ensure_log_field_value(f.t, two);
        if (c.plain_first) entry.store_log_field_text(f.t, two, "p", /*plain=*/true);
        if (c.stored) entry.set_log_field_value(f.t, two, c.stored);
        ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
        EXPECT_EQ(f.value(entry, "one"), c.want_one);
        // "%2541" shows that decoding runs once: "%25" becomes '%' and the "41" after it stays,
        // which gives "%41". A second pass would turn that into "A".
        EXPECT_EQ(f.value(entry, "two"), c.want_two);
    }
}

// A value known to hold no '%' (stored as plain, or read from a line without one) skips only
// the decoding: its quotes are still dropped and an empty one is still "(empty)".
TEST(LogEntry, ValuesWithoutCodesAreStillPostProcessed) {
    entry_fixture f;
    four_columns(f);
    f.ready();
    log_entry entry(f.t);
    struct Case {
        const char* name;
        const char* stored;  // stored as plain in field two (null: the line's token is kept)
        const char* want;
    };
    // The row "x%41" shows that the plain mark is taken at its word: a caller that sets it for a
    // text with codes gets the codes back undecoded. A lone quote counts as an empty value, but a
    // quote at one end of a longer text is kept.
    const Case cases[] = {
        {"a token of a line without codes", nullptr, "b"},
        {"quotes around a plain value", R"("q r")", "q r"},
        {"an empty plain value", "", "(empty)"},
        {"a lone quote", R"(")", "(empty)"},
        {"a plain value is not decoded", "x%41", "x%41"},
        {"a quote at one end only", R"(y")", R"(y")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entry.set_log_entry_line(f.t, "a b c d");
        const int32_t two = f.number("two");
        entry.ensure_log_field_value(f.t, two);
        if (c.stored) entry.store_log_field_text(f.t, two, c.stored, /*plain=*/true);
        ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
        EXPECT_EQ(f.value(entry, "two"), c.want);
        // The second read must return the finished text as it stands, without another round of
        // post-processing.
        EXPECT_EQ(f.value(entry, "two"), c.want) << "asked again";
    }
}

// The line "2004-01-05 13:05:09" in a date field and a time field, and the date/time field
// computed from them (date its first source, time its second).
struct date_and_time_line {
    entry_fixture f;
    // Held by pointer because the entry can be built only after the constructor's body has run
    // ready(); a plain member would be built before the fields exist.
    std::unique_ptr<log_entry> entry;
    int32_t date_time = -1;
    date_and_time_line() {
        f.fields({{"date", "date", 1, 0}, {"time", "time", 2, 0}});
        f.formats("yyyy-mm-dd", "hh:mm:ss");
        f.ready();
        entry = std::make_unique<log_entry>(f.t);
        entry->set_log_entry_line(f.t, "2004-01-05 13:05:09");
        // The line lists no date/time field. ready() adds it as a derived field, and the role
        // table gives its number.
        date_time = f.t->globals->field_type_codes[log_field_role::date_time];
    }
};

TEST(LogEntry, SetValueClearsTheValuesDerivedFromIt) {
    struct Case {
        const char* name;
        const char* field;
        const char* value;
        // The source that is not changed. It must keep its value, so that the new date/time joins
        // the new half with the old one.
        const char* other_source;
        const char* want;
    };
    const Case cases[] = {
        {"the first source", "date", "2004-02-06", "time", "06/Feb/2004 13:05:09"},
        {"the second source", "time", "23:59:58", "date", "05/Jan/2004 23:59:58"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new line for each row: the last step of the loop sets the error flag, which would
        // spoil the next row on a shared fixture.
        date_and_time_line line;
        entry_fixture& f = line.f;
        log_entry& entry = *line.entry;
        const int32_t date_time = line.date_time;
        ASSERT_GE(date_time, 0);
        // Read before the change, so that there is a computed value to clear; without this the
        // check for a missing value below would prove nothing.
        EXPECT_STREQ(entry.get_log_field_value(f.t, date_time), "05/Jan/2004 13:05:09");
        entry.set_log_field_value(f.t, f.number(c.field), c.value);
        ASSERT_FALSE(f.t->error_flag);
        // Clearing is lazy: the old date/time is dropped at once, and the new one is computed when
        // it is next asked for.
        EXPECT_FALSE(entry.has_value(date_time));
        EXPECT_TRUE(entry.has_value(f.number(c.other_source))) << "a source is not computed from its partner";
        entry.fields[date_time].postprocessed = false;
        EXPECT_STREQ(entry.get_log_field_value(f.t, date_time), c.want);
        entry.set_log_field_value(f.t, 5000, "x");
        EXPECT_TRUE(f.t->error_flag);
    }
}

TEST(LogEntry, DatabaseFieldValuesFollowEachLineAndTheFieldList) {
    entry_fixture f;
    f.fields({{"page", "page", 1, 0}, {"hostname", "host", 2, 0}});
    f.ready();
    for (const char* name : {"page", "hostname"}) {
        auto field = std::make_unique<database_field_info>(&f.ctx.globals, &f.ctx.config);
        // The name ties a database field to the log field of the same name. The order of the calls
        // fixes the numbers used below: page is 0 and hostname is 1.
        field->set_attribute(f.t, "name", name, 0);
        append_database_field(f.t, std::move(field));
    }
    ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
    log_entry entry(f.t);
    const auto value = [&](int32_t i) {
        std::string text = entry.get_database_field_value(f.t, i);
        EXPECT_FALSE(f.t->error_flag) << error_message_text(f.t);
        return text;
    };
    entry.set_log_entry_line(f.t, "/docs/ a.example.");
    // Marks a page that ends in the divider as a default page: "/docs/" becomes "/docs/{default}".
    // It works on the current line and so has to be called again after the next one is set.
    entry.mark_default_pages(f.t);
    ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
    EXPECT_EQ(value(0), "/docs/{default}");
    EXPECT_EQ(value(1), "a.example") << "the host's closing dot is dropped";
    // A new line without the preparation, and a database field renamed between lines.
    entry.set_log_entry_line(f.t, "/about b.example");
    // Without the preparation the value must come from the new line itself, not from what was
    // prepared for "/docs/".
    EXPECT_EQ(value(0), "/about");
    // From here both database fields are built from the host, so number 0 must stop giving the
    // page. A link to the log field remembered from earlier lines would still return "/docs/"
    // here.
    database_field_at(f.t, 0)->set_attribute(f.t, "name", "hostname", 0);
    entry.set_log_entry_line(f.t, "/docs/ c.example");
    EXPECT_EQ(value(0), "c.example");
    entry.mark_default_pages(f.t);
    // The line's page ends in the divider again, but no database field uses it now, and the mark
    // must not end up on the host.
    EXPECT_EQ(value(0), "c.example");
    EXPECT_EQ(value(1), "c.example");
    entry.get_database_field_value(f.t, 7);
    EXPECT_TRUE(f.t->error_flag) << "a database field past the list is an internal error";
}

// The preparation for counting post-processes the values itself: counting must read what it
// read before, the default page marked on the raw text, codes decoded once, and a log field
// that two database fields are built from marked only once.
TEST(LogEntry, PreparedDatabaseValuesAreThoseOfTheFieldsAlone) {
    entry_fixture f;
    f.fields({{"page", "page", 1, 0}, {"hostname", "host", 2, 0}});
    f.ready();
    // "page" is named twice, so database fields 0 and 2 are built from one log field.
    for (const char* name : {"page", "hostname", "page"}) {
        auto field = std::make_unique<database_field_info>(&f.ctx.globals, &f.ctx.config);
        field->set_attribute(f.t, "name", name, 0);
        append_database_field(f.t, std::move(field));
    }
    ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
    log_entry entry(f.t);
    struct Case {
        const char* line;
        std::string_view page, host;
    };
    // The mark is decided on the raw text: "/docs%2F" ends in F and gets none, though it decodes
    // to "/docs/". "/a%2Fb/" ends in the divider, is marked, and then decodes to "/a/b/{default}".
    // "c%2541" must come out as "c%41", which a second decoding would turn into "cA".
    const Case cases[] = {
        {"/docs/ a.example", "/docs/{default}", "a.example"},
        {"/docs%2F b.example", "/docs/", "b.example"},  // the raw text does not end in the divider
        {"/a%2Fb/ c%2541", "/a/b/{default}", "c%41"},
        {"/plain d", "/plain", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        entry.set_log_entry_line(f.t, c.line);
        entry.mark_default_pages(f.t);
        ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
        EXPECT_EQ(entry.get_database_field_text(f.t, 0), c.page);
        EXPECT_EQ(entry.get_database_field_text(f.t, 1), c.host);
        // Reads the shared page through its second database field. Marking once per database field
        // would give "/docs/{default}" a second mark.
        EXPECT_EQ(entry.get_database_field_text(f.t, 2), c.page);
    }
}

TEST(LogEntry, SetValueOfAFieldAddedByNameAfterTheLayout) {
    // A field added by name alone (as a database field may add one) has nothing computed from it.
    date_and_time_line line;
    entry_fixture& f = line.f;
    log_entry& entry = *line.entry;
    const int32_t date_time = line.date_time;
    EXPECT_STREQ(entry.get_log_field_value(f.t, date_time), "05/Jan/2004 13:05:09");
    // Added after ready() has laid the entries out, so its number lies past the fields the entry
    // was prepared for. Storing to it must still work.
    const int32_t added = find_or_add_log_field(f.t, "added later");
    ASSERT_GE(added, 0);
    entry.set_log_field_value(f.t, added, "x");
    ASSERT_FALSE(f.t->error_flag) << error_message_text(f.t);
    EXPECT_STREQ(entry.get_log_field_value(f.t, added), "x");
    // The new field is no source of the date/time, so the value computed before has to survive the
    // store.
    EXPECT_TRUE(entry.has_value(date_time));
}

TEST(LogEntry, DateAndTimeFromSeparateFields) {
    struct date_case {
        const char* name;
        const char* line;
        const char* header_date;
        const char* want;
        filter_outcome result;
    };
    // The header date steps in when the line's own date is missing or does not convert, as with
    // "-" or "2004-99-99". A bad time has no such replacement, and either half being bad makes the
    // whole date/time "{corrupt}", which rejects the entry.
    const date_case cases[] = {
        {"both fields", "2004-01-05 13:05:09", "", "05/Jan/2004 13:05:09", page_view},
        {"a bad date", "2004-13-05 13:05:09", "", "{corrupt}", rejected},
        {"a bad time", "2004-01-05 1305", "", "{corrupt}", rejected},
        {"a missing date takes the header date", "- 13:05:09", "2004-02-06", "06/Feb/2004 13:05:09", page_view},
        {"a bad date takes the header date", "2004-99-99 13:05:09", "2004-02-06", "06/Feb/2004 13:05:09", page_view},
        {"a date after 2038", "2040-06-01 00:00:01", "", "01/Jun/2040 00:00:01", page_view},
    };
    for (const date_case& c : cases) {
        entry_fixture f;
        f.fields({{"date", "date", 1, 0}, {"time", "time", 2, 0}});
        f.formats("yyyy-mm-dd", "hh:mm:ss");
        f.ready();
        log_entry entry(f.t);
        entry.set_log_entry_line(f.t, c.line, c.header_date);
        const int32_t date_time = f.t->globals->field_type_codes[log_field_role::date_time];
        EXPECT_STREQ(entry.get_log_field_value(f.t, date_time), c.want) << c.name;
        EXPECT_EQ(run_log_filters_on_entry(f.t, entry, false), c.result) << c.name;
        // A corrupt date rejects the line but is no error of the run, so the flag must stay clear
        // for the rejected rows too.
        EXPECT_FALSE(f.t->error_flag) << c.name;
    }
}

TEST(LogEntry, OnlyADateOrOnlyATime) {
    entry_fixture f;
    f.fields({{"date", "date", 1, 0}});
    f.formats("yyyy-mm-dd", "hh:mm:ss");
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, "2004-01-05");
    // Without a time field the entry is placed at midnight of its date.
    EXPECT_STREQ(entry.get_log_field_value(f.t, f.t->globals->field_type_codes[log_field_role::date_time]),
                 "05/Jan/2004 00:00:00");

    entry_fixture g;
    g.fields({{"time", "time", 1, 0}});
    g.formats("yyyy-mm-dd", "hh:mm:ss");
    // Set before ready(), like the rest of the configuration. With a time alone, the date becomes
    // 1 January of this year.
    g.ctx.config.default_log_date_year = "1999";
    g.ready();
    log_entry other(g.t);
    other.set_log_entry_line(g.t, "13:05:09");
    EXPECT_STREQ(other.get_log_field_value(g.t, g.t->globals->field_type_codes[log_field_role::date_time]),
                 "01/Jan/1999 13:05:09");
}

TEST(LogEntry, DateRangeAndOffset) {
    struct range_case {
        const char* name;
        const char* before;
        const char* after;
        const char* offset;
        const char* line;
        filter_outcome result;
        const char* want;
    };
    // The two default texts count as limits not set, so 1960 and 2031 pass under them. The limits
    // are judged separately: setting the start to 2004 leaves 2031 accepted, although the end
    // still reads 2030.
    const range_case cases[] = {
        {"defaults test nothing", "01/Jan/1970 00:00:00", "01/Jan/2030 00:00:00", "", "1960-01-01", page_view, "01/Jan/1960 00:00:00"},
        {"defaults accept after 2030", "01/Jan/1970 00:00:00", "01/Jan/2030 00:00:00", "", "2031-01-01", page_view,
         "01/Jan/2031 00:00:00"},
        {"before the start", "01/Jan/2004 00:00:00", "01/Jan/2030 00:00:00", "", "2003-12-31", rejected,
         "31/Dec/2003 00:00:00"},
        {"only the start set keeps 2031", "01/Jan/2004 00:00:00", "01/Jan/2030 00:00:00", "", "2031-01-01", page_view,
         "01/Jan/2031 00:00:00"},
        {"after the end", "01/Jan/1970 00:00:00", "01/Jan/2004 00:00:00", "", "2004-01-02", rejected,
         "02/Jan/2004 00:00:00"},
        // An entry exactly at a bound is inside the range.
        {"exactly at the start", "05/Jan/2004 00:00:00", "01/Jan/2030 00:00:00", "", "2004-01-05", page_view,
         "05/Jan/2004 00:00:00"},
        {"a day before the start", "05/Jan/2004 00:00:00", "01/Jan/2030 00:00:00", "", "2004-01-04", rejected,
         "04/Jan/2004 00:00:00"},
        {"exactly at the end", "01/Jan/1970 00:00:00", "05/Jan/2004 00:00:00", "", "2004-01-05", page_view,
         "05/Jan/2004 00:00:00"},
        {"offset in hours", "01/Jan/1970 00:00:00", "01/Jan/2030 00:00:00", "-1.5", "2004-01-05", page_view,
         "04/Jan/2004 22:30:00"},
    };
    for (const range_case& c : cases) {
        entry_fixture f;
        f.fields({{"date", "date", 1, 0}});
        f.formats("yyyy-mm-dd", "hh:mm:ss");
        f.ctx.config.reject_entries_before = c.before;
        f.ctx.config.reject_entries_after = c.after;
        // The limits are given both as text and as seconds. The seconds are worked out here from
        // the same text, so the two cannot disagree.
        f.ctx.config.reject_before_time = date_time_string_to_seconds(f.t, c.before);
        f.ctx.config.reject_after_time = date_time_string_to_seconds(f.t, c.after);
        // The offset is in hours and may have a fraction: -1.5 takes 90 minutes from midnight of 5
        // January and gives 22:30 on 4 January.
        f.ctx.config.date_offset = c.offset;
        f.ready();
        log_entry entry(f.t);
        entry.set_log_entry_line(f.t, c.line);
        EXPECT_EQ(run_log_filters_on_entry(f.t, entry, false), c.result) << c.name;
        // The date is read after the filters have run and also for rejected entries, whose value
        // must stay the converted date and not turn into "{corrupt}".
        EXPECT_STREQ(entry.get_log_field_value(f.t, f.t->globals->field_type_codes[log_field_role::date_time]),
                     c.want)
            << c.name;
    }
}

TEST(LogEntry, FormatExpressionFillsFieldsAndRejectsOtherLines) {
    entry_fixture f;
    f.fields({{"host", "host", 1, 0}, {"page", "page", 2, 0}, {"status", "flat", 3, 0}});
    // The three groups fill the fields with indexes 1, 2 and 3. The quotes and "GET" stand outside
    // the groups and so reach no field.
    f.ctx.config.log_file_format_regular_expression = "^([^ ]+) \"GET ([^ ]+)\" ([0-9]+)$";
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, R"(1.2.3.4 "GET /x.html" 200)");
    EXPECT_EQ(run_log_filters_on_entry(f.t, entry, true), page_view);
    EXPECT_EQ(f.value(entry, "host"), "1.2.3.4");
    EXPECT_EQ(f.value(entry, "page"), "/x.html");
    EXPECT_EQ(f.value(entry, "status"), "200");

    // Turned on after the first line, so the message looked for below can come only from the line
    // that does not match.
    f.ctx.config.output_type_mask = OUTPUT_PARSING;
    captured_stdout out;
    entry.set_log_entry_line(f.t, "not a log line");
    EXPECT_EQ(run_log_filters_on_entry(f.t, entry, true), rejected);
    // A line that does not match is rejected as data; only a faulty expression, tested further
    // down, is an error.
    EXPECT_FALSE(f.t->error_flag);
    f.t->out->flush();
    EXPECT_NE(out.text().find("does not match log format regular expression"), std::string::npos) << out.text();
    EXPECT_EQ(f.value(entry, "host"), "(empty)");
}

TEST(LogEntry, DotStarExpressionMeansTokens) {
    entry_fixture f;
    four_columns(f);
    // This expression matches whatever the line holds but has no groups to fill fields from, so
    // the line must be split into tokens as if none were set.
    f.ctx.config.log_file_format_regular_expression = ".*";
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, "a b");
    EXPECT_EQ(run_log_filters_on_entry(f.t, entry, true), page_view);
    EXPECT_EQ(f.value(entry, "two"), "b");
}

TEST(LogEntry, ExpressionThatDoesNotCompileIsAnError) {
    entry_fixture f;
    four_columns(f);
    // The group and the character set are left open, so the expression cannot compile.
    f.ctx.config.log_file_format_regular_expression = "([a-";
    f.ready();
    log_entry entry(f.t);
    entry.set_log_entry_line(f.t, "a b");
    EXPECT_EQ(run_log_filters_on_entry(f.t, entry, true), rejected);
    ASSERT_TRUE(f.t->error_flag);
    // The message has to quote the expression, so that the faulty setting can be found from the
    // error text.
    EXPECT_NE(std::string(error_message_text(f.t).view()).find("([a-"), std::string::npos);
}

TEST(LogEntry, ThreadsParseAtOnceWithoutSharingFields) {
    entry_fixture f;
    common_log_fields(f);
    f.ready();
    // Runs in four threads at once. It hands its result back as a text and leaves the checking to
    // the main thread after the join.
    auto parse_many = [&](int id, std::string& failure) {
        // The threads share the globals and the configuration, but this context, with its error
        // flag, and the entry below belong to one thread.
        thread_struct context(&f.ctx.globals, &f.ctx.config);
        log_entry entry(&context);
        const int32_t page = f.number("page"), host = f.number("hostname");
        for (int i = 0; i < 2000 && failure.empty(); ++i) {
            const std::string want_page = "/t" + std::to_string(id) + "/" + std::to_string(i);
            const std::string want_host = "10.0." + std::to_string(id) + "." + std::to_string(i % 250);
            entry.set_log_entry_line(&context, want_host + " - - [10/Oct/2000:13:55:36 -0700] \"GET " + want_page +
                                                   " HTTP/1.0\" 200 1");
            if (entry.get_log_field_value(&context, page) != want_page ||
                entry.get_log_field_value(&context, host) != want_host)
                failure = "thread " + std::to_string(id) + " line " + std::to_string(i);
        }
    };
    // Given its full size before a thread starts: the threads hold references to the elements, and
    // growing the vector would move them.
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    // std::thread copies its arguments, so std::ref is needed for the lambda to write into the
    // vector's own strings.
    for (int id = 0; id < 4; ++id) threads.emplace_back(parse_many, id, std::ref(failures[id]));
    // The joins must come before the failures are read, and also before the fixture that the
    // threads use goes out of scope.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(LogEntry, RandomAndTruncatedLinesNeverFault) {
    // Seeded: random bytes, quotes, brackets and separators, and every prefix-cut of a real line,
    // through every field and the date/time, with and without a separator.
    std::mt19937 random(20261212);
    const std::string alphabet = "ab 1:/[]\"'\t-%,\\x\x80\xff";
    // The four rounds pair both settings: blanks with quotes, commas with quotes, then blanks and
    // commas with quotes ignored.
    for (int round = 0; round < 4; ++round) {
        entry_fixture f;
        common_log_fields(f);
        f.ctx.config.log_field_separator = round % 2 ? "," : "";
        f.ctx.config.ignore_quotes = round >= 2;
        f.ready();
        log_entry entry(f.t);
        const int32_t count = num_log_fields(f.t);
        for (int i = 0; i < 2500; ++i) {
            std::string line;
            if (i % 2) {
                // The length runs from 0 to the full size, as the "+ 1" lets the uncut line come
                // up too. Cuts inside the brackets or the request leave them open.
                line = std::string(common_line).substr(0, random() % (std::string(common_line).size() + 1));
            } else {
                const size_t length = random() % 300;
                for (size_t k = 0; k < length; ++k) line += alphabet[random() % alphabet.size()];
            }
            entry.set_log_entry_line(f.t, line);
            // Reads go through the field numbers in order on one entry, so leftovers of an earlier
            // line are present in the buffers while a new one is parsed.
            for (int32_t n = 0; n < count; ++n) {
                const log_field_info* field = log_field_at(f.t, n);
                if (field->is_derived() && field->first_source_field != -2) continue;  // their rules live elsewhere
                entry.get_log_field_value(f.t, n);
                ASSERT_FALSE(f.t->error_flag) << "line «" << line << "»: " << error_message_text(f.t);
            }
            // The outcome is not checked, since a random line may pass or be rejected. What counts
            // is that the run ends without an error.
            run_log_filters_on_entry(f.t, entry, false);
            ASSERT_FALSE(f.t->error_flag) << "line «" << line << "»";
        }
    }
    // The conversions on random values of every length, for every format code.
    char date[log_date_text_size], time[log_time_text_size];
    for (int i = 0; i < 10000; ++i) {
        std::string value;
        const size_t length = random() % 40;
        for (size_t k = 0; k < length; ++k) value += alphabet[random() % alphabet.size()];
        // Draws codes from 0 to 42 without regard to their kind, so both converters also meet
        // codes that are not theirs and may answer null.
        const int code = static_cast<int>(random() % 43);
        const char* d = convert_date_value(value, code, "2002", date);
        const char* t = convert_time_value(value, code, time);
        // A result that is neither null nor "{corrupt}" must have the exact length of
        // "dd/Mon/yyyy", 11 characters; the time below must have the 8 of "hh:mm:ss". A longer or
        // shorter text would mean a number was written without its fixed width.
        if (d && d[0] != '{') EXPECT_EQ(std::string(d).size(), 11u) << value;
        if (t && t[0] != '{') EXPECT_EQ(std::string(t).size(), 8u) << value;
    }
}

}  // namespace

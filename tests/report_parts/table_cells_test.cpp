// Table cells and bars: the bar HTML for both browsers, bar lengths and percentages without
// 32-bit overflow, the export form of the cell primitives, label wrapping and response names.
#include <gtest/gtest.h>

#include <string>

#include "report_fixture.h"
#include "control/control_state.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/report_row.h"
#include "report_parts/row_label.h"

namespace {

// Compares the whole markup, line breaks included, so a change to any attribute the bar writes
// shows up here.
TEST(TableBar, NestedTableForEachBrowser) {
    struct Case {
        const char* what;
        int64_t length;
        bool msie;
        const char* want;
    };
    // The configured height is 12. Other browsers get 12 - 2 = 10 high and the plain length wide;
    // MSIE gets the full 12 and the length plus 2, so 100 becomes 102. A length of 0 is first
    // raised to 1, which gives 1 and 3 pixels.
    const Case cases[] = {
        {"largest bar", 100, false,
         "\n<table height=10 width=100 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
         "<td bgcolor=\"#6666ff\" width=100 height=10 colspan=100 rowspan=10>"
         "<spacer type=block width=100 height=10></td>\n</tr></table>\n"},
        {"largest bar, MSIE", 100, true,
         "\n<table height=12 width=102 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
         "<td bgcolor=\"#6666ff\" width=102 height=12 colspan=102 rowspan=12>"
         "<spacer type=block width=102 height=12></td>\n</tr></table>\n"},
        {"zero is one pixel", 0, false,
         "\n<table height=10 width=1 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
         "<td bgcolor=\"#6666ff\" width=1 height=10 colspan=1 rowspan=10>"
         "<spacer type=block width=1 height=10></td>\n</tr></table>\n"},
        {"zero is three pixels for MSIE", 0, true,
         "\n<table height=12 width=3 border=1 cellspacing=0 cellpadding=0>\n<tr>\n"
         "<td bgcolor=\"#6666ff\" width=3 height=12 colspan=3 rowspan=12>"
         "<spacer type=block width=3 height=12></td>\n</tr></table>\n"},
    };
    // A new fixture for each case keeps the browser flag and the captured page of one case out of
    // the next.
    for (const Case& each : cases) {
        report_fixture f;
        f.c.table_bar_height = 12;
        f.ctx.globals.control->request.browser_msie = each.msie;
        // The colour is given as decimal parts and written in hexadecimal: 102 is 66 and 255 is
        // ff, hence #6666ff.
        write_table_bar(f.t, each.length, rgb_color{102, 102, 255});
        EXPECT_EQ(f.take_page(), each.want) << each.what;
    }
}

TEST(TableBar, LengthsAndPercentagesUseWideArithmetic) {
    // The length is the largest bar times the value over the total: 100 x 50 / 200 = 25. A total
    // of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(bar_length(100, 50, 200), 25);
    EXPECT_EQ(bar_length(100, 4000000000u, 4000000000u), 100) << "100 x 4e9 overflows 32 bits";
    EXPECT_EQ(bar_length(100, 7, 0), 0);

    report_fixture f;
    struct Case {
        uint32_t value, total;
        const char* want;
    };
    // A total of 0 gives a dash whatever the value is, while a value of 0 out of 7 is a real share
    // and reads 0.00%. The value 4000000000 is too large for a signed 32-bit number.
    const Case cases[] = {
        {1, 3, "33.33%"}, {0, 0, "-"}, {5, 0, "-"}, {4000000000u, 4000000000u, "100.00%"}, {0, 7, "0.00%"},
    };
    for (const Case& each : cases) EXPECT_EQ(percent_text(f.t, uint64_t{each.value}, uint64_t{each.total}), each.want) << each.value;
}

TEST(TableCells, ExportWritesCommaSeparatedCellsOnly) {
    report_fixture f;
    page_buffer exported(f.t, 100);
    // While this pointer is set, the row and cell functions write to the buffer in export form
    // instead of to the page.
    f.t->report_pages->export_buffer = &exported;
    start_table_row(f.t);
    // The colours and layout arguments leave no trace in the export, and the two kinds of cell
    // come out alike. Each cell is followed by a comma, the last one too, and the row ends with a
    // carriage return and a line feed.
    start_table_cell(f.t, rgb_color{1, 2, 3}, 0.8, true, true, 3);
    write_cell_text(f.t, "a,b");
    end_table_cell(f.t, true);
    start_value_cell(f.t, rgb_color{1, 2, 3}, 0.95, false, false);
    write_cell_text(f.t, "1,234");
    end_table_cell(f.t, false);
    end_table_row(f.t);
    // The buffer is a local of this test, so the pointer is cleared before anything else uses the
    // page state.
    f.t->report_pages->export_buffer = nullptr;
    EXPECT_FALSE(f.t->error_flag) << f.take_error();
    EXPECT_EQ(std::string(exported.text()), "\"a,b\",\"1,234\",\r\n") << "a cell holding a comma is quoted whole";
    EXPECT_EQ(f.take_page(), "") << "nothing of an exported row reaches the page";
}

TEST(LabelWrap, PiecesEscapedAndSeparated) {
    struct Case {
        const char* label;
        int32_t length, rows;
        const char* want;
    };
    // Length is the size of a piece and rows the most pieces shown. Ten letters by 4 with 2 rows
    // give abcd and efgh, then dots for the rest. Rows of -1 set no limit, a length of 0 turns
    // wrapping off, and eight letters leave no empty third piece. Pieces are measured before
    // escaping, so four < signs fill one piece although they are written with sixteen characters.
    const Case cases[] = {
        {"abcdefghij", 4, 2, "abcd|efgh|..."},
        {"abcdefghij", 4, 4, "abcd|efgh|ij"},
        {"abcdefgh", 4, 4, "abcd|efgh"},
        {"abcd", 4, 4, "abcd"},
        {"abcdefghij", 4, -1, "abcd|efgh|ij"},
        {"abcdefghij", 0, 4, "abcdefghij"},
        {"a<b|", 4, 4, "a&lt;b|"},                       // short: escaped whole, nothing dropped
        {"<<<<\"", 4, 4, "&lt;&lt;&lt;&lt;|&quot;"},   // each piece escaped, the separator not
    };
    for (const Case& each : cases) {
        report_fixture f;
        f.c.max_table_item_length = each.length;
        f.c.max_table_item_rows = each.rows;
        EXPECT_EQ(wrap_escaped_label(f.t, sstring(each.label), "|"), each.want)
            << each.label << " " << each.length << "x" << each.rows;
    }
}

TEST(LabelWrap, ServerResponseNames) {
    report_fixture f;
    EXPECT_EQ(server_response_label(f.t, "404"), "Document not found");
    EXPECT_EQ(server_response_label(f.t, "299"), "unknown response code");
    // Braces inside the code are plain text: the answer is the unknown label, no variable is
    // expanded and no error is raised.
    EXPECT_EQ(server_response_label(f.t, "}{PRODUCT_NAME"), "unknown response code");
    EXPECT_FALSE(f.t->error_flag) << f.take_error();
}

TEST(RowValues, CopyingTotalsFillsTheFurtherSlots) {
    report_totals totals;
    // The hits and the bytes do not fit a signed 32-bit number, so a narrower step on the way
    // would change them.
    totals.hits = 4000000000u;
    totals.page_views = 2;
    totals.bytes = 5e12;
    totals.visitors = 3;
    // The four slots hold different numbers so that a swap would show. Their order is fixed:
    // visitor id, duration, start time, end time.
    totals.further[0] = 11;
    totals.further[1] = 12;
    totals.further[2] = 13;
    totals.further[3] = 14;
    row_values values;
    copy_report_totals(values, totals);
    EXPECT_EQ(values.hits, 4000000000u);
    EXPECT_EQ(values.bytes, 5e12);
    EXPECT_EQ(values.page_views, 2u);
    EXPECT_EQ(values.visitors, 3u);
    EXPECT_EQ(values.visitor_id, 11u);
    EXPECT_EQ(values.duration, 12u);
    EXPECT_EQ(values.start_time, 13u);
    EXPECT_EQ(values.end_time, 14u);
}

}  // namespace

// The cells of an exported table: quoted as RFC 4180 asks, and a formula start neutralised only in
// text that came from the log.
#include "report_parts/export_cells.h"

#include <gtest/gtest.h>

TEST(ExportCells, QuotedWhenTheyMustBeAndFormulaStartsOfLogTextNeutralised) {
    struct Case {
        const char* text;
        bool outside;
        const char* want;
    };
    const Case cases[] = {
        {"plain", true, "plain"},
        {"", true, ""},
        {"a,b", true, "\"a,b\""},
        {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
        {"two\r\nlines", true, "\"two\r\nlines\""},
        {"=cmd|' /C calc'!A0", true, "'=cmd|' /C calc'!A0"},
        {"@SUM(1)", true, "'@SUM(1)"},
        {"+1", true, "'+1"},
        {"-2", true, "'-2"},
        {"\tx", true, "'\tx"},
        {"=a,b", true, "\"'=a,b\""},            // neutralised, then quoted
        {"a=b", true, "a=b"},                    // only the first character counts
        {"-2", false, "-2"},                     // a number we wrote stays a number
        {"1,234", false, "\"1,234\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_cell(c.text, c.outside), c.want) << c.text << " outside " << c.outside;
}

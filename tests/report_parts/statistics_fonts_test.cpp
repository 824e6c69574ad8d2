// Report fonts: the default styles and their tags, statistics_font entries read and written, the
// editor table.
#include <gtest/gtest.h>

#include <string>

#include "config/read_config_file.h"
#include "config/write_config.h"
#include "report_parts/services.h"
#include "report_parts/statistics_fonts.h"
#include "page_capture.h"
#include "views_fixture.h"

namespace {

const std::string face_v = "Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss";

// The bar stands where the text would be, so a result shows in one string what is opened before
// the text and closed after it, in which order.
std::string tags(thread_struct* t, int32_t type) {
    page_capture page(t);
    start_statistics_font(t, type);
    page.buffer.append("|");
    end_statistics_font(t, type);
    EXPECT_FALSE(t->error_flag) << error_message_text(t);
    return page.take();
}

TEST(StatisticsFonts, DefaultTags) {
    views_fixture x;
    struct Case {
        int32_t type;
        std::string want;
    };
    // A style without a face leaves the attribute out, as for the notes and the calendar year. The
    // size is always written with its sign, even +0.
    const Case cases[] = {
        {0, "<font color=#000000 size=-2 face=\"" + face_v + "\">|</font>"},               // table text
        {21, "<font color=#000000 size=+2 face=\"" + face_v + "\"><b>|</b></font>"},       // title bar
        {18, "<font color=#000000 size=-1><i>|</i></font>"},                               // notes
        {10, "<font color=#000000 size=+0 face=\"" + face_v + "\"><b>|</b></font>"},       // subview name
        {24, "<font color=#000000 size=+2><b>|</b></font>"},                               // calendar year
    };
    for (const Case& c : cases) EXPECT_EQ(tags(x.t, c.type), c.want) << c.type;

    page_capture page(x.t);
    // There are 25 styles, numbered from 0, so 25 is the first number out of range. It must raise
    // an error and write no part of a tag.
    start_statistics_font(x.t, 25);
    EXPECT_EQ(x.take_error(), "{ERROR_INTERNAL_MISC}");
    EXPECT_EQ(page.take(), "");
}

TEST(StatisticsFonts, EntryReplacesOneStyle) {
    views_fixture x;
    // The values after the text type are face, size, bold, italic and colour. The entry replaces
    // the whole style, so the notes lose their default italics as well.
    parse_config_cstring(x.t, "sf notes \"\" -1 f f ff0000", "(test)", CONFIG_MODE_FILE);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    EXPECT_EQ(tags(x.t, 18), "<font color=#ff0000 size=-1>|</font>");
    EXPECT_EQ(tags(x.t, 1), "<font color=#000000 size=-2 face=\"" + face_v + "\"><b>|</b></font>") << "others keep defaults";
}

TEST(StatisticsFonts, UnknownTextTypeChangesNothing) {
    views_fixture x;
    parse_config_cstring(x.t, "statistics_font headline Times 3 true true 00ff00", "(src)", CONFIG_MODE_FILE);
    EXPECT_EQ(x.take_error(), "{ERROR_UNEXPECTED_CONFIG_TOKEN}");
    EXPECT_EQ(get_language_variable(x.t, "PARAM1"), "Text type");
    EXPECT_TRUE(get_language_variable(x.t, "PARAM5").contains("headline"));
    // Looking up an unknown name in the map would add it, so a count still at 25 shows that the
    // name was refused first.
    EXPECT_EQ(make_statistics_fonts(x.t).styles.size(), 25u);
}

TEST(StatisticsFonts, OutsideTextCannotBreakTheTag) {
    views_fixture x;
    statistics_font& style = make_statistics_fonts(x.t).styles[sstring("label")];
    style.face = "x\" onmouseover=\"alert(1)";
    style.color = "red onclick=alert(1)";
    // The quotes in the face are escaped and stay inside the attribute. The colour is written
    // without quotes, so a value that is no colour is replaced by black.
    EXPECT_EQ(tags(x.t, 14), "<font color=#000000 size=-1 face=\"x&quot; onmouseover=&quot;alert(1)\"><b>|</b></font>");
}

TEST(StatisticsFonts, WrittenInNameOrderAndReadBack) {
    views_fixture x;
    statistics_font& notes = make_statistics_fonts(x.t).styles[sstring("notes")];
    // Quotes, a number sign and a percent sign could each be misread in a configuration file, so
    // the face holds all three.
    notes.face = "Odd \"face\" #1 100%";
    notes.size = -3;
    notes.bold = true;
    notes.color = "abcdef";
    for (bool short_names : {false, true}) {
        const sstring text = write_statistics_fonts(x.t, short_names, false);
        ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
        const std::string written(text.view());
        const std::string first = short_names ? "sf \"calendar_day\" \"\" -2 f f \"000000\" \n"
                                              : "statistics_font \"calendar_day\" \"\" -2 false false \"000000\" \n";
        EXPECT_EQ(written.substr(0, first.size()), first);
        // This check is needed for the next one: npos is larger than any position, so a missing
        // "value" would pass as coming last.
        EXPECT_NE(written.rfind("\"value\""), std::string::npos);
        EXPECT_GT(written.rfind("\"value\""), written.rfind("\"table_text\"")) << "value comes last";

        // A fresh fixture starts from the default styles, so the changed values found in it can
        // only come from the text just read.
        views_fixture y;
        parse_config_cstring(y.t, written.c_str(), "(test)", CONFIG_MODE_FILE);
        ASSERT_FALSE(y.t->error_flag) << error_message_text(y.t);
        const statistics_font& back = make_statistics_fonts(y.t).styles[sstring("notes")];
        EXPECT_EQ(back.face, notes.face);
        EXPECT_EQ(back.size, -3);
        EXPECT_TRUE(back.bold);
        EXPECT_EQ(back.italic, notes.italic);
        EXPECT_EQ(back.color, "abcdef");
    }
}

TEST(StatisticsFonts, EditorRowsSelectOnlyOfferedFaces) {
    views_fixture x;
    make_statistics_fonts(x.t).styles[sstring("label")].face = "Times";
    page_capture page(x.t);
    write_statistics_fonts_editor(x.t);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string html = page.take();
    // With a start position of 0, rfind can match at the beginning alone, so this tests how the
    // page starts.
    EXPECT_EQ(html.rfind("<table align=center>\n<tr>\n<td></td>\n<td align=center><b>Face</b></td>\n", 0), 0u);
    EXPECT_NE(html.find("<td align=right><b>Calendar day:</b></td>"), std::string::npos);
    // The label row selects Times; notes (empty face) select nothing.
    const size_t label = html.find("name=\"sf-label_1_of_5\"");
    ASSERT_NE(label, std::string::npos);
    // The blank after "<option" matches just options that have an attribute. The first such option
    // after the label's list must be the selected Times, so nothing before it is selected.
    EXPECT_EQ(html.find("<option selected>Times", label), html.find("<option ", label));
    const size_t notes = html.find("name=\"sf-notes_1_of_5\"");
    // The search is cut off at the end of this list, so a selection in a later row does not count.
    const size_t next_row = html.find("</select>", notes);
    EXPECT_EQ(html.substr(notes, next_row - notes).find("selected"), std::string::npos);
    // The third of the five values is bold, in the order of the configuration entry, and the title
    // bar is bold by default.
    EXPECT_NE(html.find("<input type=checkbox value=true checked name=\"sf-title_bar_3_of_5\">"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 9), "</table>\n");
}

}  // namespace

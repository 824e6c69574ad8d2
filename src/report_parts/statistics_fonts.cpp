// Report fonts: defaults, the statistics_font entries read and written, the font tags and the
// editor table.
#include "report_parts/statistics_fonts.h"

#include <string>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/get_from_config.h"
#include "config/markup.h"
#include "config/read_command_line_config.h"
#include "control/name_tables.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_parts/services.h"

namespace {

// Keeps one style per report text type in a table held by the configuration, and turns the styles
// into configuration text, page tags and an editor form. Reading, writing and tag output reach the
// table through make_statistics_fonts, which fills in the defaults at the first call, so a
// configuration entry replaces one style and leaves the others alone. The tag writers find a style
// by index, through the name at that index in report_text_type_names; the writer and the editor
// walk the map in name order. An opening call needs a closing call with the same text type.
constexpr const char* face_v = "Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss";

// One row of the defaults: face chooses between the shared face list and no face at all, and the
// colour has no member because the default is 000000 for each type.
struct font_default {
    bool face;
    int32_t size;
    bool bold, italic;
};

// By text type index.
constexpr font_default defaults[report_text_type_count] = {
    {true, -2, false, false},  {true, -2, true, false},   {true, -2, false, false}, {true, -2, true, false},
    {false, -1, false, false}, {true, -1, true, false},   {true, -2, false, false}, {true, -2, true, false},
    {true, -1, true, false},   {true, -1, false, false},  {true, 0, true, false},   {true, -2, false, false},
    {true, -2, false, false},  {true, -2, false, false},  {true, -1, true, false},  {true, -1, false, false},
    {false, -1, false, false}, {true, -1, false, false},  {false, -1, false, true}, {false, -1, false, false},
    {true, -2, false, false},  {true, 2, true, false},    {false, -2, false, false}, {false, 0, true, false},
    {false, 2, true, false},
};

// Stored beside the pointer in make_statistics_fonts, so the table is deleted here, where its type
// is complete.
void free_fonts(statistics_font_table* fonts) { delete fonts; }

// A colour goes into the page only as six hexadecimal digits.
bool valid_color(const sstring& color) {
    if (color.length() != 6) return false;
    // The cast matters: std::isxdigit is undefined for a negative char, which a byte above 127 can
    // be.
    for (char c : color.view())
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Points into the map, so a later read_statistics_font for the same type shows through the
// pointer. It is null after the internal error, which is why callers test the error before they
// use it.
const statistics_font* style_of(thread_struct* t, int32_t index) {
    make_statistics_fonts(t);
    if (index >= 0 && index < report_text_type_count) {
        const auto& styles = t->config->statistics_fonts->styles;
        auto found = styles.find(sstring(report_text_type_names[index]));
        if (found != styles.end()) return &found->second;
    }
    RAISE_INTERNAL(t);
    return nullptr;
}

// The editor's cells of one flag: a hidden false and a check box that sends true.
std::string flag_cell(const std::string& field, bool on) {
    // A browser sends nothing for a cleared check box, so the hidden field of the same name
    // supplies the false. The field argument must arrive with its quotes, as it is pasted in
    // unchanged.
    return "<td align=center>\n<input type=\"hidden\" name=" + field + " value=false><input type=checkbox value=true " +
           (on ? "checked" : "") + " name=" + field + ">\n</td>\n";
}

}  // namespace

statistics_font_table& make_statistics_fonts(thread_struct* t) {
    config_struct* c = t->config;
    if (!c->statistics_fonts) {
        c->statistics_fonts = {new statistics_font_table(), free_fonts};
        for (int32_t i = 0; i < report_text_type_count; ++i) {
            const font_default& d = defaults[i];
            // The row number ties a default to its name, so both lists must keep the same order.
            // Row 0 becomes the face list at size -2, row 4 an empty face at size -1.
            c->statistics_fonts->styles[sstring(report_text_type_names[i])] =
                statistics_font{sstring(d.face ? face_v : ""), d.size, d.bold, d.italic, sstring("000000")};
        }
    }
    return *c->statistics_fonts;
}

void read_statistics_font(thread_struct* t, config_option* option, const char* source, config_mode mode) {
    // The indexes 0 to 5 below rely on this count; a shorter option changes nothing in the table.
    if (!option || option->values.size() < 6) {
        RAISE_INTERNAL(t);
        return;
    }
    const sstring type(option->values[0]->value_text(t, false));
    bool known = false;
    // An unknown name must not get through: the assignment at the end would add a new map entry,
    // which the writer and the editor would then show as a further text type.
    for (const char* name : report_text_type_names) known = known || type == name;
    if (!known) {
        raise_unexpected_config_token(t, "Text type", option, source, 1, &type);
        return;
    }
    statistics_font style;
    style.face = option->values[1]->value_text(t, false);
    style.size = static_cast<int32_t>(option->values[2]->as_integer());
    style.bold = option->values[3]->as_integer() != 0;
    style.italic = option->values[4]->as_integer() != 0;
    style.color = option->values[5]->value_text(t, false);
    for (auto& value : option->values) value->used = true;
    // Makes the defaults first when this is the first entry read, so the types that no entry
    // mentions still have a style.
    make_statistics_fonts(t).styles[type] = style;
}

sstring write_statistics_fonts(thread_struct* t, bool short_names, bool empty_as_word) {
    const statistics_font_table& fonts = make_statistics_fonts(t);
    const char* yes = short_names ? "t" : "true";
    const char* no = short_names ? "f" : "false";
    sstring text;
    // Every text is quoted with '"', '#' and '%' escaped, so faces read back as they were.
    for (const auto& [name, style] : fonts.styles) {
        text += short_names ? "sf " : "statistics_font ";
        text += config_word(name) + " " + config_word(style.face) + " ";
        // The size is written without a plus sign: 2 stays "2" and -2 stays "-2". The plus belongs
        // to the page tag alone.
        text += (std::to_string(style.size) + " ").c_str();
        text += style.bold ? yes : no;
        text += ' ';
        text += style.italic ? yes : no;
        text += ' ';
        text += config_word(style.color) + " \n";
    }
    return text;
}

void start_statistics_font(thread_struct* t, int32_t text_type) {
    const statistics_font* style = style_of(t, text_type);
    RETURN_IF_ERROR(t);
    std::string tag = "<font color=#";
    tag += valid_color(style->color) ? style->color.text() : "000000";
    tag += " size=";
    // In HTML a signed font size is relative and an unsigned one absolute. A negative number
    // brings its own sign, so 2 becomes +2, 0 becomes +0 and -2 stays as it is.
    if (style->size >= 0) tag += '+';
    tag += std::to_string(style->size);
    if (!style->face.empty()) tag += std::string(" face=\"") + html_escape(style->face).text() + "\"";
    tag += '>';
    // Italic opens before bold, and end_statistics_font closes bold before italic; change the
    // order in both places or the tags no longer nest.
    if (style->italic) tag += "<i>";
    if (style->bold) tag += "<b>";
    add_to_cgi(t, tag.c_str());
    RETURN_IF_ERROR(t);
}

// Looks the style up again instead of remembering what was opened, so the style must not change
// between the two calls.
void end_statistics_font(thread_struct* t, int32_t text_type) {
    const statistics_font* style = style_of(t, text_type);
    RETURN_IF_ERROR(t);
    std::string tag;
    if (style->bold) tag += "</b>";
    if (style->italic) tag += "</i>";
    tag += "</font>";
    add_to_cgi(t, tag.c_str());
    RETURN_IF_ERROR(t);
}

// Posts five fields per text type, named "sf-", the type name and "_1_of_5" to "_5_of_5": face,
// size, bold, italic, colour. The type name is the first value of the configuration entry, so
// field 1 here corresponds to value 2 there.
void write_statistics_fonts_editor(thread_struct* t) {
    const statistics_font_table& fonts = make_statistics_fonts(t);
    std::string page = "<table align=center>\n<tr>\n<td></td>\n";
    for (const char* heading : {"{FONT_FACE}", "{FONT_SIZE}", "{FONT_BOLD}", "{FONT_ITALICS}", "{FONT_COLOR}"})
        page += std::string("<td align=center><b>") + heading + "</b></td>\n";
    page += "</tr>\n";
    add_to_cgi(t, expand_markup(t, page.c_str()));
    RETURN_IF_ERROR(t);
    for (const auto& [name_text, style] : fonts.styles) {
        // Type names and values come from configuration text: escaped wherever they land.
        const std::string name = html_escape(name_text).text();
        // The language variable is looked up with the raw type name, since an escaped one could
        // miss it; the resulting label is escaped when it goes into the row.
        const std::string label = expand_markup_string(t, sstring(("{TEXT_TYPE_" + std::string(name_text.view()) + "}").c_str())).text();
        RETURN_IF_ERROR(t);
        std::string row = "<tr>\n<td align=right><b>" + std::string(html_escape(label).text()) + ":</b></td>\n";
        row += "<td align=center>\n<select name=\"sf-" + name + "_1_of_5\">\n";
        for (const char* face : {"Times", face_v})
            row += std::string("<option ") + (style.face == face ? "selected" : "") + ">" + face + "\n";
        row += "</select>\n</td>\n";
        row += "<td align=center><input type=text name=\"sf-" + name + "_2_of_5\" size=2 maxlength=2 value=\"" +
               std::to_string(style.size) + "\"></td>\n";
        row += flag_cell("\"sf-" + name + "_3_of_5\"", style.bold);
        row += flag_cell("\"sf-" + name + "_4_of_5\"", style.italic);
        row += "<td align=center><input type=text size=6 maxlength=6 name=\"sf-" + name + "_5_of_5\" value=\"" +
               html_escape(style.color).text() + "\"></td>\n</tr>\n";
        add_to_cgi(t, row.c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

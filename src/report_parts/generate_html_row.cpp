// Row and cell primitives of the report tables, the value bars, and the writer of one data row.
#include "report_parts/generate_html_row.h"

#include <string>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/services.h"

bool exporting_table(thread_struct* t) { return t->report_pages && t->report_pages->export_buffer; }

void start_table_row(thread_struct* t) {
    if (!exporting_table(t)) add_to_cgi(t, "<tr>");
}

void end_table_row(thread_struct* t) {
    if (exporting_table(t))
        t->report_pages->export_buffer->append("\r\n");
    else
        add_to_cgi(t, "</tr>\n");
}

void write_cell_text(thread_struct* t, const char* text) {
    if (!exporting_table(t)) {
        add_to_cgi(t, text);
        return;
    }
    // A comma inside a cell would split it: thousands dividers and labels keep ';' instead.
    std::string cell(text ? text : "");
    for (char& c : cell)
        if (c == ',') c = ';';
    t->report_pages->export_buffer->append(cell.c_str());
}

void start_table_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left,
                      int32_t row_span) {
    if (exporting_table(t)) return;
    const sstring shade = shade_color_hex(color, fraction);
    add_to_cgi4(t, "<td bgcolor=\"", shade.text(), "\"", left ? " align=\"left\"" : " align=\"right\"");
    RETURN_IF_ERROR(t);
    if (row_span > 1) {
        add_to_cgi3(t, " rowSpan=\"", long_to_temp(t, row_span), "\"");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, ">");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, heading ? text_type_table_heading : text_type_table_text);
}

void start_value_cell(thread_struct* t, const rgb_color& color, double fraction, bool heading, bool left) {
    start_table_cell(t, color, fraction, heading, left, 1);
}

void end_table_cell(thread_struct* t, bool heading) {
    if (exporting_table(t)) {
        t->report_pages->export_buffer->append(",");
        return;
    }
    end_statistics_font(t, heading ? text_type_table_heading : text_type_table_text);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>");
}

int64_t bar_length(int64_t max_length, uint64_t value, uint64_t largest) {
    if (largest == 0) return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(max_length) * value / largest);
}

void write_table_bar(thread_struct* t, int64_t length, const rgb_color& color) {
    const bool msie = t->globals->browser_msie;
    const int64_t width = (length == 0 ? 1 : length) + (msie ? 2 : 0);
    const int64_t height = t->config->table_bar_height - (msie ? 0 : 2);
    const std::string w = std::to_string(width), h = std::to_string(height);
    const sstring shade = shade_color_hex(color, 0.5);
    const std::string bar = "\n<table height=" + h + " width=" + w + " border=1 cellspacing=0 cellpadding=0>\n" +
                            "<tr>\n" + "<td bgcolor=\"" + shade.text() + "\" width=" + w + " height=" + h +
                            " colspan=" + w + " rowspan=" + h + "><spacer type=block width=" + w +
                            " height=" + h + "></td>\n" + "</tr></table>\n";
    add_to_cgi(t, bar.c_str());
}

sstring percent_text(thread_struct* t, uint32_t value, uint32_t total) {
    if (total == 0) return sstring("-");
    return sstring(double_to_temp(t, static_cast<double>(value) * 100.0 / static_cast<double>(total))) + "%";
}

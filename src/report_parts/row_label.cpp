// Row labels of report tables: item text, links, pictures, help links and notes.
#include "report_parts/row_label.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/view_output.h"
#include "core/ascii.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/temp_string.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "database/field_limit.h"
#include "database/page_descriptor.h"
#include "report_pages/services.h"
#include "sources/domain_names.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/make_link.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "webui/services.h"

namespace {

// The label cut into pieces of max_table_item_length characters, at most max_table_item_rows of
// them (taken as unsigned), and whether text was left over; false when the label is not longer.
bool label_pieces(thread_struct* t, std::string_view text, std::vector<std::string_view>& pieces, bool& more) {
    const int64_t piece_length = t->config->max_table_item_length;
    // A cut length of 0 or less would never use the text up: such a label is left whole.
    if (piece_length <= 0 || static_cast<int64_t>(text.size()) <= piece_length) return false;
    // A negative max_table_item_rows becomes a very large number here, so the pieces are in effect
    // not limited: -1 turns into 4294967295. With 0 no piece is taken, and wrap_escaped_label
    // shows just "...".
    const uint32_t most = static_cast<uint32_t>(t->config->max_table_item_rows);
    size_t position = 0;
    // A text of 25 characters with a piece length of 10 and 2 rows gives two pieces of 10 and
    // leaves 5 over; with 3 rows the last piece has 5 and nothing is left.
    for (uint32_t taken = 0; position < text.size() && taken < most; ++taken) {
        pieces.push_back(text.substr(position, static_cast<size_t>(piece_length)));
        position += pieces.back().size();
    }
    more = position < text.size();
    return true;
}

sstring drop_trailing_separator(const sstring& label, std::string_view separator) {
    if (separator.empty() || !label.view().ends_with(separator)) return label;
    return sstring(label.view().substr(0, label.view().size() - separator.size()));
}

}  // namespace

// Cutting comes before escaping, so a cut cannot fall inside an entity that the escaping makes,
// and the separator goes in as markup. A label that needs no cut is only escaped.
sstring wrap_escaped_label(thread_struct* t, const sstring& label, const char* separator) {
    std::vector<std::string_view> pieces;
    bool more = false;
    if (!label_pieces(t, label.view(), pieces, more)) return html_escape(label);
    sstring wrapped;
    for (std::string_view piece : pieces) {
        wrapped += html_escape(piece);
        wrapped += separator;
    }
    if (more) wrapped += "...";
    // This takes off the separator behind the last piece when the whole text fitted. When text was
    // left over, the label ends with "..." and the "<br>" before it stays.
    return drop_trailing_separator(wrapped, separator);
}

// A code such as "404" looks up SERVER_RESPONSE_404, and a code without a language variable takes
// the common unknown text. After an error the result is empty.
sstring server_response_label(thread_struct* t, const char* code) {
    sstring name = sstring("SERVER_RESPONSE_") + code;
    if (!language_variable_exists(t, name.text())) name = sstring("SERVER_RESPONSE_UNKNOWN");
    const sstring text = get_language_variable(t, name.text());
    if (t->error_flag) return sstring();
    // The text is the language module's own markup, never the logged code.
    const char* expanded = expand_markup(t, text.text());
    if (t->error_flag) return sstring();
    return sstring(expanded);
}

namespace {

// Only these schemes get a "go" link: a logged referrer may hold anything, "javascript:" too.
bool safe_go_target(const sstring& text) {
    const std::string lower = ascii_lowercase(text.view().substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("ftp://");
}

void write_go_link(thread_struct* t, const sstring& target) {
    add_to_cgi3(t, "<a href=\"", html_escape(target).text(), "\" target=\"vantrel_go\">");
    RETURN_IF_ERROR(t);
    write_image_tag(t, "go.gif", 14, 12, false);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</a>");
}

bool only_digits_and_dots(const sstring& text) {
    // Without this test an empty label would pass through the loop and count as an address.
    if (text.empty()) return false;
    for (char c : text.view())
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The label's decorations: the weekday of a day, the country or kind of a host's domain, the
// meaning of a response code.
void write_label_notes(thread_struct* t, page_descriptor* row_descriptor, int32_t field, const sstring& item) {
    const globals_struct& g = *t->globals;
    if (field == g.special_field_indices[special_field::date_time] &&
        current_subview_has(t, "Weekdays") && is_day_item(item.text())) {
        // The weekday is worked out from the text of the item in the row's limit; the label passed
        // in serves only to test that the row is a day.
        const int32_t day_item = limit_common_item(page_descriptor_limit(row_descriptor, field));
        RETURN_IF_ERROR(t);
        const char* day_text = item_text(t, field, day_item);
        RETURN_IF_ERROR(t);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        parse_date_time_string(t, day_text, year, month, day, hour, minute, second);
        RETURN_IF_ERROR(t);
        const sstring& name = weekday_name_of_date(t, day, month, year);
        add_to_cgi3(t, " (", expand_markup(t, name.text()), ")");
        RETURN_IF_ERROR(t);
    }
    if (field == g.special_field_indices[special_field::host] && current_subview_has(t, "DomainDescriptions")) {
        const char* country = domain_country_name(t, item.text(), false, false);
        RETURN_IF_ERROR(t);
        // A null country means there is nothing to say about this host, and the brackets are left
        // out as well.
        if (country) add_to_cgi3(t, " (", country, ")");
        RETURN_IF_ERROR(t);
    }
    const sstring& data_type = t->config->log_data_type;
    if (field == g.special_field_indices[special_field::server_response] &&
        (data_type == "http_access" || data_type == "firewall")) {
        const sstring label = server_response_label(t, item.text());
        add_to_cgi3(t, " (", label.text(), ")");
        RETURN_IF_ERROR(t);
    }
}

// The tests do not exclude each other, so one label may get several help links. The label has
// already lost its default page suffix when it arrives here.
void write_label_help_links(thread_struct* t, const sstring& label) {
    const subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t);
    const sstring& type = current->type;
    const bool lookups_off = !t->config->look_up_ip_numbers;
    const sstring ip_address = get_language_variable(t, "IP_ADDRESS");
    if (type == "field:page" && label.view().ends_with("?(parameters)")) write_help_link(t, "faq-pageparameters", "");
    RETURN_IF_ERROR(t);
    if ((type == "field:host" || type == "field:domain description") && label == ip_address.view() && lookups_off)
        write_help_link(t, "faq-dnslookup", "");
    RETURN_IF_ERROR(t);
    if (t->report_parts->zoom) write_help_link(t, "faq-zoomfarther", "");
    RETURN_IF_ERROR(t);
    if (type == "field:hostname" && only_digits_and_dots(label) && lookups_off) write_help_link(t, "faq-dnslookup", "");
}

}  // namespace

// The label is a small table of its own: the left cell holds the go link and the picture, the
// right cell the linked text, the help links and the notes. The link is made first because that
// step also supplies the label text the later steps work on.
void write_row_label(thread_struct* t, page_descriptor* table_descriptor, page_descriptor* row_descriptor,
                     int32_t field, int32_t picture_flag, bool link_flag) {
    const globals_struct& g = *t->globals;
    const int32_t page_field = g.special_field_indices[special_field::page];
    add_to_cgi(t, "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td valign=\"top\">\n");
    RETURN_IF_ERROR(t);
    // Making the link below may set this flag, and write_label_help_links reads it afterwards.
    // Without the reset, a mark left by an earlier row would give this one a help link too.
    t->report_parts->zoom = false;

    sstring label, url;
    const view* shown = current_view(t);
    if (shown && shown->subviews.size() == 1)
        make_link(t, table_descriptor, row_descriptor, current_view_number(t), nullptr, nullptr, false, label, url);
    else
        make_field_link(t, table_descriptor, row_descriptor, field, nullptr, nullptr, false, label, url);
    RETURN_IF_ERROR(t);

    const field_limit* limit = page_descriptor_limit(row_descriptor, field);
    const sstring item = field_limit_to_plain_label(limit);
    RETURN_IF_ERROR(t);
    if (link_flag && field == g.special_field_indices[special_field::referrer]) {
        // The suffix is cut from a copy because item is still needed as it stands for the notes at
        // the end.
        sstring target = item;
        if (target.view().starts_with("(")) {
            // The blank picture has the same size as the go picture, 14 by 12, so labels line up
            // whether or not their row has a go link.
            write_image_tag(t, "blank.gif", 14, 12, false);
        } else {
            cut_default_page_suffix(target);
            if (safe_go_target(target))
                write_go_link(t, target);
            else
                write_image_tag(t, "blank.gif", 14, 12, false);
        }
        RETURN_IF_ERROR(t);
    } else if (link_flag && field == page_field && !t->config->server_root.empty()) {
        sstring target = item;
        cut_default_page_suffix(target);
        // The two texts are joined without a separator, so server_root has to end where the page's
        // text begins.
        write_go_link(t, t->config->server_root + target.text());
        RETURN_IF_ERROR(t);
    }

    const char* picture = nullptr;
    // Rows of an entry or exit table get a folder or file picture too, which is why page_field is
    // passed and not field. The picture is picked before the default page suffix is cut from the
    // label.
    if (picture_flag < 0 && (entry_exit_table_in_progress(t) || field == page_field))
        picture = path_icon_name(t, page_field, label.text());
    if (picture) {
        write_image_tag(t, picture, 14, 12, false);
        RETURN_IF_ERROR(t);
    } else {
        // A no-break space in the table's font fills the cell of a row that has no picture.
        start_statistics_font(t, text_type_table_text);
        RETURN_IF_ERROR(t);
        add_to_cgi(t, "&nbsp;");
        RETURN_IF_ERROR(t);
        end_statistics_font(t, text_type_table_text);
        RETURN_IF_ERROR(t);
    }

    // The result is kept for the note further down, since from here on the label no longer shows
    // that it had the suffix.
    const bool default_page = cut_default_page_suffix(label);
    sstring shown_text = item_display_name(t, field, label.text());
    RETURN_IF_ERROR(t);
    // An exported label stays whole and unescaped here; wrapping would put entities and "<br>"
    // into the exported cell.
    if (!exporting_table(t)) shown_text = wrap_escaped_label(t, shown_text, "<br>\n");
    RETURN_IF_ERROR(t);

    add_to_cgi(t, "</td><td valign=top>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_table_text);
    RETURN_IF_ERROR(t);
    if (!url.empty()) add_to_cgi3(t, "<a href=", url.text(), ">");
    RETURN_IF_ERROR(t);
    // On the page the label is escaped and wrapped already; in an export it is the log's text.
    if (exporting_table(t))
        write_outside_cell_text(t, shown_text);
    else
        write_cell_text(t, shown_text.text());
    RETURN_IF_ERROR(t);
    if (!url.empty()) add_to_cgi(t, "</a>");
    RETURN_IF_ERROR(t);

    write_label_help_links(t, label);
    RETURN_IF_ERROR(t);
    if (default_page) {
        output_translated(t, " <font color=#909090>{DEFAULT_PAGE}</font>");
        RETURN_IF_ERROR(t);
    }
    // The notes get item, the plain text from the row's limit, and not label, whose suffix may
    // have been cut by now.
    write_label_notes(t, row_descriptor, field, item);
    RETURN_IF_ERROR(t);
    end_statistics_font(t, text_type_table_text);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr></table>\n");
}

// The test page_field >= 0 matters when both fields are -1, which would otherwise count as a
// match. Only a page text ending in "/" gets the folder picture, and the result is not null in
// either case.
const char* path_icon_name(thread_struct* t, int32_t database_field, const char* item_text) {
    const int32_t page_field = t->globals->special_field_indices[special_field::page];
    return database_field == page_field && page_field >= 0 && text_ends_with_char(item_text, '/') ? "dir.gif" : "file.gif";
}

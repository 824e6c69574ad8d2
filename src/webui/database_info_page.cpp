// The database information page of a configuration: its name and database fields, whether the
// database is built, the first and last entry, when the log source last changed, the sizes of
// the database's tables, and the direct link to its statistics.
#include <ctime>
#include <memory>
#include <string>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/field_lookup.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/post_config.h"
#include "config/resident_configs.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "control/view_output.h"
#include "core/date_convert.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/database_segment.h"
#include "database/field_limit.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "database/subitem_lists.h"
#include "logproc/process_log_data.h"
#include "logproc/services.h"
#include "report_parts/row_label.h"
#include "sources/log_source.h"
#include "webui/admin_page_frame.h"
#include "webui/config_pages.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// The test is only for the presence of a file named config in the database directory; its contents
// are not read. The name is joined without a separator, so the normalized directory has to end in
// one.
bool info_database_built(thread_struct* t) {
    return file_exists(t, (normalize_local_path(t, t->config->database_directory) + "config").text());
}

// The earliest and latest item of the date/time field (ties keep the first in item order).
void write_entry_dates(thread_struct* t) {
    const int32_t field = t->globals->special_field_indices[special_field::date_time];
    // A negative index means the configuration has no date/time field. Both entry rows are then
    // left out, unlike the case of a field without usable dates, which gives rows with empty
    // values.
    if (field < 0) return;
    const int32_t count = item_count(t, field);
    RETURN_IF_ERROR(t);
    // Only the leaves under the root are entries; the levels above them are periods.
    std::unique_ptr<field_limit, void (*)(field_limit*)> root(init_field_limit_item(t, field, 1), destroy_field_limit);
    RETURN_IF_ERROR(t);
    const uint8_t* flags = root ? field_limit_item_flags(root.get()) : nullptr;
    RETURN_IF_ERROR(t);
    // Item number -1 stands for "nothing found yet" and is also what the row loop below tests.
    int32_t earliest = -1, latest = -1;
    int64_t minimum = 0, maximum = 0;
    for (int32_t item = 1; flags && item <= count; ++item) {
        if (!flags[item]) continue;
        const char* text = item_text(t, field, item);
        RETURN_IF_ERROR(t);
        if (!text || !*text) continue;
        const int64_t seconds = date_time_string_to_seconds(t, text);
        RETURN_IF_ERROR(t);
        // A text that converts to zero or less is treated as having no date, so it can become
        // neither the earliest nor the latest entry.
        if (seconds <= 0) continue;
        // The first dated item seeds the limits one second off on either side, so both strict
        // comparisons below accept it. With 100 seconds the limits become 101 and 99, and the item
        // is taken as earliest and latest at once. Later items must be strictly smaller or larger,
        // which keeps the first of equal ones.
        if (earliest < 0) {
            minimum = seconds + 1;
            maximum = seconds - 1;
        }
        if (seconds < minimum) minimum = seconds, earliest = item;
        if (seconds > maximum) maximum = seconds, latest = item;
    }
    for (const auto& [label, item] : {std::pair{"{OVERVIEW_EARLIEST_ENTRY_LABEL}", earliest},
                                      std::pair{"{OVERVIEW_LATEST_ENTRY_LABEL}", latest}}) {
        // When no item qualified, the empty text goes through the same steps, so the row is still
        // written.
        const char* text = item >= 0 ? item_text(t, field, item) : "";
        RETURN_IF_ERROR(t);
        const sstring shown = item_display_name(t, field, text ? text : "");
        RETURN_IF_ERROR(t);
        write_info_row(t, label, html_escape(shown));
        RETURN_IF_ERROR(t);
    }
}

void write_log_source_modified(thread_struct* t) {
    // Zero means no known time. It stays zero when the configuration has no log sources, and the
    // row then shows an empty value.
    int64_t modified = 0;
    if (!t->config->log_sources.empty()) {
        // The flags are applied before the source object is made from the configuration, and
        // rescan supplies the time shown.
        apply_log_source_flags(t);
        RETURN_IF_ERROR(t);
        std::unique_ptr<log_source> source = make_profile_log_source(t, false);
        RETURN_IF_ERROR(t);
        modified = source->rescan();
        RETURN_IF_ERROR(t);
    }
    char text[32] = "";
    if (modified > 0) {
        const std::time_t when = static_cast<std::time_t>(modified);
        std::tm local{};
        // The time is shown in the server's local time zone. localtime_r fills a local structure,
        // so threads writing pages at the same time don't share a buffer. A result such as
        // 05/Jan/2024 13:04:09 takes 20 characters and fits the 32 bytes.
        localtime_r(&when, &local);
        std::strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local);
    }
    write_info_row(t, "{OVERVIEW_LOG_SOURCE_MODIFIED_LABEL}", sstring(text));
    RETURN_IF_ERROR(t);
}

// The sizes of the segment tables, summed in 64 bits (a database can pass 4 GiB).
void write_database_sizes(thread_struct* t) {
    // The groups are created before they are counted, because the loops below run over the numbers
    // read afterwards.
    create_database_groups(t);
    RETURN_IF_ERROR(t);
    double total = 0, resident = 0;
    const int32_t groups = xref_group_count(t);
    const int32_t segments = segment_count(t);
    for (int32_t group = 0; group < groups; ++group) {
        for (int32_t number = 0; number < segments; ++number) {
            database_segment* segment = main_segment(t, group, static_cast<uint32_t>(number));
            RETURN_IF_ERROR(t);
            // A group can lack a segment of a given number; it adds nothing to either sum.
            if (!segment) continue;
            // The header has to be there before the entry size and slot count are read from the
            // segment.
            segment->ensure_header(t);
            RETURN_IF_ERROR(t);
            // Both factors are converted before they are multiplied, so the product can't wrap in
            // a narrower integer type. 64 bytes times 100,000,000 slots gives 6,400,000,000, more
            // than 32 bits hold.
            const double size = static_cast<double>(segment->entry_size) * static_cast<double>(segment->slots);
            total += size;
            // The resident size is a part of the total, not an addition to it: a loaded segment
            // counts in both.
            if (segment->loaded) resident += size;
        }
    }
    // The item tables and hierarchy lists of every field.
    double indices = 0, hierarchies = 0;
    const int32_t fields = num_database_fields(t->globals);
    for (int32_t field = 0; field < fields; ++field) {
        indices += static_cast<double>(item_table_bytes(t, field));
        RETURN_IF_ERROR(t);
        hierarchies += hierarchy_list_bytes(t, field);
        RETURN_IF_ERROR(t);
    }
    for (const auto& [label, bytes] : {std::pair{"{OVERVIEW_TOTAL_DATABASE_SIZE_LABEL}", total},
                                       std::pair{"{OVERVIEW_RESIDENT_DATABASE_SIZE_LABEL}", resident},
                                       std::pair{"{OVERVIEW_INDICES_SIZE_LABEL}", indices},
                                       std::pair{"{OVERVIEW_HIERARCHIES_SIZE_LABEL}", hierarchies}}) {
        const sstring shown = format_number(t, bytes, number_format::bytes);
        RETURN_IF_ERROR(t);
        write_info_row(t, label, html_escape(shown));
        RETURN_IF_ERROR(t);
    }
}

// What the scan of the log source found: its files, its entries and those the filters accepted,
// and per database field the deepest level met with the value that reached it.
void write_scan_rows(thread_struct* t, const log_source_summary& scan) {
    write_info_row(t, "{SCAN_LOG_FILES}", scan.files);
    RETURN_IF_ERROR(t);
    write_info_row(t, "{SCAN_LOG_ENTRIES}", sstring(std::to_string(scan.entries_processed).c_str()));
    RETURN_IF_ERROR(t);
    write_info_row(t, "{SCAN_LOG_ENTRIES_ACCEPTED}", sstring(std::to_string(scan.entries_accepted).c_str()));
    RETURN_IF_ERROR(t);
    const int32_t fields = num_database_fields(t->globals);
    // The loop stops at the shorter of the field list and the scan's depth list. The deepest
    // values are read with the same index, so that list must be at least as long as the depth
    // list.
    for (int32_t field = 0; field < fields && static_cast<size_t>(field) < scan.max_depth.size(); ++field) {
        const sstring name = database_field_name(t, field);
        RETURN_IF_ERROR(t);
        // The row's label is expanded inside write_info_row, so FIELD must be set anew before each
        // row. The name is escaped for HTML and then encoded as plain text for the markup
        // expansion.
        set_language_variable(t, "FIELD", encode_plain_markup_value(html_escape(name).view()).text());
        const sstring shown = item_display_name(t, field, scan.deepest_value[static_cast<size_t>(field)].text());
        RETURN_IF_ERROR(t);
        const sstring wrapped = wrap_escaped_label(t, shown, "<br>\n");
        RETURN_IF_ERROR(t);
        const std::string value = std::to_string(scan.max_depth[static_cast<size_t>(field)]) + "&nbsp;&nbsp;(" +
                                  std::string(wrapped.view()) + ")";
        write_info_row(t, "{SCAN_LOG_FIELD_DEPTH}", sstring(value.c_str()));
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "<tr><td colspan=2><hr></td></tr>\n");
    RETURN_IF_ERROR(t);
}

// A null scan means none was asked for, and the table starts with the name. The rows that need a
// database are written in two places, around the log source row, and both depend on the one test
// of whether it is built.
void write_database_info_table(thread_struct* t, const log_source_summary* scan) {
    config_struct* c = t->config;
    add_to_cgi(t, "<table border=0>\n");
    RETURN_IF_ERROR(t);
    if (scan) {
        write_scan_rows(t, *scan);
        RETURN_IF_ERROR(t);
    }
    write_info_row(t, "{OVERVIEW_NAME_LABEL}", html_escape(c->config_name));
    RETURN_IF_ERROR(t);
    std::string fields;
    const int32_t field_count = num_database_fields(t->globals);
    for (int32_t field = 0; field < field_count; ++field) {
        const sstring name = database_field_name(t, field);
        RETURN_IF_ERROR(t);
        // The separator goes before every name but the first, so the list doesn't end in a comma.
        if (!fields.empty()) fields += ",<br>";
        fields += html_escape(name).text();
    }
    write_info_row(t, "{OVERVIEW_DBFIELDS_LABEL}", sstring(fields.c_str()));
    RETURN_IF_ERROR(t);
    const bool built = info_database_built(t);
    write_info_row(t, "{OVERVIEW_DBBUILT_LABEL}", sstring(built ? "yes" : "no"));
    RETURN_IF_ERROR(t);
    if (built) {
        // The database is connected before the entry dates are looked up, and the connection also
        // serves the sizes further down. An unbuilt database is not connected here.
        connect_database(t);
        RETURN_IF_ERROR(t);
        write_entry_dates(t);
        RETURN_IF_ERROR(t);
    }
    write_log_source_modified(t);
    RETURN_IF_ERROR(t);
    if (built) {
        write_database_sizes(t);
        RETURN_IF_ERROR(t);
    }
    // The configuration name is escaped for a URL and put between encoded quotes (%22), which mark
    // where the name starts and ends among the words joined by plus signs.
    const sstring words = sstring("?rfcf+%22") + url_escape(t, c->config_name.text(), false) + "%22+cm+vs";
    RETURN_IF_ERROR(t);
    const sstring link = server_url_link(t, words.text());
    RETURN_IF_ERROR(t);
    write_info_row(t, "{OVERVIEW_DIRECT_URL_LABEL}", link);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

}  // namespace

// The label goes through token expansion, but the value is written as it stands. Callers must
// therefore pass finished HTML, with any text from the configuration or the log already escaped;
// in return they can put line breaks in it.
void write_info_row(thread_struct* t, const char* label, const sstring& value) {
    add_to_cgi(t, "<tr><td align=right valign=top><b>");
    RETURN_IF_ERROR(t);
    output_translated(t, label);
    RETURN_IF_ERROR(t);
    add_to_cgi3(t, ":</b></td><td>", value.text(), "</td></tr>\n");
    RETURN_IF_ERROR(t);
}

void generate_database_info_page(thread_struct* t) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // This pointer is borrowed from the web state, which keeps ownership. Its presence is the
    // request for a scan, and scan_log_source below fills the same object, so the table later
    // reads the results through it.
    const log_source_summary* const scan = g->webui->log_source_scan.get();
    derive_page_settings(t, false, false);
    RETURN_IF_ERROR(t);
    if (scan) {
        // Before scanning, the words select this configuration and the result is copied to the
        // settings. The order matters, as the scan comes after both steps.
        apply_internal_words(t,
                             {{"i", "configpage"}, {"ip", "configpage"}, {"ac", "overview"}, {"rfcf", c->config_name}},
                             "(internal config switching rfcf 2)");
        RETURN_IF_ERROR(t);
        copy_config_to_settings(t);
        RETURN_IF_ERROR(t);
        scan_log_source(t, *g->webui->log_source_scan);
        RETURN_IF_ERROR(t);
    }
    set_language_variable(t, "config_name", encode_plain_markup_value(html_escape(c->config_name).view()).text());
    // A long scan may have sent a progress page: the page then goes out as the task's result.
    write_admin_page(
        t,
        {.title = "{DATABASE_INFO_PAGE_TITLE}",
         .bar_title = "{DATABASE_INFO_PAGE_TITLE}\n",
         .page_words = {{"rfcf", c->config_name}, {"i", sstring("databaseinfo")}, {"ip", sstring("databaseinfo")}}},
        [&] {
            output_translated(t,
                              "<table align=\"center\" border=\"0\">\n<tr>\n<td><input type=\"submit\" "
                              "name=\"cgionly_configpage\" value=\"{BACK_TO_CONFIG_MENU_BUTTON}\"></td>\n</tr>\n"
                              "</table>\n<hr>\n");
            RETURN_IF_ERROR(t);
            // The button that starts a scan is offered only while the page has no scan results to
            // show.
            if (!scan) {
                output_translated(t,
                                  "<table border=\"0\" width=\"100%\">\n<tr><td align=\"center\">\n"
                                  "{FOR_MORE_INFORMATION_LABEL}: \n"
                                  "<input type=\"submit\" name=\"cgionly_scanlogsource\" "
                                  "value=\"{SCAN_AND_SUMMARIZE_BUTTON}\">\n</td></tr>\n</table>\n<hr>\n");
                RETURN_IF_ERROR(t);
            }
            add_to_cgi(t, "<table border=\"0\" align=\"center\"><tr><td>\n");
            RETURN_IF_ERROR(t);
            write_database_info_table(t, scan);
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "</td></tr></table>\n");
            RETURN_IF_ERROR(t);
        });
    RETURN_IF_ERROR(t);
}

// The table of configuration sections: each section's reader and writer, indexed by the option
// table's section column.
#include "config/config_sections.h"

#include <cstring>
#include <iterator>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/database_field_info.h"
#include "config/log_field_info.h"
#include "config/write_config.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "database/services.h"
#include "logproc/services.h"
#include "report_parts/services.h"
#include "sources/services.h"

namespace {

void read_log_filters(thread_struct* t, config_option* option, config_token_position& position, const char* source,
                      config_token_position end, config_mode mode) {
    // The last argument is the only difference between the two filter readers: false selects the
    // log filters, true the log parsing filters.
    read_log_filters_text(t, option, position, source, end, mode, false);
}
void read_log_parsing_filters(thread_struct* t, config_option* option, config_token_position& position,
                              const char* source, config_token_position end, config_mode mode) {
    read_log_filters_text(t, option, position, source, end, mode, true);
}

// The writers from here on adapt functions of other signatures to config_section_writer. The
// unnamed third argument is empty_as_word, which has no effect on these sections.
sstring write_log_filters(thread_struct* t, bool short_names, bool) { return write_log_filters_text(t, short_names, false); }
sstring write_log_parsing_filters(thread_struct* t, bool short_names, bool) {
    return write_log_filters_text(t, short_names, true);
}
sstring write_log_fields(thread_struct* t, bool short_names, bool) { return write_log_field_info_text(t, short_names); }
sstring write_database_fields(thread_struct* t, bool short_names, bool) {
    return write_database_field_info_text(t, short_names);
}
sstring write_xref_groups_section(thread_struct* t, bool short_names, bool) { return write_xref_groups(t, short_names); }
sstring write_views(thread_struct* t, bool short_names, bool) { return write_view_info(t, short_names); }

// Always the shortcut, and always one quoted word, whatever the sources' text holds.
sstring write_log_sources(thread_struct* t, bool, bool) {
    const sstring sources = log_sources_text(t);
    RETURN_IF_ERROR(t, sstring());
    sstring word = config_value_word(t, sources.text(), false);
    RETURN_IF_ERROR(t, sstring());
    // The word may come back bare or already quoted, and only a bare one gets quotes here, so none
    // is quoted twice: abc is written as lsu "abc".
    if (!word.starts_with_char('"')) word = sstring("\"") + word + "\"";
    return sstring("lsu ") + word;
}

// The row number is the lookup key, so a row's place matters as much as its content. Rows that
// leave out the last column get false and do not mark the definitions as redefined. The statistics
// fonts have no token reader: their values are read as an ordinary option's and then go to
// read_statistics_font.
constexpr config_section sections[] = {
    {option_section::none, "", nullptr, nullptr, nullptr},
    {option_section::log_filters, "log_filters", read_log_filters, nullptr, write_log_filters, true},
    {option_section::log_parsing_filters, "log_parsing_filters", read_log_parsing_filters, nullptr,
     write_log_parsing_filters, true},
    {option_section::log_fields, "log_field_info", read_log_field_info_text, nullptr, write_log_fields, true},
    {option_section::database_fields, "database_field_info", read_database_field_info_text, nullptr,
     write_database_fields, true},
    {option_section::xref_groups, "cross_reference_groups", apply_xref_groups_section, nullptr,
     write_xref_groups_section, true},
    {option_section::log_sources, "log_source_url", parse_log_source_text, nullptr, write_log_sources},
    {option_section::views, "view_info", read_view_info, nullptr, write_views},
    {option_section::statistics_fonts, "statistics_font", nullptr, read_statistics_font, write_statistics_fonts},
};
static_assert(std::size(sections) == option_section_count);

// The length check alone would accept two swapped rows, and section_of would then hand an option
// to the wrong reader. This compares each row's own section with its index at compile time.
constexpr bool indexed_by_section() {
    for (size_t i = 0; i < std::size(sections); ++i)
        if (static_cast<size_t>(sections[i].section) != i) return false;
    return true;
}
static_assert(indexed_by_section(), "one entry per section, in the order of option_section");

}  // namespace

const config_section* section_of(const config_option* option) {
    const auto index = static_cast<size_t>(option->section);
    // The row for none only keeps the indexes aligned and is not handed out, so a caller can take
    // a non-null result as a real section with a writer.
    if (option->section == option_section::none || index >= std::size(sections)) return nullptr;
    return &sections[index];
}

void read_config_section(thread_struct* t, config_option* option, config_token_position& position,
                         const char* source, config_token_position end, config_mode mode) {
    const config_section* section = section_of(option);
    // Having a section is not enough: the statistics fonts have one without a token reader and
    // raise the internal error here, as an ordinary option does.
    if (!section || !section->read) return RAISE_INTERNAL(t);
    section->read(t, option, position, source, end, mode);
    // The marks below are set only after a successful read; a section that failed leaves both
    // flags as they were.
    RETURN_IF_ERROR(t);
    // Texts read only to list or to detect keep nothing, and the defaults' sections apply nothing;
    // a text the program composes itself belongs to a step that settles its own fields.
    if (mode == CONFIG_MODE_INTERNAL || mode == CONFIG_MODE_LOG_FORMAT || mode == CONFIG_MODE_CONFIG_LIST ||
        mode == CONFIG_MODE_DEFAULTS)
        return;
    if (section->section == option_section::views) t->config->views_read = true;
    if (section->redefines_fields) t->config->definitions_redefined = true;
}

bool write_config_section(thread_struct* t, const config_option* option, bool short_names, bool empty_as_word,
                          sstring& text) {
    const config_section* section = section_of(option);
    // Several options may share a section, and matching the name keeps the whole text from being
    // written once for each of them.
    if (!section || std::strcmp(option->long_name, section->written_by) != 0) return false;
    text = section->write(t, short_names, empty_as_word);
    if (t->error_flag) {
        text = sstring();
        TRACE_ERROR(t);
    }
    // True is returned even after an error, because the line still belongs to the section. The
    // caller has to look at the error flag and must not take the empty text for an empty section.
    return true;
}

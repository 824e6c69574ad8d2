// The view_info section: every view and subview of a configuration as configuration text, and
// its reader.
#include <string>

#include "config/config_struct.h"
#include "config/config_tokens.h"
#include "config/field_lookup.h"
#include "config/field_text.h"
#include "config/read_command_line_config.h"
#include "config/write_config.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"

namespace {

// The t/f forms go with the short section name "vi" and the true/false forms with "view_info";
// write_view_info passes the same short_names to both.
const char* flag_word(bool on, bool short_names) {
    if (short_names) return on ? "t" : "f";
    return on ? "true" : "false";
}

// The readers compare the word with "expanded" alone, so any other word is read as collapsed.
const char* state_word(bool expanded) { return expanded ? "expanded" : "collapsed"; }

// Names, types and filters are always quoted, with '"', '#' and '%' escaped, so any text reads
// back as it was.
sstring quoted(const sstring& text) { return config_word(text); }

// Commas stand only between elements, not at either end, because read_subview takes each comma as
// the boundary between two elements.
sstring joined_elements(const subview* s) {
    sstring list;
    for (size_t i = 0; i < s->enabled_elements.size(); ++i) {
        if (i > 0) list += ',';
        list += s->enabled_elements[i];
    }
    return list;
}

// What happens to the views read.
enum class view_reading { replace, append, parse_only };

// In the two parse_only modes the section is still read to its end, so the position moves past it,
// but the views of the configuration stay as they are. Any mode not named here replaces them.
view_reading reading_for_mode(config_mode mode) {
    if (mode == CONFIG_MODE_LOG_FORMAT || mode == CONFIG_MODE_CONFIG_LIST) return view_reading::parse_only;
    if (mode == CONFIG_MODE_APPEND) return view_reading::append;
    return view_reading::replace;
}

// Reads one subview in exactly the order subview_to_config_text writes it; a field added to one
// must be added at the same place in the other. The first word is either a name or the marker that
// closes the list, and after the marker nothing more is read.
void read_subview(subview* s, field_value_reader& in) {
    thread_struct* t = s->context;
    const sstring name = in.text();
    RETURN_IF_ERROR(t);
    if (name == "subview_end") {
        s->end_marker = true;
        return;
    }
    s->name = name;
    s->type = in.text();
    RETURN_IF_ERROR(t);
    // The type is refreshed as soon as it is known and before the later fields are read, so what
    // the text says about filter, sorting and elements is stored last and wins.
    refresh_subview_type(s, false, false);
    RETURN_IF_ERROR(t);
    s->filter = in.text();
    s->show = in.flag();
    s->showOffline = in.flag();
    s->sortBy = in.text();
    const sstring elements = in.text();
    RETURN_IF_ERROR(t);
    // This word stands in place of an element list: no elements are taken from the text, and the
    // second refresh, now with both flags true, runs instead.
    if (elements == "(defaults)") {
        refresh_subview_type(s, true, true);
        RETURN_IF_ERROR(t);
    } else {
        // The elements of the text replace those already held. For "a,bc" the first comma is at 1,
        // so "a" is stored and start becomes 2; no further comma is found, and the rest, "bc", is
        // stored as the last element.
        s->enabled_elements.clear();
        int32_t start = 0;
        for (;;) {
            const int32_t comma = elements.find_char_from(',', start);
            if (comma < 0) {
                s->enabled_elements.push_back(elements.substr_from(start));
                break;
            }
            s->enabled_elements.push_back(elements.substr(start, comma - start));
            start = comma + 1;
        }
    }
    s->maxTableRows = in.integer();
    s->maxTableRowsOffline = in.integer();
    s->maxDepthOffline = in.integer();
    const sstring state = in.text();
    RETURN_IF_ERROR(t);
    s->expanded = state == "expanded";
}

// Reads the view's own three fields and then its subviews up to "subview_end". After an error the
// view may be half filled; the caller then returns without storing it.
void read_view(view* v, field_value_reader& in) {
    thread_struct* t = v->context;
    const sstring name = in.text();
    RETURN_IF_ERROR(t);
    if (name == "view_end") {
        v->end_marker = true;
        return;
    }
    v->name = name;
    v->filter = in.text();
    const sstring state = in.text();
    RETURN_IF_ERROR(t);
    v->expanded = state == "expanded";
    for (;;) {
        auto s = std::make_unique<subview>(t, subview::to_be_read{});
        read_subview(s.get(), in);
        RETURN_IF_ERROR(t);
        // The subview that carries the end marker only stops the loop and is not added to the
        // view.
        if (s->end_marker) return;
        // A table of a field the configuration no longer has is dropped, so the rest still loads.
        if (s->type.starts_with("field:") && find_database_field_index(t, s->type.text() + 6) == -1) continue;
        // The whole row has been read by now, so a row that was dropped has still moved the
        // position on to the next subview.
        v->subviews.push_back(std::move(s));
    }
}

}  // namespace

// Gives one row without indentation or line end, which view_to_config_text adds. An error gives an
// empty string, so the caller has to look at the error flag and not at the text.
sstring subview_to_config_text(thread_struct* t, const subview* s, bool short_names) {
    sstring line = quoted(s->name) + " " + quoted(s->type) + " " + quoted(s->filter) + " ";
    line += flag_word(s->show, short_names);
    line += ' ';
    line += flag_word(s->showOffline, short_names);
    line += ' ';
    const sstring sort_by = config_value_word(t, s->sortBy.text(), false);
    RETURN_IF_ERROR(t, sstring());
    const sstring elements = config_value_word(t, joined_elements(s).text(), false);
    RETURN_IF_ERROR(t, sstring());
    line += sort_by + " " + elements + " ";
    line += (std::to_string(s->maxTableRows) + " " + std::to_string(s->maxTableRowsOffline) + " " +
             std::to_string(s->maxDepthOffline) + " ")
                .c_str();
    line += state_word(s->expanded);
    line += ' ';
    return line;
}

// The name is indented by two spaces, everything below it by four. The closing "subview_end" is
// written even for a view without subviews, since read_view stops only there or on an error.
sstring view_to_config_text(thread_struct* t, const view* v, bool short_names) {
    sstring block = sstring("  ") + quoted(v->name) + "\n";
    const sstring filter = config_value_word(t, v->filter.text(), false);
    RETURN_IF_ERROR(t, sstring());
    block += sstring("    ") + filter + "\n";
    block += sstring("    ") + state_word(v->expanded) + "\n";
    for (const auto& s : v->subviews) {
        const sstring line = subview_to_config_text(t, s.get(), short_names);
        RETURN_IF_ERROR(t, sstring());
        block += sstring("    ") + line + "\n";
    }
    block += "    subview_end\n";
    return block;
}

// The word "standard" names the layout and is the first thing read_view_info asks for. With no
// views the section is still complete: heading, layout and "view_end", the last without a line
// end.
sstring write_view_info(thread_struct* t, bool short_names) {
    sstring text(short_names ? "vi\n" : "view_info\n");
    text += "  standard\n";
    if (t->config->views)
        for (const auto& v : *t->config->views) {
            text += view_to_config_text(t, v.get(), short_names);
            if (t->error_flag) {
                // The view's block stays empty; the caller sees the error.
                TRACE_ERROR(t);
                break;
            }
        }
    text += "  view_end";
    return text;
}

void read_view_info(thread_struct* t, config_option* option, config_token_position& position, const char* source,
                    config_token_position end, config_mode mode) {
    field_value_reader in{t, option, source, position, end};
    const sstring layout = in.text();
    RETURN_IF_ERROR(t);
    // The layout is checked before anything is cleared, so a section of an unknown layout leaves
    // the present views in place.
    if (layout != "standard") {
        RAISE(t, "{ERROR_INVALID_VI_LAYOUT}", source);
        return;
    }
    const view_reading reading = reading_for_mode(mode);
    // Clearing happens once, before the first view is read. If a later view fails, the views
    // stored before it remain.
    if (reading == view_reading::replace) clear_views(t->globals);
    if (reading != view_reading::parse_only) t->config->default_views_counts = -1;
    const view_label_memo_scope labels(t);
    for (;;) {
        auto v = std::make_unique<view>(t);
        read_view(v.get(), in);
        RETURN_IF_ERROR(t);
        if (v->end_marker) return;
        // In parse_only the view is freed at the end of this round; otherwise the configuration
        // takes ownership of it.
        if (reading != view_reading::parse_only) configuration_views(t->config).push_back(std::move(v));
    }
}

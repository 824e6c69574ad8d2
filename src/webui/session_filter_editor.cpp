// The session filter editor: one choice among no filter, the sessions that contain a page, the
// sessions of a visitor and one session, listing only what the sessions of the current report
// filters hold. Its apply button stores the choice and lets the run show the report.
#include <algorithm>
#include <string>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "control/cgi_input.h"
#include "control/services.h"
#include "core/browsing_state.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/item_tables.h"
#include "database/services.h"
#include "report_pages/page_driver.h"
#include "report_pages/visitor_sessions.h"
#include "report_parts/services.h"
#include "webui/admin_page_frame.h"
#include "webui/filter_editor.h"
#include "webui/services.h"

namespace {

// The texts of the field's items that occur in a session, in list order.
std::vector<sstring> flagged_item_texts(thread_struct* t, int32_t field, const std::vector<uint8_t>& flags) {
    std::vector<sstring> texts;
    if (field < 0) return texts;
    const int32_t count = item_count(t, field);
    for (int32_t item = 1; item <= count && static_cast<size_t>(item) < flags.size(); ++item) {
        if (!flags[static_cast<size_t>(item)]) continue;
        const char* text = item_text(t, field, item);
        RETURN_IF_ERROR(t, texts);
        texts.emplace_back(text ? text : "");
    }
    return texts;
}

// One radio button with its list; the option whose filter text is the current one is selected.
// Texts come from the log: escaped in the option's value and its label.
void write_session_choice(thread_struct* t, const char* type, const char* prefix, const char* label,
                          const char* select_name, std::vector<sstring> texts, const sstring& current) {
    std::sort(texts.begin(), texts.end(),
              [](const sstring& a, const sstring& b) { return text_less_nocase(a.view(), b.view()); });
    std::string html = std::string("<input type=\"radio\" name=\"cgionly_Type\" value=\"") + type + "\"";
    if (current.starts_with(prefix)) html += " checked";
    html += std::string("> ") + label + ": ";
    output_translated(t, html.c_str());
    RETURN_IF_ERROR(t);
    html = std::string("<ul><select name=\"") + select_name + "\">\n";
    for (const sstring& text : texts) {
        const sstring escaped = html_escape(text);
        html += "<option value=\"" + std::string(escaped.view()) + "\"";
        if (current == sstring(prefix) + text) html += " selected";
        html += ">" + std::string(escaped.view()) + "\n";
    }
    html += "</select></ul>\n";
    add_to_cgi(t, html.c_str());
}

// The page's body: the three choices with their lists, then the editing state is saved.
void write_session_filter_body(thread_struct* t, const sstring& temp_path, std::vector<sstring> pages,
                               std::vector<sstring> visitors, std::vector<sstring> sessions) {
    config_struct* c = t->config;
    add_to_cgi(t, "<center>\n<table border=0 cellpadding=5><tr>\n<td bgcolor=#e0e0e0 valign=top width=30%>\n<center>\n");
    const int32_t instructions = report_text_type("instructions");
    start_statistics_font(t, instructions);
    RETURN_IF_ERROR(t);
    output_translated(t, "{EDIT_SESSION_FILTER_INSTRUCTIONS}<p>\n");
    RETURN_IF_ERROR(t);
    end_statistics_font(t, instructions);
    RETURN_IF_ERROR(t);
    output_translated(t, "<input type=submit name=cgionly_applyfilter value=\"{APPLY_FILTER_BUTTON}\"><p>\n"
                         "</center>\n</td><td valign=top>\n");
    RETURN_IF_ERROR(t);

    const sstring& current = c->session_information_filters;
    std::string first = "<input type=\"radio\" name=\"cgionly_Type\" value=\"nofilters\"";
    if (current == "nofilters") first += " checked";
    first += ">{NO_FILTERS}<p>";
    output_translated(t, first.c_str());
    RETURN_IF_ERROR(t);
    write_session_choice(t, "contains", "contains:", "{SESSION_FILTERS_CONTAINS_LABEL}", "cgionly_ContainsPage",
                         std::move(pages), current);
    RETURN_IF_ERROR(t);
    write_session_choice(t, "visitorid", "visitorid:", "{SESSION_FILTERS_VISITORID_LABEL}", "cgionly_VisitorID",
                         std::move(visitors), current);
    RETURN_IF_ERROR(t);
    write_session_choice(t, "sessionid", "sessionid:", "{SESSION_FILTERS_SESSIONID_LABEL}", "cgionly_SessionID",
                         std::move(sessions), current);
    RETURN_IF_ERROR(t);

    save_filter_editing(t, temp_path);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td>\n</tr></table>\n</center>\n");
    RETURN_IF_ERROR(t);
}

}  // namespace

void generate_session_filter_editor(thread_struct* t) {
    config_struct* c = t->config;
    const sstring temp_path = prepare_filter_editing(t);
    RETURN_IF_ERROR(t);

    if (!cgi_variable(t, "cgionly_applyfilter").empty()) {
        const sstring text = session_filter_text(cgi_variable(t, "cgionly_Type"), cgi_variable(t, "cgionly_ContainsPage"),
                                                 cgi_variable(t, "cgionly_VisitorID"), cgi_variable(t, "cgionly_SessionID"));
        // One quoted word, whatever the chosen text holds.
        apply_internal_words(t, {{"sif", text}}, "(internal config adding back sif)");
        return TRACE_ERROR(t);
    }

    if (!c->report_page_descriptor) {
        c->report_page_descriptor = owned_object<page_descriptor>(init_page_descriptor(t), free_page_descriptor);
        RETURN_IF_ERROR(t);
    }
    prepare_sessions(t, c->report_page_descriptor.get(), false);
    RETURN_IF_ERROR(t);
    // Past the memory limit the report page shows why; nothing here.
    if (check_session_memory(t, false)) return;
    const session_set* set = cached_sessions(t);
    const int32_t* special = t->globals->special_field_indices;
    std::vector<sstring> pages, visitors, sessions;
    if (set) {
        pages = flagged_item_texts(t, special[special_field::page], set->page_flags);
        RETURN_IF_ERROR(t);
        visitors = flagged_item_texts(t, special[special_field::visitor_id], set->visitor_flags);
        RETURN_IF_ERROR(t);
        for (const session& each : set->entries) {
            sessions.push_back(make_session_id(t, each));
            RETURN_IF_ERROR(t);
        }
    }

    write_admin_page(t,
                     filter_editor_frame(t, "{EDIT_SESSION_FILTER_TITLE}", temp_path,
                                         {"cgionly_editSessionFilters", "cgionly_editSessionFilters_viewNum",
                                          "cgionly_editSessionFilters_subviewNum",
                                          "cgionly_editSessionFilters_dbfieldnum"}),
                     [&] { write_session_filter_body(t, temp_path, std::move(pages), std::move(visitors), std::move(sessions)); });
}

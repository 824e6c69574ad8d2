// The pages of one configuration: its menu of actions, and the option pages with one tab per
// option category (the configuration's options, the preferences, the default configuration).
// Each saves the configuration it edits first: the form submission has already applied the
// submitted option fields.
#include "webui/config_pages.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "config/option_table.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/cgi_input.h"
#include "control/progress_bar.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "report_pages/services.h"
#include "report_parts/generate_html_row.h"
#include "report_parts/services.h"
#include "webui/admin_page_frame.h"
#include "webui/option_annotation.h"
#include "webui/services.h"
#include "webui/webui_state.h"

namespace {

// The lastoperation record is "<b>", the time, ":</b> " and the description: the frame is
// markup, the time and the description (which names log sources and paths) are text.
std::string last_operation_html(const sstring& record) {
    // The closing marker begins with a colon, so once the record starts with the opening tag the
    // marker can't be found before offset 3 and the length passed to substr stays non-negative.
    // With the time 10:15 the marker is found at 8: the time is the 5 characters from 3, and the
    // description starts at 8 + 6 = 14. The colon inside the time does not end it, because the
    // whole marker has to match.
    const std::string_view text = record.view(), open = "<b>", close = ":</b> ";
    const size_t end = text.find(close);
    // A record without the expected frame is still shown, but escaped whole, so a tag in it
    // appears as text.
    if (!text.starts_with(open) || end == std::string_view::npos) return std::string(html_escape(text).view());
    return "<b>" + std::string(html_escape(text.substr(open.size(), end - open.size())).view()) + ":</b> " +
           std::string(html_escape(text.substr(end + close.size())).view());
}

// Where the configuration being edited is kept: Configs/<name>, or DefaultConfig for the
// preferences and the default configuration.
sstring edited_config_path(thread_struct* t, bool global_file) {
    // The global file has one fixed path, so the configuration's name plays no part in it and need
    // not be valid here.
    if (global_file) return get_default_config_path();
    // The normalized directory may or may not end in a slash. One is added only if it is missing,
    // so that the name always starts a new path component.
    const sstring configs = normalize_local_path(t, get_vorivirezirevav_dir() + "Configs");
    return (configs.ends_with_char('/') ? configs : configs + "/") + t->config->config_name;
}

// Writes the configuration (or the global file) with the options the form submitted.
void save_edited_config(thread_struct* t, bool global_file) {
    config_struct* c = t->config;
    globals_struct* g = t->globals;
    // Only a configuration's own file is named after config_name, so only then is the name given a
    // value and checked. This comes before the path is built, and a refused name returns with
    // nothing written.
    if (!global_file) {
        if (c->config_name.empty()) c->config_name = "untitled";
        check_config_name(t, c->config_name.view());
        RETURN_IF_ERROR(t);
    }
    const sstring path = edited_config_path(t, global_file);
    // The path is recorded before the internal words are applied, because the same path is handed
    // over there as the rfcf word.
    g->temporary_config_path = path;
    // The words i and ip are emptied before the write, so the file is not saved in the middle of a
    // page flow. A page that still needs them afterwards has to set them again, as
    // write_config_options_page does.
    apply_internal_words(t, {{"i", ""}, {"ip", ""}, {"scs", ""}, {"rfcf", path}},
                         "(internal config switching rfcf 2)");
    RETURN_IF_ERROR(t);
    // From here on the working configuration counts as having come from the file about to be
    // written.
    c->read_from_config_file = path;
    // A configuration keeps its open tab for the next visit; the global file does not, or every
    // configuration would open on a tab it may not have.
    write_config_file(t, path.text(), !global_file);
    RETURN_IF_ERROR(t);
}

// The "Back to Administrative Menu" button, unless a tab was chosen with it.
void go_back_to_main_menu(thread_struct* t) {
    // A chosen tab outranks the button: if the submission carries both, the user stays on the
    // options page. Callers decide by their order whether leaving also saves: save_options_form
    // calls this after the save, generate_config_menu before it.
    if (!form_field_set(t, "cgionly_mainmenu") || !t->globals->webui->selected_category.empty()) return;
    // The flow words are cleared first, so that the main menu is not generated as a step of the
    // page the user is leaving.
    apply_internal_words(t, {{"i", ""}, {"ip", ""}}, "(internal handling mainmenu)");
    RETURN_IF_ERROR(t);
    generate_main_menu(t, false);
    RETURN_IF_ERROR(t);
}

bool database_is_built(thread_struct* t) {
    // A database counts as built as soon as its directory holds a file named config; the content
    // is not looked at. The menu rows and the rebuild note on the option pages both depend on this
    // answer.
    return file_exists(t, (normalize_local_path(t, t->config->database_directory) + "config").text());
}

// The comparison is exact and case-sensitive, so the lists passed in have to spell the words as
// option_category_word returns them.
bool category_in(std::string_view category, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (category == name) return true;
    return false;
}

// The last operation on the configuration's database, in a box under the menu.
void write_last_operation_box(thread_struct* t) {
    const sstring last_operation = normalize_local_path(t, t->config->database_directory) + "lastoperation";
    // A database on which no operation was recorded has no such file; the page then simply ends
    // without the box.
    if (!file_exists(t, last_operation.text())) return;
    sstring text;
    read_whole_file(t, text, last_operation.text());
    RETURN_IF_ERROR(t);
    // The record goes out through last_operation_html, which leaves only its bold frame as markup.
    add_to_cgi3(t,
                "<table border=\"1\" width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">\n"
                "<tr><td bgcolor=\"#e0e0e0\">",
                last_operation_html(text).c_str(), "</td></tr>\n</table>\n");
    RETURN_IF_ERROR(t);
}

}  // namespace

void derive_page_settings(thread_struct* t, bool log_source_flags, bool derived_log_fields) {
    // The order matters: each step works on what the previous ones settled, and the first error
    // ends the sequence. The two flags add work that only some pages need: the configuration menu
    // asks for the log source flags alone, the option pages for the derived log fields as well.
    settle_settings(t);
    RETURN_IF_ERROR(t);
    init_page_descriptors(t);
    RETURN_IF_ERROR(t);
    if (log_source_flags) {
        apply_log_source_flags(t);
        RETURN_IF_ERROR(t);
    }
    if (derived_log_fields) {
        add_derived_log_fields(t);
        RETURN_IF_ERROR(t);
    }
    // The check comes last, when the settings it relies on are in place. Callers must run this
    // function before they save or show anything, as both page generators here do; otherwise a
    // configuration could be written for someone who is not logged in.
    require_authentication(t);
    RETURN_IF_ERROR(t);
}

sstring category_label(thread_struct* t, const char* category, bool short_label) {
    // For the category logsource the token is CATEGORY_NAME_SHORT_logsource or
    // CATEGORY_NAME_logsource, in braces. The expanded text is returned unescaped, so a caller
    // that puts it into HTML escapes it, as write_category_tabs does.
    const std::string token = std::string(short_label ? "{CATEGORY_NAME_SHORT_" : "{CATEGORY_NAME_") + category + "}";
    const sstring label(expand_markup(t, token.c_str()));
    // An empty label is returned on failure, so callers have to test the error state and not the
    // label.
    RETURN_IF_ERROR(t, sstring());
    return label;
}

// The entry is used unescaped as a file name, a script argument and part of an id, so it must be
// one of the program's own words and never outside text.
void write_menu_entry(thread_struct* t, const char* entry, const char* picture_name, const char* label) {
    const std::string picture = std::string(entry) + ".gif";
    make_image_tag(t, picture.c_str(), 25, 25, false);
    RETURN_IF_ERROR(t);
    // The address goes into a quoted src attribute in both branches below, so it is escaped once
    // here.
    const sstring url = html_escape(report_image_url(t) + picture.c_str());
    std::string html = "<tr><td align=\"center\">\n";
    std::string link;
    // The documentation is an ordinary link into a window of its own and submits nothing, so its
    // picture gets no name. Other entries run menuClick, which the page showing the row has to
    // define.
    const bool docs = std::string_view(entry) == "viewdocs";
    if (docs) {
        link = "<a href=\"" + std::string(html_escape(t->globals->program_name).view()) +
               "?ho+docs-toc\" target=\"vantrel_docs\">\n";
        html += link + "<img width=\"25\" height=\"25\" border=\"0\" src=\"" + std::string(url.view()) + "\">\n</a>\n";
    } else {
        link = std::string("<a href=\"JavaScript:menuClick('") + entry + "');\">";
        html += link + "<img width=\"25\" height=\"25\" border=\"0\" name=\"" + picture_name + "\" src=\"" +
                std::string(url.view()) + "\"></a>";
    }
    // The text link carries the entry's id, by which pages and tests find it.
    std::string text_link = link;
    // The id goes in just before the first closing bracket, which is the end of the anchor tag
    // because the escaped program name can't contain one. For viewstats the text link gets the id
    // menu_viewstats, while the picture's link stays without it, so the id occurs once per row.
    text_link.insert(text_link.find('>'), std::string(" id=\"menu_") + entry + "\"");
    html += "</td><td>\n<font size=\"+2\">" + text_link;
    add_to_cgi(t, html.c_str());
    RETURN_IF_ERROR(t);
    // Only the label is a token for the language module; the markup around it is sent as it
    // stands. That is why the row is written in three pieces, and the last one closes the anchor
    // that the first one opened.
    output_translated(t, label);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, docs ? "</a>\n</font>\n</td></tr>\n" : "</a></font>\n</td></tr>\n");
    RETURN_IF_ERROR(t);
}

void write_config_menu_entries(thread_struct* t) {
    config_struct* c = t->config;
    const bool built = database_is_built(t);
    // Trailing slashes are removed so that the suffix lands on a sibling of the directory and not
    // inside it: /data/db/ becomes /data/db, and the path looked for is /data/db-6.1. A path made
    // only of slashes ends up empty and is not looked up.
    sstring old_database = normalize_local_path(t, c->database_directory);
    while (old_database.ends_with_char('/')) old_database = old_database.substr(0, old_database.length() - 1);
    const bool old_version = !old_database.empty() && file_exists(t, (old_database + "-6.1").text());
    struct row {
        const char* entry;
        const char* label;
        bool shown;
    };
    // The array order is the order on the page. The entry rebuilddb stands here twice under
    // opposite conditions, so exactly one of the two is shown: it reads as a rebuild when a
    // database exists and as a first build when none does. Expiring also needs an expiry setting,
    // since without one there is nothing to select the data by.
    const row rows[] = {
        {"viewstats", "{VIEW_STATISTICS_BUTTON}", true},
        {"editoptions", "{EDIT_CONFIGURATION_OPTIONS_BUTTON}", true},
        {"updatedb", "{UPDATE_DATABASE_BUTTON}", built},
        {"rebuilddb", "{REBUILD_DATABASE_BUTTON}", built},
        {"expiredatabase", "{EXPIRE_DATABASE_BUTTON}", built && !c->expire_database_data.empty()},
        {"rebuilddb", "{BUILD_DATABASE_BUTTON}", !built},
        {"convertdatabase", "{CONVERT_DATABASE_BUTTON}", old_version},
        {"addlogdata", "{ADD_LOG_DATA_BUTTON}", built},
        {"sendviewbyemail", "{SEND_VIEW_BY_EMAIL_BUTTON}", built},
        {"generatehtml", "{GENERATE_HTML_BUTTON}", built},
        {"databaseinfo", "{DATABASE_INFO_BUTTON}", true},
        {"saveas", "{SAVE_CONFIGURATION_AS_BUTTON}", true},
    };
    add_to_cgi(t, "<table border=0 align=center>\n");
    RETURN_IF_ERROR(t);
    for (const row& each : rows) {
        if (!each.shown) continue;
        // The picture of viewstats, for example, is named cgionly_viewstats, while the entry
        // itself stays without the prefix.
        const std::string picture_name = std::string("cgionly_") + each.entry;
        write_menu_entry(t, each.entry, picture_name.c_str(), each.label);
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table>\n");
    RETURN_IF_ERROR(t);
}

void generate_config_menu(thread_struct* t) {
    config_struct* c = t->config;
    // After log data was added the configuration is read again from its file, before any settings
    // are derived, so that the menu is built from the stored values.
    if (form_field_set(t, "cgionly_addlogfinish")) {
        read_named_config(t, c->config_name, CONFIG_MODE_FILE);
        RETURN_IF_ERROR(t);
    }
    // Deriving the settings includes the administrator check, so it has to precede the save below.
    derive_page_settings(t, true, false);
    RETURN_IF_ERROR(t);
    // Leaving for the main menu is handled before the save, so the button on this page writes
    // nothing.
    go_back_to_main_menu(t);
    RETURN_IF_ERROR(t);
    // This field is the button that leads back here from the option pages. Those fields are
    // already applied to the working configuration, and saving here keeps edits made on the tab
    // the user just left.
    if (form_field_set(t, "cgionly_configpage")) {
        save_edited_config(t, false);
        RETURN_IF_ERROR(t);
    }
    // The name is escaped for HTML first and then encoded as a plain value for the language
    // module, so that neither tags nor markup tokens in it take effect where a text shows the
    // variable.
    set_language_variable(t, "config_name", encode_plain_markup_value(html_escape(c->config_name).view()).text());
    // A click on a row puts the entry into the hidden option word, marks the submission as made by
    // script and submits the form. When the page loads, resetMenu empties the option word, so a
    // choice left over from an earlier visit is not sent again. The rfcf word tells the next
    // request which configuration this menu belongs to.
    write_admin_page(
        t,
        {.title = "{CONFIGURATION_PAGE_TITLE}",
         .bar_title = "{CONFIGURATION_PAGE_LABEL}",
         .head = "<script type=\"text/javascript\">\n<!--\n"
                 "function verifyRebuild() {\n  return false;\n}\n"
                 "function menuClick(menuOption) {\n"
                 "  document.menuForm.cgionly_configmenuoption.value = menuOption;\n"
                 "  document.menuForm.cgionly_scriptsubmit.value = 'true';\n"
                 "  document.menuForm.submit();\n}\n"
                 "function resetMenu() {\n  document.menuForm.cgionly_configmenuoption.value = '';\n}\n"
                 "//-->\n</script>\n"
                 "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n",
         .body_attributes = "bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\" "
                            "onLoad=\"resetMenu()\"",
         .form_attributes = "name=\"menuForm\"",
         .page_words = {{"rfcf", c->config_name},
                        {"i", sstring("configpage")},
                        {"ip", sstring("configpage")},
                        {"cgionly_scriptsubmit", sstring()},
                        {"cgionly_configmenuoption", sstring("none")}},
         .end = "<br>\n</form>\n</body>\n</html>\n",
         .collectable = true},
        [&] {
            // This is a real submit button, so it works without script; go_back_to_main_menu looks
            // for its field name.
            output_translated(t, "<table align=center border=0>\n<tr>\n<td><input type=submit name=cgionly_mainmenu "
                                 "value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n</tr>\n</table>\n<hr>\n");
            RETURN_IF_ERROR(t);
            write_config_menu_entries(t);
            RETURN_IF_ERROR(t);
            write_last_operation_box(t);
            RETURN_IF_ERROR(t);
        });
    RETURN_IF_ERROR(t);
}

void write_category_tabs(thread_struct* t, bool preferences, bool default_config) {
    const sstring active = t->config->active_category;
    add_to_cgi(t, "<table width=100% border=0 cellspacing=0 cellpadding=0>\n<tr>\n");
    RETURN_IF_ERROR(t);
    // Category numbers start at 1 and the last one is included. Tabs appear in number order, and
    // categories without a tab in this mode leave no gap.
    for (int32_t category = 1; category <= option_category_count; ++category) {
        if (!category_has_tab(category, preferences, default_config)) continue;
        const char* name = option_category_word(category);
        const bool is_active = active == name;
        // The tab shows the short name, and the longer description becomes the tooltip. Both are
        // expanded first and escaped only when placed in the markup, so quotes in a translation
        // can't end the title attribute.
        const sstring label = category_label(t, name, true);
        RETURN_IF_ERROR(t);
        const sstring description(expand_markup(t, (std::string("{CATEGORY_DESCRIPTION_") + name + "}").c_str()));
        RETURN_IF_ERROR(t);
        std::string html =
            "<td valign=bottom>\n<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n"
            "<tr><td colspan=\"2\" bgcolor=\"#ffffff\" height=\"1\" width=\"2\"><spacer type=\"block\" height=\"1\" "
            "width=\"2\"></td><td colspan=\"1\" bgcolor=\"#000000\" height=\"1\"><spacer type=\"block\" "
            "height=\"1\"></td><td colspan=\"2\" bgcolor=\"#ffffff\" height=\"1\" width=\"2\"><spacer type=\"block\" "
            "height=\"1\" width=\"2\"></td></tr>"
            "<tr><td bgcolor=\"#ffffff\" width=\"1\"><spacer type=\"block\" width=\"1\"></td><td bgcolor=\"#000000\" "
            "width=\"1\"><spacer type=\"block\" width=\"1\"></td><td align=\"center\" bgcolor=\"";
        // The active tab is white like the page and the others are grey.
        html += is_active ? "#ffffff" : "#e0e0e0";
        html += "\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\"><tr><td align=\"center\">\n"
                "<font size=\"-2\" face=\"geneva,arial\">\n<a href=\"JavaScript:categoryClick('";
        // The name comes from the option table and goes into the script call unescaped;
        // categoryClick sends it back as the chosen tab.
        html += name;
        html += "');\" class=\"totalAnchor\" title=\"" + std::string(html_escape(description).view()) + "\">";
        html += std::string(html_escape(label).view());
        html += "</a></font>\n</td></tr></table>\n</td>\n"
                "<td bgcolor=\"#000000\" width=\"1\"><spacer type=\"block\" width=\"1\"></td><td bgcolor=\"#ffffff\" "
                "width=\"1\"><spacer type=\"block\" width=\"1\"></td></tr>"
                "<tr><td colspan=\"1\" bgcolor=\"#000000\" height=\"1\" width=\"1\"><spacer type=\"block\" height=\"1\" "
                "width=\"1\"></td>";
        // The lower edge is white under the active tab, so it opens onto the page, and black under
        // the others, which closes them off.
        html += is_active ? "<td colspan=\"3\" bgcolor=\"#ffffff\" height=\"1\"><spacer type=\"block\" height=\"1\"></td>"
                          : "<td colspan=\"3\" bgcolor=\"#000000\" height=\"1\"><spacer type=\"block\" height=\"1\"></td>";
        html += "<td colspan=\"1\" bgcolor=\"#000000\" height=\"1\" width=\"1\"><spacer type=\"block\" height=\"1\" "
                "width=\"1\"></td></tr></table></td>\n";
        add_to_cgi(t, html.c_str());
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</tr>\n</table>\n");
    RETURN_IF_ERROR(t);
}

bool category_has_tab(int32_t category, bool preferences, bool default_config) {
    // The range is tested before the number is used to look up a word. Anything outside it, such
    // as 0 for no category, has no tab.
    if (category < 1 || category > option_category_count) return false;
    const std::string_view name = option_category_word(category);
    // The log format is the wizard's choice; the last ones only a command line or the program sets.
    if (category_in(name, {"logformat", "commandline", "internal", "obsolete"})) return false;
    // The three global categories belong to the preferences page and to no other: global_misc has
    // a tab there and nowhere else. A category such as filter has a tab on a configuration's own
    // option page, but neither in the preferences nor in the default configuration. If both flags
    // are set, preferences decides.
    const bool global = category_in(name, {"global_server", "global_security", "global_misc"});
    if (preferences) return global;
    if (global) return false;
    // What each configuration has of its own is not defaulted.
    return !default_config ||
           !category_in(name, {"logsource", "logfield", "filter", "database_fields", "xrefs", "statsviews"});
}

namespace {

// The page word of the options page of that kind, which its form sends back.
const char* options_page_word(bool preferences, bool default_config) {
    // Preferences wins if both flags are set, as it does in category_has_tab, so the page word and
    // the tabs agree.
    return preferences ? "preferences" : default_config ? "defaultconfig" : "editoptions";
}

// The options page opens on the tab its form chose (the form actions recorded the choice), which
// the configuration keeps when it is saved.
void apply_chosen_tab(thread_struct* t, const char* page) {
    // Without a choice the tab stays as it was. This has to run before save_edited_config, or a
    // configuration's file would keep the previous tab.
    const sstring chosen = t->globals->webui->selected_category;
    if (chosen.empty()) return;
    apply_internal_words(t, {{"i", page}, {"ip", page}, {"ac", chosen}}, "(internal config setting ac)");
    RETURN_IF_ERROR(t);
    t->config->active_category = chosen;
}

// Applies what the options page's form asked for (the tab chosen, a path the browser returned)
// and saves the edited configuration with the option fields the form set. "Back to
// Administrative Menu" then ends the run with the main menu.
void save_options_form(thread_struct* t, bool preferences, bool default_config) {
    // The derived log fields are wanted here as well, unlike on the menu. The administrator check
    // inside this call precedes every change below.
    derive_page_settings(t, true, true);
    RETURN_IF_ERROR(t);
    set_entry_name_variable(t);
    RETURN_IF_ERROR(t);
    apply_chosen_tab(t, options_page_word(preferences, default_config));
    RETURN_IF_ERROR(t);
    // A path picked in the browse window is taken over before the save, so that it is in the file
    // written next.
    take_browsed_choice(t);
    RETURN_IF_ERROR(t);
    // The preferences and the default configuration share one file, so either flag selects it.
    save_edited_config(t, preferences || default_config);
    RETURN_IF_ERROR(t);
    // The way back comes after the save, so leaving by the button keeps the submitted options.
    go_back_to_main_menu(t);
    RETURN_IF_ERROR(t);
}

// The options page of the active tab: the way back, the tabs, the tab's note and its option rows.
void write_config_options_page(thread_struct* t, bool preferences, bool default_config) {
    config_struct* c = t->config;
    const bool global_file = preferences || default_config;
    // The rows are written only on the pages of a flow: the save emptied the flow words.
    const char* page = options_page_word(preferences, default_config);
    c->interview = page;
    c->interview_page = page;
    // The replacement is made before the page words are collected, so that the ac word, the
    // highlighted tab and the option rows all name the same category.
    if (c->active_category == "menu" || c->active_category == "overview") c->active_category = "logsource";

    set_language_variable(t, "config_name", encode_plain_markup_value(html_escape(c->config_name).view()).text());
    std::vector<hidden_page_word> page_words;
    // These fields start empty and are filled by the page's scripts; they have to exist in the
    // form, because the scripts assign to them by name.
    for (const char* empty : {"cgionly_scriptsubmit", "cgionly_editFilters", "cgionly_editFilters_viewNum",
                              "cgionly_editFilters_subviewNum", "cgionly_editFilters_dbfieldnum"})
        page_words.push_back({empty, sstring()});
    // The global file is named by the page words, never by a path in the form.
    if (!global_file) page_words.push_back({"rfcf", c->config_name});
    // The value none stands for no tab clicked. The script resetForm restores it on every load,
    // and categoryClick replaces it with the category's word.
    page_words.push_back({"cgionly_newcategory", sstring("none")});
    page_words.push_back({"edit_limits", sstring("none")});
    page_words.push_back({"i", sstring(page)});
    page_words.push_back({"ip", sstring(page)});
    // The current tab travels with the form, so a submission that chooses no tab can return to it.
    page_words.push_back({"ac", c->active_category});
    // The filter scripts use -1 for a level that is not meant: editViewFilters(2) sends view 2
    // with subview -1, editSubviewFilters(2, 1) sends view 2 with subview 1, and both send -1 for
    // the database field. The page words are moved into the description, so the vector must not be
    // used after this call.
    write_admin_page(
        t,
        {.title = preferences      ? "{PREFERENCES_TITLE}"
                  : default_config ? "{DEFAULT_CONFIGURATION_PAGE_TITLE}"
                                   : "{CONFIGURATION_OPTIONS_TITLE}",
         .bar_title = preferences      ? "{PREFERENCES_LABEL}\n"
                      : default_config ? "{DEFAULT_CONFIGURATION_PAGE_LABEL}\n"
                                       : "{CONFIGURATION_OPTIONS_LABEL}\n",
         .head = "<style type=\"text/css\">\n<!--\na{text-decoration:none}\n.totalAnchor {\n  width : 100%;\n}\n"
                   "//-->\n</style>\n"
                   "<script type=\"text/javascript\">\n<!--\n"
                   "function categoryClick(category) {\n"
                   "  document.optionsForm.cgionly_newcategory.value = category;\n"
                   "  document.optionsForm.cgionly_scriptsubmit.value = 'true';\n"
                   "  document.optionsForm.submit();\n}\n"
                   "function docsLink(url) {\n  w = window.open(url, 'vantrel_docs');\n}\n"
                   "function editViewFilters(view) {\n"
                   "  document.optionsForm.cgionly_editFilters.value = true;\n"
                   "  document.optionsForm.cgionly_editFilters_viewNum.value = view;\n"
                   "  document.optionsForm.cgionly_editFilters_subviewNum.value = -1;\n"
                   "  document.optionsForm.cgionly_editFilters_dbfieldnum.value = -1;\n"
                   "  document.optionsForm.cgionly_scriptsubmit.value = true;\n"
                   "  document.optionsForm.submit();\n}\n"
                   "function editSubviewFilters(view, subview) {\n"
                   "  document.optionsForm.cgionly_editFilters.value = true;\n"
                   "  document.optionsForm.cgionly_editFilters_viewNum.value = view;\n"
                   "  document.optionsForm.cgionly_editFilters_subviewNum.value = subview;\n"
                   "  document.optionsForm.cgionly_editFilters_dbfieldnum.value = -1;\n"
                   "  document.optionsForm.cgionly_scriptsubmit.value = true;\n"
                   "  document.optionsForm.submit();\n}\n"
                   "function changeLogSourceType(type) {\n  document.optionsForm.submit();\n}\n"
                   "function resetForm() {\n"
                   "  document.optionsForm.cgionly_newcategory.value = 'none';\n"
                   "  document.optionsForm.cgionly_scriptsubmit.value = '';\n}\n"
                   "//-->\n</script>\n",
         .body_attributes = "bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\" "
                            "onLoad=\"resetForm()\"",
         .form_attributes = "name=\"optionsForm\"",
         .form_action_suffix = "#target",
         .page_words = std::move(page_words),
         .result_after_progress = false},
        [&] {
            const int32_t active = option_category_number(c->active_category.view());
            // The global file has no configuration menu, so its page leads back to the
            // administrative menu; a configuration's page leads to its own menu, where
            // generate_config_menu does the saving. The table row opened here is closed by the
            // note written next.
            output_translated(t, global_file ? "<table align=\"center\" border=\"0\">\n<tr>\n<td><input type=\"submit\" "
                                               "name=\"cgionly_mainmenu\" value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n"
                                             : "<table align=\"center\" border=\"0\">\n<tr>\n<td><input type=\"submit\" "
                                               "name=\"cgionly_configpage\" value=\"{BACK_TO_CONFIG_MENU_BUTTON}\"></td>\n");
            RETURN_IF_ERROR(t);
            output_translated(t, "<td>&nbsp;&nbsp;&nbsp;&nbsp;{CLICK_TAB_BUTTON_SAVE_NOTE}</td>\n</tr>\n</table>\n<hr>\n");
            RETURN_IF_ERROR(t);
            write_category_tabs(t, preferences, default_config);
            RETURN_IF_ERROR(t);
            add_to_cgi(t, "<br>\n");
            RETURN_IF_ERROR(t);
            // Changes in these categories affect how the database is laid out, so the note asks
            // for a rebuild, but only if there is a built database to rebuild.
            if (category_in(c->active_category.view(), {"filter", "database_fields", "xrefs", "structure"})) {
                if (database_is_built(t)) {
                    output_translated(t, "<b>{MUST_REBUILD_DATABASE}</b><br>\n");
                    RETURN_IF_ERROR(t);
                }
                add_to_cgi(t, "<br>\n");
            } else if (c->active_category == "statssizes") {
                add_to_cgi(t, "<p align=\"center\">\n");
                // The font is opened and closed with the same text type, so the two calls have to
                // be changed together.
                start_statistics_font(t, text_type_notes);
                RETURN_IF_ERROR(t);
                output_translated(t, "{SIZES_ARE_IN_PIXELS}\n");
                RETURN_IF_ERROR(t);
                end_statistics_font(t, text_type_notes);
                RETURN_IF_ERROR(t);
                add_to_cgi(t, "</p>\n");
            } else {
                add_to_cgi(t, "<br>\n");
            }
            RETURN_IF_ERROR(t);
            // A word that is no known category gives no positive number, and the page then shows
            // its tabs without option rows.
            if (active > 0) {
                write_category_option_rows(t, active);
                RETURN_IF_ERROR(t);
            }
        });
    RETURN_IF_ERROR(t);
}

}  // namespace

void generate_config_options_page(thread_struct* t, bool preferences, bool default_config) {
    // The save comes first, so the page shows the values as they were stored. It also empties the
    // flow words, which the page writer sets again before it writes any rows.
    save_options_form(t, preferences, default_config);
    RETURN_IF_ERROR(t);
    write_config_options_page(t, preferences, default_config);
    RETURN_IF_ERROR(t);
}

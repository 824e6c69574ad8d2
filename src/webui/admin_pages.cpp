// The table of the administrative pages, registered at start: the page words of a request's path,
// the run's `interview_page` and the pages the run asks for, who may see each page, and its writer. To add a page, add its
// row here.
#include <iterator>

#include "config/admin_page_table.h"
#include "config/read_command_line_config.h"
#include "control/scheduling.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "webui/services.h"

namespace {

// "/open/<name>": the configuration's menu.
void open_named_configuration(thread_struct* t) {
    read_page_word_config(t, task_request(t).request_words[2], false);
    RETURN_IF_ERROR(t);
    generate_config_menu(t);
    RETURN_IF_ERROR(t);
}

void main_menu_list(thread_struct* t) { generate_main_menu(t, true); }
void main_menu(thread_struct* t) { generate_main_menu(t, false); }
void browse_statistics(thread_struct* t) { generate_browse_statistics_page(t, 0); }
void options_page(thread_struct* t) { generate_config_options_page(t, false, false); }
void preferences_page(thread_struct* t) { generate_config_options_page(t, true, false); }
void default_config_page(thread_struct* t) { generate_config_options_page(t, false, true); }

using enum page_word_source;
using enum words_after;

constexpr admin_page pages[] = {
    // source, word, words after it, administrator only, writer
    {request, "open", one, false, open_named_configuration},
    {request, "user", none_or_one, false, main_menu_list},
    {request, "menu", none, false, main_menu_list},
    {request, "oldmainmenu", none, false, main_menu},
    {request, "mainmenu", none, false, main_menu},
    {request, "admin", none, false, main_menu},
    {request, "logout", none_or_one, false, log_out},
    {request, "browse", none, false, browse_statistics},
    {request, "open", none, false, browse_statistics},
    {interview_page, "configpage", none, true, generate_config_menu},
    {interview_page, "scheduling", none, true, scheduling_page},
    {interview_page, "databaseinfo", none, true, generate_database_info_page},
    {interview_page, "editoptions", none, true, options_page},
    {interview_page, "preferences", none, true, preferences_page},
    {interview_page, "defaultconfig", none, true, default_config_page},
    {run, "browsepathname", none, true, generate_browse_for_pathname_page},
    {run, "editfilters", none, false, generate_filter_editor},
    {run, "editsessionfilters", none, false, generate_session_filter_editor},
    {run, "configmenu", none, false, generate_config_menu},
    {run, "mainmenu", none, false, main_menu},
};

constexpr admin_page_table table{pages, std::size(pages), require_authentication};

}  // namespace

void register_admin_pages() { register_admin_page_table(&table); }

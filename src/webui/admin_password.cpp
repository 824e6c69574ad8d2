// Reading the stored administrator password at the start of a web request. Choosing one (the
// password pages) and checking logins belong to the login pages.
#include <string>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "control/cgi_input.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/access.h"
#include "webui/services.h"
#include "webui/webui_state.h"

void load_admin_password(thread_struct* t) {
    if (cgi_variable(t, "cgionly_browse_for_command") == "ssd") return;
    const sstring command(get_string_option(t, "authentication_command_line", 0));
    RETURN_IF_ERROR(t);
    if (!command.empty()) return;

    const sstring directory = get_vorivirezirevav_dir();
    const sstring path = directory + "AdminPassword";
    const sstring old_path = directory + "VantrelPassword";
    if (!file_exists(t, path.text()) && file_exists(t, old_path.text())) try_rename_file(old_path.text(), path.text());
    if (file_exists(t, path.text())) {
        sstring stored;
        if (!read_whole_file(t, stored, path.text())) {
            clear_error(t);
            RAISE(t, "{ERROR_READ_FILE}", path);
            return;
        }
        // At most the first 1000 bytes; what they hold is for the login check to judge.
        t->webui->admin_password = stored.length() > 1000 ? stored.substr(0, 1000) : stored;
        return;
    }

    // No password chosen yet: the path browser for the server directory and the server-directory
    // pages before their check come first; everything else leads to the password pages.
    if (!cgi_variable(t, "browsefor_ssd").empty()) return;
    sstring interview = cgi_variable(t, "i");
    if (interview.empty()) interview = get_string_option(t, "interview", 0);
    RETURN_IF_ERROR(t);
    const sstring page(get_string_option(t, "interview_page", 0));
    RETURN_IF_ERROR(t);
    if (interview == "chooseserverdir" && page != "checksd") return;
    choose_admin_password(t);
    RETURN_IF_ERROR(t);
}

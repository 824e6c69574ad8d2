// The scheduler page of the administrative interface: the schedule's tree editor inside a form
// with the way back to the main menu. Every display saves the list as edited.
#include "config/apply_internal_words.h"
#include "control/cgi_input.h"
#include "control/scheduling.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "webui/services.h"

// Serves the schedule editor page and its form. A request is authenticated, the list is refreshed
// from disk, the submitted form is applied to it, and then the list is saved on the way to the
// main menu or while the editor is written. Errors are raised on the context, so each step is
// followed by a check that skips the rest.
void apply_schedule_form(thread_struct* t) {
    if (!cgi_variable(t, "cgionly_admin").empty()) {
        generate_main_menu(t, false);
        RETURN_IF_ERROR(t);
        return;
    }
    handle_tree_editor_form(t, "scheduledaction");
    RETURN_IF_ERROR(t);
}

void scheduling_page(thread_struct* t) {
    require_authentication(t);
    RETURN_IF_ERROR(t);
    // The administrator check applies only in CGI mode; otherwise passing the authentication above
    // is enough.
    if (t->globals->cgi_mode && !is_administrator(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    // Must come before the form: edits then land on the file's present list, not on an older one
    // that the save below would write over it.
    reload_schedule_if_changed(t);
    RETURN_IF_ERROR(t);
    apply_schedule_form(t);
    RETURN_IF_ERROR(t);
    // The form has been applied by now, so edits sent along with this button are part of what is
    // saved.
    if (!cgi_variable(t, "cgionly_schedmainmenu").empty()) {
        // Without the right to change, the file stays untouched but the menu is still shown.
        if (may_change(t)) {
            write_schedule_file(t);
            RETURN_IF_ERROR(t);
        }
        apply_internal_words(t, {{"i", ""}, {"ip", ""}}, "(internal handling mainmenu)");
        RETURN_IF_ERROR(t);
        generate_main_menu(t, false);
        RETURN_IF_ERROR(t);
        return;
    }
    write_admin_page(t,
                     {.title = "{SCHEDULER_TITLE}",
                      .bar_title = "{SCHEDULER_TITLE}",
                      .body_attributes = "bgcolor=#ffffff",
                      .page_words = {{"using_scheduler", sstring("using_scheduler")}}},
                     [&] {
                         // The button's name must match the variable tested above, and its
                         // non-empty label is what makes that test succeed.
                         output_translated(
                             t, "<table align=center border=0>\n<tr>\n"
                                "<td><input type=submit name=cgionly_schedmainmenu value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n"
                                "<td>&nbsp;&nbsp;&nbsp;&nbsp;{CLICK_BUTTON_SAVE_NOTE}</td>\n"
                                "</tr>\n</table>\n<hr><br>\n");
                         RETURN_IF_ERROR(t);
                         generate_tree_editor(t, "scheduledaction");
                         RETURN_IF_ERROR(t);
                         output_translated(t, "<p><center>{SCHEDULING_NOTE}</center><p>\n");
                         RETURN_IF_ERROR(t);
                         // The list as shown is the list saved.
                         write_schedule_file(t);
                         // A failed save shows up only after the editor has been written, whereas
                         // on the back-button path it stops before the menu.
                         RETURN_IF_ERROR(t);
                     });
}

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
    if (t->globals->cgi_mode && !is_administrator(t)) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }
    reload_schedule_if_changed(t);
    RETURN_IF_ERROR(t);
    apply_schedule_form(t);
    RETURN_IF_ERROR(t);
    if (!cgi_variable(t, "cgionly_schedmainmenu").empty()) {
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
    send_html_ok_header(t);
    RETURN_IF_ERROR(t);
    output_translated(t,
                      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
                      "<title>{SCHEDULER_TITLE}</title>\n</head>\n<body bgcolor=#ffffff>\n");
    RETURN_IF_ERROR(t);
    write_admin_title_bar(t, "{SCHEDULER_TITLE}");
    RETURN_IF_ERROR(t);
    open_form(t);
    RETURN_IF_ERROR(t);
    output_translated(t,
                      "<input type=\"hidden\" value=using_scheduler name=using_scheduler>\n"
                      "<table align=center border=0>\n<tr>\n"
                      "<td><input type=submit name=cgionly_schedmainmenu value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n"
                      "<td>&nbsp;&nbsp;&nbsp;&nbsp;{CLICK_BUTTON_SAVE_NOTE}</td>\n"
                      "</tr>\n</table>\n<hr><br>\n");
    RETURN_IF_ERROR(t);
    generate_tree_editor(t, "scheduledaction");
    RETURN_IF_ERROR(t);
    output_translated(t, "</form><p><center>{SCHEDULING_NOTE}</center><p>\n</body>\n</html>\n");
    RETURN_IF_ERROR(t);
    finish_page(t, false);
    RETURN_IF_ERROR(t);
    write_schedule_file(t);
    RETURN_IF_ERROR(t);
    RAISE(t, no_error_exit_text);
}

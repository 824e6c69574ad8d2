// The parts of form submission that the menu pages and tests reach: one form variable, the
// gate of forms that change the server, and the actions behind it.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// Handles one submitted form variable (in the dispatch, variables go in byte order of names).
void handle_form_variable(thread_struct* t, const sstring& name, const sstring& value);
// Returns only for the administrator's POST carrying the login session's form token; a user who
// is not the administrator gets the login page, a form without the token
// "{ERROR_FORM_NOT_ACCEPTED}".
void require_changing_form(thread_struct* t);
// Deletes a configuration of the list: its database, then its file. A name the list does not
// hold is refused ("{ERROR_INVALID_CONFIG_NAME}", "{ERROR_NOT_A_CONFIGURATION}").
void delete_configuration(thread_struct* t, const sstring& name);
// The server-killed page, then the flag files that stop the web server.
void stop_server(thread_struct* t);
// The page that asks which configuration to act on: a list and the button; ends the run.
void generate_select_configuration_page(thread_struct* t, const char* button_name, const char* title_token,
                                        const char* button_label_token, bool viewer_mode);
// Saves the configuration being created under its configuration name (at most 220 bytes, no
// brackets, no divider), then its menu page, or with Quick Start the database build.
void save_new_configuration(thread_struct* t);

// Records of what the system did: the TaskLog line of every task event, the lastoperation file
// of a configuration's database, and the e-mails sent after an action and after a failed one.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;

// One TaskLog line at the given time: local "%Y/%m/%d", a tab, "%H:%M:%S", a tab, then the event
// word and the six values, each followed by a tab, and a line end. An empty field is "-"; any
// other is written as a configuration value (quote_config_value), so a field never holds a tab
// or a line end of its own.
sstring task_log_line(thread_struct* t, int64_t when, const char* event, const char* const values[6]);

// Appends one line to the data directory's TaskLog with a single append-mode write (lines of
// concurrent processes never mix). A TaskLog that cannot be opened is silently skipped.
void write_task_log(thread_struct* t, const char* event, const char* value1, const char* value2,
                    const char* value3, const char* value4, const char* value5, const char* value6);

// Records the last operation of the configuration's database: the context's last operation
// text, the database's "lastoperation" file ("<b>time:</b> text", replaced whole; a file that
// cannot be written is skipped) and a RESULT line in the TaskLog. Directory errors are raised.
void write_last_operation(thread_struct* t, const char* description);

// The mails about the run's action. Each is refused before anything is sent when the SMTP server
// is not set ("{ERROR_NO_SMTP_SERVER_ACTION}"), when the return address is empty or a placeholder
// ("{ERROR_NO_RETURN_ADDRESS_FOR_ACTION}"), when an address is not plain
// ("{ERROR_INVALID_MAIL_ADDRESS}", PARAM1 the address) or when the subject would break its
// header line ("{ERROR_MAIL_HEADER_LINE_BREAK}").
//
// The message of the action mail: "Subject: ", the subject, two line feeds, the contents and a
// line feed (PARAM1 action, PARAM2 configuration, PARAM3 the last operation text).
// Seam: tests check the message without sending it.
sstring action_email_message(thread_struct* t);
void send_action_email(thread_struct* t);
// The message of the error mail: subject, contents, the context's error message and its trace,
// each followed by two CR LF pairs. Nothing is sent for a view_statistics run.
// Seam: tests check the message without sending it.
sstring action_error_email_message(thread_struct* t);
void send_action_error_email(thread_struct* t);

// True for an empty return address and for the placeholders of the defaults, which no mail
// server would accept as a sender.
bool is_placeholder_return_address(const sstring& address);
// Refuses ("{ERROR_INVALID_MAIL_ADDRESS}") a recipient list unless it is one or more plain
// addresses separated by commas (blanks around them allowed).
bool check_mail_recipients(thread_struct* t, const sstring& recipients);

// Each value kind's form control on the option pages: the kind picks the row writer of the
// administrative interface, inside an open table of option rows.
#include "config/config_types.h"
#include "core/error_trace.h"
#include "core/thread_struct.h"
#include "webui/services.h"

// The position argument is ignored: the row is identified by the option's shortcut alone, so the
// option must not be null.
void boolean_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    // A failed opening ends the method here, before any row is written.
    RETURN_IF_ERROR(t);
    write_boolean_option_row(t, option->shortcut, value);
}

void integer_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    RETURN_IF_ERROR(t);
    // No check follows this last call; an error it raises stays on the thread for the caller to
    // test.
    write_integer_option_row(t, option->shortcut, value);
}

void size_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    RETURN_IF_ERROR(t);
    // The value is passed as stored; only the two text kinds below build an sstring first.
    write_size_option_row(t, option->shortcut, value);
}

void permissions_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    RETURN_IF_ERROR(t);
    write_permissions_option_row(t, option->shortcut, value);
}

void string_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    RETURN_IF_ERROR(t);
    write_text_option_row(t, option->shortcut, sstring(text()), 0, false);
}

void pathname_value::write_editor(thread_struct* t, int32_t, config_option* option) {
    open_option_rows(t);
    RETURN_IF_ERROR(t);
    // Differs from string_value's call only in the final true.
    write_text_option_row(t, option->shortcut, sstring(text()), 0, true);
}

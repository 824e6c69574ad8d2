// Format description strings: a log's layout given as percent codes, in the proxy dialect
// (log_format_description_string, one letter per code) or the web server's LogFormat dialect
// (apache_log_format_description_string: %h, %>s, %{Header}i...). Either one rebuilds the log
// fields, the parsing expression and the date and time formats.
#pragma once

struct thread_struct;

// Both raise "Unrecognized code %<c> in log format string" for a code they do not know; the
// fields defined before it stay.
void apply_log_format_description_string(thread_struct* t, const char* description);
void apply_apache_log_format_description_string(thread_struct* t, const char* description);

// What the runtime, configuration and program control use of the log sources, the network
// clients and e-mail sending: host-name texts, the log-source section, SMTP and the
// send-view-by-e-mail action (built with the report pages, which render the view).
#pragma once
#include "config/config_tokens.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
class config_option;

// One configured log source. Its recurse and regexp flags are 0 after construction and set by
// the suffixes ",recurse" and ",regexp" of its text form.
struct log_source_info;
// The seen-data records of a configuration (a text and a number per checksum of log data
// already read), owned by the configuration record.
struct seen_data;

// True when the text holds only digits and dots; the empty text counts as numeric.
bool is_numeric_ip(const char* text);

// Frees the host-name pool and hash table of the task's IP-number cache.
void free_ip_number_cache(globals_struct* globals);

// A numeric host unchanged; otherwise the first address of the host as dotted decimal text.
// Result in the temporary-string pool; a failed look-up raises "{ERROR_INVALID_HOSTNAME}"
// (PARAM1 the host) and gives "".
const char* to_ip_text(thread_struct* t, const char* host);
// A numeric host unchanged; a name without a dot gets the local domain (or is replaced by its
// address); a trailing dot after a top-level domain is removed. Temporary pool; "" on error.
const char* qualify_hostname(thread_struct* t, const char* host);
// The configured server host, else this machine's first address, else "127.0.0.1". Temporary
// pool; "" on error.
const char* server_ip_address(thread_struct* t);

// Reader of the log_source_url section: reads the next token as one text value and makes the
// configuration's log sources from it, one per line (existing ones removed first except in
// modes 3, 5 and 7). Leaves position on the token read; on error the sources stay as they were.
void parse_log_source_text(thread_struct* t, config_option* option, config_token_position& position,
                           const char* source, config_token_position end, config_mode mode);
// Sets the source's regexp flag when `regexp` and its recurse flag when `recurse`; a flag that
// is already set stays set.
void set_log_source_flags(thread_struct* t, log_source_info* source, bool regexp, bool recurse);
// All log sources as text, one per line, as parse_log_source_text reads it back; "" for none.
sstring log_sources_text(thread_struct* t);
// What the configuration's log sources are, as the task log and the last operation name them:
// each source's "{LOG_SOURCE_DESCRIPTION_<type>}" text, joined by "; "; "" for none.
sstring log_sources_description(thread_struct* t);
// The names of the items the log sources open from now on are collected (a scan of the log
// source), until end_log_source_summary hands them over, HTML-escaped and "<br>" between.
void start_log_source_summary(thread_struct* t);
sstring end_log_source_summary(thread_struct* t);

// Sends one message (header lines, a blank line, the body) to the recipients (comma-separated,
// each sent as it stands) through smtp_server_hostname[:port] (25 without one). Raises
// "{ERROR_NO_SMTP_SERVER}" when none is set, "{ERROR_SMTP_SERVER_REFUSED_CONNECTION}" (PARAM1 the
// server, PARAM2 the port) when it cannot be reached, the dialogue's errors otherwise; nothing is
// retried.
void send_smtp_message(thread_struct* t, const char* recipients, const char* message);
// While a view is being mailed (the task state's mailed_pictures exists): appends the base64 part
// of the picture file at path, once per name. A file that cannot be read raises
// "{ERROR_READ_FILE}".
void add_email_image_part(thread_struct* t, const char* path, const char* name);
// The send_view_by_email action: checks the server and addresses, then mails the view as a
// multipart message.
void send_view_by_email_command(thread_struct* t);

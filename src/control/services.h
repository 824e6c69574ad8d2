// What lower areas use of program control to send a page of their own: the response head, the
// page's end, and the translated page output; the help pages and the documentation search.
#pragma once
#include <cstdint>

#include "control/request_values.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
class page_buffer;

// "200 OK", text/html, unknown length, head ended.
void send_html_ok_header(thread_struct* t);
// Flushes the run output, sends the progress padding when asked, then ends the page output.
void finish_page(thread_struct* t, bool padding);
// Sends a page collected whole (the head with its status, the text, the end of the page output),
// then ends the run with the quiet exit: nothing is sent before the page is complete.
void send_whole_page(thread_struct* t, const char* text, const char* status = "200 OK");
// Expands the text's tokens and markup and sends the result through the page output.
void output_translated(thread_struct* t, const char* text);
void output_translated_string(thread_struct* t, const sstring& text);

// Writes the help asked for by `value`. In the web interface a complete page ends the run with
// "No error -- exit"; on the command line an option's help is printed to the console and the
// run goes on. A value that names no page kind and no option, or an unknown category, raises
// "{ERROR_UNKNOWN_COMMAND}" with PARAM1 the value.
void help_page(thread_struct* t, const char* value);

// The documentation search: results go into the buffer set here; once started with the phrase
// (lower case), the help writers add one result row per page that holds it instead of writing
// the page; the count of matches is kept until the next start. end_docs_search forgets the
// buffer and ends the search.
void set_docs_search_results(thread_struct* t, page_buffer* results);
void start_docs_search(thread_struct* t, const sstring& phrase);
int32_t docs_search_matches(thread_struct* t);
void end_docs_search(thread_struct* t);

// The request the task answers: the client's agent ("unknown" in a CGI environment without one)
// and the CGI query string (empty on the command line).
sstring request_user_agent(thread_struct* t);
sstring request_query_string(thread_struct* t);
// The whole request of the task (written while it is read, read-only afterwards), and the
// calling thread's cookies and extra response head lines.
request_values& task_request(globals_struct* g);
request_values& task_request(thread_struct* t);
thread_request_values& thread_request(thread_struct* t);
// The value of the request's form field of exactly that name; empty when there is none.
sstring cgi_variable(thread_struct* t, const char* name);
// Whether the request's form set that field (to a value that is not empty).
bool form_field_set(thread_struct* t, const char* name);
// The value of the request's cookie of exactly that name; empty when it sent none.
sstring request_cookie(thread_struct* t, const char* name);
// The attributes every cookie of ours carries after its value: path, HttpOnly, SameSite=Strict,
// and Secure when the request came over HTTPS.
sstring cookie_attributes(thread_struct* t);

// The name of log field type 1..13 in the start-up name table (0: empty).
const char* field_type_name(int32_t code);
// Releases what the context's task state holds (views, database, caches, debug log); with the
// master context also the temporary-file and stale-task clean-ups. Errors of the clean-ups are
// raised after everything has been released. A process that ends right after leaves the
// database's memory to its end (release_database false).
void cleanup_program_state(thread_struct* t, bool release_database = true);

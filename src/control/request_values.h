// The request a task answers, as program control read it from the request line, the head, the
// CGI environment or the command line, and what one thread's answer carries besides the page.
// Program control owns both (control/control_state.h); other areas reach them through
// task_request and thread_request (control/services.h).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "core/sstring.h"

struct request_values {
    // The head's and the environment's values ("unknown" agent and referrer when a CGI
    // environment has none), and how many form fields the request child read.
    sstring user_agent, referrer, host, remote_user, query_string;
    sstring request_method, request_path, request_protocol;  // from the request line (control/cgi_input.h)
    // Where the browser says the request comes from (Origin, Sec-Fetch-Site; empty when not sent),
    // and whether it came over HTTPS (said only by an outer web server's CGI run).
    sstring origin, fetch_site;
    bool over_https = false;
    // Under an outer web server's CGI run, its SERVER_NAME (empty otherwise).
    sstring cgi_server_name;
    // The client's address; it names the task's temporary directories.
    sstring client_host;

    // The words of the command line or query as read into the configuration (at most 1000).
    std::vector<sstring> request_words;
    std::map<sstring, sstring> cgi_variables;  // the request's form fields, by name
    sstring command_line_text, starting_item, form_text;
    sstring form_part_base, form_part_value;  // a form value arriving in numbered parts
    int32_t form_part_number = 0;

    // The client's browser, as the agent names it.
    bool browser_msie = false;
    int32_t request_row_limit = 0;  // "maxrows:"; 0 = none
};

// One thread's side of the exchange: the cookies of the request it reads, and the extra head
// lines of the response it sends.
struct thread_request_values {
    std::map<sstring, sstring> request_cookies;
    sstring response_header_lines;
};

// Request input of a CGI run: cookies and the request rebuilt from the CGI environment.
#pragma once
#include <string>
#include <string_view>

struct thread_struct;

// Adds the cookies of a Cookie header value ("a=1; b=2") to the context's request cookies; a
// later cookie of a name replaces the earlier one, pieces without '=' are skipped.
void parse_cookies(thread_struct* t, std::string_view header_value);

// The CGI environment's values that make up a request.
struct cgi_environment {
    std::string program_path;
    bool has_query = false, has_accept = false, has_cookie = false, has_host = false;
    std::string query, accept, cookie, host;
};

// The HTTP request text of a CGI run: request line, "Vantrel-CGI-Mode: true", the Accept,
// Cookie and Host lines that are set, Content-length when there is a body, a blank line, the body.
std::string rebuild_cgi_request(const cgi_environment& environment, const std::string& body);

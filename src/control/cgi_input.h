// Request input of a CGI run: the request head, cookies, form data and the request rebuilt from
// the CGI environment.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// Set once a request head carried a "Vantrel-CGI-Mode" line; a request child serves one request,
// so nothing clears it.
extern std::atomic<bool> cgi_mode_request;
// Set once a request head carried "Vantrel-CGI-HTTPS: on" (the outer server answered over HTTPS).
extern std::atomic<bool> cgi_https_request;

// True when REQUEST_METHOD is a word a request line can carry (1 to 20 capital letters).
bool usable_cgi_method(std::string_view method);

// Reads a request head (lines ending in a line feed; text after the last one is not read): the
// request line gives the method, path and protocol, and the User-Agent, Host, Cookie,
// Vantrel-CGI-Mode, Vantrel-CGI-Server-Name and Vantrel-CGI-HTTPS lines (names case-sensitive) and Origin and
// Sec-Fetch-Site (any case) fill the task's request values, the context's cookies and the two
// flags. A request line without two spaces raises
// "{ERROR_INVALID_HTTP_HEADER}"; what was read before a failure stays.
void parse_request_head(thread_struct* t, std::string_view head);

// Adds the cookies of a Cookie header value ("a=1; b=2") to the context's request cookies; a
// later cookie of a name replaces the earlier one, pieces without '=' are skipped.
void parse_cookies(thread_struct* t, std::string_view header_value);

// Reads the form fields of a POST body. Line ends are not part of a form: they are dropped
// wherever they are, and a body with nothing else holds no fields.
void parse_post_body(thread_struct* t, std::string_view body);

// Adds the fields of "name=value&name=value" to the task's CGI variables: names stay as they are,
// values get '+' as a space and their %XX escapes decoded; a later field replaces an earlier one
// of the same name. A piece without '=' (a trailing '&' included) raises
// "{ERROR_HTTP_POST_FORMAT}", keeping the fields read before it.
void parse_form_pairs(thread_struct* t, std::string_view form);

// The same two readings into a map of fields, for a caller without a task (the server's loop);
// false where the task's reading raises.
bool read_post_fields(std::string_view body, std::map<sstring, sstring>& fields);
bool read_form_fields(std::string_view form, std::map<sstring, sstring>& fields);

// Every '+' becomes a space.
void plus_to_space(char* text);


// A list of integers handed to the database's expiry.
struct int_tuple {
    std::vector<int32_t> values;
    int32_t count() const { return static_cast<int32_t>(values.size()); }
};

// The CGI environment's values that make up a request.
struct cgi_environment {
    std::string program_path;
    bool has_query = false, has_accept = false, has_cookie = false, has_host = false, has_origin = false,
         has_fetch_site = false, has_server_name = false;
    bool https = false;  // HTTPS was "on"
    std::string method;  // REQUEST_METHOD; none is a GET
    std::string query, accept, cookie, host, origin, fetch_site, server_name;
};

// The HTTP request text of a CGI run: request line (the method is REQUEST_METHOD's),
// "Vantrel-CGI-Mode: true", the Accept, Cookie, Host, Origin and Sec-Fetch-Site lines that are
// set, "Vantrel-CGI-Server-Name" with SERVER_NAME, "Vantrel-CGI-HTTPS: on" under HTTPS, and for a
// POST Content-length, a blank line and the body (other methods carry no body).
std::string rebuild_cgi_request(const cgi_environment& environment, const std::string& body);

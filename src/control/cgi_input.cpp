// The request head, cookies, form data and the request text of a CGI run.
#include "control/cgi_input.h"

#include <cctype>
#include <string>

#include "control/control_state.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"

// Turns request text into the values a CGI run looks up, and builds such text from the CGI
// environment. rebuild_cgi_request writes the Vantrel- lines that parse_request_head recognises,
// so the names and the "on" value must match on both sides. Form text passes through
// read_form_fields into a map; the parse_ versions hand it the task's cgi_variables and raise when
// it gives false. The lookups at the end see only what was parsed before them and give empty text
// for a missing name.
std::atomic<bool> cgi_mode_request{false};
std::atomic<bool> cgi_https_request{false};

namespace {

// The casts keep bytes above 0x7f from reaching tolower as negative values, for which its
// behaviour is undefined.
bool same_name_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Removes at most one character. Heads are split at the line feed, so a CR LF ending leaves its
// carriage return on the last value.
void cut_trailing(std::string_view& text, char c) {
    if (!text.empty() && text.back() == c) text.remove_suffix(1);
}

}  // namespace

void parse_request_head(thread_struct* t, std::string_view head) {
    globals_struct* g = t->globals;
    bool first = true;
    size_t start = 0;
    // An empty line does not end the loop, it is skipped for having no ": ". Body text passed
    // along with the head would therefore be read as header lines.
    for (size_t end; (end = head.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = head.substr(start, end - start);
        if (first) {
            first = false;
            const size_t space = line.find(' ');
            // A missing first space is carried on as npos, so the one check below covers both
            // spaces. For "GET /a HTTP/1.0" they are at 3 and 6, and the path is the 2 characters
            // from 4.
            const size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
            if (second == std::string_view::npos) {
                RAISE(t, "{ERROR_INVALID_HTTP_HEADER}");
                return;
            }
            g->control->request.request_method = sstring(line.substr(0, space));
            g->control->request.request_path = sstring(line.substr(space + 1, second - space - 1));
            std::string_view protocol = line.substr(second + 1);
            cut_trailing(protocol, '\r');
            g->control->request.request_protocol = sstring(protocol);
            continue;
        }
        // The blank after the colon is required: "Host:x" is skipped. The first ": " splits the
        // line, so a value may contain another.
        const size_t colon = line.find(": ");
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 2);
        cut_trailing(value, '\r');
        if (name == "User-Agent") {
            g->control->request.user_agent = sstring(value);
        } else if (name == "Host") {
            g->control->request.host = sstring(value);
        } else if (name == "Vantrel-CGI-Mode") {
            cgi_mode_request = true;
        } else if (same_name_any_case(name, "Origin")) {
            g->control->request.origin = sstring(value);
        } else if (same_name_any_case(name, "Sec-Fetch-Site")) {
            g->control->request.fetch_site = sstring(value);
        } else if (name == "Vantrel-CGI-Server-Name") {
            g->control->request.cgi_server_name = sstring(value);
        } else if (name == "Vantrel-CGI-HTTPS") {
            cgi_https_request = value == "on";
        } else if (name == "Cookie") {
            parse_cookies(t, value);
            RETURN_IF_ERROR(t);
        }
    }
}

void parse_cookies(thread_struct* t, std::string_view header_value) {
    size_t start = 0;
    // start can equal the size: "a=1; " continues at 5, finds an empty piece there, skips it and
    // stops.
    while (start <= header_value.size()) {
        size_t end = header_value.find("; ", start);
        std::string_view piece = header_value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t equals = piece.find('=');
        // Only the first '=' splits, so "id=a=b" stores "a=b" under "id". Nothing is
        // percent-decoded.
        if (equals != std::string_view::npos)
            t->control->request.request_cookies[sstring(piece.substr(0, equals))] = sstring(piece.substr(equals + 1));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
}

// rebuild_cgi_request does not call this check itself. An empty method is refused here, although
// the rebuilding takes it as GET.
bool usable_cgi_method(std::string_view method) {
    if (method.empty() || method.size() > 20) return false;
    for (char c : method)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

// The has_ flags tell a value that is set but empty from one that is absent: has_query with an
// empty query still writes the "?". program_path is expected without its leading slash, which is
// added here.
std::string rebuild_cgi_request(const cgi_environment& environment, const std::string& body) {
    const bool post = environment.method == "POST";
    std::string request = environment.method.empty() ? std::string("GET") : environment.method;
    request += " /" + environment.program_path;
    if (environment.has_query) request += "?" + environment.query;
    request += " HTTP/1.0\r\n";
    request += "Vantrel-CGI-Mode: true\r\n";
    if (environment.has_accept) request += "Accept: " + environment.accept + "\r\n";
    if (environment.has_cookie) request += "Cookie: " + environment.cookie + "\r\n";
    if (environment.has_host) request += "Host: " + environment.host + "\r\n";
    if (environment.has_origin) request += "Origin: " + environment.origin + "\r\n";
    if (environment.has_fetch_site) request += "Sec-Fetch-Site: " + environment.fetch_site + "\r\n";
    if (environment.has_server_name) request += "Vantrel-CGI-Server-Name: " + environment.server_name + "\r\n";
    if (environment.https) request += "Vantrel-CGI-HTTPS: on\r\n";
    // Counts bytes of the body exactly as appended below; an empty POST gets no such line.
    if (post && !body.empty()) request += "Content-length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    if (post) request += body;
    return request;
}

void plus_to_space(char* text) {
    for (; *text; ++text)
        if (*text == '+') *text = ' ';
}

bool read_form_fields(std::string_view form, std::map<sstring, sstring>& fields) {
    size_t start = 0;
    while (true) {
        const size_t end = form.find('&', start);
        const std::string_view piece = form.substr(start, end == std::string_view::npos ? end : end - start);
        const size_t equals = piece.find('=');
        // An empty form is one empty piece and gives false, as does the end of "a=1&", after "a"
        // has been stored.
        if (equals == std::string_view::npos) return false;
        std::string value(piece.substr(equals + 1));
        // Must come before the decoding, or an encoded plus would turn into a space: "a%2Bb+c"
        // becomes "a%2Bb c", then "a+b c".
        plus_to_space(value.data());
        // Decoding shortens the text in place; the resize cuts off the leftover tail, so "%41b"
        // ends with length 2.
        value.resize(static_cast<size_t>(url_decode_in_place(value.data())));
        fields[sstring(piece.substr(0, equals))] = sstring(value);
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool read_post_fields(std::string_view body, std::map<sstring, sstring>& fields) {
    std::string form;
    form.reserve(body.size());
    // Only raw line ends go. Encoded ones such as %0D%0A are still escapes at this point and
    // survive into the value.
    for (char c : body)
        if (c != '\r' && c != '\n') form += c;
    // The empty check comes first because read_form_fields would refuse an empty form.
    return form.empty() || read_form_fields(form, fields);
}

// Unlike parse_post_body, this raises on empty text.
void parse_form_pairs(thread_struct* t, std::string_view form) {
    if (!read_form_fields(form, t->globals->control->request.cgi_variables)) RAISE(t, "{ERROR_HTTP_POST_FORMAT}");
}

void parse_post_body(thread_struct* t, std::string_view body) {
    if (!read_post_fields(body, t->globals->control->request.cgi_variables)) RAISE(t, "{ERROR_HTTP_POST_FORMAT}");
}

sstring cgi_variable(thread_struct* t, const char* name) {
    if (!t->globals) return sstring();
    const auto& variables = t->globals->control->request.cgi_variables;
    if (variables.empty()) return sstring();
    const auto found = variables.find(sstring(name));
    return found == variables.end() ? sstring() : found->second;
}

// A field sent as "name=" counts as not set, the same as one that was not sent.
bool form_field_set(thread_struct* t, const char* name) { return !cgi_variable(t, name).empty(); }

sstring request_cookie(thread_struct* t, const char* name) {
    const auto& cookies = thread_request(t).request_cookies;
    const auto found = cookies.find(sstring(name));
    return found == cookies.end() ? sstring() : found->second;
}

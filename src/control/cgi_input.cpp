// Cookies and the request text of a CGI run.
#include "control/cgi_input.h"

#include "core/thread_struct.h"

void parse_cookies(thread_struct* t, std::string_view header_value) {
    size_t start = 0;
    while (start <= header_value.size()) {
        size_t end = header_value.find("; ", start);
        std::string_view piece = header_value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t equals = piece.find('=');
        if (equals != std::string_view::npos)
            t->request_cookies[sstring(piece.substr(0, equals))] = sstring(piece.substr(equals + 1));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
}

std::string rebuild_cgi_request(const cgi_environment& environment, const std::string& body) {
    std::string request = body.size() > 2 ? "POST" : "GET";
    request += " /" + environment.program_path;
    if (environment.has_query) request += "?" + environment.query;
    request += " HTTP/1.0\r\n";
    request += "Vantrel-CGI-Mode: true\r\n";
    if (environment.has_accept) request += "Accept: " + environment.accept + "\r\n";
    if (environment.has_cookie) request += "Cookie: " + environment.cookie + "\r\n";
    if (environment.has_host) request += "Host: " + environment.host + "\r\n";
    if (!body.empty()) request += "Content-length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    return request;
}

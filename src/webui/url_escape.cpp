// Escaping a text for a link or a header line.
#include "webui/services.h"

namespace {

void append_percent(sstring& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out.append_char('%');
    out.append_char(digits[c >> 4]);
    out.append_char(digits[c & 0xF]);
}
}  // namespace

sstring url_escape(thread_struct* t, const char* text, bool escape_plus) {
    sstring out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\\':
            out.append_text("%5c");
            break;
        case '+':
            if (escape_plus)
                out.append_text("%2B");
            else
                out.append_char('+');
            break;
        case '\r':
            // A CR LF pair is one line end.
            if (p[1] == '\n') {
                out.append_text("%0A");
                ++p;
            } else {
                append_percent(out, c);
            }
            break;
        case ' ': case '"': case '#': case '<': case '>': case '\'': case '&':
            append_percent(out, c);
            break;
        default:
            // Other control bytes would break a link or a header line.
            if (c < 0x20 || c == 0x7F)
                append_percent(out, c);
            else
                out.append_char(static_cast<char>(c));
        }
    }
    return out;
}

// Base64 encoding of files into a page buffer and decoding of texts.
#include "sources/base64.h"

#include <cstring>

#include "core/error_trace.h"
#include "core/output.h"
#include "platform/files.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 72 is a multiple of 4, so a group of four characters is not split over two lines; one full line
// holds 54 bytes of the file.
constexpr int line_characters = 72;

// The value of one alphabet character; -1 for any other.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects characters into lines of 72 and appends them to the buffer a line at a time.
class line_writer {
public:
    explicit line_writer(page_buffer& out) : out_(out) {}
    // The line end is written when the 73rd character arrives, not after the 72nd. Text that
    // exactly fills its last line therefore gets one CR LF from finish() and no empty line after
    // it.
    void put(char c) {
        if (column_ == line_characters) {
            line_[column_++] = '\r';
            line_[column_++] = '\n';
            flush();
        }
        line_[column_++] = c;
    }
    // To be called once, after the last character; it also writes out a line that is not full.
    void finish() {
        line_[column_++] = '\r';
        line_[column_++] = '\n';
        flush();
    }

private:
    void flush() {
        line_[column_] = '\0';
        out_.append(line_);
        column_ = 0;
    }
    page_buffer& out_;
    // Room for 72 characters, CR, LF and the NUL that flush() adds.
    char line_[line_characters + 3];
    int column_ = 0;
};

}  // namespace

// Reads blocks of up to 256 bytes, encodes the whole groups of three and carries the one or two
// bytes left over to the front of the next block. Fill characters may appear only at the end of
// the file, so a short read must not end a group.
bool base64_encode_file(thread_struct* t, os_file& file, const sstring& path, page_buffer& out) {
    line_writer writer(out);
    unsigned char block[256 + 2];
    size_t held = 0;  // bytes of an incomplete group carried to the next block
    for (;;) {
        int error = 0;
        const int64_t got = file.read_some(block + held, 256, error);
        if (got < 0) {
            RAISE(t, "{ERROR_READ_FILE}", path);
            return false;
        }
        const size_t available = held + static_cast<size_t>(got);
        // With full reads of 256 bytes, the first block encodes 255 and carries 1, the second has
        // 257 and carries 2, and the third has 258 and carries none.
        const size_t whole = got == 0 ? available : available - available % 3;
        size_t i = 0;
        for (; i + 3 <= whole; i += 3) {
            const uint32_t group = (uint32_t{block[i]} << 16) | (uint32_t{block[i + 1]} << 8) | block[i + 2];
            for (int shift = 18; shift >= 0; shift -= 6) writer.put(alphabet[(group >> shift) & 63]);
        }
        if (got == 0) {
            const size_t rest = available - i;
            if (rest > 0) {
                // At most two bytes are left here. A single byte 0x4D gives the group 0x4D0000,
                // whose first two sextets are 19 and 16: "TQ==".
                const uint32_t group = (uint32_t{block[i]} << 16) | (rest == 2 ? uint32_t{block[i + 1]} << 8 : 0);
                writer.put(alphabet[(group >> 18) & 63]);
                writer.put(alphabet[(group >> 12) & 63]);
                writer.put(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
                writer.put('=');
            }
            writer.finish();
            return true;
        }
        held = available - i;
        std::memmove(block, block + i, held);
    }
}

// An empty text is valid and gives 0 bytes.
int64_t base64_decode(const char* text, char* out) {
    const size_t length = std::strlen(text);
    out[0] = '\0';
    if (length % 4 != 0) return -1;
    int64_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        int values[4];
        int fill = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<size_t>(k)];
            // A fill character counts only as the third or fourth character of the last group;
            // anywhere else it goes to sextet() and fails there.
            if (c == '=' && last && k >= 2) {
                ++fill;
                values[k] = 0;
                continue;
            }
            if (fill > 0) return out[0] = '\0', -1;  // a character after a fill character
            values[k] = sextet(c);
            // Earlier groups may already be in out, so its first byte is set back to NUL before
            // the failure is reported.
            if (values[k] < 0) return out[0] = '\0', -1;
        }
        const uint32_t group = (static_cast<uint32_t>(values[0]) << 18) | (static_cast<uint32_t>(values[1]) << 12) |
                               (static_cast<uint32_t>(values[2]) << 6) | static_cast<uint32_t>(values[3]);
        out[written++] = static_cast<char>((group >> 16) & 0xff);
        // Each fill character takes one byte off the group: "TQ==" has two and gives the single
        // byte 0x4D.
        if (fill < 2) out[written++] = static_cast<char>((group >> 8) & 0xff);
        if (fill < 1) out[written++] = static_cast<char>(group & 0xff);
    }
    out[written] = '\0';
    return written;
}

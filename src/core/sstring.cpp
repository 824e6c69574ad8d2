// The string class: owned byte texts copied on every change.
#include "core/ascii.h"
#include "core/sstring.h"

#include <cstdlib>
#include <cstring>

#include "core/error_trace.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {
// Every empty string shares this terminator, so an empty string costs no allocation and a
// failed allocation can still leave a valid (empty) string behind.
char empty_text[1] = {0};

// Makes the owned buffer behind the constructors and assignments, setting text and length
// together. A count of 0 or less does not touch raw, so raw may then be null. A failed allocation
// also gives the shared empty text, with length 0 and no error raised.
char* copy_bytes(const char* raw, int32_t count, int32_t& length) {
    if (count <= 0) {
        length = 0;
        return empty_text;
    }
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (!text) {
        length = 0;
        return empty_text;
    }
    std::memcpy(text, raw, static_cast<size_t>(count));
    text[count] = 0;
    length = count;
    return text;
}

void release(char* text) {
    // The shared terminator is static storage and must not reach free; every other text here comes
    // from malloc.
    if (text != empty_text) std::free(text);
}

int32_t raw_length(const char* raw) { return raw ? static_cast<int32_t>(std::strlen(raw)) : 0; }

// First occurrence of needle (n bytes) in hay (len bytes) at or after offset.
int32_t find_bytes(const char* hay, int32_t len, const char* needle, int32_t n, int32_t offset) {
    if (offset < 0) offset = 0;
    // An empty needle matches at the offset itself, up to and including the end of the text.
    if (n == 0) return offset <= len ? offset : -1;
    if (n > len) return -1;
    for (int32_t i = offset; i + n <= len; ++i) {
        // Looks for the needle's first byte only where the whole needle still fits. For "abd" in
        // "abcabd" the first scan covers 4 bytes and hits at 0, where the compare fails; the next
        // covers 3 bytes from 1, hits at 3 and matches.
        const void* hit = std::memchr(hay + i, needle[0], static_cast<size_t>(len - n - i + 1));
        if (!hit) return -1;
        i = static_cast<int32_t>(static_cast<const char*>(hit) - hay);
        if (std::memcmp(hay + i, needle, static_cast<size_t>(n)) == 0) return i;
    }
    return -1;
}
}  // namespace

sstring::sstring() : text_(empty_text), length_(0) {}

sstring::sstring(const char* raw) { text_ = copy_bytes(raw, raw_length(raw), length_); }

sstring::sstring(const char* raw, int32_t count) { text_ = copy_bytes(raw, count, length_); }

sstring::sstring(std::string_view view) {
    text_ = copy_bytes(view.data(), static_cast<int32_t>(view.size()), length_);
}

sstring sstring::from_char(char c) { return sstring(&c, 1); }

sstring::sstring(const sstring& other) { text_ = copy_bytes(other.text_, other.length_, length_); }

// The source is left as a valid empty string on the shared terminator, so its destructor frees
// nothing.
sstring::sstring(sstring&& other) noexcept : text_(other.text_), length_(other.length_) {
    other.text_ = empty_text;
    other.length_ = 0;
}

sstring::~sstring() { release(text_); }

// Frees the present text and becomes owner of the new one. Callers finish reading from the old
// text before this call, since the new content may have been copied out of it.
void sstring::take(char* text, int32_t length) {
    release(text_);
    text_ = text;
    length_ = length;
}

// One byte more than the capacity, for the terminator adopt writes. It has to be malloc, because
// release ends with free.
char* sstring::allocate_text(int32_t capacity) { return static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1)); }

void sstring::adopt(char* text, int32_t count, int32_t capacity) {
    // A count outside 1..capacity discards the buffer and leaves the string empty, so a fill that
    // reports failure as a negative number needs no handling of its own.
    if (count <= 0 || count > capacity) {
        release(text);
        take(empty_text, 0);
        return;
    }
    text[count] = 0;
    take(text, count);
}

sstring& sstring::operator=(const sstring& other) {
    if (this == &other) return *this;
    int32_t length;
    char* text = copy_bytes(other.text_, other.length_, length);
    take(text, length);
    return *this;
}

sstring& sstring::operator=(sstring&& other) noexcept {
    if (this == &other) return *this;
    take(other.text_, other.length_);
    other.text_ = empty_text;
    other.length_ = 0;
    return *this;
}

sstring& sstring::operator=(const char* raw) {
    // Only the string's own start is caught here. A pointer further into its own text works too,
    // because the copy is made before take frees the old buffer.
    if (raw == text_) return *this;
    int32_t length;
    char* text = copy_bytes(raw, raw_length(raw), length);
    take(text, length);
    return *this;
}

sstring sstring::substr_from(int32_t pos) const { return sstring(text_ + pos, length_ - pos); }

// Positions are not checked: pos and pos + count must lie within the text. A count of 0 or less
// gives the empty string.
sstring sstring::substr(int32_t pos, int32_t count) const { return sstring(text_ + pos, count); }

int32_t sstring::find(const char* needle) const { return find_from(needle, 0); }

int32_t sstring::find_from(const char* needle, int32_t offset) const {
    return find_bytes(text_, length_, needle, raw_length(needle), offset);
}

int32_t sstring::find_char(char c) const { return find_char_from(c, 0); }

int32_t sstring::find_char_from(char c, int32_t offset) const {
    // Also covers the empty string. A negative offset is not raised to 0 as in find_from, so
    // callers must pass 0 or more.
    if (offset >= length_) return -1;
    const void* hit = std::memchr(text_ + offset, c, static_cast<size_t>(length_ - offset));
    return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - text_) : -1;
}

int32_t sstring::rfind_from(const char* needle, int32_t offset) const {
    int32_t n = raw_length(needle);
    if (n > length_) return -1;
    int32_t start = offset;
    // Moves the start back to the last place the needle fits, which lets rfind simply pass the
    // length. For "ab" in "abcab" the start goes from 5 to 3, where it matches. A negative offset
    // finds nothing.
    if (start + n > length_) start = length_ - n;
    for (int32_t i = start; i >= 0; --i)
        if (std::memcmp(text_ + i, needle, static_cast<size_t>(n)) == 0) return i;
    return -1;
}

int32_t sstring::rfind_char(char c) const {
    char needle[2] = {c, 0};
    return rfind(needle);
}

bool sstring::starts_with(const char* prefix) const {
    int32_t n = raw_length(prefix);
    return n <= length_ && std::memcmp(text_, prefix, static_cast<size_t>(n)) == 0;
}

bool sstring::starts_with_sstring(const sstring& prefix) const {
    return prefix.length_ <= length_ && std::memcmp(text_, prefix.text_, static_cast<size_t>(prefix.length_)) == 0;
}

bool sstring::ends_with(const char* suffix) const {
    int32_t n = raw_length(suffix);
    return n <= length_ && std::memcmp(text_ + length_ - n, suffix, static_cast<size_t>(n)) == 0;
}

bool sstring::equals(const sstring& other) const {
    return length_ == other.length_ && std::memcmp(text_, other.text_, static_cast<size_t>(length_)) == 0;
}

bool sstring::equals_text(const char* raw) const {
    // A null raw counts as the empty text. memcmp must be given a valid pointer even for zero
    // bytes, hence the "" in its place.
    return length_ == raw_length(raw) && std::memcmp(text_, raw ? raw : "", static_cast<size_t>(length_)) == 0;
}

bool sstring::equals_nocase(const char* raw) const {
    // A null raw has length 0, so it gets past this test only for an empty string, and the loop
    // then does not read it.
    if (length_ != raw_length(raw)) return false;
    for (int32_t i = 0; i < length_; ++i)
        if (ascii_lower(text_[i]) != ascii_lower(raw[i])) return false;
    return true;
}

bool sstring::less(const sstring& other) const {
    int32_t n = length_ < other.length_ ? length_ : other.length_;
    int cmp = std::memcmp(text_, other.text_, static_cast<size_t>(n));
    // With the common part equal, the shorter text sorts first: "ab" before "abc". memcmp compares
    // unsigned bytes, so those above 127 sort after ASCII.
    if (cmp != 0) return cmp < 0;
    return length_ < other.length_;
}

void sstring::to_upper() {
    for (int32_t i = 0; i < length_; ++i)
        text_[i] = ascii_upper(text_[i]);
}

void sstring::to_lower() {
    for (int32_t i = 0; i < length_; ++i) text_[i] = ascii_lower(text_[i]);
}

// Strips every leading and trailing quote of either kind, without pairing them: "'a' becomes a,
// while a quote inside the text stays. A text of quotes only becomes empty, as end stops at start.
void sstring::strip_quotes() {
    auto quote = [](char c) { return c == '"' || c == '\''; };
    int32_t start = 0;
    while (start < length_ && quote(text_[start])) ++start;
    int32_t end = length_;
    while (end > start && quote(text_[end - 1])) --end;
    if (start == 0 && end == length_) return;
    *this = sstring(text_ + start, end - start);
}

void sstring::replace_all(thread_struct* t, const char* old_text, const char* new_text) {
    const char* replaced = temp_replace_all(t, text_, old_text, new_text);
    // Failure shows in the task's error flag, not in the returned pointer, so the flag is tested
    // before the result is used.
    if (t->error_flag) {
        *this = sstring();
        TRACE_ERROR(t);
        return;
    }
    *this = replaced;
}

void sstring::unescape(thread_struct* t) {
    // An empty string must leave here: the decoder writes a terminator, and the buffer would be
    // the one all empty strings share.
    if (length_ == 0) return;
    int32_t n = url_decode_in_place(text_);
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Drops a backslash only when an apostrophe follows. As this runs after the decoding,
        // escaped forms count too: a%5C%27b decodes to 4 bytes and ends as a'b with length 3.
        if (text_[i] == '\\' && i + 1 < n && text_[i + 1] == '\'') continue;
        text_[out++] = text_[i];
    }
    text_[out] = 0;
    length_ = out;
}

sstring& sstring::append_text(const char* raw, int32_t count) {
    if (count <= 0) return *this;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length_) + static_cast<size_t>(count) + 1));
    // Without memory the string keeps its old content and no error is raised; a caller that must
    // know can compare lengths.
    if (!text) return *this;
    std::memcpy(text, text_, static_cast<size_t>(length_));
    std::memcpy(text + length_, raw, static_cast<size_t>(count));
    text[length_ + count] = 0;
    // The old buffer is freed only now, after both copies, so a string can be appended to itself.
    take(text, length_ + count);
    return *this;
}

sstring& sstring::append(const sstring& other) { return append_text(other.text_, other.length_); }

sstring& sstring::append_text(const char* raw) { return append_text(raw, raw_length(raw)); }

// The explicit count matters: a single char has no terminator after it.
sstring& sstring::append_char(char c) { return append_text(&c, 1); }

sstring sstring_concat(const sstring& a, const sstring& b) {
    sstring result(a);
    return result.append(b);
}

sstring sstring_concat_text(const sstring& a, const char* raw) {
    sstring result(a);
    return result.append_text(raw);
}

sstring sstring_concat_char(const sstring& a, char c) {
    sstring result(a);
    return result.append_char(c);
}

std::ostream& operator<<(std::ostream& out, const sstring& s) {
    // Writes exactly length() bytes, so a NUL inside the text does not cut the output, and the
    // stream's field width is not applied.
    return out.write(s.text(), s.length());
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex_digit accepts; whatever is not 0-9 or a-f is computed as if it
// were A-F.
static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// For example '4' and '1' give 4 * 16 + 1 = 65.
int hex_pair_value(char high, char low) { return hex_value(high) * 16 + hex_value(low); }

// Each step writes one byte and reads one or three, so the output cannot overtake the input and
// one buffer is enough. Decoded bytes are not looked at again: %2541 becomes %41, not A.
int32_t url_decode_in_place(char* text) {
    char* out = text;
    for (const char* in = text; *in; ++in) {
        // The tests stop at the first failure, so with a '%' at the end the terminator fails as a
        // digit and nothing beyond it is read.
        if (in[0] == '%' && is_hex_digit(in[1]) && is_hex_digit(in[2])) {
            char decoded = static_cast<char>(hex_pair_value(in[1], in[2]));
            // A decoded NUL would end the text for C callers anyway; stopping here keeps the
            // returned length in step, so ab%00cd gives ab and 2.
            if (decoded == 0) break;
            *out++ = decoded;
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
    return static_cast<int32_t>(out - text);
}

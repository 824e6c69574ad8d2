// sstring: the system's one string class. An owned, NUL-terminated byte text and its length;
// every construction, assignment and concatenation copies. Bytes, not characters: comparisons
// are on unsigned bytes and case changes touch ASCII letters only. Searches return -1 when absent.
#pragma once
#include <concepts>
#include <cstdint>
#include <ostream>
#include <string_view>

struct thread_struct;

class sstring {
public:
    sstring();                                  // sstring_init
    sstring(const char* raw);                   // sstring_from_text (null gives the empty string)
    sstring(const char* raw, int32_t count);    // sstring_from_span
    explicit sstring(std::string_view view);
    static sstring from_char(char c);           // sstring_from_char
    sstring(const sstring& other);              // sstring_copy
    sstring(sstring&& other) noexcept;
    ~sstring();                                 // sstring_destroy

    sstring& operator=(const sstring& other);   // sstring_assign
    sstring& operator=(sstring&& other) noexcept;
    sstring& operator=(const char* raw);        // sstring_assign_text

    const char* text() const { return text_; }  // sstring_text
    const char* c_str() const { return text_; }
    int32_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {text_, static_cast<size_t>(length_)}; }

    char char_at(int32_t pos) const { return text_[pos]; }
    void set_char(int32_t pos, char c) { text_[pos] = c; }
    sstring substr_from(int32_t pos) const;
    sstring substr(int32_t pos, int32_t count) const;

    int32_t find(const char* needle) const;
    int32_t find_from(const char* needle, int32_t offset) const;
    int32_t find_char(char c) const;
    int32_t find_char_from(char c, int32_t offset) const;
    int32_t find_sstring(const sstring& needle) const { return find(needle.text_); }
    int32_t rfind_from(const char* needle, int32_t offset) const;
    int32_t rfind(const char* needle) const { return rfind_from(needle, length_); }
    int32_t rfind_char(char c) const;

    bool contains(const char* needle) const { return find(needle) >= 0; }
    bool contains_char(char c) const { return find_char(c) >= 0; }
    bool contains_sstring(const sstring& needle) const { return find(needle.text_) >= 0; }
    bool starts_with(const char* prefix) const;
    bool starts_with_sstring(const sstring& prefix) const;
    bool starts_with_char(char c) const { return length_ > 0 && text_[0] == c; }
    bool ends_with(const char* suffix) const;
    bool ends_with_char(char c) const { return length_ > 0 && text_[length_ - 1] == c; }

    bool equals(const sstring& other) const;
    bool equals_text(const char* raw) const;
    bool equals_nocase(const char* raw) const;
    bool less(const sstring& other) const;

    void to_upper();
    void to_lower();
    void strip_quotes();
    // Replaces every occurrence of old_text; on a pool error the string becomes empty and the trace grows.
    void replace_all(thread_struct* t, const char* old_text, const char* new_text);
    // %XX-decodes in place, then turns backslash-apostrophe into an apostrophe.
    void unescape(thread_struct* t);

    sstring& append(const sstring& other);
    sstring& append_text(const char* raw);
    sstring& append_text(const char* raw, int32_t count);
    sstring& append_char(char c);

    // A text of at most `capacity` bytes that fill(buffer) writes in place and whose count it
    // returns (0 or less: the empty text). One allocation and no copy, for a file read whole;
    // where the allocation fails, fill is not called and the text is empty.
    template <typename Fill>
    static sstring filled(int32_t capacity, Fill&& fill) {
        sstring result;
        if (capacity <= 0) return result;
        char* text = allocate_text(capacity);
        if (!text) return result;
        result.adopt(text, fill(text), capacity);
        return result;
    }

    sstring& operator+=(const sstring& other) { return append(other); }
    sstring& operator+=(const char* raw) { return append_text(raw); }
    sstring& operator+=(char c) { return append_char(c); }

private:
    void take(char* text, int32_t length);
    static char* allocate_text(int32_t capacity);
    // Takes a text from allocate_text with its count of bytes written.
    void adopt(char* text, int32_t count, int32_t capacity);
    char* text_;
    int32_t length_;
};

sstring sstring_concat(const sstring& a, const sstring& b);
sstring sstring_concat_text(const sstring& a, const char* raw);
sstring sstring_concat_char(const sstring& a, char c);
inline sstring operator+(const sstring& a, const sstring& b) { return sstring_concat(a, b); }
inline sstring operator+(const sstring& a, const char* b) { return sstring_concat_text(a, b); }
inline sstring operator+(const sstring& a, char c) { return sstring_concat_char(a, c); }

inline bool operator==(const sstring& a, const sstring& b) { return a.equals(b); }
inline bool operator==(const sstring& a, const char* b) { return a.equals_text(b); }
// A template so that it is never a candidate for comparing a std::string_view with a C text: as a
// plain function, the rewritten form `sstring(text) == view` beat the standard's own template and
// every such comparison made and freed an sstring.
template <class S>
    requires std::same_as<S, sstring>
inline bool operator==(const S& a, std::string_view b) {
    return a.view() == b;
}
inline bool operator<(const sstring& a, const sstring& b) { return a.less(b); }

std::ostream& operator<<(std::ostream& out, const sstring& s);  // sstring_write

// The value 0..255 of two hexadecimal digits (either case); the first gives the high bits.
int hex_pair_value(char high, char low);
bool is_hex_digit(char c);
// Decodes %XX in place (a '%' without two hex digits and '+' stay as they are); a decoded
// NUL ends the text early. Returns the new length.
int32_t url_decode_in_place(char* text);

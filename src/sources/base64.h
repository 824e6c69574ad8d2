// Base64 (the RFC 4648 alphabet, '=' as fill): the encoder of the pictures of an e-mailed view
// and the decoder of built-in binary data.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
class os_file;
class page_buffer;

// Appends the base64 text of the open file's remaining bytes to out: lines of 72 characters
// separated by CR LF, and CR LF after the last line (an empty file gives just CR LF). A read
// error raises "{ERROR_READ_FILE}" with PARAM1 the path and answers false; what was appended
// stays.
bool base64_encode_file(thread_struct* t, os_file& file, const sstring& path, page_buffer& out);

// Decodes one unbroken base64 text (no blanks or line ends) into out, which must hold at least
// the text's length + 1 bytes, and writes a NUL after the bytes. The number of bytes, or -1 (out
// empty) when the text is not whole groups of four alphabet characters with '=' only at its end.
// Seam: tests decode what was encoded.
int64_t base64_decode(const char* text, char* out);

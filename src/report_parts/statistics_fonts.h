// Report fonts: the face, size, bold, italic and colour of each of the 25 report text types, the
// configuration's table of them (statistics_font entries) and the tags that open and close them.
#pragma once
#include <cstdint>
#include <map>

#include "core/sstring.h"

struct thread_struct;

struct statistics_font {
    sstring face;   // empty: no face attribute
    int32_t size = 0;  // relative HTML size
    bool bold = false, italic = false;
    sstring color;  // six hexadecimal digits, no '#'
};

// The configuration's styles by text type name, in byte order of the names.
struct statistics_font_table {
    std::map<sstring, statistics_font> styles;
};

// The configuration's table, made with the 25 defaults on first use.
statistics_font_table& make_statistics_fonts(thread_struct* t);
// The editor table of the configuration pages: a row per text type with its face select, size,
// bold and italic boxes and colour.
void write_statistics_fonts_editor(thread_struct* t);

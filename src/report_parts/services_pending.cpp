// The report view, font and picture services until that code is built: the vector scaling for
// real, every other operation with a context raising the not-built error. clear_views has no
// context and needs the views code, so it is declared only.
#include "report_parts/services.h"

#include <cmath>

#include "core/not_built.h"
#include "core/thread_struct.h"

namespace {
constexpr const char* subsystem = "Report views, tables and graphics";
}

void normalize_vector3(double& x, double& y, double& z) {
    // hypot keeps tiny and huge components from underflowing or overflowing the length.
    const double length = std::hypot(x, y, z);
    if (length == 0) {
        x = -1;
        y = 0;
        z = 0;
        return;
    }
    x /= length;
    y /= length;
    z /= length;
}

void create_default_views(thread_struct* t) { RAISE_NOT_BUILT(t, "create_default_views", subsystem); }
bool find_subview_of_type(thread_struct* t, const char* type, sstring& subview_name, sstring& view_name) {
    RAISE_NOT_BUILT(t, "find_subview_of_type", subsystem);
    return false;
}

// Without the report views no configuration can hold one: the empty section "standard view_end"
// (the built-in default) is read as it is, any other needs the views.
void read_view_info(thread_struct* t, config_option* option, config_token_position& position,
                    const char* source, config_token_position end, int mode) {
    if (position + 2 < end && position[1].equals_nocase("standard") && position[2].equals_nocase("view_end")) {
        position += 2;
        return;
    }
    RAISE_NOT_BUILT(t, "read_view_info", subsystem);
}

sstring write_view_info(thread_struct* t, bool short_names) {
    RAISE_NOT_BUILT(t, "write_view_info", subsystem);
    return sstring();
}

void read_statistics_font(thread_struct* t, config_option* option, const char* source, int mode) {
    RAISE_NOT_BUILT(t, "read_statistics_font", subsystem);
}

sstring write_statistics_fonts(thread_struct* t, bool short_names, bool empty_as_word) {
    RAISE_NOT_BUILT(t, "write_statistics_fonts", subsystem);
    return sstring();
}

void start_statistics_font(thread_struct* t, int32_t text_type) {
    RAISE_NOT_BUILT(t, "start_statistics_font", subsystem);
}

void end_statistics_font(thread_struct* t, int32_t text_type) { RAISE_NOT_BUILT(t, "end_statistics_font", subsystem); }

sstring make_image_tag(thread_struct* t, const char* picture, int32_t width, int32_t height, bool no_write) {
    RAISE_NOT_BUILT(t, "make_image_tag", subsystem);
    return sstring();
}

void write_image_tag(thread_struct* t, const char* picture, int32_t width, int32_t height, bool no_write) {
    RAISE_NOT_BUILT(t, "write_image_tag", subsystem);
}

void generate_date_graph(thread_struct* t, page_descriptor* descriptor, int32_t date_time_field,
                         const report_row* rows, int32_t row_count, const char* picture) {
    RAISE_NOT_BUILT(t, "generate_date_graph", subsystem);
}

void write_page_footer(thread_struct* t, page_descriptor* descriptor) {
    RAISE_NOT_BUILT(t, "write_page_footer", subsystem);
}

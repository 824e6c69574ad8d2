// Picture tags (making sure the picture exists, deriving dimmed pictures, content identifiers
// while a view is mailed), the instructions box of a view and the title of a linked page.
#include "report_parts/gd_library.h"

#include <string>

#include "config/config_struct.h"
#include "config/language_module.h"
#include "config/markup.h"
#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "report_pages/services.h"
#include "report_parts/gif_data.h"
#include "report_parts/image_tag.h"
#include "report_parts/make_link.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "sources/services.h"
#include "webui/services.h"

namespace {

// make_dimmed_picture skips this prefix with a fixed offset of 4, so the two must change together.
constexpr const char* dim_prefix = "dim_";

// The dimmed copy of a picture: every palette colour but the transparent one moved three
// quarters of the way to white.
void make_dimmed_picture(thread_struct* t, const char* name) {
    // "dim_host.gif" gives "host.gif". The caller has already checked that the name starts with
    // the prefix, which keeps the offset inside the string.
    const char* base = name + 4;
    // Called for its side effect of creating the base picture file; the tag is dropped. A base
    // that itself starts with "dim_" comes back here one prefix shorter, so the recursion ends.
    make_image_tag(t, base, 0, 0, false);
    RETURN_IF_ERROR(t);
    const sstring directory = report_image_directory(t);
    const sstring base_path = directory + base;
    sstring bytes;
    if (!read_whole_file(t, bytes, base_path.text())) return TRACE_ERROR(t);
    gdImagePtr image = loaded_gd::gdImageCreateFromGifPtr(bytes.length(), const_cast<char*>(bytes.text()));
    if (!image) return RAISE(t, "{ERROR_READ_FILE}", base_path);
    const int transparent = gdImageGetTransparent(image);
    for (int i = 0; i < gdImageColorsTotal(image); ++i) {
        // gd reports -1 when a picture has no transparent colour; no index matches then and the
        // whole palette is lightened.
        if (i == transparent) continue;
        // Integer division keeps a quarter of the distance to white: 0 becomes 255 - 63 = 192, 100
        // becomes 255 - 38 = 217, and 255 stays 255.
        image->red[i] = 255 - (255 - image->red[i]) / 4;
        image->green[i] = 255 - (255 - image->green[i]) / 4;
        image->blue[i] = 255 - (255 - image->blue[i]) / 4;
    }
    int size = 0;
    void* gif = loaded_gd::gdImageGifPtr(image, &size);
    loaded_gd::gdImageDestroy(image);
    const sstring path = directory + name;
    if (!gif) return RAISE(t, "{ERROR_CREATE_FILE}", path);
    write_picture_bytes(t, path.text(), std::string_view(static_cast<const char*>(gif), static_cast<size_t>(size)));
    // Released before the error return, so a failed write does not leak the encoded picture.
    loaded_gd::gdFree(gif);
    RETURN_IF_ERROR(t);
}

}  // namespace

sstring make_image_tag(thread_struct* t, const char* name, int32_t width, int32_t height, bool no_write) {
    const config_struct* c = t->config;
    globals_struct* g = t->globals;
    const std::string_view picture(name ? name : "");
    // Only plain picture names ever become file names.
    const bool safe = safe_picture_name(picture);
    // With no_write the tag is still built, but a missing file is not created. A name that fails
    // the check skips this step as well and still gets a tag.
    if (safe && !no_write) {
        const sstring path = report_image_directory(t) + name;
        if (!file_exists(t, path.text())) {
            if (picture.starts_with(dim_prefix))
                make_dimmed_picture(t, name);
            else
                gif_data(t, name);
            RETURN_IF_ERROR(t, sstring());
        }
    }
    // "anim.gif" keeps its ordinary image URL even in a mailed view.
    const bool mailed = c->configuration_mode == "send_view_by_email" && picture != "anim.gif";
    std::string source;
    if (mailed)
        source = std::string("cid:") + md5_hex_string(sstring(name)).text();
    else
        source = std::string(report_image_url(t).view()) + std::string(picture);
    // Escaped because a name that failed the check above still reaches the src attribute.
    std::string tag = "<img border=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" src=\"" + html_escape(source).text() + "\">";
    // The name becomes part of a file path here, so the name check applies again; without a
    // mailed_pictures collection the tag is returned and no part is added.
    if (mailed && safe && g->mailed_pictures) {
        add_email_image_part(t, (report_image_directory(t) + name).text(), name);
        RETURN_IF_ERROR(t, sstring());
    }
    return sstring(tag.c_str());
}

void write_image_tag(thread_struct* t, const char* name, int32_t width, int32_t height, bool no_write) {
    const sstring tag = make_image_tag(t, name, width, height, no_write);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, tag.text());
    RETURN_IF_ERROR(t);
}

void write_view_instructions(thread_struct* t, page_descriptor* descriptor) {
    const config_struct* c = t->config;
    const subview* current = get_current_subview(t);
    RETURN_IF_ERROR(t);
    if (!subview_has_element(current, "Instructions")) return;
    const view* shown = current_view(t);
    if (!shown) return;
    std::string name(shown->name.view());
    // Variable names take '_' for each space: a view named "top pages" looks up
    // VIEW_INSTRUCTIONS_top_pages.
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    const std::string variable = "VIEW_INSTRUCTIONS_" + name;
    if (!language_variable_exists(t, variable.c_str())) return;
    // Expanded before the table is opened, so a failure in the text leaves no half-written box in
    // the page.
    const sstring instructions = expand_markup_string(t, sstring(("{" + variable + "}").c_str()));
    RETURN_IF_ERROR(t);

    add_to_cgi(t, "<table border=1 width=100% cellspacing=0><tr><td bgcolor=#ffffd0>\n");
    RETURN_IF_ERROR(t);
    start_statistics_font(t, text_type_instructions);
    RETURN_IF_ERROR(t);
    if (c->show_full_instructions) {
        output_translated(t, "<b>{INSTRUCTIONS_THIS_VIEW_LABEL}</b><br>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi2(t, instructions.text(), "\n");
    RETURN_IF_ERROR(t);
    // The short box offers a link back to the same page with the "sfi+t" words added. It needs
    // interactive mode, since a static file name would not carry the extra words.
    if (!c->show_full_instructions && t->globals->interactive) {
        sstring label, url;
        // The descriptor serves as both table and target, and link_flag is true so that the link
        // keeps the current view and is not sent to the overview.
        make_link(t, descriptor, descriptor, current_view_number(t), "sfi+t", nullptr, true, label, url);
        RETURN_IF_ERROR(t);
        const sstring more = expand_markup_string(t, sstring("{INSTRUCTIONS_MORE_LABEL}"));
        RETURN_IF_ERROR(t);
        // The href has no quotes of its own because make_link already puts them around a live URL.
        add_to_cgi(t, ("(<a href=" + std::string(url.view()) + ">" + more.text() + "</a>)").c_str());
        RETURN_IF_ERROR(t);
    }
    // The full form adds the general section, headed by a link that passes false for the same
    // "sfi" option.
    if (c->show_full_instructions) {
        add_to_cgi(t, "<p>\n");
        RETURN_IF_ERROR(t);
        const sstring label = expand_markup_string(t, sstring("<b>{INSTRUCTIONS_GENERAL_INFORMATION_LABEL}</b>"));
        RETURN_IF_ERROR(t);
        write_option_toggle_link(t, descriptor, false, "sfi", true, "", label.text());
        RETURN_IF_ERROR(t);
        output_translated(t, "{INSTRUCTIONS_FIELD_LIMITS}<p>\n");
        RETURN_IF_ERROR(t);
        output_translated(t, "{INSTRUCTIONS_FINAL_NOTE}\n");
        RETURN_IF_ERROR(t);
    }
    end_statistics_font(t, text_type_instructions);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr></table>\n");
    RETURN_IF_ERROR(t);
}

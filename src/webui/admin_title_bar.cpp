// The bar that heads every administrative page: its layout is a text of the language module,
// only the title and the three shades of the configured colour are set here.
#include "config/config_struct.h"
#include "config/language_module.h"
#include "control/view_output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "webui/services.h"

void write_admin_title_bar(thread_struct* t, const char* title) {
    // The title is the program's own markup (a token, perhaps naming the configuration).
    set_language_markup_variable(t, "ADMIN_TITLE_BAR_TITLE", title ? title : "");
    const rgb_color& color = t->config->administrative_bar_color;
    set_language_variable(t, "ADMIN_TITLE_BAR_COLOR", shade_color_hex(color, -1).text());
    set_language_variable(t, "ADMIN_TITLE_BAR_COLOR_LIGHTENED", shade_color_hex(color, 0.8).text());
    set_language_variable(t, "ADMIN_TITLE_BAR_COLOR_DARKENED", shade_color_hex(color, 0.4).text());
    output_translated(t, "{ADMIN_TITLE_BAR_TEMPLATE}");
}

// Links between report pages with a title.
#include "report_parts/write_page_link.h"

#include "control/view_output.h"
#include "core/error_trace.h"
#include "core/output.h"
#include "core/sstring.h"
#include "core/thread_struct.h"
#include "report_parts/make_link.h"

void write_page_link(thread_struct* t, const page_descriptor* from, const page_descriptor* to, int32_t view_number,
                     const char* extra_words, const char* extra_data, bool flag, const char* title) {
    sstring label, url;
    // make_link fills both strings, but the link shows title, so only url is used below.
    make_link(t, from, to, view_number, extra_words, extra_data, flag, label, url);
    RETURN_IF_ERROR(t);
    // This test comes before the first output, so without a URL not even the title is written.
    if (url.empty()) return;
    add_to_cgi3(t, "<a href=", url.text(), ">");
    RETURN_IF_ERROR(t);
    // A null title is passed on as empty text, and the link is still opened and closed.
    output_translated(t, title ? title : "");
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</a>");
}

// The icon of a page-field item in a report row.
#include <gtest/gtest.h>

#include "config/derived_fields.h"
#include "core/test_context.h"
#include "report_parts/row_label.h"

namespace {

TEST(TaskState, PathIcons) {
    test_context ctx;
    ctx.globals.special_field_indices[special_field::page] = 2;
    struct Case {
        int32_t field;
        const char* item;
        const char* icon;
    };
    // Field 2 was made the page field, where a trailing slash marks a directory. The same slash in
    // field 3 still gives the file icon, and so does an empty page item.
    const Case cases[] = {{2, "/docs/", "dir.gif"}, {2, "/docs/a.html", "file.gif"}, {2, "", "file.gif"},
                          {3, "host/", "file.gif"}};
    for (const Case& c : cases) EXPECT_STREQ(path_icon_name(ctx.t, c.field, c.item), c.icon) << c.item;
}

}  // namespace

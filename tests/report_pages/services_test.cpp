// Report page services before that code exists: each raises the not-built error.
#include "report_pages/services.h"

#include <gtest/gtest.h>

#include "core/not_built_check.h"
#include "core/test_context.h"

namespace {

TEST(ReportPagesServices, StubsRaiseNotBuilt) {
    test_context ctx;
    expect_all_not_built(ctx.t, "Report pages",
                         {
                             {"generate_html_files", [](thread_struct* t) { generate_html_files(t); }},
                             {"export_view_table_to_console", [](thread_struct* t) { export_view_table_to_console(t); }},
                         });
}

}  // namespace

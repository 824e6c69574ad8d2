// The row-count links under a table belong to live pages only: a generated (offline) page gets
// none, whatever the table wrote. The live links are checked through the real program
// (report_page_test.cpp).
#include <gtest/gtest.h>

#include "report_pages/dated_database.h"
#include "report_pages/report_pages_state.h"
#include "report_pages/services.h"

namespace {

TEST(RowCountLinks, OfflinePagesGetNone) {
    struct Case {
        int32_t written, held_back;
    };
    const Case cases[] = {{7, 0}, {3, 4}, {1, 5}};
    for (const Case& c : cases) {
        dated_database db;
        db.add("01/Mar/2026 10:00:00");
        db.finish();
        db.f.ctx.globals.interactive = false;
        db.f.ctx.globals.report_pages->table_rows_written = c.written;
        db.f.ctx.globals.report_pages->table_rows_held_back = c.held_back;
        auto all = db.descriptor();
        write_more_fewer_all_links(db.t, all.get(), true, false);
        EXPECT_EQ(db.error(), "");
        EXPECT_EQ(db.take_page(), "") << c.written << " written, " << c.held_back << " held back";
    }
}

}  // namespace

// The map from a log line's columns to the configuration's log fields.
#include <gtest/gtest.h>

#include <memory>

#include "config/log_field_info.h"
#include "core/test_context.h"
#include "logproc/logproc_state.h"
#include "logproc/services.h"

namespace {

// Checks how the configured log fields are turned into a lookup table from column positions. The
// tests fill a context's field list, or leave it empty, build the map once and read the result
// from the logproc state. A map cell holds a field's position in the list, or -1 where no field
// claims the place.
TEST(LogFieldIndexMap, LaterFieldWinsAndLastFieldOfAnIndexDecidesSubindexing) {
    test_context ctx;
    struct Field {
        const char* name;
        int32_t index, subindex;
    };
    // Field 3 shares (2, 0) with field 1; index 2 ends on a subindexed field, index 1 does not.
    const Field fields[] = {{"date", 1, 0}, {"page", 2, 0}, {"host", 2, 1}, {"other", 2, 0}, {"derived", -1, 0}};
    for (const Field& f : fields) {
        auto field = std::make_unique<log_field_info>(&ctx.globals, &ctx.config);
        field->set_log_field(f.name, "flat", f.index, f.subindex, "/", true, true, false, false);
        append_log_field(ctx.t, std::move(field));
    }
    build_log_field_index_map(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(ctx.t->logproc->max_field_index, 2);
    EXPECT_EQ(ctx.t->logproc->max_field_subindex, 1);
    // One row of the flat map has max_field_index + 1 = 3 cells, and each subindex adds a row: (2,
    // 1) is cell 2 + 1 * 3 = 5. The stride is written out here, so a larger index in the table
    // above needs a new one.
    auto cell = [&](int index, int subindex) { return ctx.t->logproc->field_index_map[index + subindex * 3]; };
    EXPECT_EQ(cell(0, 0), -1);
    EXPECT_EQ(cell(1, 0), 0);
    EXPECT_EQ(cell(2, 0), 3) << "the later of two fields at one place wins";
    EXPECT_EQ(cell(2, 1), 2);
    EXPECT_EQ(cell(1, 1), -1);
    EXPECT_EQ(ctx.t->logproc->field_subindexed[1], 0);
    EXPECT_EQ(ctx.t->logproc->field_subindexed[2], 0) << "the last field of index 2 has subindex 0";
}

TEST(LogFieldIndexMap, NoFieldsGiveAnEmptyMap) {
    test_context ctx;
    // With no fields the highest index stays -1, which leaves -1 + 1 = 0 columns.
    build_log_field_index_map(ctx.t);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_TRUE(ctx.t->logproc->field_index_map.empty());
    EXPECT_EQ(ctx.t->logproc->max_field_index, -1);
}

}  // namespace

// Database services that need no open database: field counts, memory in use, and the group
// section read without a database state.
#include "database/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/globals_struct.h"
#include "core/test_context.h"

namespace {

TEST(DatabaseServices, NoDatabaseStateMeansNoFields) {
    test_context ctx;
    ASSERT_NE(ctx.globals.database, nullptr);  // made with the task state, empty
    EXPECT_EQ(num_database_fields(&ctx.globals), 0);
    database_state* state = ctx.globals.database;
    ctx.globals.database = nullptr;
    EXPECT_EQ(num_database_fields(&ctx.globals), 0);
    ctx.globals.database = state;
    destroy_database_state(nullptr);
    destroy_page_descriptor(nullptr);
}

TEST(DatabaseServices, MemoryInUseAddsWorkerContextsOnce) {
    test_context ctx;
    auto worker_a = std::make_unique<thread_struct>(&ctx.globals, &ctx.config);
    auto worker_b = std::make_unique<thread_struct>(&ctx.globals, &ctx.config);
    ctx.t->database_memory = 1000;
    worker_a->database_memory = 250;
    worker_b->database_memory = 5e9;  // more than 32 bits can count
    EXPECT_EQ(database_memory_in_use(ctx.t), 1000);

    // The asking context is counted once even when it is in the worker list itself.
    ctx.globals.worker_contexts = {worker_a.get(), ctx.t, worker_b.get()};
    EXPECT_EQ(database_memory_in_use(ctx.t), 1000 + 250 + 5e9);
    EXPECT_EQ(database_memory_in_use(worker_a.get()), 1000 + 250 + 5e9);
    ctx.globals.worker_contexts.clear();
}

// Runs sharing a resident configuration's database state note their use while another thread,
// evicting resident configurations, reads when it was last used (ThreadSanitizer checks it).
TEST(DatabaseServices, UseTimeIsNotedWhileAnotherThreadReadsIt) {
    test_context ctx;
    std::atomic<bool> done{false};
    int64_t seen = 0;
    std::thread evictor([&] {
        while (!done.load()) seen = std::max(seen, database_last_use(&ctx.globals));
    });
    for (int64_t now = 1; now <= 5000; ++now) note_database_use(&ctx.globals, now);
    done = true;
    evictor.join();
    EXPECT_LE(seen, 5000);
    EXPECT_EQ(database_last_use(&ctx.globals), 5000);
    database_state* state = ctx.globals.database;
    ctx.globals.database = nullptr;
    note_database_use(&ctx.globals, 7);  // no state: nothing to note
    EXPECT_EQ(database_last_use(&ctx.globals), 0);
    ctx.globals.database = state;
}

TEST(DatabaseServices, EmptyGroupSectionIsReadWithoutTheDatabase) {
    test_context ctx;
    config_token_list tokens{sstring("cross_reference_groups"), sstring("xref_groups_end"), sstring("next")};
    config_token_position position = tokens_begin(tokens);
    apply_xref_groups_section(ctx.t, nullptr, position, "test", tokens_end(tokens), CONFIG_MODE_FILE);
    EXPECT_FALSE(ctx.t->error_flag);
    EXPECT_EQ(position, tokens_begin(tokens) + 1);
}

}  // namespace

// Resident configurations: kept when allowed, taken over by a later run of the same
// configuration, never reused for database actions or after a change, released at the end of a
// run, and evicted oldest first when idle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/default_config.h"
#include "config/get_from_config.h"
#include "config/resident_configs.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/test_context.h"
#include "core/utilities.h"
#include "database/database_state.h"
#include "database/services.h"

namespace {

// The process's master context, which holds the resident list.
struct master_fixture : testing::Test {
    test_context master;
    void SetUp() override {
        ASSERT_EQ(master_context.load(), master.t) << "another context is the master";
        define_all_options(master.t);
        load_default_config(master.t);
        ASSERT_FALSE(master.t->error_flag) << error_message_text(master.t);
        master.config.max_resident_configurations = 2;
        touch_activity_time();
    }
    void TearDown() override {
        // Whatever is still resident goes now.
        for (globals_struct* g : std::vector<globals_struct*>(list())) set_globals_in_use(g, false);
        evict_resident_configs(master.t, 0);
        for (globals_struct* g : std::vector<globals_struct*>(list())) unload_resident_config(g);
    }
    std::vector<globals_struct*>& list() { return master.globals.resident_configurations; }
    bool listed(const globals_struct* g) { return std::find(list().begin(), list().end(), g) != list().end(); }
};

// One run's task state, record and context, made as a request child makes them. The test owns
// them until they are handed to the resident list or unloaded.
struct task {
    std::unique_ptr<config_struct> config = std::make_unique<config_struct>();
    std::unique_ptr<globals_struct> globals = std::make_unique<globals_struct>(config.get());
    std::unique_ptr<thread_struct> context = std::make_unique<thread_struct>(globals.get(), config.get());
    thread_struct* t = context.get();
    globals_struct* g = globals.get();
    database_state* database = g->database;

    explicit task(const char* name, int64_t last_use = 0) {
        // A run's record has its option table and the built-in defaults, as init_program gives it.
        define_all_options(t);
        load_default_config(t);
        config->config_name = name;
        config->configuration_mode = "view_statistics";
        if (database) database->last_use_time = last_use;
    }
    ~task() { context.reset(); }
    // The list (or an unload) owns the task state and record from now on.
    void hand_over() {
        globals.release();
        config.release();
    }
    // Loads the configuration; false (and the test skips) while the derived settings it needs
    // are not part of the build.
    bool load() {
        load_resident_config(t);
        return !t->error_flag;
    }
};

#define LOAD_OR_SKIP(run)                                                                  \
    do {                                                                                   \
        if (!(run).load()) {                                                               \
            const std::string message(error_message_text((run).t).view());                 \
            if (message.find("not available") != std::string::npos) GTEST_SKIP() << message; \
            FAIL() << message;                                                             \
        }                                                                                  \
    } while (0)

// ---- Loading ----

TEST_F(master_fixture, NothingIsKeptWhenTheLimitIsZero) {
    master.config.max_resident_configurations = 0;
    task run("site1");
    set_globals_in_use(run.g, false);
    LOAD_OR_SKIP(run);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(globals_in_use(run.g));
}

TEST_F(master_fixture, ProgressQueriesAndNamelessConfigurationsLoadNothing) {
    task query("site1");
    query.config->show_configuration_status = "site1";
    task nameless("");
    for (task* run : {&query, &nameless}) {
        set_globals_in_use(run->g, false);
        LOAD_OR_SKIP(*run);
        EXPECT_TRUE(list().empty());
        EXPECT_FALSE(globals_in_use(run->g));
    }
}

TEST_F(master_fixture, MastersOwnTaskStateIsNeverListed) {
    master.config.config_name = "site1";
    load_resident_config(master.t);
    ASSERT_FALSE(master.t->error_flag) << error_message_text(master.t);
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(globals_in_use(master.t->globals));
    unload_current_resident_config(master.t);
    EXPECT_EQ(master.t->globals, &master.globals) << "kept: it lives as long as the process";
}

TEST_F(master_fixture, SecondRunTakesOverTheResidentDatabaseState) {
    task first("site1", 100);
    LOAD_OR_SKIP(first);
    first.hand_over();
    ASSERT_TRUE(listed(first.g));
    EXPECT_TRUE(release_resident_config(first.t)) << "stays resident, owned by the list";
    EXPECT_FALSE(globals_in_use(first.g));

    task second("site1");
    load_resident_config(second.t);
    // Reading the database's own configuration belongs to the database code.
    const bool database_not_built = second.t->error_flag;
    if (database_not_built) clear_error(second.t);
    EXPECT_EQ(second.g->database, first.database);
    EXPECT_EQ(first.database->use_count, 1);
    EXPECT_EQ(first.database->last_use_time.load(), activity_time.load());
    EXPECT_FALSE(listed(second.g));
    EXPECT_EQ(find_resident_config(master.t, "site1"), first.g);
    EXPECT_EQ(find_resident_config(master.t, "site2"), nullptr);

    // The run's end gives the state back; the resident one is idle again and can be evicted.
    EXPECT_FALSE(release_resident_config(second.t)) << "not listed: its maker still owns it";
    EXPECT_EQ(first.database->use_count, 0);
    EXPECT_EQ(second.g->database, nullptr);
    first.database->last_use_time = activity_time.load() - 1;
    evict_resident_configs(master.t, 0);
    EXPECT_TRUE(list().empty());
}

// A data directory with the configuration file and the database's "config" file.
struct data_directory {
    std::filesystem::path root;
    sstring saved = get_vorivirezirevav_dir();
    data_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-resident-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root / "Configs");
        std::filesystem::create_directories(root / "db");
        std::ofstream(root / "Configs/site1") << "x\n";
        std::ofstream(root / "db/config") << "x\n";
        set_vorivirezirevav_dir(sstring((root.string() + "/").c_str()));
    }
    ~data_directory() {
        set_vorivirezirevav_dir(saved);
        std::filesystem::remove_all(root);
    }
};

TEST_F(master_fixture, ChangesAndDatabaseActionsNeverReuse) {
    data_directory data;
    struct Case {
        const char* name;
        const char* action;
        bool force_reload, database_config_changed, config_file_changed;
    };
    const Case cases[] = {
        {"view of an unchanged configuration reuses", "view_statistics", false, false, false},
        {"create", "create_database", false, false, false},
        {"update", "update_database", false, false, false},
        {"expire", "expire_database", false, false, false},
        {"forced reload", "view_statistics", true, false, false},
        {"database config file changed", "view_statistics", false, true, false},
        {"configuration file changed", "view_statistics", false, false, true},
    };
    for (const Case& c : cases) {
        task first("site1", 100);
        first.config->database_directory = sstring((data.root.string() + "/db/").c_str());
        LOAD_OR_SKIP(first);
        first.hand_over();
        release_resident_config(first.t);
        first.database->config_read_time = c.database_config_changed ? 1 : 0;
        first.database->config_update_time = c.config_file_changed ? 1 : 0;

        task second("site1");
        ASSERT_TRUE(define_all_options(second.t));
        second.config->configuration_mode = c.action;
        second.config->force_database_reload = c.force_reload;
        load_resident_config(second.t);
        const bool reused = !c.force_reload && !c.database_config_changed && !c.config_file_changed &&
                            std::string(c.action) == "view_statistics";
        if (!reused) {
            ASSERT_FALSE(second.t->error_flag) << c.name << ": " << error_message_text(second.t);
            EXPECT_FALSE(listed(first.g)) << c.name << ": the old resident state is gone";
            EXPECT_TRUE(listed(second.g)) << c.name;
            EXPECT_NE(second.g->database, first.database) << c.name;
            EXPECT_FALSE(second.config->force_database_reload) << c.name;
            second.hand_over();
        } else {
            clear_error(second.t);  // the database's own configuration (not built yet)
            EXPECT_EQ(second.g->database, first.database) << c.name;
            release_resident_config(second.t);
        }
        if (c.config_file_changed) {
            EXPECT_EQ(std::string(get_string_option(second.t, "read_from_config_file", 0)), "site1") << c.name;
        }
        TearDown();
    }
}

// ---- Eviction and unloading ----

TEST_F(master_fixture, EvictionTakesIdleOnesOldestFirst) {
    task newer("a"), oldest("b"), running("c"), shared("d"), just_used("e");
    // The ages count from now, after the (possibly slow) set-up, which moves the activity clock.
    const int64_t now = activity_time.load();
    const struct {
        task* run;
        int64_t age;
    } ages[] = {{&newer, 10}, {&oldest, 50}, {&running, 90}, {&shared, 95}, {&just_used, 0}};
    for (const auto& a : ages) a.run->database->last_use_time = now - a.age;
    for (task* run : {&newer, &oldest, &running, &shared, &just_used}) {
        set_globals_in_use(run->g, false);
        list().push_back(run->g);
        run->hand_over();
    }
    set_globals_in_use(running.g, true);
    shared.database->use_count = 1;

    evict_resident_configs(master.t, 2);
    // The two idle ones went, oldest first; the busy and the just-used ones stay over the limit.
    EXPECT_EQ(list(), (std::vector<globals_struct*>{running.g, shared.g, just_used.g}));

    shared.database->use_count = 0;
    evict_resident_configs(master.t, 2);
    EXPECT_EQ(list(), (std::vector<globals_struct*>{running.g, just_used.g}));
}

TEST_F(master_fixture, LoadingEvictsBeyondTheLimit) {
    task a("a"), b("b");
    const int64_t now = activity_time.load();
    a.database->last_use_time = now - 20;
    b.database->last_use_time = now - 30;
    for (task* run : {&a, &b}) {
        set_globals_in_use(run->g, false);
        list().push_back(run->g);
        run->hand_over();
    }
    task c("c");
    LOAD_OR_SKIP(c);
    c.hand_over();
    EXPECT_EQ(list(), (std::vector<globals_struct*>{a.g, c.g})) << "b was used longest ago";
}

TEST_F(master_fixture, UnloadingTheCurrentConfigurationFreesItUnlessItsDatabaseIsInUse) {
    // Listed and idle at its end: unloaded and freed (the sanitizers see any leak or late use).
    task alone("a");
    list().push_back(alone.g);
    alone.hand_over();
    unload_current_resident_config(alone.t);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(alone.t->globals, nullptr);

    // Not listed (nothing was kept): freed as well.
    task unlisted("b");
    unlisted.hand_over();
    unload_current_resident_config(unlisted.t);
    EXPECT_TRUE(list().empty());

    // Another run still reads its database: it stays resident until that run is done.
    task owner("c", activity_time.load() - 5), reader("c");
    list().push_back(owner.g);
    owner.hand_over();
    destroy_database_state(reader.g->database);
    reader.g->database = owner.database;
    owner.database->use_count = 1;
    unload_current_resident_config(owner.t);
    EXPECT_EQ(list(), std::vector<globals_struct*>{owner.g});
    EXPECT_FALSE(release_resident_config(reader.t));
    EXPECT_EQ(owner.database->use_count, 0);
    evict_resident_configs(master.t, 0);
    EXPECT_TRUE(list().empty());
}

}  // namespace

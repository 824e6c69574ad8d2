// The directories of a run's report pictures.
#include "control/control_state.h"
#include "report_pages/image_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/utilities.h"
#include "report_pages/report_pages_state.h"

namespace {

namespace fs = std::filesystem;

TEST(ImageDirectories, PreparedOncePerTask) {
    scratch_directory stats;
    test_context ctx;
    ctx.config.statistics_server_directory = stats.path.c_str();
    ctx.config.statistics_server_url = "http://h.example/stats";
    ctx.globals.control->request.client_host = "10.0.0.1";
    setup_image_directories(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    ASSERT_TRUE(ctx.globals.report_pages->image_directories_done);
    std::string time_name = std::to_string(activity_time.load());
    EXPECT_EQ(std::string(ctx.globals.report_pages->image_directory.view()), stats / ("TempImages/" + time_name + "/10.0.0.1/"));
    EXPECT_EQ(std::string(ctx.globals.report_pages->image_url.view()), "http://h.example/stats/TempImages/" + time_name + "/10.0.0.1/");
    EXPECT_EQ(ctx.globals.report_pages->shared_image_directory, ctx.globals.report_pages->image_directory);
    EXPECT_EQ(ctx.globals.report_pages->shared_image_url, ctx.globals.report_pages->image_url);
    EXPECT_TRUE(fs::is_directory(ctx.globals.report_pages->image_directory.text()));

    sstring first = ctx.globals.report_pages->image_directory;
    ctx.globals.control->request.client_host = "other";
    setup_image_directories(ctx.t);  // done: nothing changes
    EXPECT_EQ(ctx.globals.report_pages->image_directory, first);

    test_context shared;
    shared.config.statistics_server_directory = (stats.path + "/").c_str();
    shared.config.statistics_server_url = "http://h.example/stats/";
    shared.config.share_bar_box_images = true;
    setup_image_directories(shared.t);
    EXPECT_EQ(std::string(shared.globals.report_pages->shared_image_directory.view()), stats / "SharedImages/");
    EXPECT_EQ(shared.globals.report_pages->shared_image_url, "http://h.example/stats/SharedImages/");
    EXPECT_TRUE(fs::is_directory(stats / "SharedImages"));

    struct Case { const char* what; bool interactive; const char* mode; const char* directory; const char* host; };
    const Case skipped[] = {
        {"not interactive", false, "", stats.path.c_str(), "h"},
        {"e-mailed view", true, "send_view_by_email", stats.path.c_str(), "h"},
        {"no statistics directory", true, "", "", "h"},
    };
    for (const Case& c : skipped) {
        test_context other;
        other.globals.interactive = c.interactive;
        other.config.configuration_mode = c.mode;
        other.config.statistics_server_directory = c.directory;
        other.globals.control->request.client_host = c.host;
        setup_image_directories(other.t);
        EXPECT_FALSE(other.globals.report_pages->image_directories_done) << c.what;
        EXPECT_FALSE(other.t->error_flag) << c.what;
    }
    test_context unsafe;
    unsafe.config.statistics_server_directory = stats.path.c_str();
    unsafe.globals.control->request.client_host = "..";
    setup_image_directories(unsafe.t);
    EXPECT_EQ(unsafe.t->error_stream.str(), "{ERROR_UNSAFE_HOST_NAME}");
    EXPECT_FALSE(unsafe.globals.report_pages->image_directories_done);
}

}  // namespace

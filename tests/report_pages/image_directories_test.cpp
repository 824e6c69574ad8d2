// The directories of a run's report pictures.
#include "report_pages/image_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "control/control_state.h"
#include "core/process_values.h"
#include "core/scratch_directory.h"
#include "core/test_context.h"
#include "core/utilities.h"
#include "report_pages/report_pages_state.h"

namespace {

namespace fs = std::filesystem;

// One scratch directory serves as the statistics directory for a series of contexts. The first
// context's directory, URL and flag are checked and then set up a second time; the later contexts
// test another request, shared pictures, the quiet skips and a refused host name.
TEST(ImageDirectories, PreparedOncePerTask) {
    scratch_directory stats;
    test_context ctx;
    ctx.globals.cgi_mode = true;
    ctx.config.statistics_server_directory = stats.path.c_str();
    ctx.config.statistics_server_url = "http://h.example/stats";
    ctx.globals.control->request.client_host = "10.0.0.1";
    ctx.globals.report_pages->image_directory = "/built-in/picts/";
    setup_image_directories(ctx.t);
    ASSERT_FALSE(ctx.t->error_flag) << ctx.t->error_stream.str();
    const report_pages_state& state = *ctx.globals.report_pages;
    ASSERT_TRUE(state.image_directories_done);
    // The expected folder name is read from activity_time after the setup call, so the match holds
    // only while that clock value stands still between the two.
    std::string time_name = std::to_string(activity_time.load());
    // The client's directory carries a random part: two requests of one second never share it.
    const std::string graphs(state.graph_directory.view());
    std::smatch own;
    ASSERT_TRUE(std::regex_match(graphs, own, std::regex(".*/TempImages/" + time_name + "/(10\\.0\\.0\\.1-\\d+)/")))
        << graphs;
    // Paths compare element by element and a trailing slash counts as an empty last element, so
    // this also requires the directory to end in a slash.
    EXPECT_EQ(fs::path(graphs), stats / ("TempImages/" + time_name + "/" + own[1].str() + "/"));
    EXPECT_EQ(std::string(state.graph_url.view()), "http://h.example/stats/TempImages/" + time_name + "/" + own[1].str() + "/");
    EXPECT_EQ(state.shared_image_directory, state.graph_directory);
    EXPECT_TRUE(fs::is_directory(graphs));
    EXPECT_EQ(state.image_directory, "/built-in/picts/") << "the built-in pictures stay where they are";

    sstring first = state.graph_directory;
    // A directory built anew would now carry "other" in its name, so an unchanged one shows that
    // the done flag stops the second call.
    ctx.globals.control->request.client_host = "other";
    setup_image_directories(ctx.t);  // done: nothing changes
    EXPECT_EQ(state.graph_directory, first);

    test_context again;
    again.globals.cgi_mode = true;
    again.config.statistics_server_directory = stats.path.c_str();
    again.globals.control->request.client_host = "10.0.0.1";
    setup_image_directories(again.t);
    EXPECT_NE(again.globals.report_pages->graph_directory, first) << "another request of the same client";

    // Here server_paths stands in for cgi_mode, and both settings already end in a slash, which
    // must not be doubled. Sharing gives a fixed folder name without time or host.
    test_context shared;
    shared.globals.server_paths = true;
    shared.config.statistics_server_directory = (stats.path + "/").c_str();
    shared.config.statistics_server_url = "http://h.example/stats/";
    shared.config.share_bar_box_images = true;
    setup_image_directories(shared.t);
    EXPECT_EQ(std::string(shared.globals.report_pages->shared_image_directory.view()), stats / "SharedImages/");
    EXPECT_TRUE(fs::is_directory(stats / "SharedImages"));

    struct Case { const char* what; bool interactive, cgi; const char* directory; const char* host; };
    // Each row switches off one condition and leaves the other two on. Skipping is silent: no
    // error, and the done flag stays false.
    const Case skipped[] = {
        {"not interactive", false, true, stats.path.c_str(), "h"},
        {"a page written on the console", true, false, stats.path.c_str(), "h"},
        {"no statistics directory", true, true, "", "h"},
    };
    for (const Case& c : skipped) {
        test_context other;
        other.globals.interactive = c.interactive;
        other.globals.cgi_mode = c.cgi;
        other.config.statistics_server_directory = c.directory;
        other.globals.control->request.client_host = c.host;
        setup_image_directories(other.t);
        EXPECT_FALSE(other.globals.report_pages->image_directories_done) << c.what;
        EXPECT_FALSE(other.t->error_flag) << c.what;
    }
    test_context unsafe;
    unsafe.globals.cgi_mode = true;
    unsafe.config.statistics_server_directory = stats.path.c_str();
    // The host becomes part of a folder name, so ".." raises an error where the cases above are
    // skipped quietly.
    unsafe.globals.control->request.client_host = "..";
    setup_image_directories(unsafe.t);
    EXPECT_EQ(unsafe.t->error_stream.str(), "{ERROR_UNSAFE_HOST_NAME}");
    EXPECT_FALSE(unsafe.globals.report_pages->image_directories_done);
}

}  // namespace

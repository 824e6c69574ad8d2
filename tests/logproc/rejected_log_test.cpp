// Builds from configurations a user may get slightly wrong: a log whose every line is rejected,
// a configuration that lists no cross-reference groups.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "build_sandbox.h"

namespace {

using namespace build_test;

// No line of the log parses: on the command line the build fails with the message that says so
// (a web request gets the page instead).
TEST(RejectedLog, EveryLineRejectedFailsWithNoValidEntries) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    std::ofstream(box.log_path) << "not a log line\nnor this one\n";
    const program_result r = box.run({"-rfcf", "web", "-cm", "cd"});
    const std::string all = r.out + r.err;
    EXPECT_NE(r.exit_code, 0) << all;
    EXPECT_NE(all.find("No valid log entries found"), std::string::npos) << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
    EXPECT_EQ(all.find("Internal error"), std::string::npos) << all;
}

// A configuration that lists no cross-reference groups counts each field on its own, at the build
// and at every update alike.
TEST(RejectedLog, ConfigurationWithoutGroupsBuildsAndUpdates) {
    build_sandbox box;
    std::string text = combined_config("web", box.log_path, host_as_visitor_id);
    const size_t from = text.find("cross_reference_groups\n"), to = text.find("xref_groups_end\n");
    ASSERT_NE(from, std::string::npos);
    text.erase(from, to + std::string("xref_groups_end\n").size() - from);
    box.write_config("web", text);
    append_lines(box.log_path, 1, 20);
    box.must_run({"-rfcf", "web", "-cm", "cd"});
    expect_totals(box.totals("web"), count_lines(1, 20), "after the build");
    append_lines(box.log_path, 21, 30);
    box.must_run({"-rfcf", "web", "-cm", "ud"});
    expect_totals(box.totals("web"), count_lines(1, 30), "after the update");
}

}  // namespace

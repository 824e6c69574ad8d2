// Builds from logs that give no entry to count, as a user meets them: every line rejected, or a
// configuration whose log source names nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "build_sandbox.h"

namespace {

using namespace build_test;

// No line of the log parses: the build ends with the page that says so, not an error.
TEST(RejectedLog, EveryLineRejectedShowsTheNoValidEntriesPage) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    std::ofstream(box.log_path) << "not a log line\nnor this one\n";
    const program_result r = box.run({"-rfcf", "web", "-cm", "cd"});
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("No valid log entries found"), std::string::npos) << all;
    EXPECT_EQ(all.find("not available"), std::string::npos) << all;
    EXPECT_EQ(all.find("Internal error"), std::string::npos) << all;
}

}  // namespace

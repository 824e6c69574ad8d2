// The database input/output diagnostics (-v i) of a real build and update: each segment file
// written and read is named, in the language's own texts.
#include <gtest/gtest.h>

#include <string>

#include "build_sandbox.h"

namespace {

using namespace build_test;

TEST(DatabaseIoOutput, BuildAndUpdateNameTheSegmentsTheyWriteAndRead) {
    build_sandbox box;
    box.write_config("web", combined_config("web", box.log_path));
    append_lines(box.log_path, 1, 10);
    const program_result built = box.must_run({"-rfcf", "web", "-cm", "cd", "-v", "i"});
    append_lines(box.log_path, 11, 20);
    const program_result updated = box.must_run({"-rfcf", "web", "-cm", "ud", "-v", "i"});
    // The update works on the safe-update copy beside the database.
    const std::string segment = box.data_dir() + "/Databases/web";
    struct Case {
        const program_result& run;
        const char* text;
    };
    const Case cases[] = {
        {built, "Purging database segment 0 from memory\n"},
        {built, "Writing database header "},
        {built, "Writing database "},
        {updated, "Reading database header "},
        {updated, "Reading database "},
        {updated, "Writing database header "},
    };
    for (const Case& c : cases) {
        const std::string all = c.run.out + c.run.err;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.text << " missing in:\n" << all;
    }
    for (const program_result* run : {&built, &updated}) {
        const std::string all = run->out + run->err;
        EXPECT_EQ(all.find("{MSG_"), std::string::npos) << all;
        // The segment file's path follows the text.
        EXPECT_NE(all.find("Writing database header " + segment), std::string::npos) << all;
    }
}

}  // namespace

// The task's answer handed to the web server through its Result file.
#include "control/progress_bar.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "control/run_program.h"
#include "core/error_trace.h"
#include "core/process_values.h"
#include "core/test_context.h"

namespace {

TEST(TaskResult, WrittenWholeWithItsHeadAndMarkedSent) {
    program_sandbox box;
    const sstring saved = get_vorivirezirevav_dir();
    set_vorivirezirevav_dir(sstring(std::string_view(box.data_dir() + "/")));
    test_context ctx;
    ctx.t->task_number = 42;
    ctx.t->response_header_lines = "Set-Cookie: a=1\r\n";
    send_task_result(ctx.t, "<p>page</p>");
    ASSERT_FALSE(ctx.t->error_flag) << error_message_text(ctx.t);
    const std::string ipc = box.data_dir() + "/IPC/";
    // The writer ends the file with one line feed, which the server takes off.
    EXPECT_EQ(program_sandbox::read_file(ipc + "Task-42-Result"),
              "Set-Cookie: a=1\r\nContent-length: 11\r\n\r\n<p>page</p>\n");
    EXPECT_FALSE(std::filesystem::exists(ipc + "Task-42-Result-out")) << "moved, never left half-written";
    EXPECT_TRUE(ctx.globals.result_sent);
    EXPECT_TRUE(task_result_sent.load());

    send_task_result_text(ctx.t, "raw", false);
    EXPECT_EQ(program_sandbox::read_file(ipc + "Task-42-Result"), "raw\n");
    set_vorivirezirevav_dir(saved);
}

}  // namespace

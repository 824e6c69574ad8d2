// The task's answer, handed to the web server through its task files.
#include "control/progress_bar.h"

#include <cstring>
#include <string>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/task_files.h"

std::atomic<bool> task_result_sent{false};

void send_task_result_text(thread_struct* t, const char* text, bool with_head) {
    std::string answer;
    if (with_head) {
        answer.append(t->response_header_lines.view());
        answer += "Content-length: " + std::to_string(std::strlen(text)) + "\r\n\r\n";
    }
    answer += text;
    const sstring prefix = task_file_prefix(t->task_number);
    // The task-file writer ends the file with a line feed; the reader takes it off again.
    put_ipc_file_str(t, prefix + "Result-out", sstring(std::string_view(answer)));
    RETURN_IF_ERROR(t);
    rename_ipc_file_str(t, prefix + "Result-out", prefix + "Result");
    RETURN_IF_ERROR(t);
    task_result_sent = true;
    if (t->globals) t->globals->result_sent = true;
}

void send_task_result(thread_struct* t, const char* text) { send_task_result_text(t, text, true); }

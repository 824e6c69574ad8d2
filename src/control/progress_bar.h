// The task's answer for the web server: written as the task file "Result-out" and moved to
// "Result", so the reader never sees half an answer.
#pragma once
#include <atomic>

struct thread_struct;

// Set once this process has sent its task's result; the request child then sends nothing more.
extern std::atomic<bool> task_result_sent;

// Writes the answer: with head, the context's response header lines, "Content-length: " and the
// text's length, an empty line, then the text. Marks the result as sent in the process and the
// task state.
void send_task_result_text(thread_struct* t, const char* text, bool with_head);
void send_task_result(thread_struct* t, const char* text);

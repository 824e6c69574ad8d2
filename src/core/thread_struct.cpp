// Making and releasing thread contexts.
#include "core/thread_struct.h"

#include <cstring>
#include <iostream>

#include "core/error_trace.h"
#include "core/lock_file.h"
#include "core/process_values.h"
#include "core/smalloc.h"
#include "core/thread_ostream.h"

// Builds and tears down the context a thread works on. The output streams come first, then the
// subsystem blocks, a thread number taken under context_list_lock, the temporary-string pool and
// the token buffer. A failure in either of the last two ends construction early with error_flag
// set, so the creator must test the flag before using the context.
thread_struct::thread_struct(globals_struct* g, config_struct* c) : globals(g), config(c) {
    thread_struct* none = nullptr;
    master_context.compare_exchange_strong(none, this);

    out_buffer = std::make_unique<thread_ostream>(&std::cerr, this);
    out = std::make_unique<std::ostream>(out_buffer.get());
    answer_buffer = std::make_unique<thread_ostream>(&std::cout, this);
    answer = std::make_unique<std::ostream>(answer_buffer.get());
    make_state_block(control);
    make_state_block(logproc);
    make_state_block(webui);
    make_state_block(report_pages);
    make_state_block(report_parts);
    make_state_block(database);
    make_state_block(sources);
    error_flag = false;
    stop_request = false;
    finished = false;
    {
        scoped_lock hold(this, context_list_lock);
        thread_number = thread_counter++;
    }
    init_temp_strings(this);
    if (error_flag) {
        TRACE_ERROR(this);
        return;
    }
    token_buffer = static_cast<char*>(SMALLOC(this, token_buffer_size, "initializing token buffer"));
    if (!token_buffer) {
        TRACE_ERROR(this);
        return;
    }
    token_buffer_capacity = token_buffer_size;
    std::memset(token_buffer, '0', 20);
}

thread_struct::~thread_struct() {
    release_context_lock_files(this);
    free_temp_strings(this);
    SFREE(token_buffer);
    // Each stream goes before the buffer it points to, so no stream is left with a dangling
    // buffer.
    out.reset();
    out_buffer.reset();
    answer.reset();
    answer_buffer.reset();
    thread_struct* self = this;
    // Clears master_context just when it names this context; the end of another context leaves it
    // alone.
    master_context.compare_exchange_strong(self, nullptr);
}

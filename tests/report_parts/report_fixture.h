// A context whose page output is captured, for the writers of report pages and tables.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/error_trace.h"
#include "core/output.h"
#include "core/test_context.h"

struct report_fixture {
    test_context ctx;
    thread_struct* t = ctx.t;
    config_struct& c = ctx.config;
    page_buffer page{t, 1000};

    report_fixture() { ctx.globals.current_page_buffer = &page; }
    ~report_fixture() { ctx.globals.current_page_buffer = nullptr; }

    // What was written since the last call.
    std::string take_page() {
        std::string text(page.text(), page.length());
        page.free();
        return text;
    }
    // The raw message of the pending error (the token as raised, "" when none); clears it.
    std::string take_error() {
        std::string raised = t->error_flag ? t->error_stream.str() : std::string();
        clear_error(t);
        return raised;
    }
};

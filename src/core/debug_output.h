// The one gate for diagnostic and console output: each output type is one bit of the
// configuration's output-type mask, set by the letters of the option `verbose`.
#pragma once
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string_view>

struct thread_struct;

enum output_type : uint32_t {
    OUTPUT_WEB_DEBUG = 0x1,       // w
    OUTPUT_WEB_BASIC = 0x2,       // b
    OUTPUT_ERRORS = 0x4,          // e
    OUTPUT_FILTERS = 0x8,         // f
    OUTPUT_PARSING = 0x10,        // p
    OUTPUT_DATABASE_IO = 0x20,    // i
    OUTPUT_DATABASE = 0x40,       // d
    OUTPUT_DATABASE_DETAIL = 0x80,  // D
    OUTPUT_STATISTICS = 0x100,    // s
    OUTPUT_LOG_READING = 0x200,   // l
    OUTPUT_ADMIN = 0x400,         // a
    OUTPUT_BANNER = 0x800,        // g
    OUTPUT_LANGUAGE = 0x1000,     // m
    OUTPUT_DNS = 0x2000,          // n
    OUTPUT_DNS_DETAIL = 0x4000,   // N
    OUTPUT_NETWORK = 0x10000,     // t
    OUTPUT_TIMESTAMP = 0x20000,   // o
    // Always shown, on standard error: progress lines and the closing line of a run.
    OUTPUT_STATUS = 0x40000000u,
    // Always shown, on standard output: what the run was asked for (totals, an option's help,
    // an exported table, a hierarchy dump).
    OUTPUT_ALWAYS = 0x80000000u,
};

// The output-type mask of a `verbose` value: a leading digit 0..7 selects a preset (the rest of
// the value is dropped), otherwise each letter adds its bit. An unknown letter raises
// "Unknown verbose option: X valid options are egbwfpidDslamnNto" and gives 0.
uint32_t verbose_mask(thread_struct* t, const char* value);

// The context's output stream when output of that type is on, else null. Diagnostic types and
// OUTPUT_STATUS write to standard error, OUTPUT_ALWAYS to standard output, so that standard
// output carries only what was asked for.
std::ostream* debug_stream(thread_struct* t, uint32_t type);

class debug_log_file;

// When debugging was asked for ("debug" word) and the data directory is known: opens the task
// state's debug log there (its name chosen at the start of the process). A log that cannot be
// opened is left out; the run goes on.
void open_debug_log(thread_struct* t);
// The process's debug log: the master task state's, else this task state's; null when none is
// open.
debug_log_file* debug_log_of(thread_struct* t);
// Appends one line to the debug log, whole, under the output lock; nothing when none is open.
void debug_log_line(thread_struct* t, std::string_view text);

// Writes one block of that type (with the timestamp prefix when "o" is set) and ends it with
// NUL, which passes it whole to its stream. Does nothing when the type is off.
void debug_output(thread_struct* t, uint32_t type, std::string_view text);

// The diagnostic output gate and the `verbose` letters.
#include "core/debug_output.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/core_settings.h"
#include "core/debug_log.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "platform/clock.h"

namespace {
struct verbose_letter {
    char letter;
    uint32_t bit;
};
// Case matters: 'd' and 'D', 'n' and 'N' are separate entries. A new letter also belongs in the
// list of valid options that verbose_mask prints.
constexpr verbose_letter verbose_letters[] = {
    {'w', OUTPUT_WEB_DEBUG},   {'b', OUTPUT_WEB_BASIC},   {'e', OUTPUT_ERRORS},        {'f', OUTPUT_FILTERS},
    {'p', OUTPUT_PARSING},     {'i', OUTPUT_DATABASE_IO}, {'d', OUTPUT_DATABASE},      {'D', OUTPUT_DATABASE_DETAIL},
    {'s', OUTPUT_STATISTICS},  {'l', OUTPUT_LOG_READING}, {'a', OUTPUT_ADMIN},         {'g', OUTPUT_BANNER},
    {'m', OUTPUT_LANGUAGE},    {'n', OUTPUT_DNS},         {'N', OUTPUT_DNS_DETAIL},    {'t', OUTPUT_NETWORK},
    {'o', OUTPUT_TIMESTAMP},
};
// Indexed by the digits 0-7, so the count must stay eight to match the test in verbose_mask. No
// preset holds 'o'; timestamps are asked for by letter.
constexpr const char* verbose_presets[] = {
    "e", "egb", "egbp", "egbpd", "egbfpdst", "egbwpidslnt", "egbwfpidslamnt", "egbwfpidDslamnNt",
};

uint32_t mask_of(const config_struct* c) {
    const core_settings* s = core_settings_of(c);
    return s ? s->output_type_mask : 0;
}
}  // namespace

// A leading digit replaces the whole value, so "3w" means "egbpd" and the 'w' is dropped. One
// unknown letter discards the bits gathered so far and gives 0.
uint32_t verbose_mask(thread_struct* t, const char* value) {
    if (value[0] >= '0' && value[0] <= '7') value = verbose_presets[value[0] - '0'];
    uint32_t mask = 0;
    for (const char* p = value; *p; ++p) {
        uint32_t bit = 0;
        for (const verbose_letter& v : verbose_letters)
            if (v.letter == *p) bit = v.bit;
        if (!bit) {
            RAISE(t, std::string("Unknown verbose option: ") + *p + " valid options are egbwfpidDslamnNto");
            return 0;
        }
        mask |= bit;
    }
    return mask;
}

// Null means the type is switched off. The master's mask can only add output: when it lacks the
// bit, the context's own mask still decides. Either way the stream is the context's own.
std::ostream* debug_stream(thread_struct* t, uint32_t type) {
    if (type == OUTPUT_ALWAYS) return t->answer.get();
    if (type == OUTPUT_STATUS) return t->out.get();
    const core_settings* own = core_settings_of(t->config);
    if (own && own->all_output_to_master_config) {
        thread_struct* master = master_context.load();
        if (master && (mask_of(master->config) & type)) return t->out.get();
    }
    if (mask_of(t->config) & type) return t->out.get();
    return nullptr;
}

void debug_output(thread_struct* t, uint32_t type, std::string_view text) {
    std::ostream* out = debug_stream(t, type);
    if (!out) return;
    // The context's own mask decides on the time stamp, even when the master's mask let the text
    // through.
    if (mask_of(t->config) & OUTPUT_TIMESTAMP)
        *out << '[' << format_local_time(current_time_seconds(), "%d/%b/%Y %H:%M:%S") << "]: ";
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    *out << '\0';
}

void open_debug_log(thread_struct* t) {
    globals_struct* globals = t->globals;
    if (!globals || !globals->debugging || globals->debug_log) return;
    const sstring directory = get_vorivirezirevav_dir();
    if (directory.empty()) return;
    auto log = std::make_unique<debug_log_file>();
    if (log->open((directory + globals->debug_log_name).text()) != 0) return;
    // Stored only once open, so a failed open leaves debug_log empty and a later call tries again.
    globals->debug_log = std::move(log);
}

debug_log_file* debug_log_of(thread_struct* t) {
    thread_struct* master = master_context.load();
    if (master && master->globals && master->globals->debug_log) return master->globals->debug_log.get();
    return t->globals ? t->globals->debug_log.get() : nullptr;
}

// write_line measures the file, may truncate it and then appends; the lock keeps these steps of
// one thread from mixing with another's.
void debug_log_line(thread_struct* t, std::string_view text) {
    debug_log_file* log = debug_log_of(t);
    if (!log) return;
    scoped_lock hold(t, output_lock);
    log->write_line(text);
}

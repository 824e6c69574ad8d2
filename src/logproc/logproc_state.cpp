// Making and freeing the log processing's state blocks, and the settings the log entries read.
#include "logproc/logproc_state.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "config/config_struct.h"
#include "core/sstring.h"
#include "core/state_block.h"
#include "database/services.h"
#include "logproc/collected_entries.h"
#include "logproc/log_entry.h"
#include "logproc/services.h"
#include "platform/clock.h"

// The header only declares some types that the blocks own through unique_ptr, such as the
// collected entry table and log_entry. Deleting a block needs them complete, so it is done here,
// where their headers are included.
void state_block_deleter::operator()(logproc_state* block) const { delete block; }
void state_block_deleter::operator()(logproc_thread_state* block) const { delete block; }
void make_state_block(state_block<logproc_state>& block) { block.reset(new logproc_state()); }
void make_state_block(state_block<logproc_thread_state>& block) { block.reset(new logproc_thread_state()); }

// Assigning empty values releases the memory and also puts the memos back to reading 0, meaning
// nothing read yet. The index map and the derived texts stay, since they do not depend on recent
// lines.
void forget_recent_lines(thread_struct* t) {
    logproc_thread_state& state = logproc_thread(t);
    state.agents.reset();
    state.countries.reset();
    state.search_answers = {};
    state.referrer_hosts = {};
    state.referrer_without_host = {};
}

void set_current_log_date(thread_struct* t, const sstring& date) { logproc_task(t).current_log_date = date; }
sstring processed_log_source_description(thread_struct* t) { return logproc_task(t).log_source_description; }
int64_t processed_log_entries(thread_struct* t) { return logproc_task(t).log_entries_processed; }
int64_t log_processing_start_time(thread_struct* t) { return logproc_task(t).processing_start_time; }
bool log_processing_accepted_nothing(thread_struct* t) { return logproc_task(t).accepted_nothing; }

namespace {

// An option text as the user wrote it (option texts may hold %XX).
std::string decoded(const sstring& text) {
    std::string out(text.view());
    // Decoding shortens the text in place and returns the new length: "%09" goes from three bytes
    // to a single tab. The resize drops the rest.
    if (out.find('%') != std::string::npos) out.resize(static_cast<size_t>(url_decode_in_place(out.data())));
    return out;
}

void take_settings(thread_struct* t, log_entry_settings& s) {
    const config_struct* c = t->config;
    // Starting from a fresh object matters when a header line causes a second pass: the marks
    // below are only ever added with |=, so old separator bits would survive.
    s = log_entry_settings{};
    s.separator = decoded(c->log_field_separator);
    s.ignore_quotes = c->ignore_quotes;
    s.brackets_as_quotes = c->treat_brackets_as_quotes;
    s.common_log_format = c->common_log_format;
    s.parse_only_with_filters = c->parse_only_with_filters;
    s.regexp = std::string(c->log_file_format_regular_expression.view());
    s.use_regexp = !s.regexp.empty() && s.regexp != ".*";
    s.date_format = c->log_date_format_code;
    s.time_format = c->log_time_format_code;
    s.default_year = std::string(c->default_log_date_year.view());
    std::tm today{};
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. If the local
    // time cannot be had, both stay 0.
    if (local_time_parts(current_time_seconds(), today)) {
        s.today_year = today.tm_year + 1900;
        s.today_month = today.tm_mon + 1;
    }
    s.global_date = !c->global_date_regular_expression.empty() || !c->global_date_filename_regular_expression.empty();
    s.reject_before_text = decoded(c->reject_entries_before);
    s.reject_after_text = decoded(c->reject_entries_after);
    // The default bound counts as no bound, as does an empty text, so entries are compared with a
    // date only when the user chose one.
    s.reject_before_active = !s.reject_before_text.empty() && s.reject_before_text != "01/Jan/1970 00:00:00";
    s.reject_after_active = !s.reject_after_text.empty() && s.reject_after_text != "01/Jan/2030 00:00:00";
    s.date_rejection_active = s.reject_before_active || s.reject_after_active;
    s.reject_before = c->reject_before_time;
    s.reject_after = c->reject_after_time;
    // Hours, possibly with a fraction, truncated to whole seconds.
    const std::string offset = decoded(c->date_offset);
    // "1.5" gives 5400 seconds and "-0.5" gives -1800. A text that does not start with a number
    // gives 0.
    s.date_offset_seconds = offset.empty() ? 0 : static_cast<int64_t>(std::strtod(offset.c_str(), nullptr) * 3600);

    auto mark = [&](char c, uint8_t bit) { s.char_class[static_cast<uint8_t>(c)] |= bit; };
    mark('\0', char_end);
    if (s.separator.empty()) {
        for (char c : {' ', '\t', '\n'}) mark(c, char_separator);
    } else {
        // Only the separator's first byte is marked, which is enough to stop a run there even when
        // the separator is longer.
        mark(s.separator[0], char_separator);
    }
    if (!s.ignore_quotes) {
        mark('"', char_opens_quote);
        mark('\'', char_opens_quote);
        if (s.brackets_as_quotes) mark('[', char_opens_quote);
    }
    // Closing bits are set even when quotes are ignored, and do no harm outside quotes. '"'
    // normally has 2 + 4 = 6, and against the unquoted mask 131 (128 + 1 + 2) that leaves 2, so
    // the run stops. With quotes ignored it has 4, which leaves 0, and it is copied as an ordinary
    // byte.
    mark('"', char_closes_double);
    mark('\'', char_closes_single);
    if (s.brackets_as_quotes) mark(']', char_closes_bracket);
    mark('[', char_open_bracket);
    // The separator bit of the quoted states is added where the token is subindexed.
    s.quote_special[0] = char_end | char_separator | char_opens_quote;
    s.quote_special['C'] = char_end | char_open_bracket;
    s.quote_special['"'] = char_end | char_closes_double;
    s.quote_special['\''] = char_end | char_closes_single;
    s.quote_special['['] = char_end | char_closes_bracket;
    s.quote_close['"'] = '"';
    s.quote_close['\''] = '\'';
    s.quote_close['['] = s.brackets_as_quotes ? ']' : 0;
}

}  // namespace

void prepare_log_entries(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    // Keeps out a thread that is preparing the settings on first use. It does not hold back
    // readers, which use the settings without a lock.
    std::lock_guard<std::mutex> hold(task.entry_lock);
    take_settings(t, task.entry_settings);
    task.log_format_regexp.release();
    // The old expression no longer fits the new settings, so it must be marked as not compiled.
    task.regexp_ready = false;
    task.layout_generation.fetch_add(1);
    task.entries_prepared = true;
    field_definitions_changed(t);
}

// The flag is tested first without the lock, since this runs very often. Acquire pairs with the
// release store below: a thread that sees true also sees the finished settings. The second test,
// under the lock, keeps a thread that waited from preparing them again.
const log_entry_settings& log_entry_settings_of(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    if (!task.entries_prepared.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(task.entry_lock);
        if (!task.entries_prepared.load(std::memory_order_relaxed)) {
            take_settings(t, task.entry_settings);
            task.entries_prepared.store(true, std::memory_order_release);
        }
    }
    return task.entry_settings;
}

// The lighter sibling of prepare_log_entries: index maps become outdated, but the settings and the
// compiled expression are kept.
void log_fields_changed(thread_struct* t) {
    logproc_task(t).layout_generation.fetch_add(1);
    field_definitions_changed(t);
}

// Making and freeing the log sources' state blocks.
#include "sources/sources_state.h"

#include "core/text_formats.h"
#include "sources/services.h"
#include "sources/ip_number_cache.h"

// Creates and deletes the state blocks where ip_number_cache.h is included, because deleting a
// sources_state destroys its ip_cache, which needs the complete type.
void state_block_deleter::operator()(sources_state* block) const { delete block; }
void state_block_deleter::operator()(sources_thread_state* block) const { delete block; }
void make_state_block(state_block<sources_state>& block) { block.reset(new sources_state()); }
void make_state_block(state_block<sources_thread_state>& block) { block.reset(new sources_thread_state()); }

void add_to_source_summary(thread_struct* t, const sstring& name) {
    sstring* summary = sources_task(t).log_source_summary.get();
    if (!summary) return;
    // Only a later name gets the separator, so "a" then "b" gives "a<br>b"; escaping covers the
    // name alone.
    if (!summary->empty()) summary->append_text("<br>");
    summary->append(html_escape(name));
}

void start_log_source_summary(thread_struct* t) { sources_task(t).log_source_summary = std::make_unique<sstring>(); }

sstring end_log_source_summary(thread_struct* t) {
    // The move leaves the task's pointer null, so later names are dropped until the next start.
    std::unique_ptr<sstring> summary = std::move(sources_task(t).log_source_summary);
    return summary ? *summary : sstring();
}

// The registered table of administrative pages.
#include "config/admin_page_table.h"

#include <atomic>

#include "core/error_trace.h"
#include "core/thread_struct.h"

namespace {

// Written at start, read by every request afterwards.
std::atomic<const admin_page_table*> registered{nullptr};

bool takes_words(words_after after, size_t following) {
    switch (after) {
        case words_after::none: return following == 0;
        case words_after::one: return following == 1;
        case words_after::none_or_one: return following <= 1;
    }
    return false;
}

}  // namespace

// The release store pairs with the acquire loads: a thread that sees the pointer also sees the
// rows filled in before it was registered.
void register_admin_page_table(const admin_page_table* table) { registered.store(table, std::memory_order_release); }

const admin_page* find_admin_page(page_word_source source, std::string_view word, size_t following_words) {
    const admin_page_table* table = registered.load(std::memory_order_acquire);
    if (!table) return nullptr;
    for (size_t i = 0; i < table->count; ++i) {
        const admin_page& row = table->rows[i];
        if (row.source != source || word != row.word) continue;
        // The count matters for request words alone. A row that takes exactly one word is passed
        // over for a bare "/open", and the search goes on to later rows with the same word.
        if (source == page_word_source::request && !takes_words(row.after, following_words)) continue;
        return &row;
    }
    return nullptr;
}

bool write_page_named(thread_struct* t, page_word_source source, std::string_view word, size_t following_words) {
    const admin_page* page = find_admin_page(source, word, following_words);
    if (!page) return false;
    if (page->administrator_only) {
        // A table must be registered here, since the row came from one.
        registered.load(std::memory_order_acquire)->require_administrator(t);
        // Still true after an error: the word did name a page, so callers must check the error
        // flag as well.
        RETURN_IF_ERROR(t, true);
    }
    page->write(t);
    RETURN_IF_ERROR(t, true);
    return true;
}

// The pages of the administrative interface by the word that asks for them: which writer answers
// a request's page word or the run's `interview_page`, and whether the administrator alone may see
// the page. The web interface registers its table at start; the run and the web-word reader look
// a page up here instead of naming the writers.
#pragma once
#include <cstddef>
#include <string_view>

struct thread_struct;

// Where the word that names a page comes from.
enum class page_word_source {
    request,         // the first word of the request's path ("/mainmenu", "/open/<name>")
    interview_page,  // the run's `interview_page`
    run,             // a page the run itself asks for: the path browser, the filter editors, the menus
};

// How many words of the request's path may follow the page word.
enum class words_after { none, one, none_or_one };

// A writer ends the run with its page (the quiet exit), or returns when it wrote into a page
// buffer the caller holds or had no page to write (the run then goes on).
using admin_page_writer = void (*)(thread_struct* t);

struct admin_page {
    page_word_source source;
    const char* word;
    words_after after;          // request words only
    bool administrator_only;    // the login page answers anyone else before the page is written
    admin_page_writer write;
};

struct admin_page_table {
    const admin_page* rows;
    size_t count;
    // Returns only for the administrator; anyone else gets the login page, which ends the run.
    admin_page_writer require_administrator;
};

// Sets the table (which lives as long as the process), walked in its order. Called at process
// start before any request is answered; a second registration replaces the first.
void register_admin_page_table(const admin_page_table* table);
// The first row for the word from that source (and for a request word, with that many words
// after it); null when none matches or no table is registered.
const admin_page* find_admin_page(page_word_source source, std::string_view word, size_t following_words = 0);
// Writes the page the word names (after the administrator check where the row asks for it) and
// returns true; false when no row matches. Errors and the quiet exit are the writer's.
bool write_page_named(thread_struct* t, page_word_source source, std::string_view word, size_t following_words = 0);

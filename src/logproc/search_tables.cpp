// Loading and matching the SearchEngines, Spiders and Worms tables.
#include "logproc/search_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file_kinds.h"
#include "config/config_tokens.h"
#include "config/derived_fields.h"
#include "config/read_config_file.h"
#include "core/ascii.h"
#include "core/compiled_regex.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "logproc/logproc_state.h"
#include "logproc/query_pattern.h"
#include "logproc/rewrite_rules.h"
#include "logproc/services.h"

namespace {

struct table_kind {
    const char* file_name;
    config_mode mode;
};

constexpr table_kind search_engine_table{"SearchEngines", CONFIG_MODE_SEARCH_ENGINES};
constexpr table_kind spider_table{"Spiders", CONFIG_MODE_SPIDERS};
constexpr table_kind worm_table{"Worms", CONFIG_MODE_WORMS};

// Loads one table under its lock, the flag tested before (by the caller) and inside it, and
// indexes it. Out of line: every line asks for the tables, and once they are read the question
// is only the flag's.
template <class Clear, class Index>
[[gnu::noinline, gnu::cold]] void read_table(thread_struct* t, const table_kind& kind, std::atomic<bool>& loaded,
                                             locked_mutex& lock, Clear clear, Index index) {
    scoped_lock hold(t, lock);
    if (loaded.load(std::memory_order_relaxed)) return;
    const sstring path = get_vorivirezirevav_dir() + kind.file_name;
    if (!file_exists(t, path.text())) {
        const embedded_file* text = find_embedded_file(std::string("tables/") + kind.file_name);
        const std::string bytes = text ? std::string(text->data, text->size) : std::string();
        if (!write_text_file(t, path.text(), bytes.c_str())) {
            clear_error(t);
            RAISE(t, "{ERROR_READ_FILE}", path);
            return;
        }
    }
    clear();
    logproc_task(t).table_reads.fetch_add(1);
    read_named_config(t, path, kind.mode);
    RETURN_IF_ERROR(t);
    index();
    loaded.store(true, std::memory_order_release);
}

template <class Row>
substring_index index_of(const std::vector<Row>& table) {
    std::vector<std::string_view> substrings;
    for (const Row& row : table) substrings.push_back(row.substring.view());
    return substring_index(substrings);
}

// A row's expression as the library holds it. One of the common shape (which always compiles)
// is compiled only when a text first needs the library, which is rare: compiling the table
// cost a small log more than its searches.
struct library_expression {
    std::once_flag compiled;
    compiled_regex regex;
};

const compiled_regex& expression_of(thread_struct* t, const search_engine_definition& row) {
    auto* held = static_cast<library_expression*>(row.compiled.get());
    std::call_once(held->compiled, [t, held, &row] {
        if (!held->regex.compiled()) held->regex.compile(t, row.expression.text(), false);
    });
    return held->regex;
}

// A hash of the whole referrer read eight bytes at a time (the library's reads a byte at a
// time): referrers of one engine differ in their phrase, anywhere after the host. The last
// steps spread every byte into the low bits that choose the set.
size_t referrer_hash(std::string_view text) {
    constexpr uint64_t k = 0x9e3779b97f4a7c15u;
    const char* const data = text.data();
    const size_t size = text.size();
    uint64_t h = (size + 1) * k;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t w;
        std::memcpy(&w, data + at, sizeof w);
        h = (h ^ w) * k;
    }
    if (at < size) {
        uint64_t w = 0;
        std::memcpy(&w, data + at, size - at);
        h = (h ^ w) * k;
    }
    h ^= h >> 32;
    h *= k;
    return static_cast<size_t>(h ^ h >> 29);
}

// The readers of the three files, one row each.

void read_search_engine(thread_struct* t, const config_token_list& tokens, config_token_position& p, const char*) {
    const sstring& name = *p;
    if (tokens_end(tokens) - p < 3) {
        RAISE(t, "{ERROR_MISSING_SEARCH_ENGINE_REGEXP}", name);
        return;
    }
    search_engine_definition engine{name, p[1], p[2], nullptr, required_texts(p[2].text()), nullptr};
    p += 2;
    auto compiled = std::make_shared<library_expression>();
    if (auto pattern = std::make_shared<query_pattern>(); pattern->read(engine.expression.view())) {
        engine.pattern = std::move(pattern);
    } else if (!compiled->regex.compile(t, engine.expression.text(), false)) {
        RAISE(t, "{ERROR_COMPILING_SEARCH_ENGINE_REGEXP}", engine.name, engine.expression);
        return;
    }
    engine.compiled = std::move(compiled);
    logproc_state& task = logproc_task(t);
    scoped_lock hold(t, task.search_engine_lock);
    task.search_engines.push_back(std::move(engine));
}

void read_name_and_substring(thread_struct* t, const config_token_list& tokens, config_token_position& p,
                             bool spider) {
    if (p + 1 == tokens_end(tokens)) {
        RAISE(t, spider ? "{ERROR_MISSING_SPIDER_SUBSTRING}" : "{ERROR_MISSING_WORM_SUBSTRING}", *p);
        return;
    }
    name_and_substring entry{*p, p[1]};
    ++p;
    logproc_state& task = logproc_task(t);
    scoped_lock hold(t, spider ? task.spider_lock : task.worm_lock);
    (spider ? task.spiders : task.worms).push_back(std::move(entry));
}

void read_spider(thread_struct* t, const config_token_list& tokens, config_token_position& p, const char*) {
    read_name_and_substring(t, tokens, p, true);
}

void read_worm(thread_struct* t, const config_token_list& tokens, config_token_position& p, const char*) {
    read_name_and_substring(t, tokens, p, false);
}

}  // namespace

void register_search_table_file_kinds() {
    register_config_file_kind(search_engine_table.mode, {nullptr, read_search_engine});
    register_config_file_kind(spider_table.mode, {nullptr, read_spider});
    register_config_file_kind(worm_table.mode, {nullptr, read_worm});
}

void register_log_processing_file_kinds() {
    register_search_table_file_kinds();
    register_rewrite_rules_file_kind();
}

void load_search_engines(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    if (task.search_engines_loaded.load(std::memory_order_acquire)) return;
    read_table(t, search_engine_table, task.search_engines_loaded, task.search_engine_lock,
               [&task] { task.search_engines.clear(); },
               [&task] { task.search_engine_index = index_of(task.search_engines); });
    RETURN_IF_ERROR(t);
}

void load_spiders(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    if (task.spiders_loaded.load(std::memory_order_acquire)) return;
    read_table(t, spider_table, task.spiders_loaded, task.spider_lock, [&task] { task.spiders.clear(); },
               [&task] { task.spider_index = index_of(task.spiders); });
    RETURN_IF_ERROR(t);
}

void load_worms(thread_struct* t) {
    logproc_state& task = logproc_task(t);
    if (task.worms_loaded.load(std::memory_order_acquire)) return;
    read_table(t, worm_table, task.worms_loaded, task.worm_lock, [&task] { task.worms.clear(); },
               [&task] { task.worm_index = index_of(task.worms); });
    RETURN_IF_ERROR(t);
}

void load_derived_field_tables(thread_struct* t) {
    const auto has = [t](int role) { return t->globals->field_type_codes[role] >= 0; };
    if (has(log_field_role::search_engine) || has(log_field_role::search_phrase)) {
        load_search_engines(t);
        RETURN_IF_ERROR(t);
    }
    if (has(log_field_role::spider)) {
        load_spiders(t);
        RETURN_IF_ERROR(t);
    }
    if (has(log_field_role::worm)) load_worms(t);
}

bool find_search_engine(thread_struct* t, const char* referrer, std::string_view& name, std::string_view& phrase) {
    const char* query = std::strchr(referrer, '?');
    if (!query || query == referrer) return false;
    load_search_engines(t);
    RETURN_IF_ERROR(t, false);
    const std::vector<search_engine_definition>& table = logproc_task(t).search_engines;
    const std::string_view text(referrer);
    remembered_search_answers& memo = logproc_thread(t).search_answers;
    using memo_type = remembered_search_answers;
    const uint32_t reading = logproc_task(t).table_reads.load(std::memory_order_acquire);
    if (memo.reading != reading || memo.found.empty()) {
        memo.found.assign(memo_type::sets * memo_type::ways, {});
        memo.reading = reading;
        memo.clock = 0;
    }
    const size_t hash = referrer_hash(text);
    memo_type::place* const set = &memo.found[(hash & (memo_type::sets - 1)) * memo_type::ways];
    memo_type::place* oldest = set;
    for (size_t way = 0; way < memo_type::ways; ++way) {
        memo_type::place& place = set[way];
        if (place.used && place.hash == hash && equal_bytes(place.text, text)) {
            place.used = ++memo.clock;
            if (place.answer.row < 0) return false;
            name = table[static_cast<size_t>(place.answer.row)].name.view();
            phrase = place.answer.phrase;
            return true;
        }
        if (place.used < oldest->used) oldest = &place;
    }
    // The first row whose substring the referrer holds and whose expression matches it.
    const substring_index& index = logproc_task(t).search_engine_index;
    int32_t row = index.first_held(text);
    if (row < 0) return false;
    search_answer found;
    // Most referrers of an engine lack a text that its other expressions need.
    const auto lacks = [text](const std::string& needed) { return text.find(needed) == std::string_view::npos; };
    for (; row >= 0; row = index.first_held(text, row)) {
        const search_engine_definition& engine = table[static_cast<size_t>(row)];
        if (std::any_of(engine.required.begin(), engine.required.end(), lacks)) continue;
        std::string_view phrase_found;
        const query_pattern::outcome shaped =
            engine.pattern ? engine.pattern->match(text, phrase_found) : query_pattern::outcome::ask_library;
        if (shaped == query_pattern::outcome::no_match) continue;
        if (shaped == query_pattern::outcome::ask_library) {
            sstring matched;
            if (!expression_of(t, engine).matches(t, referrer, &matched)) continue;
            found.phrase = matched.view();
        } else {
            found.phrase = phrase_found;
        }
        found.row = row;
        break;
    }
    RETURN_IF_ERROR(t, false);
    oldest->hash = hash;
    oldest->used = ++memo.clock;
    oldest->text.assign(text);
    oldest->answer = std::move(found);
    if (oldest->answer.row < 0) return false;
    name = table[static_cast<size_t>(oldest->answer.row)].name.view();
    phrase = oldest->answer.phrase;
    return true;
}

const char* find_spider(thread_struct* t, std::string_view agent) {
    load_spiders(t);
    RETURN_IF_ERROR(t, nullptr);
    const logproc_state& task = logproc_task(t);
    // The first row whose substring the agent holds. The memo of agents (derived fields) keeps
    // the answer of a line's agent.
    const int32_t row = task.spider_index.first_held(agent);
    return row >= 0 ? task.spiders[static_cast<size_t>(row)].name.text() : nullptr;
}

const char* find_worm(thread_struct* t, std::string_view page) {
    load_worms(t);
    RETURN_IF_ERROR(t, nullptr);
    const logproc_state& task = logproc_task(t);
    // The last row whose substring the page holds. The table is short and a page is searched
    // in one pass: a memo of pages (a site has thousands) missed more often than it saved.
    const int32_t row = task.worm_index.last_held(page);
    return row >= 0 ? task.worms[static_cast<size_t>(row)].name.text() : nullptr;
}

const char* normalise_search_phrase(thread_struct* t, const char* text) {
    char* copy = temp_copy(t, text);
    RETURN_IF_ERROR(t, "");
    url_decode_in_place(copy);
    char* out = copy;
    for (const char* p = copy; *p; ++p) {
        const char c = *p;
        if (c == ' ' && p[1] == ' ') continue;
        if (c == '"' || c == '\'') continue;
        *out++ = c == '+' ? ' ' : ascii_lower(c);
    }
    while (out > copy && out[-1] == ' ') --out;
    *out = '\0';
    while (*copy == ' ') ++copy;
    return copy;
}

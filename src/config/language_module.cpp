// The language module: loading and caching the shared modules, the task's own variables, and
// the lookups behind every text shown.
#include "config/language_module.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "config/config_struct.h"
#include "config/config_tokens.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "control/services.h"
#include "core/ascii.h"
#include "core/debug_output.h"
#include "core/directories.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"

namespace {

// The modules a command-line build never shows (the manual, the option texts, the FAQ: two
// thirds of the texts) are read when a name of theirs is first looked up. Each holds only names
// of its own prefixes, so a lookup of any other name never needs them.
struct late_module_kind {
    const char* name;
    int position;  // in language_module_names
    std::array<std::string_view, 2> prefixes;
};
constexpr late_module_kind late_modules[] = {
    {"Docs", 1, {"DOCS_", ""}}, {"Options", 2, {"OPTION_", "CATEGORY_"}}, {"FAQ", 5, {"FAQ_", ""}}};
constexpr int late_module_count = 3;

int late_module_of_name(std::string_view name) {
    for (int k = 0; k < late_module_count; ++k)
        for (std::string_view prefix : late_modules[k].prefixes)
            if (!prefix.empty() && name.starts_with(prefix)) return k;
    return -1;
}

int late_module_of_position(int position) {
    for (int k = 0; k < late_module_count; ++k)
        if (late_modules[k].position == position) return k;
    return -1;
}

}  // namespace

// Names in byte order (as sstring's own), compared inline: loading a module compares names
// some twenty thousand times.
struct language_name_order {
    bool operator()(const sstring& a, const sstring& b) const { return a.view() < b.view(); }
};

struct language_module {
    std::map<sstring, sstring, language_name_order> variables;  // names upper case
    bool sealed = true;
    sstring data_directory;  // the data directory whose Languages files it was read from
    sstring language;
    bool from_files = false;       // else the built-in texts
    const language_module* owner = nullptr;  // for a late module: the module it completes
    // While loading: the position of the module being read. Names of a late module's prefixes
    // that the others define, with the position of the last module defining each: a module read
    // after the late one keeps its value.
    int reading_position = 0;
    std::map<sstring, int> late_prefixed_names;
    // The late modules once read; published under language_module_lock, read without it.
    mutable std::array<std::atomic<const language_module*>, late_module_count> late{};
    mutable std::array<std::unique_ptr<language_module>, late_module_count> late_owned;
};

namespace {

// Modules already loaded in this process, by data directory and language name; under
// language_module_lock.
std::map<std::pair<sstring, sstring>, std::shared_ptr<language_module>> module_cache;

// The module this thread is filling, and for which task state. While it is set, the module is
// reachable only from this thread; other threads of the task wait for language_module_lock.
struct loading_record {
    globals_struct* globals = nullptr;
    language_module* module = nullptr;
};
thread_local loading_record loading;

class loading_guard {
public:
    loading_guard(globals_struct* g, language_module* m) : saved_(loading) { loading = {g, m}; }
    ~loading_guard() { loading = saved_; }
    loading_guard(const loading_guard&) = delete;
    loading_guard& operator=(const loading_guard&) = delete;

private:
    loading_record saved_;
};

language_module* module_being_loaded(thread_struct* t) {
    if (loading.module && t && loading.globals == t->globals) return loading.module;
    return nullptr;
}

sstring upper_name(const char* name) {
    sstring key(name);
    key.to_upper();
    return key;
}

// A value as the language trace shows it: a password inside a URL ("ftp://user:secret@host")
// is masked, and a text of 41 bytes or more is cut to 40 followed by "...".
std::string trace_text(std::string_view text) {
    std::string shown(text);
    for (size_t scheme = shown.find("://"); scheme != std::string::npos; scheme = shown.find("://", scheme + 3)) {
        size_t authority = scheme + 3;
        size_t end = shown.find_first_of("/@", authority);
        if (end == std::string::npos || shown[end] != '@') continue;
        size_t colon = shown.find(':', authority);
        if (colon < end) shown.replace(colon + 1, end - colon - 1, "****");
    }
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    return shown;
}

void trace_set(thread_struct* t, const char* kind, const char* name, const char* value) {
    if (!debug_stream(t, OUTPUT_LANGUAGE)) return;
    debug_output(t, OUTPUT_LANGUAGE,
                 std::string("Set ") + kind + " variable " + trace_text(name) + " = " + trace_text(value) + "\n");
}

// The task holds a module read for the current data directory. A module loaded before the data
// directory was known (from the built-in texts, or from another directory's files) is replaced.
bool has_module(thread_struct* t) {
    std::shared_ptr<language_module> module;
    {
        scoped_lock hold(t, t->globals->language_variable_lock);
        module = t->globals->language;
    }
    return module && vorivirezirevav_dir_is(module->data_directory);
}

void give_module(thread_struct* t, std::shared_ptr<language_module> module) {
    scoped_lock hold(t, t->globals->language_variable_lock);
    t->globals->language = std::move(module);
    t->globals->language_generation.fetch_add(1, std::memory_order_relaxed);
}

// The configured language as the working settings hold it; "English" when none is set. The
// settings are copied by whoever sets up the run, never here: this runs on any thread of the
// task, and a copy from here would race with the other threads reading them.
sstring configured_language(thread_struct* t) {
    const config_struct* config = t->config;
    if (!config) return sstring("English");
    if (config->language_module_pathname.empty()) return sstring("English");
    return config->language_module_pathname;
}

bool is_module_name(const char* module) {
    for (const char* name : language_module_names)
        if (std::string_view(name) == module) return true;
    return false;
}

sstring languages_directory() { return get_vorivirezirevav_dir() + "Languages/"; }

sstring module_file_path(const sstring& language, const char* module) {
    return languages_directory() + language + "-" + module + "-v" + version_text;
}

bool read_module_file(thread_struct* t, const sstring& path) {
    sstring text;
    if (!read_whole_file(t, text, path.text())) {
        TRACE_ERROR(t);
        return false;
    }
    parse_config_text(t, text.text(), path.text(), CONFIG_MODE_LANGUAGE);
    RETURN_IF_ERROR(t, false);
    return true;
}

sstring provide_module_file(thread_struct* t, const sstring& language, const char* module);
bool read_module_text(thread_struct* t, const sstring& language, const char* module, bool from_files);

// The late module `late` of `owner`, read on first use; null after raising (an error pending
// before stays the one reported). A module that fails is not kept: the next use reads it again.
const language_module* late_module(thread_struct* t, const language_module& owner, int late) {
    if (const language_module* part = owner.late[late].load(std::memory_order_acquire)) return part;
    scoped_lock hold(t, language_module_lock);
    if (const language_module* part = owner.late[late].load(std::memory_order_acquire)) return part;
    error_set_aside set_aside(t);
    auto part = std::make_unique<language_module>();
    part->sealed = false;
    part->owner = &owner;
    part->data_directory = owner.data_directory;
    part->language = owner.language;
    {
        loading_guard guard(t->globals, part.get());
        read_module_text(t, owner.language, late_modules[late].name, owner.from_files);
    }
    part->sealed = true;
    if (t->error_flag) {
        TRACE_ERROR(t);
        return nullptr;
    }
    for (const auto& [name, position] : owner.late_prefixed_names)
        if (position > late_modules[late].position) part->variables.erase(name);
    const language_module* published = part.get();
    owner.late_owned[late] = std::move(part);
    owner.late[late].store(published, std::memory_order_release);
    return published;
}

void copy_value(const sstring& found, sstring* value) {
    if (value) *value = found;
}

// False when the name is undefined, and with `failed` set when a late module it needs could not
// be read (raised).
// `value` may be null: only whether the name is defined is wanted.
bool lookup(thread_struct* t, const sstring& key, sstring* value, bool& plain, bool& failed) {
    failed = false;
    if (!t || !t->globals) return false;
    const int parameter = message_parameter_index(key.view());
    if (parameter >= 0 && t->message_parameters[parameter].set) {
        if (value) *value = t->message_parameters[parameter].value;
        plain = !t->message_parameters[parameter].markup;
        return true;
    }
    globals_struct* g = t->globals;
    std::shared_ptr<language_module> module;
    {
        scoped_lock hold(t, g->language_variable_lock);
        auto own = g->language_variables.find(key);
        if (own != g->language_variables.end()) {
            if (value) *value = own->second;
            plain = g->markup_language_variables.count(key) == 0;
            return true;
        }
        module = g->language;
    }
    // A shared module is not changed once published, so it is read without a lock.
    const language_module* loading_now = module_being_loaded(t);
    const language_module* shared = loading_now && !loading_now->owner ? loading_now : module.get();
    if (!shared) return false;
    plain = false;
    if (loading_now && loading_now->owner) {
        // Reading a late module: what it has so far, then the rest as it stands; nothing is read.
        auto found = loading_now->variables.find(key);
        if (found != loading_now->variables.end()) return copy_value(found->second, value), true;
        shared = loading_now->owner;
    } else if (const int late = late_module_of_name(key.view()); late >= 0 && !loading_now) {
        const language_module* part = late_module(t, *shared, late);
        if (!part) return failed = true, false;
        auto found = part->variables.find(key);
        if (found != part->variables.end()) return copy_value(found->second, value), true;
    }
    auto found = shared->variables.find(key);
    if (found == shared->variables.end()) return false;
    copy_value(found->second, value);
    return true;
}

void set_task_variable(thread_struct* t, const char* name, const char* value, bool markup) {
    if (!t) return;
    sstring key = upper_name(name);
    // A message's parameters belong to the thread: setting one never loads the module.
    const int parameter = message_parameter_index(key.view());
    if (parameter >= 0) {
        trace_set(t, "local", name, value);
        t->message_parameters[parameter] = {sstring(value), true, markup};
        if (t->globals) t->globals->language_generation.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!t->globals || !ensure_language_module(t)) return;
    trace_set(t, "local", name, value);
    globals_struct* g = t->globals;
    scoped_lock hold(t, g->language_variable_lock);
    g->language_variables[key] = value;
    g->language_generation.fetch_add(1, std::memory_order_relaxed);
    if (markup)
        g->markup_language_variables.insert(key);
    else
        g->markup_language_variables.erase(key);
}

}  // namespace

bool ensure_language_module(thread_struct* t) {
    if (!t || !t->globals) return true;
    if (module_being_loaded(t) || has_module(t)) return true;
    scoped_lock hold(t, language_module_lock);
    if (has_module(t)) return true;
    // The loading's own checks need a clear flag; an error pending before stays the one reported.
    error_set_aside set_aside(t);
    if (!load_language_module(t)) {
        TRACE_ERROR(t);
        return false;
    }
    return true;
}

bool init_language_module(thread_struct* t) { return ensure_language_module(t); }

bool load_language_module(thread_struct* t) {
    if (!t->globals) return true;
    scoped_lock hold(t, language_module_lock);
    auto module = std::make_shared<language_module>();
    module->data_directory = get_vorivirezirevav_dir();
    // From here on, a raise inside the loading (which sets PARAM1..) finds the module being made
    // instead of starting another loading.
    loading_guard guard(t->globals, module.get());

    const sstring language = configured_language(t);
    if (t->error_flag) {
        give_module(t, module);
        TRACE_ERROR(t);
        return false;
    }
    const auto key = std::make_pair(module->data_directory, language);
    auto cached = module_cache.find(key);
    if (cached != module_cache.end()) {
        give_module(t, cached->second);
        return true;
    }

    module->sealed = false;
    module->language = language;
    const sstring directory = module->data_directory + "Languages/";
    make_directory_path(t, directory.text(), false, 0750);
    // Without a directory to hold the files: the built-in English texts, straight from memory.
    module->from_files = is_directory(t, directory.text());
    for (int position = 0; position < language_module_count; ++position) {
        const char* name = language_module_names[position];
        module->reading_position = position;
        if (late_module_of_position(position) >= 0) {
            // Read on first use; its file is written now all the same, as the others are.
            if (module->from_files) provide_module_file(t, language, name);
        } else {
            read_module_text(t, language, name, module->from_files);
        }
        if (t->error_flag) break;
    }
    if (!t->error_flag) set_builtin_language_variables(t);
    module->sealed = true;
    give_module(t, module);
    RETURN_IF_ERROR(t, false);
    module_cache[key] = module;
    return true;
}

bool load_language_module_file(thread_struct* t, const char* module) {
    if (!is_module_name(module)) {
        RAISE_INTERNAL(t);
        return false;
    }
    const sstring language = configured_language(t);
    RETURN_IF_ERROR(t, false);
    return read_module_text(t, language, module, true);
}

namespace {

// The file a module of the language is read from: its own, else the English one, written from
// the built-in text when missing. Empty when there is none to read (the English file could not
// be written): the built-in text serves.
sstring provide_module_file(thread_struct* t, const sstring& language, const char* module) {
    // A name that cannot be a file name has no files: it falls back to English like any
    // language whose files are missing.
    if (is_valid_config_name(language.view())) {
        sstring path = module_file_path(language, module);
        if (file_exists(t, path.text())) return path;
    }
    sstring english = module_file_path(sstring("English"), module);
    // An existing English file is kept: it may hold the administrator's own wording.
    if (!file_exists(t, english.text())) {
        write_text_pieces(t, english.text(), {builtin_language_text(module)});
        if (t->error_flag) {
            // A directory this user may neither read nor write (another user's): the built-in
            // texts serve, as where there is no directory at all.
            clear_error(t);
            return sstring();
        }
        set_file_permissions(english.text(), 0750);
    }
    return english;
}

bool read_module_text(thread_struct* t, const sstring& language, const char* module, bool from_files) {
    const sstring path = from_files ? provide_module_file(t, language, module) : sstring();
    if (path.empty()) {
        parse_config_text(t, builtin_language_text(module), "language module", CONFIG_MODE_LANGUAGE);
        RETURN_IF_ERROR(t, false);
        return true;
    }
    read_module_file(t, path);
    RETURN_IF_ERROR(t, false);
    return true;
}

}  // namespace

const char* builtin_language_text(const char* module) {
    // A module's text: its file "English-<Module>", then the files of its directory
    // ("messages/" for Messages), each area's file in name order.
    // Made by a static's initialiser, not std::call_once: std::bad_alloc thrown through the C
    // library's once call ends the program under a limit on memory; a throwing initialiser is
    // simply run again by the next call.
    static const std::map<std::string, std::string> texts = [] {
        std::map<std::string, std::string> built;
        for (const char* each : language_module_names) {
            const std::string lower = ascii_lowercase(each);
            const std::string own = std::string("languages/English-") + each;
            const std::string area = "languages/" + lower + "/";
            std::string& text = built[each];
            for (const embedded_file& file : embedded_files()) {
                std::string_view name(file.name);
                if (name != own && !(name.starts_with(area) && name.ends_with(".txt"))) continue;
                std::string_view data(file.data, file.size);
                text.append(data);
                if (!data.empty() && data.back() != '\n') text.push_back('\n');
            }
        }
        return built;
    }();
    auto found = texts.find(module);
    return found == texts.end() ? nullptr : found->second.c_str();
}

bool set_global_language_variable(thread_struct* t, const char* name, const char* value) {
    return set_global_language_variable(t, sstring(name), sstring(value));
}

bool set_global_language_variable(thread_struct* t, sstring&& name, sstring&& value) {
    language_module* module = module_being_loaded(t);
    if (!module || module->sealed) {
        RAISE_INTERNAL(t);
        return false;
    }
    trace_set(t, "global", name.text(), value.text());
    name.to_upper();
    if (!module->owner && late_module_of_name(name.view()) >= 0)
        module->late_prefixed_names[name] = module->reading_position;
    // A name defined again (a later module's wording) keeps its node: only the value changes.
    module->variables.insert_or_assign(std::move(name), std::move(value));
    return true;
}

void set_language_variable(thread_struct* t, const char* name, const char* value) {
    set_task_variable(t, name, value, false);
}

void set_language_markup_variable(thread_struct* t, const char* name, const char* markup) {
    set_task_variable(t, name, markup, true);
}

bool find_language_variable(thread_struct* t, const char* name, sstring& value, bool& plain) {
    if (!ensure_language_module(t)) return false;
    bool failed = false;
    return lookup(t, upper_name(name), &value, plain, failed);
}

sstring get_language_variable(thread_struct* t, const char* name) {
    if (!ensure_language_module(t)) return sstring();
    sstring value;
    bool plain = false, failed = false;
    if (lookup(t, upper_name(name), &value, plain, failed)) return value;
    return failed ? sstring() : sstring(name);
}

std::vector<sstring> language_variable_names(thread_struct* t, const char* prefix) {
    std::vector<sstring> names;
    if (!ensure_language_module(t)) return names;
    std::shared_ptr<language_module> module;
    {
        scoped_lock hold(t, t->globals->language_variable_lock);
        module = t->globals->language;
    }
    if (!module) return names;
    const sstring key = upper_name(prefix);
    std::vector<const language_module*> parts{module.get()};
    for (int late = 0; late < late_module_count; ++late) {
        const language_module* part = late_module(t, *module, late);
        if (!part) return names;
        parts.push_back(part);
    }
    for (const language_module* part : parts)
        for (auto it = part->variables.lower_bound(key); it != part->variables.end(); ++it) {
            if (!it->first.view().starts_with(key.view())) break;
            names.push_back(it->first);
        }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool language_variable_exists(thread_struct* t, const char* name) {
    if (!ensure_language_module(t)) return false;
    // The value itself is not wanted: it is not copied.
    bool plain = false, failed = false;
    return lookup(t, upper_name(name), nullptr, plain, failed);
}

namespace {

// One by one, as any lookup reads them.
std::shared_ptr<const std::vector<sstring>> numbered_texts_looked_up(thread_struct* t, const sstring& prefix) {
    auto texts = std::make_shared<std::vector<sstring>>();
    for (int number = 1;; ++number) {
        sstring value;
        bool plain = false;
        const sstring name = prefix + std::to_string(number).c_str();
        if (!find_language_variable(t, name.text(), value, plain)) return t->error_flag ? nullptr : texts;
        texts->push_back(std::move(value));
    }
}

}  // namespace

std::shared_ptr<const std::vector<sstring>> numbered_language_texts(thread_struct* t, const char* prefix) {
    const sstring key = upper_name(prefix);
    if (!t || !t->globals) return std::make_shared<std::vector<sstring>>();
    if (!ensure_language_module(t)) return nullptr;
    // The list is kept only where every name is the shared module's alone: none of a late
    // module, none a message parameter, none the task's own, no module half read.
    if (module_being_loaded(t) || late_module_of_name(key.view()) >= 0 || key == "PARAM")
        return numbered_texts_looked_up(t, key);
    globals_struct* g = t->globals;
    std::shared_ptr<language_module> module;
    {
        scoped_lock hold(t, g->language_variable_lock);
        auto own = g->language_variables.lower_bound(key);
        if (own != g->language_variables.end() && own->first.view().starts_with(key.view()))
            return numbered_texts_looked_up(t, key);
        module = g->language;
    }
    if (!module) return std::make_shared<std::vector<sstring>>();

    struct kept_texts {
        std::shared_ptr<language_module> module;  // held, so that its address names no other
        sstring prefix;
        std::shared_ptr<const std::vector<sstring>> texts;
    };
    thread_local std::vector<kept_texts> kept;
    for (const kept_texts& entry : kept)
        if (entry.module == module && entry.prefix == key) return entry.texts;
    auto texts = std::make_shared<std::vector<sstring>>();
    for (int number = 1;; ++number) {
        auto found = module->variables.find(key + std::to_string(number).c_str());
        if (found == module->variables.end()) break;
        texts->push_back(found->second);
    }
    // A few rule sets: an entry of a module no longer the task's is replaced.
    if (kept.size() >= 8) kept.clear();
    std::erase_if(kept, [&](const kept_texts& entry) { return entry.prefix == key; });
    kept.push_back({module, key, texts});
    return texts;
}

bool set_builtin_language_variables(thread_struct* t) {
    const sstring user = running_username();
    const sstring directory = get_vorivirezirevav_dir();
    if (!set_global_language_variable(t, "VERSION", version_text) ||
        !set_global_language_variable(t, "PLATFORM", "Linux") ||
        !set_global_language_variable(t, "VORIVIREZIREVAV_DIRECTORY", directory.text()) ||
        (!user.empty() && !set_global_language_variable(t, "RUNNING_USERNAME", user.text()))) {
        TRACE_ERROR(t);
        return false;
    }
    language_module* module = module_being_loaded(t);
    auto label = module->variables.find(sstring("STACK_TRACE_ERROR_OCCURRED_AT"));
    if (label != module->variables.end()) set_error_location_label(label->second);
    return true;
}

void set_directory_word_variable(thread_struct* t) {
    const sstring agent = request_user_agent(t);
    const bool folders = agent.contains("MacOS") || agent.contains("Windows");
    set_language_variable(t, "DIRECTORY_WORD", folders ? "folder" : "directory");
}

void set_entry_name_variable(thread_struct* t) {
    const sstring& entry_name = t->config->entry_name;
    if (entry_name.empty() || entry_name == "default")
        set_language_markup_variable(t, "ENTRY_NAME", "{DEFAULT_ENTRY_NAME}");
    else  // the option can come from a request's words: it reaches the page escaped
        set_language_variable(t, "ENTRY_NAME", html_escape(entry_name).text());
}

void forget_language_modules() {
    scoped_lock hold(nullptr, language_module_lock);
    module_cache.clear();
}

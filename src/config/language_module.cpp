// Language variables and token expansion: a small stand-in that serves the core runtime
// (message tokens read from the built-in English messages) until the full language module
// replaces it.
#include "config/language_module.h"

#include <map>
#include <string>

#include "core/embedded_data.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"

namespace {
std::map<sstring, sstring> shared_variables;  // under language_module_lock
bool shared_loaded = false;

sstring upper(const char* name) {
    sstring key(name);
    key.to_upper();
    return key;
}

// Built-in messages: one `NAME "value"` per line, '#' comments.
void load_messages(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t blank = line.find(' ');
        if (line.empty() || line[0] == '#' || blank == std::string_view::npos) continue;
        std::string_view value = line.substr(blank + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        shared_variables[upper(std::string(line.substr(0, blank)).c_str())] = sstring(value);
    }
}

void load_shared(thread_struct* t) {
    if (shared_loaded) return;
    shared_loaded = true;
    for (const embedded_file& file : embedded_files())
        if (std::string_view(file.name).starts_with("languages/messages/")) load_messages({file.data, file.size});
    auto label = shared_variables.find(sstring("STACK_TRACE_ERROR_OCCURRED_AT"));
    if (label != shared_variables.end()) error_location_label = label->second;
}

bool lookup(thread_struct* t, const sstring& key, sstring& value, bool& task_variable) {
    if (t && t->globals) {
        scoped_lock hold(t, t->globals->language_variable_lock);
        auto it = t->globals->language_variables.find(key);
        if (it != t->globals->language_variables.end()) {
            value = it->second;
            task_variable = true;
            return true;
        }
    }
    scoped_lock hold(t, language_module_lock);
    load_shared(t);
    auto it = shared_variables.find(key);
    if (it == shared_variables.end()) return false;
    value = it->second;
    task_variable = false;
    return true;
}

void expand_into(thread_struct* t, const char* text, std::string& out, int depth) {
    for (const char* p = text; *p; ++p) {
        if (*p == '{') {
            const char* q = p + 1;
            while ((*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '_') ++q;
            sstring value;
            bool task_variable = false;
            if (*q == '}' && q > p + 1 && lookup(t, sstring(p + 1, static_cast<int32_t>(q - p - 1)), value, task_variable)) {
                // Task variables hold outside text (parameters): inserted, never expanded.
                if (task_variable || depth >= 8) {
                    out.append(value.text(), static_cast<size_t>(value.length()));
                } else {
                    // Language texts keep special characters as %XX: decode each text once,
                    // before its tokens are filled, so that parameter values are never decoded.
                    std::string decoded(value.view());
                    decoded.resize(static_cast<size_t>(url_decode_in_place(decoded.data())));
                    expand_into(t, decoded.c_str(), out, depth + 1);
                }
                p = q;
                continue;
            }
        }
        out.push_back(*p);
    }
}
}  // namespace

void set_language_variable(thread_struct* t, const char* name, const char* value) {
    if (t && t->globals) {
        scoped_lock hold(t, t->globals->language_variable_lock);
        t->globals->language_variables[upper(name)] = value;
        return;
    }
    scoped_lock hold(t, language_module_lock);
    load_shared(t);
    shared_variables[upper(name)] = value;
}

bool language_variable_exists(thread_struct* t, const char* name) {
    sstring value;
    bool task_variable;
    return lookup(t, upper(name), value, task_variable);
}

sstring get_language_variable(thread_struct* t, const char* name) {
    sstring value;
    bool task_variable;
    if (!lookup(t, upper(name), value, task_variable)) return sstring(name);
    return value;
}

sstring expand_markup_string(thread_struct* t, const char* text) {
    {
        scoped_lock hold(t, language_module_lock);
        load_shared(t);
    }
    std::string out;
    expand_into(t, text, out, 0);
    return sstring(out);
}

void init_language_module(thread_struct* t) {
    scoped_lock hold(t, language_module_lock);
    load_shared(t);
}

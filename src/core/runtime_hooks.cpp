// The hooks through which the runtime reaches the layers above it.
#include "core/runtime_hooks.h"

namespace {

// One atomic pointer per hook: installing again while threads run (tests) is no data race.
template <class F>
struct hook_slot {
    std::atomic<F> fn{nullptr};
    void install(F f) {
        // A null is skipped, so installing a partial set keeps the hooks already there. Clearing a
        // hook therefore takes a direct store to fn, as remove_runtime_hooks does.
        if (f) fn.store(f, std::memory_order_release);
    }
    // Pairs with the release store in install: a thread that sees the pointer also sees what the
    // installing thread wrote before it.
    F get() const { return fn.load(std::memory_order_acquire); }
};

// Each slot takes its pointer type from the runtime_hooks member of the same name, so a changed
// signature carries over by itself. A new hook needs a slot here and a line in install, remove and
// the snapshot function.
struct hook_table {
    hook_slot<decltype(runtime_hooks::language_text)> language_text;
    hook_slot<decltype(runtime_hooks::set_language_variable)> set_language_variable;
    hook_slot<decltype(runtime_hooks::expand_markup)> expand_markup;
    hook_slot<decltype(runtime_hooks::log_error)> log_error;
    hook_slot<decltype(runtime_hooks::finish_page)> finish_page;
    hook_slot<decltype(runtime_hooks::send_error_page)> send_error_page;
    hook_slot<decltype(runtime_hooks::mail_error)> mail_error;
    hook_slot<decltype(runtime_hooks::host_address)> host_address;
    hook_slot<decltype(runtime_hooks::server_address)> server_address;
};

// Built on the first call, which the language makes thread-safe, so the table is ready even for a
// caller that runs before main.
hook_table& table() {
    static hook_table hooks;
    return hooks;
}

}  // namespace

void install_runtime_hooks(const runtime_hooks& hooks) {
    hook_table& h = table();
    h.language_text.install(hooks.language_text);
    h.set_language_variable.install(hooks.set_language_variable);
    h.expand_markup.install(hooks.expand_markup);
    h.log_error.install(hooks.log_error);
    h.finish_page.install(hooks.finish_page);
    h.send_error_page.install(hooks.send_error_page);
    h.mail_error.install(hooks.mail_error);
    h.host_address.install(hooks.host_address);
    h.server_address.install(hooks.server_address);
}

void remove_runtime_hooks() {
    hook_table& h = table();
    h.language_text.fn.store(nullptr);
    h.set_language_variable.fn.store(nullptr);
    h.expand_markup.fn.store(nullptr);
    h.log_error.fn.store(nullptr);
    h.finish_page.fn.store(nullptr);
    h.send_error_page.fn.store(nullptr);
    h.mail_error.fn.store(nullptr);
    h.host_address.fn.store(nullptr);
    h.server_address.fn.store(nullptr);
}

// Loads the hooks one by one, so the copy is not a single atomic picture. Installing the copy
// again restores the hooks set in it but leaves later additions in place; call
// remove_runtime_hooks first for an exact restore.
runtime_hooks installed_runtime_hooks() {
    const hook_table& h = table();
    runtime_hooks hooks;
    hooks.language_text = h.language_text.get();
    hooks.set_language_variable = h.set_language_variable.get();
    hooks.expand_markup = h.expand_markup.get();
    hooks.log_error = h.log_error.get();
    hooks.finish_page = h.finish_page.get();
    hooks.send_error_page = h.send_error_page.get();
    hooks.mail_error = h.mail_error.get();
    hooks.host_address = h.host_address.get();
    hooks.server_address = h.server_address.get();
    return hooks;
}

sstring hook_language_text(thread_struct* t, const char* name) {
    // The pointer is loaded once and kept in fn, so a removal between the test and the call cannot
    // turn the call into one through null.
    if (auto fn = table().language_text.get()) return fn(t, name);
    return sstring(name);
}

void hook_set_language_variable(thread_struct* t, const char* name, const char* value) {
    if (auto fn = table().set_language_variable.get()) fn(t, name, value);
}

sstring hook_expand_markup(thread_struct* t, const char* markup) {
    if (auto fn = table().expand_markup.get()) return fn(t, markup);
    return sstring(markup);
}

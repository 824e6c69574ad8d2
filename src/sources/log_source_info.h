// One configured log source: its kind and the texts and flags the kind needs, its text form
// (the value of `log_source_url`), the URL parser, its rows in the tree editor ("logsource"),
// and the factory that makes the reader of the log_source interface for it.
#pragma once
#include <cstdint>
#include <memory>

#include "config/tree_object.h"
#include "core/sstring.h"

struct thread_struct;
class log_source;

struct log_source_info : public tree_object {
    log_source_info() = default;
    log_source_info(const log_source_info& other) = default;

    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    // "type" takes one of the four offered types by its label; "hostname", "username",
    // "password", "pathname", "command" set the field ("password" only when not empty: the
    // form never shows the stored one); "recurse" and "regexp" are true for "true".
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    std::unique_ptr<tree_object> duplicate() const override;

    sstring type{"local"};  // "local", "ftp", "http", "command" or "stdin"
    sstring pathname, hostname, username, password, command;
    bool recurse = false, regexp = false;
};

// Fills type, pathname, username, password and hostname from an "ftp://" or "http://" URL (exact
// case); any other text raises "Unknown protocol in URL: " and the URL, changing nothing.
void parse_log_source_url(thread_struct* t, log_source_info& info, const sstring& url);
// The entry's one-line text form, with ",expanded", ",regexp", ",recurse" as they apply; empty
// after an error.
sstring log_source_text(thread_struct* t, log_source_info& info);
// A new entry of the configuration's list (a local source with every field empty).
std::unique_ptr<log_source_info, void (*)(log_source_info*)> new_log_source_info();
// Destroys every configured log source.
void clear_log_sources(thread_struct* t);
// A new reader for the entry, owned by the caller; null after an error.
std::unique_ptr<log_source> make_log_source(thread_struct* t, log_source_info& info, bool update);

// Log field definitions: the name, type, place in a parsed line and hierarchy of each field of
// a configuration's log entries, the `log_field_info` section that holds them, and their cells
// in the tree editor ("logfield").
#pragma once
#include <cstdint>
#include <memory>

#include "config/config_tokens.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
struct config_struct;
class config_option;

// The log field types by number, 1..13 (the names are `field_type_names`).
inline constexpr int32_t log_field_type_page = 1, log_field_type_url = 2, log_field_type_date_time = 3,
                         log_field_type_date = 4, log_field_type_time = 5, log_field_type_host = 6,
                         log_field_type_visitorid = 7, log_field_type_response = 8, log_field_type_agent = 9,
                         log_field_type_size = 10, log_field_type_integer = 11,
                         log_field_type_hierarchical = 12, log_field_type_flat = 13;
inline constexpr int32_t log_field_type_count = 13;

struct log_field_info : public tree_object {
    // A field with the defaults: "untitled", type flat at index 0, subindex 0, dividers "/?",
    // left to right, with a leading divider, not case-sensitive, collapsed.
    log_field_info(globals_struct* globals, config_struct* config);
    // Copies the task state, the configuration and both source fields; the rest goes through
    // set_log_field (so a name "path" becomes "page" and the type code is worked out again).
    log_field_info(const log_field_info& other);
    log_field_info& operator=(const log_field_info&) = delete;

    // Sets all nine; a name equal to "path" in any case becomes "page"; resets the type code.
    void set_log_field(const char* name, const char* type_name, int32_t index, int32_t subindex,
                       const char* dividers, bool left_to_right, bool leading_divider, bool case_sensitive,
                       bool expanded);
    // The type's number 1..13, matched ignoring case against the type names, then against their
    // language labels, and cached. An unknown type raises "{ERROR_UNKNOWN_LOG_FIELD_TYPE}" and gives 0
    // (nothing is cached, so the next call tries again).
    int32_t log_field_type_code(thread_struct* t);
    // A derived field (computed from another) or a visitor-id field.
    bool is_derived() const { return first_source_field != -1; }
    bool has_visitor_id_type() const;

    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    std::unique_ptr<tree_object> duplicate() const override;
    // Refuses to delete the only log field of a name that a database field, a log filter or a
    // log parsing filter uses.
    void before_delete(thread_struct* t) override;
    void after_insert(thread_struct* t) override {}
    // False for derived fields and visitor-id fields.
    bool may_be_deleted(thread_struct* t) override;

    globals_struct* globals;
    config_struct* config;
    sstring name;
    int32_t first_source_field = -1;   // the log field a derived field is computed from
    int32_t second_source_field = -1;  // its second source, -1 when none
    int32_t index = 0;                 // position of the value in a parsed line
    int32_t subindex = 0;              // a part of the value at that index
    sstring type_name;
    int32_t type_code = 0;             // cache of log_field_type_code; 0 = not worked out
    sstring hierarchyDividers;
    bool leftToRightHierarchy = true;
    bool leadingDivider = true;
    bool caseSensitive = false;
};

// Releases a field (the deleter of the configuration's list).
void destroy_log_field(log_field_info* field);

// Whether any log field of the context's configuration has the type name "size" exactly.
bool has_size_type_log_field(thread_struct* t);
// Appends the field to the configuration's list; the list owns it.
void append_log_field(thread_struct* t, std::unique_ptr<log_field_info> field);
// Destroys every log field of the configuration and empties the list.
void clear_log_fields(thread_struct* t);
// The field numbered n of the configuration, or null when there is none.
log_field_info* log_field_at(thread_struct* t, int32_t n);
// The number of log fields of the configuration.
int32_t num_log_fields(thread_struct* t);

// The section as configuration text: "log_field_info" (or "lfi"), "  standard", one line per
// ordinary field (derived and visitor-id fields are made again, not written), "  field_end".
sstring write_log_field_info_text(thread_struct* t, bool short_names);
// The section reader, called with position on the section's word; leaves position on its last
// token. Reads the standard layout or one field of the older numbered layout. Raises
// "{ERROR_INVALID_LFI_LAYOUT}" before changing anything for any other first value.
void read_log_field_info_text(thread_struct* t, config_option* option, config_token_position& position,
                              const char* source, config_token_position end, config_mode mode);

// After a configuration in the older numbered layout has been read: raises
// "{ERROR_FIELD_NUMBERS_MISSING}" when a field number between 1 and the highest was never given
// (in either the log or the database field list), so no list keeps an empty place.
void check_numbered_field_gaps(thread_struct* t);

// A report view: one named page of a configuration's report menu, holding its elements
// (subviews) in display order; the configuration's list of them and the view being generated.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "config/tree_object.h"
#include "core/sstring.h"
#include "report_parts/subview.h"

struct thread_struct;
struct globals_struct;
struct config_struct;

struct view : public tree_object {
    explicit view(thread_struct* t);  // empty name, no subviews, filter "inherit"

    // The tree editor's side of a view (the view editor draws the view's cells).
    void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) override;
    void set_attribute(thread_struct* t, const char* attribute, const char* value, int32_t second_number) override;
    // A deep copy (the subviews through copy_subview).
    std::unique_ptr<tree_object> duplicate() const override;

    thread_struct* context;
    sstring name;
    std::vector<std::unique_ptr<subview>> subviews;
    sstring filter{"inherit"};
    bool end_marker = false;  // "view_end" was read in place of a name
};

// The configuration's view list (made on first use; owned by the configuration).
std::vector<std::unique_ptr<view>>& configuration_views(config_struct* c);
// Releases the list a configuration owns (its destructor's side).
void free_configuration_views(std::vector<std::unique_ptr<view>>* views);

// True when a subview is shown in the current mode (show interactively, showOffline offline).
bool view_has_visible_subview(const view* v);

// The view being generated and its number; set by the report page driver.
void set_current_view(thread_struct* t, view* v, int32_t number);
void set_current_view_number(thread_struct* t, int32_t number);
view* current_view(thread_struct* t);
int32_t current_view_number(thread_struct* t);
// The number of the page's element being generated: 1 for the first, counted up per element.
void set_current_subview_number(thread_struct* t, int32_t number);
int32_t current_subview_number(thread_struct* t);
// Makes s (null for none) the subview being generated.
void set_current_subview(thread_struct* t, subview* s);

// The view_info text of one view (its block) and of one subview (its line, without the leading
// blanks and line end). Names, types and filters are always quoted and %XX-escaped, so any text
// reads back as it was. Empty after an error (raised).
sstring view_to_config_text(thread_struct* t, const view* v, bool short_names);
sstring subview_to_config_text(thread_struct* t, const subview* s, bool short_names);

// Appends one default view with one subview: for a special type (0..14) when selector is
// default_view_special, else for the selector.
inline constexpr int32_t default_view_special = -1, default_view_top_days = -2, default_view_top_pages = -3,
                         default_view_broken_links = -4;
// selector >= 0 is a database field number.
void add_default_view(thread_struct* t, int32_t special_type, int32_t selector);

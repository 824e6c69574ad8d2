// Making and freeing the report pages' state blocks, and the operations through which other
// areas read and set them.
#include "report_pages/report_pages_state.h"

#include "core/globals_struct.h"
#include "core/state_block.h"
#include "core/thread_struct.h"
#include "database/page_descriptor.h"
#include "database/services.h"
#include "report_pages/image_directories.h"
#include "report_pages/services.h"

// Gives the rest of the program access to two blocks without showing their layout: one hangs on
// the thread record, the other on the globals that the thread points to, so threads with the same
// globals see the same values. The deleters are defined here, where both types are complete, so
// holders can manage with forward declarations. Apart from the export buffer getter, the accessors
// follow these pointers unchecked, so the blocks must be made first. Strings are returned by
// value, so a result outlives later changes to the block.
void state_block_deleter::operator()(report_pages_state* block) const { delete block; }
void state_block_deleter::operator()(report_pages_thread_state* block) const { delete block; }
void make_state_block(state_block<report_pages_state>& block) { block.reset(new report_pages_state()); }
void make_state_block(state_block<report_pages_thread_state>& block) { block.reset(new report_pages_thread_state()); }

// A thread without a block counts as not exporting and gives null; the setter below needs the
// block.
page_buffer* table_export_buffer(thread_struct* t) { return t->report_pages ? t->report_pages->export_buffer : nullptr; }
void set_table_export_buffer(thread_struct* t, page_buffer* buffer) { t->report_pages->export_buffer = buffer; }
// The pointer is borrowed: destroying the thread block does not free the descriptor.
const page_descriptor* page_being_written(thread_struct* t) { return t->report_pages->page_desc; }
bool entry_exit_table_in_progress(thread_struct* t) { return t->globals->report_pages->entry_exit_table; }
// Both counts are replaced, not added up: 20 and 5 followed by 8 and 0 leaves 8 and 0.
void record_table_rows(thread_struct* t, int32_t written, int32_t held_back) {
    report_pages_state& state = *t->globals->report_pages;
    state.table_rows_written = written;
    state.table_rows_held_back = held_back;
}
sstring report_image_directory(thread_struct* t) { return t->globals->report_pages->image_directory; }
sstring report_image_url(thread_struct* t) { return t->globals->report_pages->image_url; }
void set_temp_config_path(thread_struct* t, const sstring& path) { t->globals->report_pages->temp_config_path = path; }
sstring send_view_config_name(thread_struct* t) { return t->globals->report_pages->send_view_config_name; }
void set_send_view_config_name(thread_struct* t, const sstring& name) {
    t->globals->report_pages->send_view_config_name = name;
}
sstring html_output_directory(thread_struct* t) { return t->globals->report_pages->html_output_directory; }
sstring last_date_graph_path(thread_struct* t) { return t->globals->report_pages->last_date_graph_path; }
void set_last_date_graph_path(thread_struct* t, const sstring& path) {
    t->globals->report_pages->last_date_graph_path = path;
}
void report_graph_directory(thread_struct* t, sstring& directory, sstring& url) {
    // Must come first, as the choice below reads the directories this call sets up.
    setup_image_directories(t);
    const report_pages_state& state = *t->globals->report_pages;
    // One test picks both directory and URL, so they come from the same pair. With graph directory
    // "g" and image directory "i", an interactive run gets "g", any other run "i".
    const bool own = t->globals->interactive && !state.graph_directory.empty();
    directory = own ? state.graph_directory : state.image_directory;
    url = own ? state.graph_url : state.image_url;
}
sstring report_page_file_prefix(thread_struct* t) { return t->globals->report_pages->page_file_prefix; }
void set_report_page_file_prefix(thread_struct* t, const sstring& prefix) {
    t->globals->report_pages->page_file_prefix = prefix;
}
void set_current_page_descriptor(thread_struct* t, const page_descriptor* descriptor) {
    // The block owns a copy, released through free_page_descriptor with its last holder; the
    // caller keeps its own descriptor.
    t->globals->report_pages->current_page_descriptor =
        std::shared_ptr<page_descriptor>(copy_page_descriptor(descriptor), free_page_descriptor);
}
// Clears only the flag; the stored directories and URLs stay.
void reset_report_image_directories(thread_struct* t) { t->globals->report_pages->image_directories_done = false; }
void set_report_image_directory(thread_struct* t, const sstring& directory, const sstring& url) {
    t->globals->report_pages->image_directory = directory;
    t->globals->report_pages->image_url = url;
}
void clear_view_toggles(thread_struct* t) {
    report_pages_state& state = *t->globals->report_pages;
    // The last toggled session path is kept.
    state.show_view_element = state.hide_view_element = state.sort_change = sstring();
}
void set_sort_change(thread_struct* t, const sstring& value) { t->globals->report_pages->sort_change = value; }
// Writes one side only: a show followed by a hide leaves both set until clear_view_toggles.
void set_view_element_toggle(thread_struct* t, bool show, const sstring& element) {
    (show ? t->globals->report_pages->show_view_element : t->globals->report_pages->hide_view_element) = element;
}
void set_last_toggled_session_path(thread_struct* t, const sstring& path) {
    t->globals->report_pages->last_toggled_session_path = path;
}

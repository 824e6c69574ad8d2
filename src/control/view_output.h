// Preparing a configuration's database for an action (connect_database), turning a report view
// into what the action asks for (view_statistics_command: a page sent as the task's result, an
// exported table, a picture, an e-mail, a page kept for static generation), the translated page
// output, and the rule that keeps a requested report filter inside the configuration's own.
#pragma once
#include <memory>

#include "control/services.h"
#include "core/output.h"
#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// The context's export buffer for the life of the holder: while it is set, the tables' rows go
// there as comma-separated text; it is gone whichever way the export ends.
struct export_buffer_holder {
    explicit export_buffer_holder(thread_struct* context);
    ~export_buffer_holder();
    export_buffer_holder(const export_buffer_holder&) = delete;
    export_buffer_holder& operator=(const export_buffer_holder&) = delete;
    thread_struct* t;
    std::unique_ptr<page_buffer> buffer;
};

// For every database field, a requested filter that the configuration's filter (its root page
// descriptor) does not contain is replaced by a copy of the configuration's: a request can
// narrow what a configuration shows, never widen it.
void apply_configuration_filters(thread_struct* t, page_descriptor* descriptor);

// Derives the paths and formats, checks the database directory ("{ERROR_NO_DATABASE_FIELDS}";
// "{ERROR_DATABASE_IS_FILE_CREATE}" or "{ERROR_DATABASE_IS_FILE}" with PARAM1 the path), loads
// the items, makes the Databases, database, RawSessionData and cross-reference group directories
// that are missing, erases the database for create_database (in the web interface first asking
// through the wizard when the options say so) and opens it for any other action.
void connect_database(thread_struct* t);

// Before a view is rendered for use outside the browser (an exported table, an e-mail): the pie
// chart colours and page descriptors again, the interactive flag off (every subview uses its
// offline settings) and the derived settings again.
void prepare_offline_view(thread_struct* t);
// view_statistics_command for a new page descriptor with every field at its root item: the view's
// own filters and the configuration's apply as on any page.
void view_statistics_of_all_data(thread_struct* t);

// Generates the view of the page descriptor (a copy of it, with the context's viewing options
// and the configuration's filters applied) and delivers it as the action asks. The task state
// keeps the current page descriptor and the finished view page until the next call.
void view_statistics_command(thread_struct* t, page_descriptor* descriptor);

// The e-mail of a view: the header lines (addresses from the configuration), the HTML page as
// the first part of a multipart/related message, the picture parts, and the close delimiter.
sstring view_email_message(thread_struct* t, const char* page_text, const char* picture_parts);

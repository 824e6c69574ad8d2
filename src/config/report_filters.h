// The report-filter language: a text of limit tokens, one per database field in field order
// ("*12", "matches:page:*.gif", "recentdays:7", "nofilter"...), read into the field limits of a
// page descriptor.
#pragma once

struct thread_struct;
struct page_descriptor;

// Fills the descriptor's limits from the filter text. Without "incremental" every field starts
// at its root item; "allroots"/"nofilters" put every field at its item in the configuration's
// root page descriptor. An error ends the parse and leaves the limits set so far. The date
// tokens raise "{ERROR_NO_DATE_TIME_FIELD}" when there is no date/time database field.
// Resets the thread's temporary pool while limits are reduced: hold no temporary texts across it.
void parse_report_filters(thread_struct* t, page_descriptor* descriptor, const char* text);

// The head and foot of every report page: document type, title, page script, body colour and
// the configured header and footer texts, or the page frame that an outside command writes
// around the report; the information bar at the foot.
#pragma once
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;
struct page_descriptor;

// write_page_header and write_page_footer are declared with the report-parts services.

// The script block every report page carries (the filter editor and documentation functions
// that submit the page's form "pageForm").
void write_page_script(thread_struct* t);

// Runs page_frame_command and cuts its output at the "<head>" tag and the frame token into the
// task's three frame sections. Raises "{ERROR_EXECUTE_COMMAND}", "{ERROR_NO_PAGE_FRAME_TOKEN}",
// "{ERROR_NO_PAGE_FRAME_HEAD_TAG}" or "{ERROR_INTERNAL_MISC}" (head tag after the token); after
// an error the sections stay absent.
void run_page_frame_command(thread_struct* t);

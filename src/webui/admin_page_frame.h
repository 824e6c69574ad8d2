// The frame every administrative page is written in: the response head, the page head with its
// title, the title bar, the page's form (through the one form opener, with its hidden page
// words), the page's end, and its delivery, directly or, after a progress page, as the task's
// result. A page writes only its body.
#pragma once
#include <functional>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// A hidden field written right after the form opener (the page words "rfcf", "i", "ip", ...).
struct hidden_page_word {
    const char* name;
    sstring value;  // outside text: escaped when written
};

struct admin_page_frame {
    const char* title = "";      // markup of the page title, expanded then escaped
    const char* bar_title = "";  // markup of the title bar; nullptr: the page has none
    const char* head = "";  // scripts and styles before the head ends
    const char* body_attributes = "bgcolor=\"#ffffff\"";
    const char* before_form = "";  // markup between the title bar and the form
    bool form = true;  // false: no form of its own (no opener, no page words; set the end to match)
    const char* form_attributes = "";
    const char* form_action_suffix = "";
    std::vector<hidden_page_word> page_words = {};
    const char* end = "</form>\n</body>\n</html>\n";  // after the body
    const char* status = "200 OK";  // of the response head
    // After a progress page the page goes out as the task's result (false: as a page of its own).
    bool result_after_progress = true;
    // Written into a page buffer the caller holds, the page returns to the caller, which sends
    // it (otherwise the page ends the run there too).
    bool collectable = false;
};

// Writes the page with the body between the form's opening and the end, then delivers it and
// ends the run (the quiet exit). A failing body leaves its error raised and nothing sent.
void write_admin_page(thread_struct* t, const admin_page_frame& frame, const std::function<void()>& body);

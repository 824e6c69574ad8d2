// The setup wizard's engine: its flows (fixed lists of pages), the move from one page to the
// next as the submitted buttons decide it, the frame around each page, and the page bodies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/sstring.h"
#include "webui/admin_page_frame.h"

struct thread_struct;
struct page_descriptor;

// The pages of a flow, from "start" to "done"; empty for a name that is no flow.
const std::vector<sstring>& interview_flow_pages(const sstring& flow);

// A page body: writes into the page output, reports failure through the error flag.
using interview_page_function = void (*)(thread_struct* t, const page_descriptor* descriptor);
// The body of the named page; null for a name that is no page.
interview_page_function find_interview_page(const sstring& page);

// What the submission of a page asked for.
struct interview_buttons {
    bool back = false, next = false;
    bool stay = false;  // a button that works on the page itself (editor, browser, recompute)
};

enum class interview_outcome {
    show_page,           // show pages[index]
    return_to_run,       // the flow reached "done": the run goes on without a page
    save_configuration,  // finished on the last page of a creating flow
    finish_flow,         // finished on the last page of any other flow
};

struct interview_move {
    interview_outcome outcome = interview_outcome::show_page;
    int32_t index = 0, previous = -1, next = -1;  // previous and next: -1 for none
};

// Where a submission on pages[index] of the flow leads. Back before the first real page stays
// on it; "start" is never shown.
interview_move decide_interview_move(const std::vector<sstring>& pages, const sstring& flow, int32_t index,
                                     const interview_buttons& buttons);

// The right-hand button of the page's bar for the position next (empty when next is -1).
sstring interview_next_button(const sstring& flow, int32_t page_count, int32_t next);

// The frame of a wizard page and of the login pages: its form "mainform" gets the cursor in the
// field the head's script names (wizard_page_script) when the page loads.
admin_page_frame wizard_page_frame(const char* title, const char* bar_title, const std::string& script,
                                   std::vector<hidden_page_word> page_words);
// That script: `focus` selects a field of "mainform" (nullptr: none), `functions` follow it.
std::string wizard_page_script(const char* focus, const char* functions = "");

// Detection of the log's format from the configuration's log source: the formats found stay in
// the task for the format page. Nothing is read when the form asked not to detect.
void autodetect_log_format_for_wizard(thread_struct* t);
// Loads the format chosen in the wizard (through the syslog server's format when one is named)
// on a configuration that may hold another format's parsing: what only a format sets (its
// expression, date layout, separators, filters) goes back to the defaults first.
void apply_wizard_log_format(thread_struct* t, const sstring& syslog_format);

// Whether a log source path the wizard was given may be read: an absolute path of plain text
// that does not lead into the data directory (which holds the passwords and sessions).
bool wizard_log_source_path_allowed(thread_struct* t, const sstring& path);

// The page bodies (interview_pages.cpp, interview_log_pages.cpp).
void interview_page_start(thread_struct* t, const page_descriptor* descriptor);
void interview_page_unshown(thread_struct* t, const page_descriptor* descriptor);
void interview_page_authenticate(thread_struct* t, const page_descriptor* descriptor);
void interview_page_passwordc(thread_struct* t, const page_descriptor* descriptor);
void interview_page_configpasswordc(thread_struct* t, const page_descriptor* descriptor);
void interview_page_passwordprefs(thread_struct* t, const page_descriptor* descriptor);
void interview_page_choosepassword(thread_struct* t, const page_descriptor* descriptor);
void interview_page_verifydelete(thread_struct* t, const page_descriptor* descriptor);
void interview_page_configdeleted(thread_struct* t, const page_descriptor* descriptor);
void interview_page_verifydbdelete(thread_struct* t, const page_descriptor* descriptor);
void interview_page_createmanyconfigs(thread_struct* t, const page_descriptor* descriptor);
void interview_page_createdmanyconfigs(thread_struct* t, const page_descriptor* descriptor);
void interview_page_vorivirezirevav(thread_struct* t, const page_descriptor* descriptor);
void interview_page_movevorivirezirevav(thread_struct* t, const page_descriptor* descriptor);
void interview_page_sd(thread_struct* t, const page_descriptor* descriptor);
void interview_page_checksd(thread_struct* t, const page_descriptor* descriptor);
void interview_page_adminpage(thread_struct* t, const page_descriptor* descriptor);
void interview_page_lp(thread_struct* t, const page_descriptor* descriptor);
void interview_page_lff(thread_struct* t, const page_descriptor* descriptor);
void interview_page_structure(thread_struct* t, const page_descriptor* descriptor);
void interview_page_configname(thread_struct* t, const page_descriptor* descriptor);
void interview_page_configcreated(thread_struct* t, const page_descriptor* descriptor);

// A line of the many-configurations text: the new name and its option text (after "|").
struct many_configs_line {
    sstring name, options;
    bool has_options = false;
};
// The lines of the text (CR LF or LF ends; empty lines left out).
std::vector<many_configs_line> split_many_configs_text(const sstring& text);

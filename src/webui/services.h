// What the runtime, configuration and program control use of the administrative web
// interface: login, the data directory, the configuration list, the administrative pages and
// wizard, the tree editor and its objects, and small link and label writers. The access
// decisions answer the command-line case themselves (access.cpp).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "config/tree_object.h"
#include "core/sstring.h"
// The one frame of the administrative pages is part of this face: pages written below the web
// interface (the scheduler, a build that accepted nothing) use it too.
#include "webui/admin_page_frame.h"

struct thread_struct;
struct globals_struct;
struct page_descriptor;

// ---- Login and the data directory ----

// Decides whether the web user is the administrator and sets the context's administrator flag.
void authenticate_user(thread_struct* t);
// Outside CGI mode nothing; otherwise authenticate_user, and for a user who is not the
// administrator the login page of the setup wizard, which ends the run.
void require_authentication(thread_struct* t);
// Reads the administrator password, or runs the pages that choose one; may end the run with a page.
void load_admin_password(thread_struct* t);
// Expires the login cookies, writes the logged-out page and ends the run.
void log_out(thread_struct* t);
// The token that every form which changes something carries in its hidden field "csrf_token",
// bound to the request's login session (empty without one).
sstring form_token(thread_struct* t);
// Whether the request came by POST with a "csrf_token" field equal to its session's token.
bool form_token_valid(thread_struct* t);
// Ends the request's login session: the server forgets it and the response expires its cookie.
void end_login_session(thread_struct* t);
// Every form of the interface starts here: the opening tag (POST to the program, its action
// followed by action_suffix, then the attributes) and the hidden "csrf_token" field of the
// request's login session (none without one), so no form can forget its token.
sstring form_opening(thread_struct* t, const char* attributes = "", const char* action_suffix = "");
// The same, written to the page.
void open_form(thread_struct* t, const char* attributes = "", const char* action_suffix = "");
// Whether authenticate_user found the request's user to be the administrator (false before).
// That is who may see the administrative pages; what may change anything is may_change.
bool is_administrator(thread_struct* t);
// Whether the request may change anything on the server: outside CGI always; in the web
// interface only the administrator's own form (POST, the login session's token, and, where the
// browser says where it comes from, sent from this server's pages). False before authenticate_user.
bool may_change(thread_struct* t);
// True when the current user may use the named configuration.
bool user_may_access_configuration(thread_struct* t, const char* config_name);
// Finds or creates the data directory once per process and sets the process-wide paths; with
// ask_user in the web interface, asks for the directory when none is usable.
void locate_vorivirezirevav_directory(thread_struct* t, bool ask_user);
// Why the data directory cannot serve ("cannot be made (<reason>)", "cannot be written
// (<reason>)"), or empty when it can. A missing one is made first, and the run says so.
std::string data_directory_problem(thread_struct* t, const sstring& directory);
// Settles the data directory that the user named (VORIVIREZIREVAVDIR, -laid): made when missing;
// one that cannot be made raises a sentence naming it and the reason. One that cannot be written
// is said so on standard error and kept for runs that only read.
void use_named_data_directory(thread_struct* t, const sstring& directory);
// Writes the DefaultConfig file with the preferences when it is missing and can be created.
void create_preferences_file_if_missing(thread_struct* t);

// The body of the page that tells a client when it may try a password again (PARAM1: the
// seconds), written by a request child and by the server's loop alike.
inline constexpr const char* login_wait_body = "<center><br><br><b>{LOGIN_WAIT_TITLE}</b><p>\n{LOGIN_WAIT_TEXT}</center>\n";

// How long a client known by its address alone must still wait before its next password check
// (0: not at all): the server's loop refuses a login try with it before any request child runs.
// Reads the failures without their lock, so it never blocks.
int64_t login_wait_for_address(thread_struct* t, std::string_view address);

// What the server's loop knows of a login try before it hands it on.
struct login_try_standing {
    bool login_try = false;
    int64_t wait = 0;          // seconds the client must still wait (0: none)
    int64_t failures = 0;      // the client's failures in a row: fewer are checked first
    bool takes_turns = false;  // many failed from all addresses and the browser is not a known one
};
// At most this many password checks run at once while checks take turns.
inline constexpr int login_check_turns = 2;
// The standing of a login try from the address, whose request's Cookie head line held the
// cookies given (empty when none). Reads the failures without their lock, so it never blocks.
login_try_standing login_standing(thread_struct* t, std::string_view address, std::string_view cookies);

// Whether a request's form carries a password that its run checks through password_attempt:
// the login form's, a viewer password of a configuration, or the administrator's own asked for
// again. A client that must wait gets the 429 for such a request whatever else it asks.
bool form_is_login_try(const std::map<sstring, sstring>& fields);

// The form in which a configuration keeps its viewers' password: a stored salted hash as it
// is, a clear-text password hashed (empty when no hash can be made).
sstring stored_viewer_password(std::string_view password);

// ---- Configuration list ----

// Reads the configuration list from the Configs directory, once per task state, and returns
// its size. With names_only no file is read; otherwise each configuration is read (the current
// configuration keeps the options of the last, without a name) and an unreadable one is left out.
int32_t load_configuration_list(thread_struct* t, bool names_only);
// The names of the process-wide configuration list, in its order (load it first).
std::vector<sstring> configuration_list_names(thread_struct* t);
// Frees the process-wide configuration list.
void free_configuration_list(globals_struct* globals);
// A name for a configuration about to be made (Save As, the wizard, create many): a valid
// configuration name (check_config_name) that does not begin with '-', which a command line
// would read as an option ("{ERROR_CONFIG_NAME_STARTS_WITH_DASH}"), and is neither a name of the
// data directory's own entries nor one the configuration list passes over
// ("{ERROR_CONFIG_NAME_RESERVED}"); PARAM1 the name.
bool check_new_configuration_name(thread_struct* t, std::string_view name);

// ---- Pages and forms ----

// Registers the table of administrative pages (config/admin_page_table.h). Once per process at
// start, before any request is answered; repeating it changes nothing.
void register_admin_pages();

// Applies one submitted administrative form (configuration text, actions, the stop action,
// bug reports, task cancelling).
void dispatch_form_submission(thread_struct* t);
// The setup wizard driver for the current flow and page; a written page ends the run, a
// completed flow applies its result and returns.
void run_interview(thread_struct* t);
// The main menu (only the configuration list when list_only); without a current page buffer it
// finishes the page and ends the run.
void generate_main_menu(thread_struct* t, bool list_only);
// The menu page of the current configuration; ends like generate_main_menu.
void generate_config_menu(thread_struct* t);
// The option-editing page of the configuration, the preferences or the default configuration:
// saves what its form set, then shows the active tab; ends the run.
void generate_config_options_page(thread_struct* t, bool preferences, bool default_config);
// The database information page of the current configuration; when the form asked for a scan,
// the log source is scanned first and its summary shown. Ends like generate_main_menu.
void generate_database_info_page(thread_struct* t);
// The page on which a configuration is chosen to open or browse; ends the run.
void generate_browse_statistics_page(thread_struct* t, int32_t mode);
// The path browser page; ends the run.
void generate_browse_for_pathname_page(thread_struct* t);
// The path browser's choice (a path the browser has confined) goes into the field it was opened
// for: a log source's path ("lsu" and its number) or an option. The administrator's; raises when
// the form is not the administrator's or the wizard may not read the path.
void take_browsed_choice(thread_struct* t);
// The page words ("ip") of the option pages, which take the browser's choice back.
bool is_option_page_word(const sstring& word);
// The same for a log source's path only (the wizard's log page).
void take_browsed_log_source(thread_struct* t);
// The report filter editor and the session filter editor pages; each ends the run.
void generate_filter_editor(thread_struct* t);
void generate_session_filter_editor(thread_struct* t);
// On the statistics-server-directory page: checks the directory and URL, creates the directory
// ("{ERROR_CREATE_DIRECTORY}"), stores both options and writes the next page; otherwise nothing.
void handle_server_directory_page(thread_struct* t);

// ---- Tree editor ----

// A new object of the kind named by the type word ("logfield", "dbfield", "logfilter",
// "logparsingfilter", "scheduledaction", "view", "logsource"); another word raises
// "{ERROR_INTERNAL_MISC}".
std::unique_ptr<tree_object> create_tree_object(thread_struct* t, const char* type);
// Writes the tree editor of the objects of that type.
void generate_tree_editor(thread_struct* t, const char* type);
// Applies a submitted tree-editor form to the objects of that type: attribute values first,
// then at most one button action; a changed list is written back (the configuration file, or
// the schedule). Edits of log sources, filters and the schedule are the administrator's.
void handle_tree_editor_form(thread_struct* t, const char* type);
// The object (and subview, else -1) that the request's last tree-editor button other than
// delete concerned; -1 when none. The editor places the page's target anchor there.
int32_t tree_target_index(thread_struct* t);
int32_t tree_target_subindex(thread_struct* t);
// Whether the request's form carried any tree-editor button.
bool tree_button_pressed(thread_struct* t);

// ---- Small writers ----

// The text escaped for a link: blank "%20", CR LF "%0A", '"' "%22", '\' "%5c", '#' "%23", '+'
// "%2B" when escape_plus; also '<', '>', '\'', '&' and other control bytes as %XX, so the result
// is safe inside an HTML attribute. '%' stays, so %XX already in the text passes through.
sstring url_escape(thread_struct* t, const char* text, bool escape_plus);
// Sets the title bar's language variables (title, colour and two shades) and writes the bar.
void write_admin_title_bar(thread_struct* t, const char* title);

// ---- Saving what the wizard made (quick_start_save.cpp) ----

// Before a configuration of that name in Configs is replaced: unless the form confirmed it
// ("cgionly_overwrite"), answers the page that asks (another name, or overwrite), ends the run
// quietly and returns true. False when nothing needs asking.
bool ask_before_overwriting(thread_struct* t, const sstring& name);
// Quick Start saved the configuration of that name and builds its database next; with
// database_erased it emptied the database's place first.
void remember_quick_start_save(thread_struct* t, const sstring& name, bool database_erased);
// After a Quick Start build that accepted nothing: the configuration it saved is deleted (the
// run's temporary configuration keeps what the user chose). True when the database's place was
// emptied by that save, so that what the build left there goes too.
bool forget_quick_start_configuration(thread_struct* t);
// The form that leads back to the wizard's format page for the run's log, from the run's
// temporary configuration (nothing without one).
void write_format_choice_way_back(thread_struct* t);
// A select of the configurations: all ("*"), by pattern ("pattern:"), and each one the user may use.
void write_configuration_select(thread_struct* t, const char* field_name, const char* current_value,
                                const char* further_options);
// The same with every choice: the "all" and "pattern" entries, no size attribute, configurations
// that require a password, an empty first entry, and leaving out those hidden from viewers.
void write_configuration_select(thread_struct* t, const char* select_name, const char* selected_name,
                                bool all_and_some, bool no_size, bool include_password_protected,
                                bool empty_first_entry, bool viewer_filter);
// True when name a sorts before b with ASCII letters compared regardless of case.
bool config_name_less_nocase(const sstring& a, const sstring& b);
// The report table rows the submitted form ticked: "*" item ";" each (empty: none).
sstring checked_limit_items(thread_struct* t);
// The label text through the page output, then (with show_docs_links_in_stats) a link to the
// documentation of "ho+" name with a small picture, and the lock picture of a protected option.
// "faq-" names only where the current subview shows hints; in generated pages only with a
// running statistics URL.
void write_help_link(thread_struct* t, const char* help_name, const char* extra_text);
// Whether generated pages may refer to picture files.
bool images_available(thread_struct* t);
// The opening tag of a link that opens the documentation for the words in its window.
void start_docs_link(thread_struct* t, const char* words);
void end_link(thread_struct* t);
// On a report page, the link that switches a boolean option (shortcut) and reloads the page: the
// check-box or arrow picture, then the label (the option's label when none is given).
void write_option_toggle_link(thread_struct* t, const page_descriptor* descriptor, bool check_style,
                              const char* shortcut, bool value, const char* extra_words, const char* label);
// The label of the option with that shortcut ("OPTION_LABEL_" + shortcut); empty after an error.
sstring get_option_label(thread_struct* t, const char* shortcut);

// ---- Option rows (each value kind writes its control through one of these) ----

// Opens an inner table of option rows unless one is open already.
void open_option_rows(thread_struct* t);
// A check box after a hidden "f" field of the same name: an unticked box sends only "f".
void write_boolean_option_row(thread_struct* t, const char* shortcut, bool value);
void write_integer_option_row(thread_struct* t, const char* shortcut, int64_t value);
void write_size_option_row(thread_struct* t, const char* shortcut, double bytes);
// The bits as "%03o".
void write_permissions_option_row(thread_struct* t, const char* shortcut, int32_t bits);
// Three number fields named shortcut ["-" instance] "_k_of_3"; a non-zero instance replaces
// "(number)" in the label.
void write_triple_option_row(thread_struct* t, const char* shortcut, int32_t instance, int64_t first,
                             int64_t second, int64_t third);
// A text field (with a Browse button for a path; a view select for the view options). Secret
// values are never written into the page: their field is an empty password field.
void write_text_option_row(thread_struct* t, const char* shortcut, const sstring& value, int32_t max_length,
                           bool path);


// ---- What a run keeps for the web interface ----

// The "xref" form variables of the configuration pages, or null when none arrived (then the
// cross-reference groups are not rebuilt from the configuration).
const std::vector<sstring>* xref_form_selection(thread_struct* t);
// The administrator password was chosen in this request.
bool admin_password_just_chosen(thread_struct* t);
// The interview flow (`interview`) as the run found it.
sstring current_interview_flow(thread_struct* t);
void set_current_interview_flow(thread_struct* t, const sstring& flow);
// The path browser page the request asks for (empty: none).
sstring path_browser_request(thread_struct* t);

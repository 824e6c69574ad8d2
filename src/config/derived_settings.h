// Derived settings: the steps that turn the working settings (post_config.h) into what the rest
// of a run needs: server directories and URLs, the database directory, the server host name,
// the security mode, the log date and time format codes, the reject times, the page descriptors
// of the report filters, the pie-chart colours and the action name. Each step stands alone;
// callers run the ones they need after copy_config_to_settings. Errors are raised on the context.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
struct config_struct;

// Reads `statistics_server_directory`, `statistics_server_url` and `vorivirezirevav_directory`
// again, then derives the server directory and URL (the data directory's "WebServerRoot/" and
// "/" when the task serves the built-in web server), "/cgi-bin/" for an empty `cgi_directory`,
// the data directory's "Databases/<config_name>" for an empty `database_directory` (a
// `config_name` that is no bare name raises "{ERROR_INVALID_CONFIG_NAME}"), the database
// state's directory, `server_root` without a closing '/', and in interactive runs the picture
// directory and URL (the directories are made without error report).
void setup_server_paths(thread_struct* t);
// The threads of each stage of the log-reading pipeline. With none of the parse, filter and
// feeding options stated (all 0), each of the processors this process may use gets a thread
// (one shared with the reader) that takes lines through every stage (whole_entries: no hand-off between stages,
// whose moving of entries between caches cost more than the stages gained). A stage option of 0
// beside a stated one takes the stage's share, the reader keeping one processor: counting gets
// half of the rest, filtering two thirds of what is left, parsing the remainder (at least one
// thread each). Merging beside the reading gets a quarter of all processors when 0, the final
// merge all of them. Other values are kept, up to the processor count.
struct pipeline_thread_counts {
    int32_t parse = 1, filter = 1, feeding = 1, consolidating = 1;
    // The parse threads take each entry through every stage (no filter or feeding threads).
    bool whole_entries = false;
    // The threads of the final merge, which runs once the pipeline's threads have ended: the
    // consolidating threads when stated, else every processor.
    int32_t final_merging = 1;
    // The threads that count entries into buffer segments of their own.
    int32_t counting() const { return whole_entries ? parse : feeding; }
};
pipeline_thread_counts pipeline_threads(const config_struct* c);
pipeline_thread_counts pipeline_threads(const config_struct* c, int32_t processors);
// Whether the log is read and counted on the pipeline's threads: `multithread_log_reading` is on,
// the process may start threads, and a stage option states its threads or at least two
// processors are there to fit them to (on one, one thread reads and counts). Whatever depends on
// the pipeline asks this, never the option.
bool pipeline_reading(const config_struct* c);
bool pipeline_reading(const config_struct* c, int32_t processors);
// The threads that count entries, each with memory of its own: the pipeline's counting threads,
// or the one thread that reads and counts.
int32_t counting_threads(const config_struct* c);
// Clears the process-wide multithreading switch when `use_multithreading` is off; nothing turns
// it on again in this process.
void apply_use_multithreading(thread_struct* t);
// The task state's server host name: `server_hostname`, else (when not yet known, and asked to
// look it up) this machine's address. In a CGI run (HTTP_USER_AGENT set) `web_server_port`
// becomes 0.
void setup_server_hostname(thread_struct* t, bool look_up = true);
// Reads the options `interview` and `interview_page` into the record again.
void copy_interview_options(thread_struct* t);
// Rebuilds the cross-reference groups when the task state owns its database state and holds a
// cross-reference selection from the configuration pages.
void setup_xref_groups(thread_struct* t);
// A step that does nothing; it keeps its place in the run's order.
void empty_post_config_setup_step(thread_struct* t);
// Releases a run output stream the task opened and goes back to the default (standard output).
void reset_output_stream(thread_struct* t);
// Rebuilds the root page descriptor from `apparent_statistics_root` and the report page
// descriptor from `filters` (loading the items first when needed). A starting item limits every
// database field that holds it, and the last such field chooses the view (`active_statistics_view`).
void init_page_descriptors(thread_struct* t);
// Scales `light_direction_vector` to length 1 and builds `pie_chart_colors`: three bytes (red,
// green, blue) per slice 1..max_pie_chart_slices plus one spare triple, from the instances of
// `pie_chart_slice_color`; slices without one stay zero. A failed allocation leaves it null.
void setup_pie_chart_colors(thread_struct* t);
// Gives every log source the regexp and recurse flags the options ask for.
void apply_log_source_flags(thread_struct* t);
// Checks `security_mode`: any text but the three modes (exact case) raises
// "{ERROR_SECURITY_MODE}".
void check_security_mode(thread_struct* t);
// setup_server_paths, then the codes of `log_date_format` and `log_time_format` (exact names;
// "{ERROR_LOG_DATE_FORMAT}" / "{ERROR_LOG_TIME_FORMAT}" otherwise, the code kept), the names and
// descriptions of the log fields where the language has none, and the reject times.
void setup_log_date_time_formats(thread_struct* t);
// When the task state owns its database state: setup_xref_groups and
// setup_log_date_time_formats; when the request asks to track individual hosts, the special
// fields again and the host database field kept whole.
void post_config_setup(thread_struct* t);
// Settles the settings after options changed: copy_config_to_settings, copy_interview_options,
// then derive_working_settings; the order a run takes them once its command line is in. Stops
// at the first error.
void settle_settings(thread_struct* t);
// The derived half of settle_settings: setup_pie_chart_colors, post_config_setup,
// setup_log_date_time_formats and reset_output_stream. Stops at the first error.
void derive_working_settings(thread_struct* t);
// Turns an alias of `configuration_mode` ("cd", "browselog"...) into its action name and makes
// the option follow; a value that is no action raises "{ERROR_CONFIG_MODE}". Empty stays empty.
void normalise_command_name(thread_struct* t);
// The action an alias of `configuration_mode` stands for; any other word as it stands.
sstring action_of_word(const sstring& word);

// The code of a log date or time format name, -1 when the name is unknown (exact case).
int log_date_format_code(const char* name);
int log_time_format_code(const char* name);

// The directories of a run's report pictures.
#include "report_pages/image_directories.h"

#include <string>

#include "config/config_struct.h"
#include "control/services.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "platform/clock.h"
#include "report_pages/report_pages_state.h"

void setup_image_directories(thread_struct* t) {
    globals_struct* g = t->globals;
    const config_struct* c = t->config;
    if (!g || !c || g->report_pages->image_directories_done || !g->interactive) return;
    // A page written on the console is read from a file: its pictures stay in the picture
    // directory, which it names as files.
    if (!g->cgi_mode && !g->server_paths) return;
    // The served directory as the derived settings found it (the built-in server's own), else
    // as configured.
    sstring statistics_directory = c->derived_statistics_server_directory.empty()
                                       ? normalize_local_path(t, c->statistics_server_directory)
                                       : c->derived_statistics_server_directory;
    if (statistics_directory.empty()) return;
    if (!statistics_directory.ends_with_char('/')) statistics_directory += '/';
    sstring statistics_url =
        c->derived_statistics_server_url.empty() ? c->statistics_server_url : c->derived_statistics_server_url;
    if (!statistics_url.ends_with_char('/')) statistics_url += '/';
    uint32_t mode = static_cast<uint32_t>(c->image_directory_permissions);

    sstring images = statistics_directory + "TempImages/";
    make_directory_path(t, images.text(), false, mode);
    if (!is_directory(t, images.text())) return;
    touch_activity_time();
    sstring time_name(std::to_string(static_cast<uint64_t>(activity_time.load())).c_str());
    sstring run_directory = images + time_name + "/";
    make_directory_path(t, run_directory.text(), true, mode);
    RETURN_IF_ERROR(t);
    sstring host;
    client_host_directory_name(t, task_request(g).client_host.empty() ? sstring("unknown") : task_request(g).client_host, host);
    RETURN_IF_ERROR(t);
    // Two requests of one client in the same second must not share their pictures: each page
    // names its graphs by element number only.
    host += sstring("-") + std::to_string(secure_random_between(1, 0x7fffffff)).c_str();
    run_directory += host + "/";
    make_directory_path(t, run_directory.text(), true, mode);
    RETURN_IF_ERROR(t);

    report_pages_state& state = *g->report_pages;
    state.graph_directory = run_directory;
    state.graph_url = statistics_url + "TempImages/" + time_name + "/" + host + "/";
    state.shared_image_directory =
        c->share_bar_box_images ? statistics_directory + "SharedImages/" : state.graph_directory;
    make_directory_path(t, state.shared_image_directory.text(), true, mode);
    RETURN_IF_ERROR(t);
    state.image_directories_done = true;
}

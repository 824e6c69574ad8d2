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
#include "report_pages/report_pages_state.h"

void setup_image_directories(thread_struct* t) {
    globals_struct* g = t->globals;
    const config_struct* c = t->config;
    if (!g || !c || g->report_pages->image_directories_done || !g->interactive) return;
    if (!g->cgi_mode && !g->server_paths && c->configuration_mode == "send_view_by_email") return;
    sstring statistics_directory = normalize_local_path(t, c->statistics_server_directory);
    if (statistics_directory.empty()) return;
    if (!statistics_directory.ends_with_char('/')) statistics_directory += '/';
    sstring statistics_url = c->statistics_server_url;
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
    run_directory += host + "/";
    make_directory_path(t, run_directory.text(), true, mode);
    RETURN_IF_ERROR(t);

    g->report_pages->image_directory = run_directory;
    g->report_pages->image_url = statistics_url + "TempImages/" + time_name + "/" + host + "/";
    if (c->share_bar_box_images) {
        g->report_pages->shared_image_directory = statistics_directory + "SharedImages/";
        g->report_pages->shared_image_url = statistics_url + "SharedImages/";
    } else {
        g->report_pages->shared_image_directory = g->report_pages->image_directory;
        g->report_pages->shared_image_url = g->report_pages->image_url;
    }
    make_directory_path(t, g->report_pages->shared_image_directory.text(), true, mode);
    RETURN_IF_ERROR(t);
    g->report_pages->image_directories_done = true;
}

// The output file of a command-line run.
#include "control/run_output.h"

#include <fstream>
#include <memory>

#include "config/config_struct.h"
#include "core/directories.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"

std::ostream* open_output_stream(thread_struct* t) {
    globals_struct* g = t->globals;
    const sstring& name = t->config->config_name;
    // The name comes from the command line or a request: it must not reach outside the directory.
    if (!name.empty() && !check_config_name(t, name.view())) {
        TRACE_ERROR(t);
        return nullptr;
    }
    // The file is the run's own record: where the data directory cannot take it (full, or
    // read-only), the run goes on with its current output.
    sstring directory = get_vorivirezirevav_dir();
    if (!directory.empty()) {
        directory += "Output/";
        if (!is_directory(t, directory.text())) {
            make_directory_path(t, directory.text(), false,
                                static_cast<uint32_t>(t->config->vorivirezirevav_directory_permissions));
            clear_error(t);
            if (!is_directory(t, directory.text())) return g->run_output;
        }
    }
    sstring path = directory + "Output-" + name;
    if (!t->config->show_configuration_status.empty()) path += "-status";
    delete_file(t, path.text(), false);
    // Made first with its mode: the stream would make it with whatever the umask leaves.
    os_file made;
    if (made.open_write_truncate(path.text(), new_file_mode(t)) != 0) return g->run_output;
    made.close();
    auto file = std::make_unique<std::ofstream>(path.text(), std::ios::out | std::ios::trunc);
    if (!*file) return g->run_output;
    g->run_output_file = std::move(file);
    return g->run_output_file.get();
}

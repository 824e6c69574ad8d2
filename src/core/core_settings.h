// The settings of a configuration that the runtime itself reads: the output gate, number texts,
// file and directory permissions and the server's address. The configuration record is one (it derives
// from this), so the options fill them in place and the runtime needs nothing of config.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct config_struct;
struct thread_struct;

struct core_settings {
    // The output gate (debug_output.h): the `verbose` bits, and whether the master context's
    // configuration decides as well.
    uint32_t output_type_mask = 0x4 | 0x800;  // errors and banner until `verbose` is read
    bool all_output_to_master_config = false;

    // Number texts (text_formats.h).
    int32_t skip_log_entries = 0;
    sstring entry_name, number_thousands_divider;
    // Numbers are written plain while a table is exported: the action, or the scratch option
    // beginning with "export".
    sstring configuration_mode, internal_scratch_option;

    // Unix permission bits of the files and directories the runtime makes, from the start as
    // the options' defaults (see config_struct).
    int32_t default_permissions = 0644, configuration_directory_permissions = 01755,
            temporary_config_file_permissions = 0700, vorivirezirevav_directory_permissions = 01755;

    // Where the statistics are served from (server_url_link).
    sstring running_statistics_url, statistics_server_url, server_hostname, cgi_directory;
    int32_t web_server_port = 0;
};

// The runtime's settings of a configuration record; null for none. (Defined with the record,
// which is one: config/config_struct.cpp.)
const core_settings* core_settings_of(const config_struct* config);
// Those of the context's configuration.
const core_settings* core_settings_of(const thread_struct* t);

// The per-configuration record. For now only the settings the core runtime reads; the option
// table and the rest of the working settings arrive with the configuration subsystem.
#pragma once
#include <cstdint>

struct config_struct {
    uint32_t output_type_mask = 0x4 | 0x800;  // errors and banner until `verbose` is read
    bool all_output_to_master_config = false;
};

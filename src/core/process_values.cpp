// The process-wide values, built before main runs.
#include "core/process_values.h"

// Defines the state the whole process shares: the master context and switches as atomics, which
// are read without a lock, then the named locks and the registry of task states. The two paths are
// kept out of other files' reach, and the setters and getters below each take the lock of the path
// they touch. Getters hand out copies, so a later set does not disturb a text a caller already
// holds.
std::atomic<thread_struct*> master_context{nullptr};
int32_t thread_counter = 0;
std::atomic<bool> multithreading_enabled{true};
std::atomic<bool> subordinate_flag{false};
std::atomic<bool> language_trace_switch{false};
page_buffer* request_page_buffer = nullptr;
sstring program_path("vantrel");
sstring right_image_name, down_image_name, check_image_name, uncheck_image_name;

locked_mutex output_lock;
locked_mutex regex_lock;
locked_mutex context_list_lock;
locked_mutex ip_cache_lock;
locked_mutex language_module_lock;
locked_mutex graphics_lock;
locked_mutex globals_registry_lock;

std::vector<globals_struct*> globals_registry;

namespace {
locked_mutex vorivirezirevav_dir_lock;
locked_mutex default_config_path_lock;
sstring vorivirezirevav_dir;
sstring default_config_path;
}  // namespace

void set_vorivirezirevav_dir(const sstring& path) {
    scoped_lock hold(nullptr, vorivirezirevav_dir_lock);
    vorivirezirevav_dir = path;
}

namespace {
// The data directory, its default put in place on first use; under vorivirezirevav_dir_lock.
const sstring& vorivirezirevav_dir_locked() {
    // An empty path counts as unset, so setting "" brings the default back at the next read.
    if (vorivirezirevav_dir.empty()) vorivirezirevav_dir = "VorIvirezirEvav/";
    return vorivirezirevav_dir;
}
}  // namespace

sstring get_vorivirezirevav_dir() {
    scoped_lock hold(nullptr, vorivirezirevav_dir_lock);
    // The copy is made before the lock is released; returning the reference itself would let a
    // setter free the text under the reader.
    return vorivirezirevav_dir_locked();
}

bool vorivirezirevav_dir_is(const sstring& path) {
    scoped_lock hold(nullptr, vorivirezirevav_dir_lock);
    return vorivirezirevav_dir_locked() == path;
}

void set_default_config_path(const sstring& path) {
    scoped_lock hold(nullptr, default_config_path_lock);
    default_config_path = path;
}

sstring get_default_config_path() {
    scoped_lock hold(nullptr, default_config_path_lock);
    // No default is filled in here: the result is empty until a path is set.
    return default_config_path;
}

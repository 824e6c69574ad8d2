// Values that exist once per process: the master context, thread numbering, the process-wide
// locks and paths, the multithreading switch and the version.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/locked_mutex.h"
#include "core/sstring.h"

struct thread_struct;
struct globals_struct;
class page_buffer;

inline constexpr const char* version_text = "6.4b5";

extern std::atomic<thread_struct*> master_context;
extern int32_t thread_counter;                 // under context_list_lock
extern std::atomic<bool> multithreading_enabled;
extern std::atomic<bool> subordinate_flag;
extern std::atomic<bool> language_trace_switch;
extern page_buffer* request_page_buffer;
extern sstring program_path;
extern sstring right_image_name, down_image_name, check_image_name, uncheck_image_name;

extern locked_mutex output_lock;
extern locked_mutex regex_lock;
extern locked_mutex context_list_lock;
extern locked_mutex ip_cache_lock;
extern locked_mutex language_module_lock;
extern locked_mutex graphics_lock;
extern locked_mutex globals_registry_lock;

// Every live task state, in order of construction (under globals_registry_lock).
extern std::vector<globals_struct*> globals_registry;

// The data directory path (ending in '/'); "VorIvirezirEvav/" until set.
void set_vorivirezirevav_dir(const sstring& path);
sstring get_vorivirezirevav_dir();
// The same as comparing with get_vorivirezirevav_dir(), without copying it (every language lookup asks).
bool vorivirezirevav_dir_is(const sstring& path);
void set_default_config_path(const sstring& path);
sstring get_default_config_path();

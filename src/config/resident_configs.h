// Resident configurations: task states kept in the master context's list after their runs, so
// that a later run of the same configuration in the process takes over the database state that
// is already set up, and so that a running configuration's progress can be shown from its task
// state. `max_resident_configurations` of the master configuration bounds the list (0: none
// are kept); idle ones are evicted, oldest use first.
//
// Ownership: a task state on the list belongs to the list, with its configuration record; both
// must have been made with new. The master context's own task state is never put on the list.
// Every search and change of the list, and every change of a database state's user count,
// happens under the master task state's resident lock.
#pragma once
#include <cstdint>

struct thread_struct;
struct globals_struct;

// The resident task state whose configuration has exactly this name, or null.
globals_struct* find_resident_config(thread_struct* t, const char* name);

// Makes the context's configuration resident, or lets the context take over the resident one of
// the same name when it is still valid (not for the database actions create, update and expire,
// not with a forced reload, and not after its database's "config" file or its configuration
// file changed). Nothing for a configuration without a name or a progress query. The context's
// task state is marked in use.
void load_resident_config(thread_struct* t);

// The context takes over the resident task state's database state: the user count goes up, the
// last use becomes now, and the derived settings and the database's own configuration are
// applied to the context. The context's own database state is released.
void use_resident_config(thread_struct* t, globals_struct* resident);

// The end of the run that loaded the context's configuration: its task state is no longer in
// use, and a database state it took over loses this user. True when the task state stays on
// the list (the list owns it then), false when the caller still owns it.
bool release_resident_config(thread_struct* t);

// Removes the task state from the list, releases what it holds and frees it with its
// configuration record. The caller holds the resident lock. The master's own task state is
// left alone.
void unload_resident_config(globals_struct* g);

// Under the resident lock: ends the context's use (as release_resident_config) and unloads its
// own task state. The context must not be used afterwards except to destroy it. When another
// context still uses the task state's database state, the task state stays on the list until it
// is idle and is evicted then.
void unload_current_resident_config(thread_struct* t);

// Unloads idle resident task states (no user of their database state, not in use, last used
// before now), oldest use first, while the list holds more than the limit.
void evict_resident_configs(thread_struct* master, int32_t limit);

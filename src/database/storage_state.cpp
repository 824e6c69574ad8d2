// Making and releasing the storage blocks of a task and of a context.
#include "database/storage_state.h"

#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_segment.h"
#include "database/database_state.h"
#include "database/thread_state.h"

void delete_segment_store(segment_store* store) { delete store; }

storage_thread_state::storage_thread_state() = default;
storage_thread_state::~storage_thread_state() = default;

storage_task_state* storage_of(thread_struct* t) {
    return t && t->globals && t->globals->database ? &t->globals->database->storage : nullptr;
}

storage_thread_state* thread_storage_of(thread_struct* t) { return &database_thread(t).storage; }

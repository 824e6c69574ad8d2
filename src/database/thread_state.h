// What the database keeps per thread context: the numbered subitem flag buffers, the level
// splitters reused for every value of a field, and the buffer segments of a context that adds
// entries. Belongs to one thread; freed with its context.
//
// Threads: per thread, no lock (see storage_state.h for the one exception, the consolidation flush).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "database/storage_state.h"

struct thread_struct;
class superitems;

struct database_thread_state {
    std::vector<std::vector<uint8_t>> subitem_buffers;  // slot -> one byte per item (+2)
    std::vector<std::unique_ptr<superitems>> splitters; // one per database field, made on first use
    storage_thread_state storage;                       // buffer segments and counting scratch
    database_thread_state();
    ~database_thread_state();
};

// The context's block.
database_thread_state& database_thread(thread_struct* t);

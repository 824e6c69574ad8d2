// What the database keeps per thread context: the numbered subitem flag buffers and the level
// splitters reused for every value of a field. Belongs to one thread; freed with its context.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct thread_struct;
class superitems;

struct database_thread_state {
    std::vector<std::vector<uint8_t>> subitem_buffers;  // slot -> one byte per item (+2)
    std::vector<std::unique_ptr<superitems>> splitters; // one per database field, made on first use
    database_thread_state();
    ~database_thread_state();
};

// The context's block.
database_thread_state& database_thread(thread_struct* t);

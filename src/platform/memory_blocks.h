// Zero-filled memory blocks for large tables that are read at random: blocks of 2 MiB and more
// are mapped on 2 MiB boundaries and offered huge pages, so a lookup costs no TLB miss.
#pragma once
#include <cstddef>

// A zero-filled block of `size` bytes, aligned to at least 64 bytes; null when the memory
// cannot be had. Release it with free_zeroed_block and the same size.
void* allocate_zeroed_block(size_t size);
void free_zeroed_block(void* block, size_t size);
// Gives the memory of a mapped block back to the system while the block stays readable: a read
// of it afterwards finds zeros. Returns whether it did (blocks below 2 MiB are kept as they are).
bool release_block_pages(void* block, size_t size);

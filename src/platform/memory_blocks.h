// Zero-filled memory blocks for large tables that are read at random: blocks of 2 MiB and more
// are mapped on 2 MiB boundaries and offered huge pages, so a lookup costs no TLB miss; blocks
// from 64 KiB on are mapped too, so that an outgrown one gives its memory back.
#pragma once
#include <cstddef>

// A zero-filled block of `size` bytes, aligned to at least 64 bytes; null when the memory
// cannot be had. Release it with free_zeroed_block and the same size.
void* allocate_zeroed_block(size_t size);
void free_zeroed_block(void* block, size_t size);
// Gives the memory of a mapped block back to the system while the block stays readable: a read
// of it afterwards finds zeros. Returns whether it did (blocks below 64 KiB are kept as they are).
bool release_block_pages(void* block, size_t size);

// Address space set aside for a table that grows in place: `size` bytes that nothing else will be
// given, aligned to 2 MiB, not yet usable and costing no memory. Null when the address space
// cannot be had. Parts of it are made usable, zero-filled, with commit_reserved; all of it is
// given back with release_reserved.
void* reserve_address_space(size_t size);
bool commit_reserved(void* start, size_t size);
void release_reserved(void* base, size_t size);
// The most address space one such table should set aside: no bound where the address space is
// unlimited, else a small share of the limit (ulimit -v), so that the tables made first do not
// leave those made after them without room to grow.
size_t reservation_bound();

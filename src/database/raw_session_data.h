// Raw visitor-session data: one 12-byte record (time, visitor, page; little-endian) per page
// view, appended to the file of its date item in the database's "RawSessionData" directory.
// Records collect per thread and are written in batches of at least 501.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct thread_struct;
class counted_entry;
struct session_record;

inline constexpr size_t session_batch_bytes = 8016;  // 501 records of 16 bytes

// Buffers the entry's session record when the configuration has date/time, page and visitor-id
// database fields. levels holds every database field's level items, deepest first.
void record_session_hit(thread_struct* t, counted_entry& entry, uint32_t visitor_id,
                        const std::vector<std::vector<uint32_t>>& levels);
void buffer_session_record(thread_struct* t, const session_record& record);
// Writes the thread's buffered records to their files when forced or when the buffer holds at
// least 8016 bytes. A failed open or write is raised; records not written stay buffered.
void append_raw_session_data(thread_struct* t, bool force);

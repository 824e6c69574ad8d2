// Buffering session records per thread and appending them to their date files.
#include "database/raw_session_data.h"

#include <string>

#include "config/config_struct.h"
#include "config/derived_fields.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/add_entry.h"
#include "database/database_directory.h"
#include "database/database_state.h"
#include "database/services.h"
#include "database/storage_state.h"

// Turns page views into session records and appends them to one file per date item.
// record_session_hit builds a record and passes it to buffer_session_record, which adds it to the
// thread's own buffer and tries an unforced append_raw_session_data; that does nothing until a
// batch has gathered. Only the writing takes the database's lock. A smaller remainder reaches the
// files only through a forced call.
void record_session_hit(thread_struct* t, counted_entry& entry, uint32_t visitor_id,
                        const std::vector<std::vector<uint32_t>>& levels) {
    const globals_struct* g = t->globals;
    const int32_t date_field = g->special_field_indices[special_field::date_time];
    const int32_t page_field = g->special_field_indices[special_field::page];
    if (date_field < 0 || page_field < 0 || g->special_field_indices[special_field::visitor_id] < 0) return;
    const int64_t time = entry.date_time(t);
    RETURN_IF_ERROR(t);
    const int32_t page = item_number(t, page_field, entry.database_field_value(t, page_field));
    RETURN_IF_ERROR(t);
    if (static_cast<size_t>(date_field) >= levels.size() || levels[date_field].empty()) return;
    // The first level item is the deepest one of the date field and becomes the file key.
    const session_record record{levels[date_field].front(), static_cast<uint32_t>(time), visitor_id,
                                static_cast<uint32_t>(page)};
    buffer_session_record(t, record);
}

void buffer_session_record(thread_struct* t, const session_record& record) {
    thread_storage_of(t)->sessions.push_back(record);
    append_raw_session_data(t, false);
}

void append_raw_session_data(thread_struct* t, bool force) {
    std::vector<session_record>& buffer = thread_storage_of(t)->sessions;
    // The size counts records as held in memory: 500 make 8000 bytes and wait, the 501st makes
    // 8016 and starts the write.
    if (buffer.empty() || (!force && buffer.size() * sizeof(session_record) < session_batch_bytes)) return;
    storage_task_state* storage = storage_of(t);
    if (!storage) return;
    scoped_lock hold(t, t->globals->database->raw_session_lock);
    const sstring directory = t->globals->database->directory + "RawSessionData/";
    std::string bytes;
    for (size_t first = 0; first < buffer.size(); ++first) {
        const uint32_t key = buffer[first].file_key;
        // Key 0 marks a record already written in an earlier pass. With keys 7, 9, 7 the first
        // pass writes records 0 and 2, the second record 1, and the third is skipped.
        if (key == 0) continue;
        // Every record of this date item, in buffer order, in one write.
        bytes.clear();
        for (size_t i = first; i < buffer.size(); ++i) {
            if (buffer[i].file_key != key) continue;
            // The key is left out of the bytes because the file's name carries it.
            const uint32_t values[3] = {buffer[i].time, buffer[i].visitor, buffer[i].page};
            for (uint32_t v : values)
                for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
        }
        const sstring path = directory + std::to_string(key).c_str();
        if (!append_to_file(t, path.text(), bytes.data(), bytes.size(), database_file_permissions_of(t))) {
            TRACE_ERROR(t);
            return;  // this key's records and the later ones stay buffered
        }
        // Marked only after the append succeeded, so a retry after a later key's failure does not
        // write these records twice.
        for (size_t i = first; i < buffer.size(); ++i)
            if (buffer[i].file_key == key) buffer[i].file_key = 0;
    }
    buffer.clear();
}

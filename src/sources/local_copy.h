// The local copy of a compressed log file that the FTP or HTTP source downloads before reading
// it through its decompressor: a new file in the data directory's "TempLogs", named by the
// remote file's base name and the time, deleted when the source is done with it.
#pragma once
#include <cstdint>

#include "core/sstring.h"
#include "platform/files.h"

struct thread_struct;

class local_copy {
public:
    local_copy() = default;
    ~local_copy() { remove(); }
    local_copy(const local_copy&) = delete;
    local_copy& operator=(const local_copy&) = delete;

    // Deletes any earlier copy, then creates a new file (never through a link, never over an
    // existing file) for the remote name's last path part. A name that is empty, "." or "..", or
    // holds control characters raises "{ERROR_UNSAFE_REMOTE_FILE_NAME}"; a file that cannot be
    // made "{ERROR_CREATING_TEMPORARY_LOG_FILE}".
    bool create(thread_struct* t, const sstring& remote_name);
    // Appends bytes; a failed write raises "{ERROR_WRITING_GZIPPED_LOG_LOCAL}".
    bool write(thread_struct* t, const char* bytes, int64_t count);
    // Closes the file for writing (it stays on disk until remove).
    bool finish_writing(thread_struct* t);
    void remove();
    const sstring& path() const { return path_; }

private:
    os_file file_;
    sstring path_;
};

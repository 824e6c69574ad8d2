// Reading one log file by its name's ending: plain, gzip (".gz"), bzip2 (".bz", ".bz2") or zip
// (".zip", every member one after another as one stream). Used by the local-file source and for
// the local copies that the FTP and HTTP sources download.
#pragma once
#include <bzlib.h>
#include <unzip.h>
#include <zlib.h>

#include <cstdint>

#include "core/sstring.h"
#include "platform/files.h"

struct thread_struct;

enum class compressed_kind { plain, gzip, bzip2, zip };
// The kind a file name's ending (any case) asks for.
compressed_kind compressed_kind_of(const sstring& name);

class compressed_reader {
public:
    compressed_reader() = default;
    ~compressed_reader() { close(); }
    compressed_reader(const compressed_reader&) = delete;
    compressed_reader& operator=(const compressed_reader&) = delete;

    // Opens the file as the kind its name asks for (or as the kind given); false (nothing
    // raised) when it cannot be opened.
    bool open(const sstring& path) { return open_as(path, compressed_kind_of(path)); }
    bool open_as(const sstring& path, compressed_kind kind);
    bool is_open() const { return open_; }
    compressed_kind kind() const { return kind_; }
    // Bytes of the file: >0 data, 0 at its end. Damaged data raises
    // "{ERROR_DECOMPRESSING_LOG_FILE}" (PARAM1 shown_name), a zip member that cannot be reached
    // "{ERROR_INTERNAL_MISC}"; both answer 0.
    int64_t read(thread_struct* t, char* buffer, int64_t count, const sstring& shown_name);
    // Passes over up to count bytes of a plain regular file by moving its position, and sets
    // last_byte to the last byte passed over: the bytes passed (fewer only at the end, 0 there).
    // -1 when the file cannot be passed over that way (a compressed kind, a pipe, an error):
    // the caller reads the bytes instead.
    int64_t skip(int64_t count, char& last_byte);
    void close();

private:
    bool open_ = false;
    compressed_kind kind_ = compressed_kind::plain;
    os_file plain_;
    gzFile gzip_ = nullptr;
    BZFILE* bzip2_ = nullptr;
    unzFile zip_ = nullptr;
    bool zip_at_first_member_ = false, zip_member_open_ = false;
};

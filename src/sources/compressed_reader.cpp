// Plain, gzip, bzip2 and zip log files read through their libraries.
#include "sources/compressed_reader.h"

#include <algorithm>
#include <string>

#include "core/error_trace.h"

namespace {

// Only the name is put into lower case, so suffix must be given in lower case.
bool ends_with_nocase(const sstring& name, const char* suffix) {
    sstring lower = name;
    lower.to_lower();
    return lower.ends_with(suffix);
}

}  // namespace

// Only the name decides; the content is not looked at. "access.GZ" is read as gzip, and a name
// with none of these endings as plain.
compressed_kind compressed_kind_of(const sstring& name) {
    if (ends_with_nocase(name, ".gz")) return compressed_kind::gzip;
    if (ends_with_nocase(name, ".bz") || ends_with_nocase(name, ".bz2")) return compressed_kind::bzip2;
    if (ends_with_nocase(name, ".zip")) return compressed_kind::zip;
    return compressed_kind::plain;
}

// Closing first lets one reader be used for several files in turn. open_ is set only after the
// library has accepted the file, so after a failure is_open() is false and read() returns 0.
bool compressed_reader::open_as(const sstring& path, compressed_kind kind) {
    close();
    kind_ = kind;
    switch (kind_) {
        case compressed_kind::gzip:
            gzip_ = gzopen(path.text(), "rb");
            if (!gzip_) return false;
            // zlib accepts a new buffer size only before the first read from the file.
            gzbuffer(gzip_, 256 * 1024);
            break;
        case compressed_kind::bzip2:
            bzip2_ = BZ2_bzopen(path.text(), "rb");
            if (!bzip2_) return false;
            break;
        case compressed_kind::zip:
            zip_ = unzOpen64(path.text());
            if (!zip_) return false;
            // Only the archive is opened here. Its first member is opened by the first read(),
            // which has the thread needed to raise an error.
            zip_at_first_member_ = true;
            zip_member_open_ = false;
            break;
        case compressed_kind::plain:
            if (plain_.open_read(path.text()) != 0) return false;
            break;
    }
    open_ = true;
    return true;
}

int64_t compressed_reader::read(thread_struct* t, char* buffer, int64_t count, const sstring& shown_name) {
    if (!is_open()) return 0;
    // The libraries take int counts.
    const unsigned chunk = static_cast<unsigned>(count > (1 << 30) ? (1 << 30) : count);
    switch (kind_) {
        case compressed_kind::plain: {
            int error = 0;
            // The plain file gets the full count; the limit of 1 GB holds for the library calls
            // only.
            const int64_t got = plain_.read_some(buffer, static_cast<size_t>(count), error);
            if (got < 0) RAISE(t, "{ERROR_READ_FILE}", shown_name);
            return got < 0 ? 0 : got;
        }
        case compressed_kind::gzip: {
            const int got = gzread(gzip_, buffer, chunk);
            int status = Z_OK;
            // The stream's status is asked for only when no data came. Bytes that were delivered
            // are returned first, and damage after them shows in a later call.
            if (got <= 0) gzerror(gzip_, &status);
            // A stream cut short ends in Z_BUF_ERROR: damaged data is never a quiet end of the log.
            if (got < 0 || (status != Z_OK && status != Z_STREAM_END)) {
                RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", shown_name);
                return 0;
            }
            return got;
        }
        case compressed_kind::bzip2: {
            const int got = BZ2_bzread(bzip2_, buffer, static_cast<int>(chunk));
            if (got < 0) RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", shown_name);
            return got < 0 ? 0 : got;
        }
        case compressed_kind::zip:
            // A member that ends without giving data in this call leads on to the next one, so an
            // empty member in the middle of an archive does not look like the end of the log.
            for (;;) {
                if (zip_at_first_member_) {
                    // Cleared before the member is opened, so a failure is not tried again: later
                    // calls find no open member and return 0.
                    zip_at_first_member_ = false;
                    const int first = unzGoToFirstFile(zip_);
                    if (first == UNZ_END_OF_LIST_OF_FILE) return 0;  // an empty archive
                    if (first != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
                        RAISE_INTERNAL(t);
                        return 0;
                    }
                    zip_member_open_ = true;
                }
                if (!zip_member_open_) return 0;
                const int got = unzReadCurrentFile(zip_, buffer, chunk);
                if (got < 0) {
                    RAISE(t, "{ERROR_DECOMPRESSING_LOG_FILE}", shown_name);
                    return 0;
                }
                if (got > 0) return got;
                // The members of one archive form one item: go on with the next member.
                unzCloseCurrentFile(zip_);
                // Cleared before moving on, so after the last member or a failed step later reads
                // return 0, and close() does not close the same member twice.
                zip_member_open_ = false;
                const int next = unzGoToNextFile(zip_);
                if (next == UNZ_END_OF_LIST_OF_FILE) return 0;
                if (next != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
                    RAISE_INTERNAL(t);
                    return 0;
                }
                zip_member_open_ = true;
            }
    }
    return 0;
}

// The file must be regular because the size in its status sets the limit; for a pipe that size
// says nothing about the bytes still to come.
int64_t compressed_reader::skip(int64_t count, char& last_byte) {
    if (!is_open() || kind_ != compressed_kind::plain || count <= 0) return -1;
    file_status status;
    if (plain_.status(status) != 0 || status.kind != file_kind::regular) return -1;
    int error = 0;
    const int64_t at = plain_.position(error);
    if (at < 0) return -1;
    // With size 100, position 90 and count 50 this gives 10. A position beyond the end, as in a
    // file that has shrunk, gives 0 and not a negative number.
    const int64_t passed = std::min(count, std::max<int64_t>(status.size - at, 0));
    if (passed == 0) return 0;
    // The last byte is fetched before the position is moved. In the example it is the byte at
    // offset 99, and the position then becomes 100.
    if (plain_.read_at(&last_byte, 1, at + passed - 1, error) != 1) return -1;
    return plain_.seek_to(at + passed) == 0 ? passed : -1;
}

// Each handle is tested and then set to null, so close() can be called again or after a failed
// open. An open zip member is closed before its archive.
void compressed_reader::close() {
    if (plain_.is_open()) plain_.close();
    if (gzip_) gzclose(gzip_);
    gzip_ = nullptr;
    if (bzip2_) BZ2_bzclose(bzip2_);
    bzip2_ = nullptr;
    if (zip_) {
        if (zip_member_open_) unzCloseCurrentFile(zip_);
        unzClose(zip_);
    }
    zip_ = nullptr;
    zip_member_open_ = false;
    open_ = false;
}

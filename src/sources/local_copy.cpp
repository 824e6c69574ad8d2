// Local copies of downloaded compressed logs in "TempLogs".
#include "sources/local_copy.h"

#include <ctime>
#include <string>

#include "core/directories.h"
#include "core/error_trace.h"
#include "core/process_values.h"

namespace {

constexpr uint32_t copy_directory_mode = 0700;
constexpr uint32_t copy_file_mode = 0600;
constexpr int name_attempts = 100;

bool usable_base_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as negative chars
    // they would count as below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

bool local_copy::create(thread_struct* t, const sstring& remote_name) {
    remove();
    std::string_view base = remote_name.view();
    const size_t slash = base.rfind('/');
    // "logs/a.gz" gives "a.gz"; "logs/" leaves an empty name, which is refused below.
    if (slash != std::string_view::npos) base = base.substr(slash + 1);
    if (!usable_base_name(base)) {
        RAISE(t, "{ERROR_UNSAFE_REMOTE_FILE_NAME}", remote_name);
        return false;
    }
    const sstring directory = get_vorivirezirevav_dir() + "TempLogs";
    make_directory_path(t, directory.text(), true, copy_directory_mode);
    RETURN_IF_ERROR(t, false);
    // The time keeps copies of one name from different runs apart; a number those of one second.
    const std::string stem = std::string(directory.view()) + "/" + std::string(base) + std::to_string(std::time(nullptr));
    // For "a.gz" at time 1700000000 the names tried are "a.gz1700000000", then "a.gz1700000000-1"
    // up to "-99".
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const std::string candidate = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
        const int error = file_.open_exclusive(candidate.c_str(), copy_file_mode);
        if (error == 0) {
            // Set only once the file has been created here, so remove() never deletes a file that
            // another run made.
            path_ = sstring(std::string_view(candidate));
            return true;
        }
        // Only a taken name is worth another number; other errors end the loop at once.
        if (error != EEXIST) break;
    }
    RAISE(t, "{ERROR_CREATING_TEMPORARY_LOG_FILE}", stem);
    return false;
}

bool local_copy::write(thread_struct* t, const char* bytes, int64_t count) {
    // A negative count must not reach the cast below, where it would become a huge size.
    if (count <= 0) return true;
    if (file_.write_all(bytes, static_cast<size_t>(count)) != 0) {
        RAISE(t, "{ERROR_WRITING_GZIPPED_LOG_LOCAL}", path_);
        return false;
    }
    return true;
}

bool local_copy::finish_writing(thread_struct* t) {
    // Closing can report a write error that came late, so its result counts as part of writing.
    if (file_.is_open() && file_.close() != 0) {
        RAISE(t, "{ERROR_WRITING_GZIPPED_LOG_LOCAL}", path_);
        return false;
    }
    return true;
}

void local_copy::remove() {
    file_.close();
    if (!path_.empty()) remove_file(path_.text());
    // Cleared so that a repeated call, as from the destructor, deletes nothing more.
    path_ = sstring();
}

// Built-in pictures written on demand, and the drawn spacer picture.
#include "report_parts/gif_data.h"

#include "report_parts/gd_library.h"

#include <map>
#include <memory>
#include <string>

#include "config/config_struct.h"
#include "core/embedded_data.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/locked_mutex.h"
#include "core/process_values.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "report_pages/services.h"
#include "webui/services.h"

namespace {

// The built-in pictures by name, from the embedded data/pictures/ files.
const std::map<std::string, std::string_view, std::less<>>& picture_table() {
    // Built on the first call and never freed, so the pointers that builtin_picture hands out stay
    // valid until the process ends.
    static const auto* table = [] {
        auto* built = new std::map<std::string, std::string_view, std::less<>>();
        constexpr std::string_view prefix = "pictures/";
        for (const embedded_file& file : embedded_files()) {
            const std::string_view name(file.name);
            // Keys lose the directory prefix, so "pictures/host.gif" is found as "host.gif"; the
            // values are views into the embedded data, not copies.
            if (name.starts_with(prefix)) (*built)[std::string(name.substr(prefix.size()))] = {file.data, file.size};
        }
        if (auto host = built->find("host.gif"); host != built->end()) (*built)["host3.gif"] = host->second;
        return built;
    }();
    return *table;
}

sstring picture_path(thread_struct* t, const char* name) {
    return report_image_directory(t) + name;
}

}  // namespace

bool safe_picture_name(std::string_view name) {
    // A bare ".gif" has length 4 and is refused, because nothing would be left before the
    // extension.
    if (!name.ends_with(".gif") || name.size() == 4) return false;
    // A slash or a further dot fails this test, so "../x.gif" and "a.b.gif" are refused and a name
    // cannot lead out of the picture directory.
    for (char c : name.substr(0, name.size() - 4))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

const std::string_view* builtin_picture(std::string_view name) {
    const auto& table = picture_table();
    auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

void write_picture_file(thread_struct* t, const char* path, std::string_view data) {
    if (file_exists(t, path)) return;
    write_picture_bytes(t, path, data);
    RETURN_IF_ERROR(t);
}

void write_picture_bytes(thread_struct* t, const char* path, std::string_view data) {
    // A temporary file renamed into place: a browser never fetches a half-written picture.
    atomic_file_writer writer;
    const int32_t permissions = t->config ? t->config->image_file_permissions : 0;
    // The chain stops at the first step that fails, so commit is reached after a complete write
    // and a partial file is not renamed into place.
    if (!writer.open(t, path, false, "{ERROR_CREATE_FILE}", permissions) ||
        !writer.write(t, data.data(), data.size()) || !writer.commit(t))
        TRACE_ERROR(t);
}

void build_bars(thread_struct* t) {
    const sstring path = picture_path(t, "blank.gif");
    if (file_exists(t, path.text())) return;
    gdImagePtr image = loaded_gd::gdImageCreate(14, 12);
    if (!image) return RAISE(t, "{ERROR_CREATE_FILE}", path);
    const int white = loaded_gd::gdImageColorAllocate(image, 255, 255, 255);
    loaded_gd::gdImageColorTransparent(image, white);
    // The corners are inclusive: 0 to 13 and 0 to 11 cover the full 14 x 12 pixels.
    loaded_gd::gdImageFilledRectangle(image, 0, 0, 13, 11, white);
    int size = 0;
    void* bytes = loaded_gd::gdImageGifPtr(image, &size);
    // Freed before the result is tested, so both paths release the image; bytes is a separate
    // buffer that needs its own gdFree.
    loaded_gd::gdImageDestroy(image);
    if (!bytes) return RAISE(t, "{ERROR_CREATE_FILE}", path);
    write_picture_file(t, path.text(), std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(size)));
    // Comes ahead of the error return, so the buffer is released when the write fails too.
    loaded_gd::gdFree(bytes);
    RETURN_IF_ERROR(t);
}

void gif_data(thread_struct* t, const char* name) {
    if (!images_available(t)) return;
    RETURN_IF_ERROR(t);
    const std::string_view picture(name);
    if (picture == "blank.gif") {
        // The file test in build_bars runs under this lock, so a second thread arriving here waits
        // and then finds the picture already drawn.
        scoped_lock hold(t, graphics_lock);
        build_bars(t);
        RETURN_IF_ERROR(t);
        return;
    }
    const std::string_view* data = builtin_picture(picture);
    if (!data) return;
    write_picture_file(t, picture_path(t, name).text(), *data);
    RETURN_IF_ERROR(t);
}

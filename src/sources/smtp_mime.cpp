// The picture parts of an e-mailed view: one base64 part per picture name, referred to by the
// page through "cid:" and the MD5 text of the name.
#include <string>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "platform/files.h"
#include "sources/base64.h"
#include "sources/server_response.h"
#include "sources/services.h"

void add_email_image_part(thread_struct* t, const char* path, const char* name) {
    page_buffer* parts = t->globals->mailed_pictures;
    if (!parts) return;
    const sstring picture(name ? name : "");
    // The name goes into header lines and a quoted parameter.
    if (has_line_break_or_nul(picture) || picture.contains_char('"')) {
        RAISE(t, "{ERROR_MAIL_PICTURE_NAME}", picture);
        return;
    }
    const std::string location = "Content-Location: " + std::string(picture.view()) + "\n";
    if (std::string_view(parts->text(), parts->length()).find(location) != std::string_view::npos) return;
    os_file file;
    if (file.open_read(path) != 0) {
        RAISE(t, "{ERROR_READ_FILE}", path);
        return;
    }
    const std::string quoted = "\"" + std::string(picture.view()) + "\"";
    const std::string head = "--==boundary-1\nContent-Type: image/gif; name=" + quoted + "\n" + location +
                             "Content-Description: " + std::string(picture.view()) + "\nContent-Id: <" +
                             std::string(md5_hex_string(picture).view()) +
                             ">\nContent-Transfer-Encoding: base64\nContent-Disposition: inline; filename=" + quoted +
                             "\n\n";
    parts->append(head.c_str());
    RETURN_IF_ERROR(t);
    base64_encode_file(t, file, sstring(path), *parts);
    RETURN_IF_ERROR(t);
}

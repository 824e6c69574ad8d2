// The built-in pictures (icons, buttons, bar pieces, the title, the progress animation): written
// into the picture directory when a page first needs one and the file is missing; the spacer
// "blank.gif" is drawn instead of stored.
#pragma once
#include <cstddef>
#include <string_view>

struct thread_struct;

// The stored bytes of a built-in picture ("host3.gif" shares "host.gif"'s); null when the name is
// not a built-in picture.
const std::string_view* builtin_picture(std::string_view name);
// Makes sure the named picture exists in the picture directory when pictures may be used; a name
// that is not built in is passed over. "{ERROR_CREATE_FILE}" (PARAM1 the path) when it cannot be
// written.
void gif_data(thread_struct* t, const char* name);
// Writes the bytes to the path unless a file is there already (never rewritten); the file appears
// whole or not at all.
void write_picture_file(thread_struct* t, const char* path, std::string_view data);
// Writes the picture's bytes to the path, replacing a file there, whole or not at all; a new file
// gets `image_file_permissions`. "{ERROR_CREATE_FILE}" when it cannot be made.
void write_picture_bytes(thread_struct* t, const char* path, std::string_view data);
// Draws the transparent 14 x 12 "blank.gif" into the picture directory unless it exists.
void build_bars(thread_struct* t);
// Whether a picture name may be used to make a file name: letters, digits and '_' before ".gif".
bool safe_picture_name(std::string_view name);

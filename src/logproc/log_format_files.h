// The built-in log format library: each definition is a data file (data/logformats/<name>)
// holding configuration text with markup; it is expanded and written into the data
// directory's LogFormats when that file is missing, so a user's edits are never overwritten.
#pragma once
#include "core/sstring.h"

struct thread_struct;

// The LogFormats directory of the data directory, ending in '/'.
sstring log_formats_directory();

// Makes the directory when missing (raising "{ERROR_CREATE_DIRECTORY}") and writes every
// built-in definition that is missing there.
void ensure_log_format_files(thread_struct* t);
// Writes each built-in definition in name order; stops at the first error.
void write_log_format_files(thread_struct* t);
// Writes one definition unless a file or directory of that name exists: the stored text with
// its markup expanded and %XX decoded. An expansion error leaves the file unwritten.
void write_log_format_file(thread_struct* t, const char* name, const char* stored_text);

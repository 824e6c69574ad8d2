// Header lines that name the fields of the lines after them (WebSTAR "!!LOG_FORMAT", Netscape
// "format=", W3C "#Fields:", FW1 "num;", CSV "\"Date\",\"Time\""): they give the configuration's
// log fields their columns and set the separator, the bracket handling and the date and time
// formats. Also the two steps that format description strings share.
#pragma once
#include <cstdint>
#include <string_view>

#include "logproc/read_log.h"

struct thread_struct;

// Applies a header line of the kind. The caller makes sure no entry is being parsed meanwhile
// and prepares the entries again afterwards (prepare_log_entries).
void parse_log_header_line(thread_struct* t, std::string_view line, log_header_kind kind);

// Defines or redefines one log field (the name translated); a field that held the same
// index and subindex loses its position but stays defined.
void set_log_field_definition(thread_struct* t, const char* name, const char* type_name, int32_t index,
                              int32_t subindex, const char* dividers, bool left_to_right, bool leading_divider,
                              bool case_sensitive);
// Completes a field set made by a header line or a description string: derived fields, the
// session fields when sessions are tracked, and the lookups that depend on the field list.
void finish_log_field_definitions(thread_struct* t);

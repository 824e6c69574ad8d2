// External filter peers: a command run for each entry whose first output line sets a field
// (set_field_from_command), and a TCP server that is sent every field value of each entry as
// one line and answers with the new values (set_fields_from_tcpip_server). The command runs
// without a shell: its words, the field names and each value are separate arguments.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/filter_outcome.h"

struct thread_struct;
struct log_entry;
struct filter_statement;

// Longest wait for a command's output line, and longest reply line taken from a server.
inline constexpr int filter_command_timeout_ms = 30000;
inline constexpr size_t filter_peer_reply_limit = 1 << 20;

filter_outcome run_set_field_from_command(thread_struct* t, const filter_statement& s, log_entry& entry);
filter_outcome run_set_fields_from_tcpip_server(thread_struct* t, const filter_statement& s, log_entry& entry);
// Sends "***END***" to the server of each log filter that opened a connection (then-side first).
void end_filter_helpers(thread_struct* t);

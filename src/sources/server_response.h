// The numbered-reply dialogue that the FTP and SMTP clients share: sending one command line and
// reading one server reply (single or multi-line) from a control connection.
#pragma once
#include <cstdint>

#include "core/sstring.h"

struct thread_struct;
class pisocket;

// Writes one network-dialogue trace line (verbose letter t).
void network_trace(thread_struct* t, const sstring& text);

// Sends the command followed by CR LF. A command holding CR, LF or NUL (from configuration or
// remote text) is refused with "{ERROR_COMMAND_LINE_BREAK}" before anything is sent; a failed
// send raises "{ERROR_SERVER_CONNECTION_LOST}". The trace shows "Sent command: " and the
// command, a PASS command's argument as "****".
void send_server_command(thread_struct* t, pisocket& connection, const char* step, const sstring& command);

// Reads one reply and answers its text (every line with CR LF), or "" after a refused reply.
// The reply must begin with prefix1, prefix2 or prefix3 (null: unused); inside a multi-line
// reply ("xyz-" first line) lines without a leading digit are reply text, and the reply ends at a
// line of three digits and a blank. Bytes after the reply stay in the connection's unread
// buffer for the next reply. A refused reply, or a peer that closes or stays silent before the
// reply is complete, marks the connection failed; with raise it raises
// "{ERROR_UNEXPECTED_SERVER_RESPONSE}" (PARAM1 the step, PARAM2 the reply line) or
// "{ERROR_SERVER_NO_RESPONSE}". `received` (when given) gets the refused or incomplete text.
sstring read_server_response(thread_struct* t, pisocket& connection, const char* step, bool raise,
                             const char* prefix1, const char* prefix2 = nullptr, const char* prefix3 = nullptr,
                             sstring* received = nullptr);

// True when the text holds CR, LF or NUL.
bool has_line_break_or_nul(const sstring& text);

// Splits "host" or "host:port" (the port after the first ':'); default_port without one. A port
// that is not a number from 1 to 65535 raises "{ERROR_INVALID_SERVER_PORT}" and answers false.
bool split_host_and_port(thread_struct* t, const sstring& server, uint16_t default_port, sstring& host,
                         uint16_t& port);

// The names this program answers to on the web. A page of another site whose DNS name was
// pointed at this machine reaches the server under that name, as the same origin as its own
// page: such requests are refused, and a form's Origin must name one of these too.
#pragma once
#include <string>
#include <vector>

#include "core/sstring.h"

struct thread_struct;

// 127.0.0.1, localhost and [::1], `server_hostname`, the blank-separated names of
// `server_hostname_aliases`, and the address the server listens on with the name it announces
// (the server's own record, else what it left in the IPC file "ServerNames").
std::vector<std::string> own_host_names(thread_struct* t);

// The server once it listens: its address and announced name join its names, which it keeps for
// its own checks and writes to "ServerNames" for its request children.
void settle_server_names(thread_struct* t, const std::string& listening_address, const sstring& announced_name);

// Browsing states: the configuration one client's page keeps between requests (a report page's
// choices, an editor's or the setup wizard's configuration under construction), each in a
// directory of its own under TempConfigs. Pages name a state by a random id; only the server
// turns an id into a path, and only into one of the asking client's own states.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/sstring.h"

struct thread_struct;

// How many states one client keeps, and all clients together (those used last), and how long
// any state lives at most.
constexpr int browsing_states_per_client = 20;
constexpr int browsing_states_overall = 1000;
constexpr int64_t browsing_state_lifespan_seconds = 24 * 3600;

// Makes a new state for the client ("unknown" when empty) and returns the path of its
// configuration file: the state's directory followed by the suffix, which must be a valid
// configuration name. Removes every state past its lifespan and, least recently used first, the
// client's states beyond those it keeps and everyone's beyond the overall number. Empty after an error (raised; no random source is an error too).
sstring new_browsing_state(thread_struct* t, const sstring& client_host, const char* suffix);

// The id a page carries for the state whose file is path: "<creation time>-<32 hex digits>."
// followed by the file's name; for a configuration's file under Configs, its name. Any other
// path is given back as it stands.
sstring browsing_state_link(const sstring& path);

// Whether a configuration name from a request has the shape of a state's id.
bool is_browsing_state_id(std::string_view text);

// The file of the client's own state that the id names (which may be gone by now); empty when
// the text is not an id. Counts as a use of the state.
sstring browsing_state_path(const sstring& id, const sstring& client_host);

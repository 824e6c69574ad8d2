// The built-in WebBrowsers and OperatingSystems tables: today's browsers and systems named from
// the user agent before the older rules read it. Read once from the program's own data.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct thread_struct;

// The version in the agent text at `from`: the run of ASCII letters, digits and dots there.
std::string_view agent_version_run(std::string_view agent, size_t from);

// The browser of the agent text by the first row that fits, and its version ("unknown" when
// no version follows the marker). False when no row fits; raises only when the built-in table
// cannot be read.
bool find_agent_browser(thread_struct* t, std::string_view agent, std::string& name, std::string& version);
// The operating system of the agent text by the first row that fits; null when none does.
const char* find_agent_system(thread_struct* t, std::string_view agent);

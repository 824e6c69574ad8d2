// What the operating system says about itself, for bug reports.
#pragma once
#include <string>

// The system's name and release ("Linux 6.1.0-13-amd64"); "Unknown operating system" when the
// system does not say.
std::string operating_system_name();
// This machine's host name; empty when the system gives none.
std::string local_host_name();

// The operating system's name and release through uname.
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

// Each call asks the system afresh and turns a failure into a plain return value.
std::string operating_system_name() {
    utsname names;
    if (::uname(&names) != 0) return "Unknown operating system";
    return std::string(names.sysname) + " " + names.release;
}

std::string local_host_name() {
    // Zeroed and passed one byte short, so a cut-off name still ends in a null.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

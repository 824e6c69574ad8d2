// The operating system's name and release through uname.
#include "platform/system_info.h"

#include <sys/utsname.h>

std::string operating_system_name() {
    utsname names;
    if (::uname(&names) != 0) return "Unknown operating system";
    return std::string(names.sysname) + " " + names.release;
}

// The built-in country database (libgeoip's format), taken into the program at build time from
// the system's copy; written out as GeoIP.dat in the data directory when that file is missing.
#include <cstddef>

#ifndef VANTREL_GEOIP_DAT
#error "VANTREL_GEOIP_DAT names the country database to build in"
#endif

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl vantrel_country_database\n"
        "vantrel_country_database:\n"
        ".incbin \"" VANTREL_GEOIP_DAT "\"\n"
        ".globl vantrel_country_database_end\n"
        "vantrel_country_database_end:\n"
        ".previous\n");

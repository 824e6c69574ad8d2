// Host names and IP numbers shared by the network clients, the web server and the DNS stage:
// resolving names, the machine's own name and domain, and completing short names. The
// numeric test, to_ip_text, qualify_hostname and server_ip_address are in sources/services.h.
#pragma once
#include "core/sstring.h"
#include "sources/services.h"

struct thread_struct;

// The first address of the name (system resolver) as dotted text, in the temporary pool; a
// name without an address raises "{ERROR_INVALID_HOSTNAME}" (PARAM1 the name) and gives "".
const char* hostname_to_ip(thread_struct* t, const char* name);
// The machine's host name; "(unresolvable)" when the system gives none.
const char* local_hostname(thread_struct* t);
// The machine's domain from its first dot on (by a reverse lookup of its address), or "".
const char* local_domain(thread_struct* t);


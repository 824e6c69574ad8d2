// The country or kind of domain a host name's top-level domain stands for, and the same for
// the host of a referrer URL.
#pragma once

struct thread_struct;

// The table text of the host's top-level domain (keyed by its first two letters; six keys read
// otherwise for three letters and more), with " (tld)" when with_key; for an IP number the
// IP_ADDRESS text when label_ip_numbers. Null for a host without a dot, an unknown key, or an
// IP number without label_ip_numbers. Temporary pool.
const char* domain_country_name(thread_struct* t, const char* host, bool with_key, bool label_ip_numbers);
// NO_REFERRER for the no-referrer text, the domain of the host between "://" and the next '/',
// else NOT_AN_URL. Temporary pool; never null.
const char* referrer_domain(thread_struct* t, const char* referrer);

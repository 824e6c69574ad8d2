// Checks made once in every run on the option table, and the step that ends the server paths
// with their separator.
#pragma once

struct thread_struct;

// Every option value must have been given (by the default configuration at least) and read by
// the run. Visits the table in order, skipping templates, obsolete options and the options whose
// values live elsewhere; raises "{ERROR_CONFIG_VAR_NOT_SET}" or "{ERROR_CONFIG_VAR_NOT_USED}"
// with PARAM1 the long name of the first offender. Both are program faults.
bool check_unused_options(thread_struct* t);

// Ends the data directory path and the derived statistics server directory with '/', and the
// derived statistics server URL with '/', each only when it is not empty and lacks it.
void terminate_server_paths(thread_struct* t);

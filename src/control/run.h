// One run of a configuration: the action named by `configuration_mode` for the configuration
// named by the command line or the request.
#pragma once

struct thread_struct;

void run_config(thread_struct* t);

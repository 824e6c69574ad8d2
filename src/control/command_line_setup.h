// A configuration set up on the command line as the setup pages set one up: a format chosen
// there (lff, lfds, alfds) is loaded with its description strings, and counting visitors or
// sessions (cv, tsi) gets the fields and cross-reference groups they need.
#pragma once

struct thread_struct;

// For a command-line run whose words name lff, lfds, alfds, cv or tsi: the structure step
// (the format loaded only when lff, lfds or alfds is named) and the naming step with the pages
// counted by server response. Any other run is left alone. Raises what loading the format or a
// description string raises ("Unrecognized code %x in log format string").
void apply_command_line_setup(thread_struct* t);

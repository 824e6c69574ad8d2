// The process entry of vantrel6 and vantrel6cl.
#include "control/process_entry.h"

int main(int argc, char** argv) { return process_entry(argc, argv); }

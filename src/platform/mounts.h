// Where the user's files live: the mounted file systems and the home directory.
#pragma once
#include <string>
#include <vector>

// The directories where file systems that hold files (a device or a network share, not /proc,
// /sys and their kind) are mounted, in the mount table's order; empty when it cannot be read.
std::vector<std::string> mounted_file_system_paths();
// The user's home directory: $HOME when it is absolute, else the account's; empty when neither.
std::string home_directory_path();

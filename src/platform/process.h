// Process-level services: environment, working directory, process identity.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);
bool change_directory(const std::string& path);
int64_t current_process_id();

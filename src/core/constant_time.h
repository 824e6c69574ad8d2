// Comparison of secrets (passwords, session and form tokens) whose time tells nothing of where
// two texts differ.
#pragma once
#include <string_view>

// Equality of two texts whose time depends only on their lengths.
bool equal_in_constant_time(std::string_view a, std::string_view b);

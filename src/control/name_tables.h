// The process-wide tables of enumeration names (log source kinds, report element and text types,
// the log filter vocabulary, field types, option categories), filled once at process start and
// read-only afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "core/sstring.h"

extern const std::array<const char*, 4> log_source_kind_names;
extern const std::array<const char*, 15> report_element_type_names;   // index 0..14
extern const std::array<const char*, 25> report_text_type_names;      // index 0..24
extern const std::array<const char*, 4> filter_statement_type_names;
extern const std::array<const char*, 14> filter_operator_names;
extern const std::array<const char*, 8> filter_expression_type_names;
extern const std::array<const char*, 35> filter_action_names;
extern const std::array<const char*, 14> field_type_names;            // index 1..13; 0 is empty

// Setup-wizard registries, made empty at start.
extern std::map<sstring, int32_t> interview_page_registry;
extern std::map<sstring, std::vector<sstring>> interview_flow_map;
extern bool interview_flows_registered;

// Resets the wizard registries and sets the picture names. Raises nothing.
void init_name_tables();

// The index of the first entry equal to the name, or -1 (for the scanned tables).
// Seam: tests check the scanned tables.
int32_t name_table_index(std::span<const char* const> table, const char* name);

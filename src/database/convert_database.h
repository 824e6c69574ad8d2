// Conversion of a database of the previous version (the convert_61_database action): the old
// database lies in the sibling directory named by the database directory and "-6.1"; its
// segments are read entry by entry and re-added through the current add path into a new
// database in the database directory, where the visitor id column becomes visitor lists. The
// item tables, hierarchies, config, info, seen data and raw session files are copied over.
// convert_61_database_run is declared with the database services.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct thread_struct;

// What must agree between the old database and the configuration: the database fields, the
// cross-reference groups by field names (without the visitor id field) and the segment count.
struct database_shape {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> groups;
    int32_t segments = 0;
};
// The shape of the task's database state and settings; the fields at a group's
// visitor_id_position are left out of its group.
database_shape current_database_shape(thread_struct* t);
// The first difference of the two shapes in words, empty when they agree.
std::string shape_difference(const database_shape& previous, const database_shape& wanted);

// The tree editor's form vocabulary: the names of its image buttons and of its fields, which the
// editor writes and reads and the form dispatch recognises.
#pragma once
#include <string_view>

// A button's name is its verb, the object's label and its number: "delete this log filter (3)".
// A browser sends an image button's name as "<name>.x" and "<name>.y"; one that does not
// escape the name sends '+' for each blank.
namespace tree_button {
inline constexpr const char delete_this[] = "delete this ";
inline constexpr const char lower_this[] = "lower this ";
inline constexpr const char duplicate_this[] = "duplicate this ";
inline constexpr const char expand_this[] = "expand this ";
inline constexpr const char collapse_this[] = "collapse this ";
inline constexpr const char expand_every[] = "expand every ";
inline constexpr const char collapse_every[] = "collapse every ";
inline constexpr const char* verbs[] = {delete_this,   lower_this,   duplicate_this, expand_this,
                                        collapse_this, expand_every, collapse_every};
}  // namespace tree_button

// An object's attribute field: "treevar_" type "_" attribute "_" number.
inline constexpr const char tree_field_prefix[] = "treevar_";

// Whether the form field's name is one of the editor's buttons, in either spelling.
bool is_tree_button(std::string_view name);
// Whether it is a button or an attribute field of the editor.
bool is_tree_editor_field(std::string_view name);

// An object of an editable configuration list (log fields, database fields, log filters, log
// parsing filters, views, log sources, scheduled actions) as the tree editor sees it. The lists
// live in the areas that own them; the editor that draws and changes them is the web interface's.
#pragma once
#include <cstdint>
#include <memory>

struct thread_struct;

class tree_object {
public:
    virtual ~tree_object() = default;

    // Writes the object's cells of its row in the tree editor into the page output.
    virtual void write_editor_html(thread_struct* t, const char* list_name, int32_t object_number) = 0;
    // Stores one value of a submitted form variable "treevar_" type "_" attribute "_" number.
    virtual void set_attribute(thread_struct* t, const char* attribute, const char* value,
                               int32_t second_number) = 0;
    // A new object equal to this one.
    virtual std::unique_ptr<tree_object> duplicate() const = 0;
    // Called before the object leaves its list; refuses the removal by raising an error.
    virtual void before_delete(thread_struct* t) {}
    // Called on the new object right after a duplication.
    virtual void after_insert(thread_struct* t) {}
    // Whether the editor offers the delete, move-down and duplicate buttons.
    virtual bool may_be_deleted(thread_struct* t) { return true; }

    bool expanded = false;  // set and cleared by the editor's expand and collapse buttons
};

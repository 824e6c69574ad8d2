// The tree editor: one generic page section and form handler for the ordered lists of a
// configuration (log fields, database fields, log filters, log parsing filters, views, log
// sources) and for the schedule. Each list element is a tree_object that writes its own cells.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/apply_internal_words.h"
#include "config/config_struct.h"
#include "config/database_field_info.h"
#include "config/derived_settings.h"
#include "config/language_module.h"
#include "config/log_field_info.h"
#include "config/post_config.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/request_values.h"
#include "control/scheduling.h"
#include "control/services.h"
#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/output.h"
#include "core/process_values.h"
#include "core/sstring.h"
#include "core/text_formats.h"
#include "core/thread_struct.h"
#include "core/utilities.h"
#include "database/services.h"
#include "logproc/log_filter.h"
#include "report_pages/services.h"
#include "report_parts/services.h"
#include "report_parts/subview.h"
#include "report_parts/view.h"
#include "sources/log_source_info.h"
#include "webui/services.h"
#include "webui/tree_editor.h"
#include "webui/webui_state.h"

namespace {

// The kinds, in the order a type name is tested.
struct tree_kind {
    // The name is also part of the form field names, where apply_tree_variable takes the attribute
    // from between the second and third underscore. A type name with an underscore of its own
    // would shift that cut.
    const char* type;
    // The translated label becomes part of each button's name attribute, and the handler looks it
    // up again to recognize the press. Page and handler must therefore get the same text; a label
    // that changes between them leaves the buttons unrecognized.
    const char* label_variable;
    const char* help_topic;  // null: no help row
    bool runs_commands;      // edits that can make the program run commands or open connections
};
// list_of_kind and create_tree_object test these names one by one and treat whatever is left over
// as a log source. A new row here needs its own branch in both, or its objects would be handled as
// log sources.
constexpr tree_kind tree_kinds[] = {
    {"logfield", "TREE_TYPE_LOG_FIELD", "ho+lfi", false},
    {"dbfield", "TREE_TYPE_DATABASE_FIELD", "ho+dfi", false},
    {"logfilter", "TREE_TYPE_LOG_FILTER", "ho+docs-filters", true},
    {"logparsingfilter", "TREE_TYPE_LOG_PARSING_FILTER", "ho+docs-filters", true},
    {"scheduledaction", "TREE_TYPE_SCHEDULED_ACTION", nullptr, true},
    {"view", "TREE_TYPE_VIEW", "ho+vi", false},
    {"logsource", "TREE_TYPE_LOG_SOURCE", "ho+lsu", true},
};

// A linear search by exact name. A null type matches nothing, so it gives null just as an unknown
// name does, and the callers raise an internal error for both.
const tree_kind* find_tree_kind(const char* type) {
    for (const tree_kind& kind : tree_kinds)
        if (type && std::strcmp(kind.type, type) == 0) return &kind;
    return nullptr;
}

// One list of objects as the editor handles it, whatever pointer type its owner keeps.
class tree_list {
public:
    virtual ~tree_list() = default;
    virtual size_t size() const = 0;
    virtual tree_object* at(size_t i) const = 0;
    virtual void erase(size_t i) = 0;
    // Exchanges elements i and i + 1 without a bounds check; the caller makes sure that i + 1 is
    // inside the list.
    virtual void swap_next(size_t i) = 0;
    // Takes the object (of the list's kind) into place i; i == size() appends. False when the
    // object is of another kind (it is then destroyed).
    virtual bool insert(size_t i, std::unique_ptr<tree_object> object) = 0;
};

// Adapts one vector to tree_list. Pointer is the owning pointer type the vector holds, and the
// wrap function turns a bare T* into it, which lets one template serve unique, shared and
// custom-deleter pointers.
template <class T, class Pointer>
class tree_list_of final : public tree_list {
public:
    using wrap_function = Pointer (*)(T*);
    tree_list_of(std::vector<Pointer>& items, wrap_function wrap) : items(items), wrap(wrap) {}
    size_t size() const override { return items.size(); }
    tree_object* at(size_t i) const override { return items[i].get(); }
    void erase(size_t i) override { items.erase(items.begin() + static_cast<std::ptrdiff_t>(i)); }
    void swap_next(size_t i) override { std::swap(items[i], items[i + 1]); }
    // The cast is tested while the unique_ptr still owns the object, so an object of the wrong
    // kind is destroyed on return. Only after the cast succeeds is ownership released and handed
    // to the wrapped pointer; without the release, two owners would delete the same object.
    bool insert(size_t i, std::unique_ptr<tree_object> object) override {
        T* typed = dynamic_cast<T*>(object.get());
        if (!typed) return false;
        object.release();
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), wrap(typed));
        return true;
    }

private:
    // A reference to the owner's own vector, not a copy: each erase, swap or insert takes effect
    // there at once. The adapter must not outlive that vector.
    std::vector<Pointer>& items;
    wrap_function wrap;
};

template <class T>
std::unique_ptr<T> wrap_unique(T* object) {
    return std::unique_ptr<T>(object);
}
template <class T>
std::shared_ptr<T> wrap_shared(T* object) {
    return std::shared_ptr<T>(object);
}
// An owned_object carries its destroy function with it, so these kinds need a wrapper that names
// the right one. An object inserted by the editor is then destroyed through the function given
// here.
owned_object<log_field_info> wrap_log_field(log_field_info* field) { return {field, destroy_log_field}; }
owned_object<log_filter> wrap_log_filter(log_filter* filter) { return {filter, destroy_log_filter}; }
void destroy_tree_log_source(log_source_info* source) { delete source; }
owned_object<log_source_info> wrap_log_source(log_source_info* source) { return {source, destroy_tree_log_source}; }

// The list of the kind; null for "dbfield" without a database state or field list.
std::unique_ptr<tree_list> list_of_kind(thread_struct* t, const tree_kind& kind) {
    const std::string_view type = kind.type;
    config_struct* c = t->config;
    if (type == "logfield") return std::make_unique<tree_list_of<log_field_info, owned_object<log_field_info>>>(c->log_fields, wrap_log_field);
    if (type == "dbfield") {
        // The field list belongs to the database state and can be absent. The page then shows an
        // empty list, while the form handler returns without doing anything.
        auto* fields = database_field_list(t);
        if (!fields) return nullptr;
        return std::make_unique<tree_list_of<database_field_info, std::unique_ptr<database_field_info>>>(
            *fields, wrap_unique<database_field_info>);
    }
    // Both filter kinds share one element type and differ only in which of the two lists is
    // picked: the flag is true for the parsing filters.
    if (type == "logfilter" || type == "logparsingfilter")
        return std::make_unique<tree_list_of<log_filter, owned_object<log_filter>>>(
            log_filter_list(t, type == "logparsingfilter"), wrap_log_filter);
    if (type == "scheduledaction")
        return std::make_unique<tree_list_of<scheduled_action, std::shared_ptr<scheduled_action>>>(
            scheduled_actions(t), wrap_shared<scheduled_action>);
    if (type == "view")
        return std::make_unique<tree_list_of<view, std::unique_ptr<view>>>(configuration_views(c), wrap_unique<view>);
    // Reached for "logsource" alone, since the other names in tree_kinds have returned above.
    return std::make_unique<tree_list_of<log_source_info, owned_object<log_source_info>>>(c->log_sources,
                                                                                         wrap_log_source);
}

// Resolves the type for the page and the handler: the kind and its label, with the views' derived
// settings and item tables ready. Null after an error (raised).
const tree_kind* resolve_tree_type(thread_struct* t, const char* type, sstring& label) {
    const tree_kind* kind = find_tree_kind(type);
    if (!kind) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    label = get_language_variable(t, kind->label_variable);
    RETURN_IF_ERROR(t, nullptr);
    // Views need more preparation than the other kinds. The item tables are loaded only if there
    // is a field list and they are not loaded yet, so a second call in the same process state does
    // not repeat that work.
    if (std::strcmp(kind->type, "view") == 0) {
        post_config_setup(t);
        RETURN_IF_ERROR(t, nullptr);
        if (database_field_list(t) && !database_items_loaded(t)) {
            init_items(t);
            RETURN_IF_ERROR(t, nullptr);
        }
    }
    return kind;
}

// ---- The page ----

sstring picture_url(thread_struct* t, const char* picture) {
    return html_escape(report_image_url(t) + picture);
}

// Blank pictures have the same 14 by 12 size as the buttons and stand in for missing ones. An
// object row has four places (delete, lower, duplicate, open or close), and the other rows fill up
// with blanks to keep their picture in the matching column.
void write_blank_pictures(thread_struct* t, int count) {
    for (int i = 0; i < count; ++i) {
        write_image_tag(t, "blank.gif", 14, 12, false);
        RETURN_IF_ERROR(t);
    }
}

// An image button of the editor, 14 by 12: `name` is its whole name attribute.
void write_tree_button(thread_struct* t, const sstring& name, const char* picture, bool quoted_source) {
    // The name is the whole message of the button: verb, label and, for one object, its number. It
    // is escaped because the label is translated text that may hold characters special to HTML;
    // the browser sends back the unescaped form, which recognize_button compares.
    sstring tag = sstring("<input type=\"image\" name=\"") + html_escape(name) +
                  "\" border=\"0\" width=\"14\" height=\"12\" src=";
    tag += quoted_source ? sstring("\"") + picture_url(t, picture) + "\"" : picture_url(t, picture);
    tag += ">";
    add_to_cgi(t, tag.text());
}

// Three blanks put the button in the fourth place, directly above the open and close buttons of
// the objects. The name ends with the label and has no number in parentheses, which is how
// recognize_button tells it from the button of a single object.
void write_every_row(thread_struct* t, const char* button, const sstring& label, const char* picture,
                     const char* instruction) {
    add_to_cgi(t, "<tr><td valign=\"top\">\n");
    write_blank_pictures(t, 3);
    RETURN_IF_ERROR(t);
    write_tree_button(t, sstring(button) + label, picture, true);
    add_to_cgi(t, "\n</td><td>\n");
    set_language_variable(t, "OBJECTNAME", label.text());
    output_translated(t, instruction);
    add_to_cgi(t, "</td></tr>\n");
    RETURN_IF_ERROR(t);
}

// In the frame, the help link gets a table row of its own with the icon in the fourth place. With
// a single log source there are no button columns, so the link and its text are written in one
// line after a blank.
void write_help_row(thread_struct* t, const tree_kind& kind, bool single_source_mode) {
    if (!kind.help_topic) return;
    if (!single_source_mode) {
        add_to_cgi(t, "<tr><td valign=\"top\">\n");
        write_blank_pictures(t, 3);
        RETURN_IF_ERROR(t);
    } else {
        add_to_cgi(t, "&nbsp;");
    }
    start_docs_link(t, kind.help_topic);
    RETURN_IF_ERROR(t);
    write_image_tag(t, "info.gif", 12, 12, false);
    RETURN_IF_ERROR(t);
    end_link(t);
    RETURN_IF_ERROR(t);
    output_translated(t, single_source_mode ? "&nbsp;{TREE_HELP_LABEL}." : "</td><td>\n{TREE_HELP_LABEL}</td></tr>\n");
    RETURN_IF_ERROR(t);
}

// Writes one object: its buttons in the left cell, then the cells the object writes for itself.
// The number n is the object's index at the time the page is made, and the handler uses it to find
// the object again, so it must be the plain list position.
void write_object_row(thread_struct* t, const tree_kind& kind, const sstring& label, tree_object* object, int32_t n,
                      bool last, bool single_source_mode) {
    add_to_cgi(t, "<tr>\n<td valign=\"top\">\n");
    const bool deletable = object->may_be_deleted(t);
    RETURN_IF_ERROR(t);
    if (!single_source_mode) {
        if (deletable) {
            const sstring number = sstring(" (") + number_text(n) + ")";
            write_tree_button(t, sstring(tree_button::delete_this) + label + number, "x.gif", true);
            // The last object has nothing below it to change places with, so a blank keeps the
            // later buttons in their columns.
            if (last)
                write_image_tag(t, "blank.gif", 14, 12, false);
            else
                write_tree_button(t, sstring(tree_button::lower_this) + label + number, "lower.gif", true);
            RETURN_IF_ERROR(t);
            write_tree_button(t, sstring(tree_button::duplicate_this) + label + number, "duplicate.gif", false);
            // The anchor marks the object whose button was pressed in this request. A subindex of
            // -1 means the press concerned the object itself and not one of its subviews.
            if (tree_target_index(t) == n && tree_target_subindex(t) == -1) add_to_cgi(t, "<a name=\"target\">");
            const char* open_or_close = object->expanded ? tree_button::collapse_this : tree_button::expand_this;
            write_tree_button(t, sstring(open_or_close) + label + number,
                              object->expanded ? "down14.gif" : "right14.gif", true);
        } else {
            // An object that may not be deleted gets none of the four buttons, so it cannot be
            // lowered, duplicated or opened from this page either; the blanks keep its text
            // aligned with the others.
            write_blank_pictures(t, 4);
        }
        RETURN_IF_ERROR(t);
    }
    object->write_editor_html(t, kind.type, n);
    RETURN_IF_ERROR(t);
    add_to_cgi(t, "</td></tr>\n");
}

void open_frame(thread_struct* t, const sstring& label, bool empty) {
    add_to_cgi(t, "<table border=\"0\" width=\"100%\" align=\"center\" cellspacing=\"0\">\n"
                  "<tr><td colspan=\"3\" align=\"left\" bgcolor=\"#ffffc0\">\n");
    set_language_variable(t, "OBJECTNAME", label.text());
    const std::pair<const char*, const char*> pictures[] = {
        {"X_GIF", "x.gif"}, {"LOWER_GIF", "lower.gif"}, {"DUPLICATE_GIF", "duplicate.gif"}, {"RIGHT_GIF", "right14.gif"}};
    for (const auto& [variable, picture] : pictures) {
        // With no objects there is nothing to delete, lower or open, so only the picture for the
        // create instructions is prepared.
        if (empty && std::strcmp(variable, "DUPLICATE_GIF") != 0) continue;
        const sstring tag = make_image_tag(t, picture, 14, 12, false);
        RETURN_IF_ERROR(t);
        set_language_variable(t, variable, tag.text());
    }
    add_to_cgi(t, "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    output_translated(t, empty ? "{TREE_EDITOR_INSTRUCTIONS_CREATE_ONLY}" : "{TREE_EDITOR_INSTRUCTIONS}");
    add_to_cgi(t, "</td></tr>\n"
                  "<tr><td bgcolor=\"#ffffc0\" width=\"5\"><spacer type=\"block\" width=\"5\" height=\"5\"></td>\n"
                  "<td width=\"99%\">\n");
    RETURN_IF_ERROR(t);
}

// Ends the table and the cell that open_frame left open. The two belong together: the page calls
// both or, with a single log source, neither.
void close_frame(thread_struct* t) {
    add_to_cgi(t, "</td>\n"
                  "<td bgcolor=\"#ffffc0\" width=\"5\"><spacer type=\"block\" width=\"5\" height=\"5\"></td>\n"
                  "</tr>\n"
                  "<tr><td colspan=\"3\" bgcolor=\"#ffffc0\" height=\"5\"><spacer type=\"block\" width=\"5\" "
                  "height=\"5\"></td></tr>\n"
                  "</table> <!-- end of tree total table -->\n");
}

// ---- The form ----

// A number as the buttons carry it: leading blanks and a sign, then digits up to the first other
// character; none gives 0.
int32_t button_number(std::string_view text) {
    // strtol needs a terminated string, which a string_view does not promise, hence the copy.
    // Parsing stops at the first other character, so "3).x" gives 3 and "2,1).x" gives 2.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    // Where long is wider than 32 bits, a plain cast of a large number could wrap round to a valid
    // index. Clamped, 4294967297 becomes INT32_MAX instead of 1.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// One pressed button and the position it names: n is the object, m the subview, or -1 for the
// object itself. After "(2,1)" names(2, 1) is true and names(2) is false. The set flag is needed
// because n alone can also be -1 when the name held no number.
struct button_request {
    bool set = false;
    int32_t n = -1, m = -1;
    bool names(int32_t i, int32_t j = -1) const { return set && n == i && m == j; }
};

// What the request asks for, collected from all form variables before anything in the list is
// moved. The buttons for every object are plain flags, while those for all subviews carry the
// view's index, with -1 for none.
struct tree_requests {
    button_request remove, lower, duplicate, expand, collapse;
    bool expand_all = false, collapse_all = false;
    button_request remove_sub, lower_sub, duplicate_sub, expand_sub, collapse_sub;
    int32_t expand_all_sub = -1, collapse_all_sub = -1;  // the view whose subviews all open or close
};

// A browser sends an image button as two variables, its name with ".x" and with ".y" for the click
// position. Asking for ".x" makes one press count once.
bool button_match(const std::string& name, const sstring& prefix, bool needs_x) {
    if (name.rfind(prefix.text(), 0) != 0) return false;
    return !needs_x || (name.size() >= 2 && name.compare(name.size() - 2, 2, ".x") == 0);
}

// Records the button the working name stands for, if any.
void recognize_button(thread_struct* t, const std::string& name, const sstring& label, const sstring& sublabel,
                      bool view_kind, tree_requests& requests) {
    int32_t n = -1, m = -1;
    // The numbers stand in parentheses after the label, so "(2,1).x" gives n = 2 and m = 1, and
    // "(4).x" gives n = 4 and leaves m at -1. A name without a parenthesis leaves both at -1.
    const size_t open = name.find('(');
    if (open != std::string::npos) {
        n = button_number(std::string_view(name).substr(open + 1));
        const size_t comma = name.find(',', open);
        if (comma != std::string::npos) m = button_number(std::string_view(name).substr(comma + 1));
    }
    webui_thread_state& state = *t->webui;
    namespace button = tree_button;
    // Besides the request itself, this notes in the thread's web state that a button was pressed
    // and, if asked, which object the page should mark as its target. Deletions pass false,
    // because the object at that number is about to go.
    const auto record = [&](button_request& request, int32_t a, int32_t b, bool target) {
        request = {true, a, b};
        state.tree_button_pressed = true;
        if (target) {
            state.tree_target_index = a;
            state.tree_target_subindex = b;
        }
    };
    // The prefixes end in " (", so a label that merely begins like this one does not match. The
    // duplicate button is accepted without ".x"; if both click variables arrive, the second only
    // records the same request again.
    if (button_match(name, sstring(button::delete_this) + label + " (", true)) record(requests.remove, n, -1, false);
    else if (button_match(name, sstring(button::lower_this) + label + " (", true)) record(requests.lower, n, -1, true);
    else if (button_match(name, sstring(button::duplicate_this) + label + " (", false)) record(requests.duplicate, n, -1, true);
    else if (button_match(name, sstring(button::expand_this) + label + " (", true)) record(requests.expand, n, -1, true);
    else if (button_match(name, sstring(button::collapse_this) + label + " (", true)) record(requests.collapse, n, -1, true);
    else if (button_match(name, sstring(button::expand_every) + label, true) && name.find('(') == std::string::npos) {
        requests.expand_all = true;
        state.tree_button_pressed = true;
    } else if (button_match(name, sstring(button::collapse_every) + label, true) && name.find('(') == std::string::npos) {
        requests.collapse_all = true;
        state.tree_button_pressed = true;
    }
    // Subviews exist in views alone. For other kinds the sublabel is empty, and matching on it
    // would make no sense.
    if (!view_kind) return;
    if (button_match(name, sstring(button::delete_this) + sublabel + " (", true)) record(requests.remove_sub, n, m, false);
    else if (button_match(name, sstring(button::lower_this) + sublabel + " (", true)) record(requests.lower_sub, n, m, false);
    else if (button_match(name, sstring(button::duplicate_this) + sublabel + " (", true)) record(requests.duplicate_sub, n, m, false);
    else if (button_match(name, sstring(button::expand_this) + sublabel + " (", true)) record(requests.expand_sub, n, m, true);
    else if (button_match(name, sstring(button::collapse_this) + sublabel + " (", true)) record(requests.collapse_sub, n, m, true);
    else if (button_match(name, sstring(button::expand_every) + sublabel + " (", true)) {
        requests.expand_all_sub = n;
        state.tree_button_pressed = true;
    } else if (button_match(name, sstring(button::collapse_every) + sublabel + " (", true)) {
        requests.collapse_all_sub = n;
        state.tree_button_pressed = true;
    }
}

// A "treevar_" variable of the list's type: the attribute goes to the object it names.
void apply_tree_variable(thread_struct* t, const std::string& name, const sstring& value, tree_list& list) {
    // An example: "treevar_view_abc_3,1" gives the attribute "abc", object 3 and sub-number 1. The
    // attribute ends at the next underscore, whereas the number is read after the last one.
    // Without a comma the sub-number is -1, which stands for the object itself.
    const size_t second = name.find('_', std::strlen("treevar_"));
    const size_t third = second == std::string::npos ? std::string::npos : name.find('_', second + 1);
    if (second == std::string::npos || third == std::string::npos) {
        RAISE_INTERNAL(t);
        return;
    }
    const std::string attribute = name.substr(second + 1, third - second - 1);
    const size_t last = name.rfind('_');
    const int32_t number = button_number(std::string_view(name).substr(last + 1));
    const size_t comma = name.find(',', last);
    const int32_t sub_number = comma == std::string::npos ? -1 : button_number(std::string_view(name).substr(comma + 1));
    // The number comes from the request and may be negative or past the end, for instance from a
    // page made when the list was longer. Such a variable is dropped without an error.
    if (number < 0 || static_cast<size_t>(number) >= list.size()) return;
    list.at(static_cast<size_t>(number))->set_attribute(t, attribute.c_str(), value.text(), sub_number);
    RETURN_IF_ERROR(t);
}

// The subview buttons of view i; true when something changed.
bool apply_subview_requests(thread_struct* t, view* v, int32_t i, const tree_requests& r) {
    bool changed = false;
    auto& subviews = v->subviews;
    for (size_t j = 0; j < subviews.size(); ++j) {
        const int32_t jn = static_cast<int32_t>(j);
        if (r.remove_sub.names(i, jn)) {
            subviews.erase(subviews.begin() + static_cast<std::ptrdiff_t>(j));
            changed = true;
            break;
        }
        if (r.lower_sub.names(i, jn)) {
            // The last subview has no successor, so lowering it changes nothing and does not count
            // as a change.
            if (j + 1 < subviews.size()) {
                std::swap(subviews[j], subviews[j + 1]);
                changed = true;
                break;
            }
            continue;
        }
        if (r.duplicate_sub.names(i, jn)) {
            // The copy takes place j and the original moves to j + 1.
            subviews.insert(subviews.begin() + static_cast<std::ptrdiff_t>(j), copy_subview(*subviews[j]));
            changed = true;
            break;
        }
        // Opening all subviews lets the loop run on to the end, while a button for one subview
        // stops it there.
        if (r.expand_all_sub == i || r.expand_sub.names(i, jn)) {
            subviews[j]->expanded = true;
            changed = true;
            if (r.expand_sub.names(i, jn)) break;
        }
        if (r.collapse_all_sub == i || r.collapse_sub.names(i, jn)) {
            subviews[j]->expanded = false;
            changed = true;
            if (r.collapse_sub.names(i, jn)) break;
        }
    }
    if (subviews.empty() && r.duplicate_sub.names(i, 0)) {
        auto fresh = std::make_unique<subview>(t);
        RETURN_IF_ERROR(t, changed);
        subviews.push_back(std::move(fresh));
    }
    return changed;
}

// The result of a pass over the list: changed leads to saving, and failed means that an error is
// already set on the thread, which the caller finds with its usual check.
enum class visit_result { unchanged, changed, failed };

// Step 4: the requests on the list, object by object; the first structural change ends it.
visit_result apply_tree_requests(thread_struct* t, const tree_kind& kind, tree_list& list, const tree_requests& r) {
    bool changed = false;
    const bool view_kind = std::strcmp(kind.type, "view") == 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const int32_t n = static_cast<int32_t>(i);
        tree_object* object = list.at(i);
        if (r.remove.names(n)) {
            // The object gets its call while it is still in the list. If that raises an error, the
            // list stays as it was; after the erase the pointer would no longer be valid.
            object->before_delete(t);
            if (t->error_flag) return TRACE_ERROR(t), visit_result::failed;
            list.erase(i);
            return visit_result::changed;
        }
        // For the last object the condition is false, and lowering it has no effect.
        if (r.lower.names(n) && i + 1 < list.size()) {
            list.swap_next(i);
            return visit_result::changed;
        }
        if (r.duplicate.names(n)) {
            // The copy is taken before the original is marked open, and it must pass after_insert
            // without an error before it enters the list. It goes in at place i, in front of the
            // original: duplicating object 1 of three leaves the copy at 1 and the original at 2.
            std::unique_ptr<tree_object> copy = object->duplicate();
            object->expanded = true;
            copy->after_insert(t);
            if (t->error_flag) return TRACE_ERROR(t), visit_result::failed;
            if (!list.insert(i, std::move(copy))) return RAISE_INTERNAL(t), visit_result::failed;
            return visit_result::changed;
        }
        if (r.expand_all || r.expand.names(n)) {
            object->expanded = true;
            changed = true;
            if (r.expand.names(n)) break;
        }
        if (r.collapse_all || r.collapse.names(n)) {
            object->expanded = false;
            changed = true;
            if (r.collapse.names(n)) break;
        }
        if (view_kind) {
            // The call stands on the left of the || on purpose: the other way round, an earlier
            // change would skip it and the subview requests of later views would be lost. The cast
            // relies on this kind's list holding nothing but views.
            changed = apply_subview_requests(t, static_cast<view*>(object), n, r) || changed;
            if (t->error_flag) return TRACE_ERROR(t), visit_result::failed;
        }
    }
    return changed ? visit_result::changed : visit_result::unchanged;
}

// Step 6 for the configuration's lists: the whole configuration goes to its file.
void save_edited_configuration(thread_struct* t, const sstring& xref_text) {
    reset_database_field_log_indexes(t);
    // Only the database fields bring such a text. The handler wrote it before the edits, and
    // parsing it here puts the cross-reference groups back after them, before the settings are
    // copied and the file is written.
    if (!xref_text.empty()) {
        parse_config_string(t, xref_text, "(internal config restoring xrefs)", CONFIG_MODE_INTERNAL);
        RETURN_IF_ERROR(t);
    }
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    const sstring name = t->config->config_name;
    sstring path;
    // A configuration without a name has no file of its own yet, so it goes to a temporary one
    // chosen by the client's host. A named one goes to the Configs directory under the data
    // directory.
    if (name.empty()) {
        path = temporary_config_path(t, task_request(t).client_host, "interview");
        RETURN_IF_ERROR(t);
    } else {
        path = normalize_local_path(t, get_vorivirezirevav_dir() + "Configs/") + name;
        RETURN_IF_ERROR(t);
    }
    set_temp_config_path(t, path);
    // The page words of this request are not part of the configuration: a later command-line
    // run of the file would otherwise show the page the editor was on.
    const sstring interview = t->config->interview, interview_page = t->config->interview_page;
    apply_internal_words(t, {{"i", ""}, {"ip", ""}}, "(internal config before saving the edited list)");
    RETURN_IF_ERROR(t);
    write_config_file(t, path.text());
    RETURN_IF_ERROR(t);
    apply_internal_words(t, {{"i", interview}, {"ip", interview_page}}, "(internal config after saving the edited list)");
    RETURN_IF_ERROR(t);
}

}  // namespace

// These three read the web state of the current request's thread, which recognize_button fills in.
// They tell later code which object was worked on and whether any editor button was pressed.
int32_t tree_target_index(thread_struct* t) { return t->webui->tree_target_index; }
int32_t tree_target_subindex(thread_struct* t) { return t->webui->tree_target_subindex; }
bool tree_button_pressed(thread_struct* t) { return t->webui->tree_button_pressed; }

std::unique_ptr<tree_object> create_tree_object(thread_struct* t, const char* type) {
    const tree_kind* kind = find_tree_kind(type);
    if (!kind) {
        RAISE_INTERNAL(t);
        return nullptr;
    }
    const std::string_view name = kind->type;
    if (name == "logfield") return std::make_unique<log_field_info>(t->globals, t->config);
    if (name == "dbfield") return std::make_unique<database_field_info>(t->globals, t->config);
    if (name == "logfilter" || name == "logparsingfilter") {
        std::unique_ptr<log_filter> filter = log_filter_construct();
        // Both filter kinds are built alike, so the new filter must be told which of the two lists
        // it belongs to.
        filter->in_parsing_list = name == "logparsingfilter";
        return filter;
    }
    if (name == "scheduledaction") return std::make_unique<scheduled_action>();
    if (name == "view") return std::make_unique<view>(t);
    // Only "logsource" is left here; unknown names were turned away above.
    return std::make_unique<log_source_info>();
}

void generate_tree_editor(thread_struct* t, const char* type) {
    sstring label;
    const tree_kind* kind = resolve_tree_type(t, type, label);
    RETURN_IF_ERROR(t);
    const std::string_view name = kind->type;
    const std::unique_ptr<tree_list> list = list_of_kind(t, *kind);
    // A missing list, possible for database fields only, is shown like an empty one: the frame
    // with the create row and no objects.
    const size_t count = list ? list->size() : 0;
    if (name == "logfield") {
        start_statistics_font(t, 18);
        RETURN_IF_ERROR(t);
        output_translated(t, "{LOG_FIELD_EDITOR_NOTE}<p>\n");
        end_statistics_font(t, 18);
        RETURN_IF_ERROR(t);
    }
    // A lone log source is shown without frame, buttons or create row, as if it were a plain form.
    // With none or with two and more, the usual editor appears.
    const bool single_source_mode = name == "logsource" && count == 1;
    for (const char* picture :
         {"down14.gif", "right14.gif", "x.gif", "duplicate.gif", "lower.gif", "rright.gif", "ddown.gif"}) {
        make_image_tag(t, picture, 14, 12, false);
        RETURN_IF_ERROR(t);
    }
    if (!single_source_mode) {
        open_frame(t, label, count == 0);
        RETURN_IF_ERROR(t);
    }
    const bool filters = name == "logfilter" || name == "logparsingfilter";
    add_to_cgi(t, filters ? "<table border=\"0\" cellpadding=\"3\">" : "<table border=\"0\">");
    if (count > 0 && !single_source_mode) {
        write_every_row(t, tree_button::expand_every, label, "rright.gif", "{TREE_EDITOR_EXPAND_ALL}");
        RETURN_IF_ERROR(t);
        write_every_row(t, tree_button::collapse_every, label, "ddown.gif", "{TREE_EDITOR_COLLAPSE_ALL}");
        RETURN_IF_ERROR(t);
    }
    write_help_row(t, *kind, single_source_mode);
    RETURN_IF_ERROR(t);
    if (!single_source_mode) add_to_cgi(t, "<tr><td valign=\"top\"><br></td></tr>\n");
    // The create button is a duplicate button for the last object that may be deleted. If five
    // objects are listed and the last one is fixed, it carries 3. With an empty list it stays 0.
    int32_t last_with_buttons = 0;
    for (size_t i = 0; i < count; ++i) {
        tree_object* object = list->at(i);
        const bool deletable = object->may_be_deleted(t);
        RETURN_IF_ERROR(t);
        if (deletable) last_with_buttons = static_cast<int32_t>(i);
        write_object_row(t, *kind, label, object, static_cast<int32_t>(i), i + 1 == count, single_source_mode);
        RETURN_IF_ERROR(t);
    }
    if (filters) {
        add_to_cgi(t, "<tr><td valign=\"top\">\n");
        write_blank_pictures(t, 4);
        RETURN_IF_ERROR(t);
        output_translated(t, "</td><td>\n{TREE_EDITOR_FINAL_FILTER}\n</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    if (!single_source_mode) {
        add_to_cgi(t, "<tr><td valign=\"top\"><br>\n");
        // Two blanks before and one after put the create button in the third place, under the
        // duplicate buttons of the rows above.
        write_blank_pictures(t, 2);
        RETURN_IF_ERROR(t);
        write_tree_button(t, sstring(tree_button::duplicate_this) + label + " (" + number_text(last_with_buttons) + ")",
                          "duplicate.gif", true);
        add_to_cgi(t, "\n");
        write_blank_pictures(t, 1);
        RETURN_IF_ERROR(t);
        set_language_variable(t, "OBJECTNAME", label.text());
        output_translated(t, "</td><td><br>\n{TREE_EDITOR_CREATE}</td></tr>\n");
        RETURN_IF_ERROR(t);
    }
    add_to_cgi(t, "</table> <!-- end of tree items table -->\n");
    if (!single_source_mode) close_frame(t);
    RETURN_IF_ERROR(t);
}

void handle_tree_editor_form(thread_struct* t, const char* type) {
    copy_config_to_settings(t);
    RETURN_IF_ERROR(t);
    set_entry_name_variable(t);
    RETURN_IF_ERROR(t);
    sstring label;
    const tree_kind* kind = resolve_tree_type(t, type, label);
    RETURN_IF_ERROR(t);
    const bool view_kind = std::strcmp(kind->type, "view") == 0;
    sstring sublabel;
    if (view_kind) {
        sublabel = get_language_variable(t, "TREE_TYPE_SUBVIEW");
        RETURN_IF_ERROR(t);
    }
    const std::unique_ptr<tree_list> list = list_of_kind(t, *kind);
    if (!list) return;  // database fields without a database state: nothing to edit
    const bool database_fields = std::strcmp(kind->type, "dbfield") == 0;
    sstring xref_text;
    if (database_fields) {
        // Taken before the loop below can change any field, so that it describes the groups as
        // they were before the edits.
        xref_text = write_xref_groups(t, false);
        RETURN_IF_ERROR(t);
    }

    const std::string treevar_prefix = std::string(tree_field_prefix) + kind->type + "_";
    tree_requests requests;
    bool refused = false;
    // One pass does two things: buttons are only noted, while field values are applied at once.
    // The values must go in first, because their numbers refer to the list as the page showed it,
    // and a deletion or move would send them to the wrong objects.
    for (const auto& [raw_name, value] : task_request(t).cgi_variables) {
        std::string name(raw_name.view());
        name.resize(static_cast<size_t>(url_decode_in_place(name.data())));
        std::string working = name;
        for (char& c : working)
            if (c == '+') c = ' ';
        recognize_button(t, working, label, sublabel, view_kind, requests);
        if (name.rfind(treevar_prefix, 0) != 0) continue;
        // Log sources, filters and scheduled actions can make the program run commands.
        if (kind->runs_commands && !may_change(t)) {
            refused = true;
            continue;
        }
        apply_tree_variable(t, name, value, *list);
        RETURN_IF_ERROR(t);
    }
    const bool buttons = requests.remove.set || requests.lower.set || requests.duplicate.set ||
                         requests.expand.set || requests.collapse.set || requests.expand_all || requests.collapse_all ||
                         requests.remove_sub.set || requests.lower_sub.set || requests.duplicate_sub.set ||
                         requests.expand_sub.set || requests.collapse_sub.set || requests.expand_all_sub != -1 ||
                         requests.collapse_all_sub != -1;
    // Stops the request before the list is touched. For the kinds that can run commands this
    // covers every button, including those that only open or close an object. A refused field
    // value does not end the loop above, so the error is raised once, however many there were.
    if (refused || (buttons && kind->runs_commands && !may_change(t))) {
        RAISE(t, "{ERROR_FORM_NOT_ACCEPTED}");
        return;
    }

    const visit_result result = apply_tree_requests(t, *kind, *list, requests);
    RETURN_IF_ERROR(t);
    if (list->size() == 0 && requests.duplicate.names(0)) {
        std::unique_ptr<tree_object> first = create_tree_object(t, kind->type);
        RETURN_IF_ERROR(t);
        if (!list->insert(0, std::move(first))) {
            RAISE_INTERNAL(t);
            return;
        }
    }
    if (result != visit_result::changed) return;
    // The schedule is not part of the configuration and has a file of its own, so the
    // configuration is not written here.
    if (std::strcmp(kind->type, "scheduledaction") == 0) {
        write_schedule_file(t);
        RETURN_IF_ERROR(t);
        return;
    }
    save_edited_configuration(t, xref_text);
    RETURN_IF_ERROR(t);
}

namespace {

// The verb as a browser sends it: with its blanks, or with '+' for each.
bool starts_with_tree_verb(std::string_view name, std::string_view verb, char blank) {
    if (name.size() < verb.size()) return false;
    for (size_t i = 0; i < verb.size(); ++i)
        if (name[i] != (verb[i] == ' ' ? blank : verb[i])) return false;
    return true;
}

}  // namespace

// Works without labels or a list, so a caller can sort out editor buttons by name alone, before
// the kind is known. It does not ask for ".x", so both click variables of a button count.
bool is_tree_button(std::string_view name) {
    for (std::string_view verb : tree_button::verbs)
        if (starts_with_tree_verb(name, verb, ' ') || starts_with_tree_verb(name, verb, '+')) return true;
    return false;
}

// Covers both sorts of variables the editor's forms send: the object attributes, known by their
// prefix, and the buttons.
bool is_tree_editor_field(std::string_view name) { return name.starts_with(tree_field_prefix) || is_tree_button(name); }

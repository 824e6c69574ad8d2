// Report views: construction, the configuration's list of them and the view being generated.
#include "report_parts/view.h"

#include "config/config_struct.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "report_parts/report_parts_state.h"
#include "report_parts/services.h"

// Keeps each configuration's list of views and, in the report parts state, the view and subview
// being generated with their numbers. The state holds plain pointers into the list and owns
// nothing, so whoever removes views must reset them, as clear_views does. The list appears on
// first access through configuration_views.
view::view(thread_struct* t) : context(t) {}

// The copy shares the context pointer; end_marker is not carried over and starts as false.
std::unique_ptr<tree_object> view::duplicate() const {
    auto copy = std::make_unique<view>(context);
    copy->expanded = expanded;
    copy->name = name;
    copy->filter = filter;
    for (const auto& s : subviews) copy->subviews.push_back(copy_subview(*s));
    return copy;
}

void free_configuration_views(std::vector<std::unique_ptr<view>>* views) { delete views; }

std::vector<std::unique_ptr<view>>& configuration_views(config_struct* c) {
    // The list is stored together with the function that deletes it.
    if (!c->views) c->views = {new std::vector<std::unique_ptr<view>>(), free_configuration_views};
    return *c->views;
}

void clear_views(globals_struct* globals) {
    config_struct* c = globals->config;
    report_parts_state& state = *globals->report_parts;
    // The views the driver is generating go with the list.
    state.current_view = nullptr;
    state.current_subview = nullptr;
    // Destroys the views and their subviews; the pointers were reset first because they would
    // dangle from here on.
    configuration_views(c).clear();
    c->default_views_counts = -1;
}

bool view_has_visible_subview(const view* v) {
    // The mode comes from the thread the view was built with, so that thread must still exist.
    const bool interactive = v->context->globals->interactive;
    for (const auto& s : v->subviews)
        if (interactive ? s->show : s->showOffline) return true;
    return false;
}

// Leaves the current subview and its number as they were.
void set_current_view(thread_struct* t, view* v, int32_t number) {
    report_parts_state& state = *t->globals->report_parts;
    state.current_view = v;
    state.current_view_number = number;
}

void set_current_view_number(thread_struct* t, int32_t number) { t->globals->report_parts->current_view_number = number; }
view* current_view(thread_struct* t) { return t->globals->report_parts->current_view; }
int32_t current_view_number(thread_struct* t) { return t->globals->report_parts->current_view_number; }
void set_current_subview_number(thread_struct* t, int32_t number) {
    t->globals->report_parts->current_subview_number = number;
}
int32_t current_subview_number(thread_struct* t) { return t->globals->report_parts->current_subview_number; }
void set_current_subview(thread_struct* t, subview* s) { t->globals->report_parts->current_subview = s; }

// The first match in list order wins, and both names stay untouched when there is none. It reads
// the list directly, so a search does not create one.
bool find_subview_of_type(thread_struct* t, const char* type, sstring& subview_name, sstring& view_name) {
    if (!t->config->views) return false;
    for (const auto& v : *t->config->views)
        for (const auto& s : v->subviews)
            if (s->type == type) {
                subview_name = s->name;
                view_name = v->name;
                return true;
            }
    return false;
}

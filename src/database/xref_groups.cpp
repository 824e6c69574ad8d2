// The cross-reference matrix and clearing the group list.
#include "database/xref_groups.h"

#include <algorithm>
#include <string>

#include "core/error_trace.h"
#include "core/globals_struct.h"
#include "core/thread_struct.h"
#include "database/database_state.h"
#include "database/services.h"

namespace {

database_state* state_or_raise(thread_struct* t, int line) {
    database_state* state = t->globals ? t->globals->database : nullptr;
    if (!state) RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(line));
    return state;
}

}  // namespace

void clear_xref_groups(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    if (state->owner != t->globals) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    state->xref_groups.clear();
}

void reset_xref_matrix(thread_struct* t) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state) return;
    state->xref_matrix.assign(1, 0);
    state->xref_matrix_side = 1;
}

void grow_xref_matrix(thread_struct* t, int32_t n) {
    database_state* state = state_or_raise(t, __LINE__);
    if (!state || n < state->xref_matrix_side) return;
    const int32_t old_side = state->xref_matrix_side;
    const int32_t side = 2 * n + 1;
    std::vector<uint8_t> grown(static_cast<size_t>(side) * side, 0);
    for (int32_t row = 0; row < old_side; ++row)
        std::copy_n(state->xref_matrix.begin() + static_cast<size_t>(row) * old_side, old_side,
                    grown.begin() + static_cast<size_t>(row) * side);
    state->xref_matrix = std::move(grown);
    state->xref_matrix_side = side;
}

bool fields_cross_referenced(thread_struct* t, int32_t a, int32_t b) {
    if (a < 0 || b < 0) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return false;
    }
    grow_xref_matrix(t, std::max(a, b));
    RETURN_IF_ERROR(t, false);
    const database_state* state = t->globals->database;
    return state->xref_matrix[static_cast<size_t>(a) * state->xref_matrix_side + b] != 0;
}

void set_fields_cross_referenced(thread_struct* t, int32_t a, int32_t b, bool value) {
    if (a < 0 || b < 0) {
        RAISE(t, "{ERROR_INTERNAL_MISC}", std::string(VANTREL_FILE) + ":" + std::to_string(__LINE__));
        return;
    }
    grow_xref_matrix(t, std::max(a, b));
    RETURN_IF_ERROR(t);
    database_state* state = t->globals->database;
    const size_t side = state->xref_matrix_side;
    state->xref_matrix[a * side + b] = value;
    state->xref_matrix[b * side + a] = value;
}

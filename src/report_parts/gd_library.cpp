// libgd loaded on first use (see gd_library.h).
#include "report_parts/gd_library.h"

#include <dlfcn.h>

#include <mutex>

const gd_functions* gd_library() {
    static gd_functions functions;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // The library stays loaded for the rest of the process (its fonts are its own data).
        void* library = dlopen("libgd.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        bool complete = true;
#define VANTREL_GD_LOOK_UP(name)                                                        \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name)); \
    complete = complete && functions.name;
        VANTREL_GD_CALLS(VANTREL_GD_LOOK_UP)
#undef VANTREL_GD_LOOK_UP
        loaded = complete;
    });
    return loaded ? &functions : nullptr;
}

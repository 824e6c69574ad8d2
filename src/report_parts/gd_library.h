// libgd, loaded when the first picture is drawn: a run that draws none (a command-line build)
// does without the library and the dozens of image codecs it brings, which take longer to load
// than a small log takes to read. The calls keep libgd's names and arguments, under loaded_gd.
#pragma once
#include <gd.h>
#include <gdfonts.h>

#define VANTREL_GD_CALLS(X)                                                                                       \
    X(gdFontGetSmall) X(gdFree) X(gdImageColorAllocate) X(gdImageColorClosest) X(gdImageColorResolve)              \
    X(gdImageColorTransparent) X(gdImageCreate) X(gdImageCreateFromGifPtr) X(gdImageDestroy)                       \
    X(gdImageFilledPolygon) X(gdImageFilledRectangle) X(gdImageGifPtr) X(gdImageLine) X(gdImageRectangle)          \
    X(gdImageSetPixel) X(gdImageSetStyle) X(gdImageString) X(gdImageStringUp)

struct gd_functions {
#define VANTREL_GD_POINTER(name) decltype(&::name) name = nullptr;
    VANTREL_GD_CALLS(VANTREL_GD_POINTER)
#undef VANTREL_GD_POINTER
};

// The library's calls, loaded at the first use (once per process); null when the library or one
// of its calls cannot be found.
const gd_functions* gd_library();

namespace loaded_gd {

// Every picture starts from one of these: without the library there is no picture (null, which
// the callers already report), and none of the other calls is reached.
inline gdImagePtr gdImageCreate(int width, int height) {
    const gd_functions* gd = gd_library();
    return gd ? gd->gdImageCreate(width, height) : nullptr;
}
inline gdImagePtr gdImageCreateFromGifPtr(int size, void* data) {
    const gd_functions* gd = gd_library();
    return gd ? gd->gdImageCreateFromGifPtr(size, data) : nullptr;
}

#define VANTREL_GD_FORWARD(name)                             \
    template <typename... Arguments>                         \
    inline auto name(Arguments... arguments) {               \
        return gd_library()->name(arguments...);             \
    }
VANTREL_GD_FORWARD(gdFontGetSmall)
VANTREL_GD_FORWARD(gdFree)
VANTREL_GD_FORWARD(gdImageColorAllocate)
VANTREL_GD_FORWARD(gdImageColorClosest)
VANTREL_GD_FORWARD(gdImageColorResolve)
VANTREL_GD_FORWARD(gdImageColorTransparent)
VANTREL_GD_FORWARD(gdImageDestroy)
VANTREL_GD_FORWARD(gdImageFilledPolygon)
VANTREL_GD_FORWARD(gdImageFilledRectangle)
VANTREL_GD_FORWARD(gdImageGifPtr)
VANTREL_GD_FORWARD(gdImageLine)
VANTREL_GD_FORWARD(gdImageRectangle)
VANTREL_GD_FORWARD(gdImageSetPixel)
VANTREL_GD_FORWARD(gdImageSetStyle)
VANTREL_GD_FORWARD(gdImageString)
VANTREL_GD_FORWARD(gdImageStringUp)
#undef VANTREL_GD_FORWARD

}  // namespace loaded_gd

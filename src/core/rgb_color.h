// An RGB colour, one byte per component.
#pragma once
#include <cstdint>

struct rgb_color {
    uint8_t red = 0, green = 0, blue = 0;
};

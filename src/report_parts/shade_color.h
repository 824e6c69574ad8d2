// Shading of 3-D report pictures: a colour darkened by the angle between a surface and the
// configured light direction.
#pragma once
#include "report_parts/gd_library.h"

#include "config/config_struct.h"

struct thread_struct;

// The colour seen on a surface with the normal (x, y, z): each channel times the shading factor,
// truncated (factor 1 without 3-D graphs; else 0.1 facing away from the light, the light's dot
// product plus 0.1 below 0.9, the dot product itself from 0.9).
rgb_color shade_color(thread_struct* t, double x, double y, double z, const rgb_color& color);
// The palette index of the shaded colour in the picture: the colour itself when the palette has
// it, else a new entry, else the closest one (never -1).
int allocate_shaded_color(thread_struct* t, double x, double y, double z, gdImagePtr image, const rgb_color& color);

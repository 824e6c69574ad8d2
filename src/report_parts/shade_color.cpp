// Shading of 3-D report pictures by the configured light direction, and the scaling of that
// direction to length 1.
#include "report_parts/shade_color.h"

#include <cmath>

#include "core/thread_struct.h"
#include "report_parts/services.h"

namespace {

// A light direction that was never scaled to length 1 gives factors above 1: the channel stops at
// 255 instead of wrapping around.
uint8_t scaled(uint8_t channel, double factor) {
    const double value = channel * factor;
    return static_cast<uint8_t>(value >= 255 ? 255 : value <= 0 ? 0 : static_cast<int>(value));
}

}  // namespace

rgb_color shade_color(thread_struct* t, double x, double y, double z, const rgb_color& color) {
    const config_struct& c = *t->config;
    double factor = 1;
    if (c.use_3d_graphs) {
        const direction_vector& light = c.light_direction_vector;
        const double d = light.x * x + light.y * y + light.z * z;
        factor = d < 0 ? 0.1 : d < 0.9 ? d + 0.1 : d;
    }
    return rgb_color{scaled(color.red, factor), scaled(color.green, factor), scaled(color.blue, factor)};
}

void normalize_vector3(double& x, double& y, double& z) {
    // hypot keeps tiny and huge components from underflowing or overflowing the length.
    const double length = std::hypot(x, y, z);
    if (length == 0) {
        x = -1;
        y = 0;
        z = 0;
        return;
    }
    x /= length;
    y /= length;
    z /= length;
}

int allocate_shaded_color(thread_struct* t, double x, double y, double z, gdImagePtr image, const rgb_color& color) {
    const rgb_color shade = shade_color(t, x, y, z, color);
    return loaded_gd::gdImageColorResolve(image, shade.red, shade.green, shade.blue);
}

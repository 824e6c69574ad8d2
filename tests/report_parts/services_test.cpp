// Report view services: the vector scaling and the shading of pie slices.
#include "report_parts/services.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/test_context.h"
#include "report_parts/shade_color.h"

namespace {

TEST(ReportPartsServices, NormalizeVector3) {
    const double r29 = std::sqrt(29.0);
    struct Case {
        const char* what;
        double x, y, z;
        double wx, wy, wz;
    };
    // The expected values are the components divided by the length: 3, 4, 0 has length 5, and the
    // light direction has 4 + 9 + 16 = 29 under the root. A zero vector has no direction and
    // becomes -1, 0, 0. Squaring 1e-200 gives 0 and squaring 1e200 gives infinity, so the length
    // cannot come from a plain sum of squares.
    const Case cases[] = {
        {"3-4-5 triangle", 3, 4, 0, 0.6, 0.8, 0},
        {"default light direction", -2, -3, 4, -2 / r29, -3 / r29, 4 / r29},
        {"already unit", 0, 0, -1, 0, 0, -1},
        {"zero vector", 0, 0, 0, -1, 0, 0},
        {"tiny components are not zero", 1e-200, 0, 0, 1, 0, 0},
        {"huge components do not overflow", 1e200, 1e200, 0, std::sqrt(0.5), std::sqrt(0.5), 0},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y, z = c.z;
        normalize_vector3(x, y, z);
        EXPECT_NEAR(x, c.wx, 1e-12) << c.what;
        EXPECT_NEAR(y, c.wy, 1e-12) << c.what;
        EXPECT_NEAR(z, c.wz, 1e-12) << c.what;
    }
}

TEST(ReportPartsServices, ShadingNeverWrapsAChannel) {
    test_context ctx;
    ctx.config.use_3d_graphs = true;
    struct Case {
        const char* what;
        double lx, ly, lz;  // the light direction as configured
        double nz;          // the surface normal (0, 0, nz)
        int want_red, want_blue;
    };
    // The numbers fit a factor of 0.1 plus the product of normal and light, cut to whole numbers:
    // 0.1 + 4 / 5.385 is 0.843, so 102 becomes 85 and 255 becomes 214. Facing away leaves 0.1.
    const Case cases[] = {
        {"facing a scaled light", -2 / std::sqrt(29.0), -3 / std::sqrt(29.0), 4 / std::sqrt(29.0), 1, 85, 214},
        {"an unscaled light stops at white", -2, -3, 4, 1, 255, 255},
        {"facing away", 0, 0, 1, -1, 10, 25},
    };
    for (const Case& c : cases) {
        ctx.config.light_direction_vector = {c.lx, c.ly, c.lz};
        const rgb_color shaded = shade_color(ctx.t, 0, 0, c.nz, rgb_color{102, 102, 255});
        EXPECT_EQ(shaded.red, c.want_red) << c.what;
        EXPECT_EQ(shaded.blue, c.want_blue) << c.what;
    }
}

}  // namespace

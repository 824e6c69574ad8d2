// Maintainer tool: draws the program's built-in pictures with libgd into data/pictures/, where the
// build embeds them. Run it again after changing a drawing:  make_pictures data/pictures
// Every picture has a transparent colour (so libgd writes GIF89a) except the two bar pieces that
// are plain GIF87a.
#include <gd.h>
#include <gdfonts.h>
#include <gdfontt.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each field is a colour index into the colour table of one gd image, not an RGB value. An index
// means something only for the image it was allocated in, so every picture and every animation
// frame builds its own palette.
struct palette {
    int clear, white, black, grey, dark, blue, light_blue, green, red, yellow, orange;
};

// Call this right after gdImageCreate and before any drawing, because the fill at the end covers
// the whole canvas. With transparent false, the clear colour is still allocated and filled but
// stays an opaque near-white.
palette make_palette(gdImagePtr im, bool transparent) {
    palette p{};
    // One step away from pure white on purpose: transparency belongs to a single index, so white
    // strokes, drawn with a separate index, stay opaque.
    p.clear = gdImageColorAllocate(im, 254, 254, 254);
    if (transparent) gdImageColorTransparent(im, p.clear);
    p.white = gdImageColorAllocate(im, 255, 255, 255);
    p.black = gdImageColorAllocate(im, 0, 0, 0);
    p.grey = gdImageColorAllocate(im, 192, 192, 192);
    p.dark = gdImageColorAllocate(im, 96, 96, 96);
    p.blue = gdImageColorAllocate(im, 40, 80, 170);
    p.light_blue = gdImageColorAllocate(im, 150, 180, 230);
    p.green = gdImageColorAllocate(im, 30, 140, 50);
    p.red = gdImageColorAllocate(im, 200, 30, 30);
    p.yellow = gdImageColorAllocate(im, 240, 210, 80);
    p.orange = gdImageColorAllocate(im, 230, 140, 30);
    // gd rectangle corners are inclusive, hence the -1. The drawings below count the same way: a
    // 14 by 12 picture has columns 0 to 13 and rows 0 to 11.
    gdImageFilledRectangle(im, 0, 0, gdImageSX(im) - 1, gdImageSY(im) - 1, p.clear);
    return p;
}

using drawing = std::function<void(gdImagePtr, const palette&)>;

// One row of the table. The name is appended to the output directory as the file name, and draw
// receives an image of this size already filled with the clear colour.
struct picture {
    const char* name;
    int width, height;
    bool gif87a;
    drawing draw;
};

// The points are taken by value so that callers can pass a brace list and data() yields the
// non-const pointer gd asks for.
void polygon(gdImagePtr im, std::vector<gdPoint> points, int color) {
    gdImageFilledPolygon(im, points.data(), static_cast<int>(points.size()), color);
}

// x and y give the upper left corner of the first character. The casts only fit gd's unsigned,
// non-const parameter type; the string is read up to its terminating zero.
void text(gdImagePtr im, gdFontPtr font, int x, int y, const char* s, int color) {
    gdImageString(im, font, x, y, reinterpret_cast<unsigned char*>(const_cast<char*>(s)), color);
}

// Triangles pointing right, down, up, left inside the box (x0, y0)-(x1, y1).
void arrow_right(gdImagePtr im, int x0, int y0, int x1, int y1, int c) {
    // The tip's row is the integer midpoint, rounded down: with y0 = 1 and y1 = 10 it lands on row
    // 5. The down and up arrows round their tip column the same way.
    polygon(im, {{x0, y0}, {x1, (y0 + y1) / 2}, {x0, y1}}, c);
}
void arrow_down(gdImagePtr im, int x0, int y0, int x1, int y1, int c) {
    polygon(im, {{x0, y0}, {x1, y0}, {(x0 + x1) / 2, y1}}, c);
}
void arrow_up(gdImagePtr im, int x0, int y0, int x1, int y1, int c) {
    polygon(im, {{(x0 + x1) / 2, y0}, {x1, y1}, {x0, y1}}, c);
}

void folder(gdImagePtr im, const palette& p) {
    gdImageFilledRectangle(im, 1, 3, 12, 10, p.yellow);
    gdImageRectangle(im, 1, 3, 12, 10, p.dark);
    // The tab comes after the body so that its fill hides part of the body's top edge; the tab's
    // outline then redraws that stretch, since both edges lie on row 3.
    gdImageFilledRectangle(im, 1, 1, 5, 3, p.yellow);
    gdImageRectangle(im, 1, 1, 5, 3, p.dark);
}

void page_icon(gdImagePtr im, const palette& p) {
    gdImageFilledRectangle(im, 3, 0, 10, 11, p.white);
    gdImageRectangle(im, 3, 0, 10, 11, p.dark);
    for (int y = 3; y <= 9; y += 2) gdImageLine(im, 5, y, 8, y, p.grey);
}

void computer(gdImagePtr im, const palette& p) {
    gdImageFilledRectangle(im, 2, 1, 11, 7, p.light_blue);
    gdImageRectangle(im, 2, 1, 11, 7, p.dark);
    gdImageFilledRectangle(im, 4, 9, 9, 10, p.grey);
    gdImageLine(im, 6, 8, 7, 8, p.dark);
}

void check_box(gdImagePtr im, const palette& p, bool checked) {
    gdImageFilledRectangle(im, 0, 0, 8, 8, p.white);
    gdImageRectangle(im, 0, 0, 8, 8, p.dark);
    if (checked) {
        gdImageLine(im, 2, 4, 3, 6, p.black);
        gdImageLine(im, 3, 6, 6, 2, p.black);
        // Repeats the short stroke one row lower to thicken it.
        gdImageLine(im, 2, 5, 3, 7, p.black);
    }
}

// A main-menu button: a rounded square with a glyph of up to three letters.
drawing button(const char* glyph, int tone) {
    return [glyph, tone](gdImagePtr im, const palette& p) {
        const int colors[] = {p.blue, p.green, p.red, p.orange, p.dark};
        const int c = colors[tone];
        // Two overlapping rectangles, one wider and one taller, form a 23 by 23 square without its
        // four corner pixels, which gives the rounded look. A one-pixel clear margin remains in
        // the 25 by 25 picture.
        gdImageFilledRectangle(im, 1, 2, 23, 22, c);
        gdImageFilledRectangle(im, 2, 1, 22, 23, c);
        gdImageLine(im, 2, 2, 22, 2, p.white);
        const int width = static_cast<int>(std::string(glyph).size()) * gdFontGetSmall()->w;
        // Centres the glyph around column 12. The small font is 6 pixels wide, so "Del" takes 18
        // and starts at 12 - 9 + 1 = 4, while "?" starts at 12 - 3 + 1 = 10.
        text(im, gdFontGetSmall(), 12 - width / 2 + 1, 6, glyph, p.white);
    };
}

// main writes one file per entry, in this order. anim.gif is not listed because write_animation
// builds it from several frames. A drawing must keep its coordinates within the width and height
// given beside it.
const std::vector<picture> pictures = {
    {"dir.gif", 14, 12, false, folder},
    {"drive.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 1, 4, 12, 9, p.grey);
         gdImageRectangle(im, 1, 4, 12, 9, p.dark);
         gdImageFilledRectangle(im, 9, 6, 10, 7, p.green);
     }},
    {"x.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         // The second pass shifts both strokes right by one pixel, making them two pixels wide.
         for (int d = 0; d < 2; ++d) {
             gdImageLine(im, 3 + d, 1, 11 + d, 10, p.red);
             gdImageLine(im, 11 + d, 1, 3 + d, 10, p.red);
         }
     }},
    {"duplicate.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 1, 0, 8, 8, p.white);
         gdImageRectangle(im, 1, 0, 8, 8, p.dark);
         // The front sheet is filled before it is outlined, so it covers the corner of the sheet
         // behind it.
         gdImageFilledRectangle(im, 5, 3, 12, 11, p.white);
         gdImageRectangle(im, 5, 3, 12, 11, p.dark);
     }},
    {"file.gif", 14, 12, false, page_icon},
    {"host.gif", 14, 12, false, computer},
    {"question.gif", 10, 10, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledEllipse(im, 4, 4, 10, 10, p.blue);
         text(im, gdFontGetTiny(), 3, 1, "?", p.white);
     }},
    {"net.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageEllipse(im, 6, 5, 11, 11, p.blue);
         gdImageLine(im, 1, 5, 11, 5, p.blue);
         gdImageLine(im, 6, 0, 6, 10, p.blue);
         gdImageEllipse(im, 6, 5, 5, 11, p.blue);
     }},
    {"go.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         // The shaft ends on column 7, where the arrowhead begins, so the two shapes join without
         // a gap.
         gdImageFilledRectangle(im, 1, 4, 7, 7, p.green);
         arrow_right(im, 7, 1, 12, 10, p.green);
     }},
    {"uncheck.gif", 9, 9, false, [](gdImagePtr im, const palette& p) { check_box(im, p, false); }},
    {"check.gif", 9, 9, false, [](gdImagePtr im, const palette& p) { check_box(im, p, true); }},
    {"downarrow.gif", 9, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 3, 0, 5, 6, p.dark);
         arrow_down(im, 0, 6, 8, 11, p.dark);
     }},
    {"uparrow.gif", 12, 12, false,
     [](gdImagePtr im, const palette& p) {
         arrow_up(im, 1, 0, 10, 5, p.dark);
         gdImageFilledRectangle(im, 4, 5, 7, 11, p.dark);
     }},
    {"lower.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 5, 0, 8, 5, p.blue);
         arrow_down(im, 2, 5, 11, 11, p.blue);
     }},
    {"right.gif", 6, 11, false, [](gdImagePtr im, const palette& p) { arrow_right(im, 0, 0, 5, 10, p.dark); }},
    {"right14.gif", 14, 12, false, [](gdImagePtr im, const palette& p) { arrow_right(im, 4, 1, 10, 10, p.dark); }},
    {"rright.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         arrow_right(im, 1, 1, 6, 10, p.dark);
         arrow_right(im, 7, 1, 12, 10, p.dark);
     }},
    {"all.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         // Bars start on rows 1, 4, 7 and 10 and are two rows high, so the last one ends on row
         // 11, the bottom row.
         for (int y = 1; y <= 10; y += 3) gdImageFilledRectangle(im, 2, y, 11, y + 1, p.dark);
     }},
    {"arrowminus.gif", 23, 14, false,
     [](gdImagePtr im, const palette& p) {
         // The box has the same corners in arrowminus, arrowplus and arrownoexp, and the pictures
         // share one size. Change them together, or the box will shift when one picture takes
         // another's place.
         gdImageRectangle(im, 1, 2, 11, 12, p.dark);
         gdImageLine(im, 3, 7, 9, 7, p.black);
         arrow_down(im, 14, 4, 21, 9, p.dark);
     }},
    {"arrowplus.gif", 23, 14, false,
     [](gdImagePtr im, const palette& p) {
         gdImageRectangle(im, 1, 2, 11, 12, p.dark);
         gdImageLine(im, 3, 7, 9, 7, p.black);
         gdImageLine(im, 6, 4, 6, 10, p.black);
         arrow_right(im, 15, 3, 20, 11, p.dark);
     }},
    {"arrownoexp.gif", 23, 14, false,
     [](gdImagePtr im, const palette& p) { gdImageRectangle(im, 1, 2, 11, 12, p.grey); }},
    {"down.gif", 11, 6, false, [](gdImagePtr im, const palette& p) { arrow_down(im, 0, 0, 10, 5, p.dark); }},
    {"down14.gif", 14, 12, false, [](gdImagePtr im, const palette& p) { arrow_down(im, 2, 3, 11, 8, p.dark); }},
    {"ddown.gif", 14, 12, false,
     [](gdImagePtr im, const palette& p) {
         arrow_down(im, 2, 0, 11, 4, p.dark);
         arrow_down(im, 2, 6, 11, 10, p.dark);
     }},
    {"info.gif", 12, 12, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledEllipse(im, 5, 5, 12, 12, p.blue);
         gdImageFilledRectangle(im, 5, 5, 6, 9, p.white);
         gdImageFilledRectangle(im, 5, 2, 6, 3, p.white);
     }},
    {"lock.gif", 12, 12, false,
     [](gdImagePtr im, const palette& p) {
         // gd measures angles clockwise from three o'clock, so 180 to 360 is the upper half. Its
         // ends reach row 5, where the body drawn next begins.
         gdImageArc(im, 5, 5, 7, 9, 180, 360, p.dark);
         gdImageFilledRectangle(im, 1, 5, 10, 11, p.orange);
         gdImageRectangle(im, 1, 5, 10, 11, p.dark);
     }},
    {"defbbarl.gif", 2, 12, false,
     [](gdImagePtr im, const palette& p) { gdImageFilledRectangle(im, 1, 0, 1, 11, p.blue); }},
    {"defbbarr.gif", 3, 12, true,
     [](gdImagePtr im, const palette& p) {
         // This picture has no transparent colour, so every pixel is painted: white first, then
         // the blue left column over it.
         gdImageFilledRectangle(im, 0, 0, 2, 11, p.white);
         gdImageFilledRectangle(im, 0, 0, 0, 11, p.blue);
     }},
    {"defbbaru.gif", 1, 12, true,
     [](gdImagePtr im, const palette& p) {
         // Fills the single column completely, as nothing is transparent here either, then
         // recolours its top and bottom pixels.
         gdImageFilledRectangle(im, 0, 0, 0, 11, p.light_blue);
         gdImageSetPixel(im, 0, 0, p.blue);
         gdImageSetPixel(im, 0, 11, p.blue);
     }},
    {"addlogdata.gif", 25, 25, false, button("+L", 1)},
    {"rebuilddb.gif", 25, 25, false, button("RB", 3)},
    {"editoptions.gif", 25, 25, false, button("Op", 0)},
    {"createconfig.gif", 25, 25, false, button("New", 1)},
    {"createmanyconfigs.gif", 25, 25, false, button("NN", 1)},
    {"databaseinfo.gif", 25, 25, false, button("DB", 0)},
    {"deleteconfig.gif", 25, 25, false, button("Del", 2)},
    {"modifydefaultconfig.gif", 25, 25, false, button("Def", 4)},
    {"modifyprefs.gif", 25, 25, false, button("Pr", 4)},
    {"generatehtml.gif", 25, 25, false, button("HT", 0)},
    {"sendviewbyemail.gif", 25, 25, false, button("@", 0)},
    {"logout.gif", 25, 25, false, button("Out", 2)},
    {"openconfig.gif", 25, 25, false, button("Opn", 0)},
    {"quickstart.gif", 25, 25, false, button("Go", 1)},
    {"saveas.gif", 25, 25, false, button("Sav", 0)},
    {"scheduling.gif", 25, 25, false, button("Sch", 3)},
    {"title.gif", 90, 30, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 0, 4, 89, 25, p.blue);
         // The x is worked out by hand: seven letters of 6 pixels make 42, and (90 - 42) / 2 = 24.
         // A different text or width needs a new value, unlike in button.
         text(im, gdFontGetSmall(), 24, 8, "vantrel", p.white);
     }},
    {"docslogo.gif", 92, 44, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 2, 2, 89, 41, p.blue);
         text(im, gdFontGetSmall(), 25, 8, "vantrel", p.white);
         text(im, gdFontGetTiny(), 12, 26, "documentation", p.light_blue);
     }},
    {"docspicture.gif", 350, 47, false,
     [](gdImagePtr im, const palette& p) {
         gdImageFilledRectangle(im, 0, 0, 349, 46, p.light_blue);
         gdImageFilledRectangle(im, 0, 40, 349, 46, p.blue);
         text(im, gdFontGetSmall(), 10, 14, "vantrel log analyser", p.blue);
     }},
    {"titleedge.gif", 1, 2, false, [](gdImagePtr im, const palette& p) { gdImageSetPixel(im, 0, 1, p.dark); }},
    {"updatedb.gif", 25, 25, false, button("Up", 1)},
    {"viewdocs.gif", 25, 25, false, button("?", 0)},
    {"expiredatabase.gif", 25, 25, false, button("Exp", 3)},
    {"convertdatabase.gif", 25, 25, false, button("Cv", 3)},
    {"viewstats.gif", 25, 25, false, button("St", 1)},
    {"admin.gif", 25, 25, false, button("Adm", 4)},
};

// Replaces an existing file but does not create directories. Returns true only if all bytes were
// written and the close succeeded.
bool write_file(const std::string& path, const void* bytes, int size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// The progress picture: a ring of eight dots, one of them highlighted, going round.
bool write_animation(const std::string& path) {
    // frames is also the number of dots, so each dot is highlighted in exactly one frame.
    constexpr int frames = 8, w = 64, h = 59;
    int size = 0;
    std::string out;
    gdImagePtr first = nullptr;
    for (int frame = 0; frame < frames; ++frame) {
        gdImagePtr im = gdImageCreate(w, h);
        const palette p = make_palette(im, true);
        for (int dot = 0; dot < frames; ++dot) {
            const double angle = dot * 2 * M_PI / frames;
            // Dot 0 lies at (52, 29) and dot 1 at (46, 43), as 20 * cos 45° rounds to 14. Rows
            // grow downwards, so the highlight moves clockwise.
            const int x = 32 + static_cast<int>(std::lround(20 * std::cos(angle)));
            const int y = 29 + static_cast<int>(std::lround(20 * std::sin(angle)));
            gdImageFilledEllipse(im, x, y, 9, 9, dot == frame ? p.blue : p.light_blue);
        }
        if (frame == 0) {
            // The header is written once, before the first frame. The 1 asks for a global colour
            // table and the 0 makes the animation loop without end.
            void* head = gdImageGifAnimBeginPtr(im, &size, 1, 0);
            out.append(static_cast<char*>(head), static_cast<size_t>(size));
            gdFree(head);
        }
        // Each frame has its own colour table, sits at offset 0, 0 and shows for 12 hundredths of
        // a second, about one second per round. Frames stay on screen under the next one, which
        // works because each repaints all eight dots in the same places and so covers the previous
        // highlight.
        void* part = gdImageGifAnimAddPtr(im, &size, 1, 0, 0, 12, gdDisposalNone, nullptr);
        // append copies the bytes, so gd's buffer can be released straight after.
        out.append(static_cast<char*>(part), static_cast<size_t>(size));
        gdFree(part);
        if (frame == 0)
            first = im;
        else
            gdImageDestroy(im);
    }
    void* tail = gdImageGifAnimEndPtr(&size);
    out.append(static_cast<char*>(tail), static_cast<size_t>(size));
    gdFree(tail);
    gdImageDestroy(first);
    return write_file(path, out.data(), static_cast<int>(out.size()));
}

}  // namespace

// Exits with 2 for wrong usage, 1 at the first picture that cannot be written and 0 on success.
// Pictures written before a failure stay on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <directory>\n");
        return 2;
    }
    const std::string directory = std::string(argv[1]) + "/";
    for (const picture& each : pictures) {
        gdImagePtr im = gdImageCreate(each.width, each.height);
        const palette p = make_palette(im, !each.gif87a);
        each.draw(im, p);
        int size = 0;
        void* bytes = gdImageGifPtr(im, &size);
        // A null result from the encoder skips the write and counts as failure. The buffer and
        // image are released before ok is tested, so the early return leaks neither.
        const bool ok = bytes && write_file(directory + each.name, bytes, size);
        gdFree(bytes);
        gdImageDestroy(im);
        if (!ok) {
            std::fprintf(stderr, "make_pictures: cannot write %s%s\n", directory.c_str(), each.name);
            return 1;
        }
    }
    if (!write_animation(directory + "anim.gif")) {
        std::fprintf(stderr, "make_pictures: cannot write %sanim.gif\n", directory.c_str());
        return 1;
    }
    return 0;
}

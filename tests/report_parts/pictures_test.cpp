// Built-in pictures: their sizes and GIF versions, written on demand and never rewritten; picture
// tags, dimmed copies, mailed pictures and the drawn spacer.
#include <gd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/text_formats.h"
#include "core/utilities.h"
#include "report_pages/report_pages_state.h"
#include "report_parts/gif_data.h"
#include "report_parts/image_tag.h"
#include "report_parts/services.h"
#include "sources/base64.h"
#include "page_capture.h"
#include "views_fixture.h"

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string, so
// a missing picture shows up as a failed comparison.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A task whose pictures go to a picts directory of its own, served under "/picts/".
struct picture_fixture : views_fixture {
    // Must stay declared before picts, which is initialised from its path.
    scratch_directory server;
    std::string picts = server.path + "/picts/";
    picture_fixture() {
        std::filesystem::create_directories(picts);
        config.statistics_server_directory = server.path.c_str();
        // Directory and URL both end in a slash, because picture names are joined straight onto
        // them.
        globals.report_pages->image_directory = picts.c_str();
        globals.report_pages->image_url = "/picts/";
    }
    bool exists(const std::string& name) { return std::filesystem::exists(picts + name); }
};

TEST(Pictures, EveryBuiltInPictureHasItsSizeAndVersion) {
    struct Case {
        const char* name;
        int width, height;
        const char* version;
    };
    // One row for each picture with its width, height and the GIF version its data must start
    // with. The tests further down that build tags use the same sizes, such as 14 by 12 for
    // go.gif.
    const Case cases[] = {
        {"dir.gif", 14, 12, "GIF89a"},          {"drive.gif", 14, 12, "GIF89a"},
        {"x.gif", 14, 12, "GIF89a"},            {"duplicate.gif", 14, 12, "GIF89a"},
        {"file.gif", 14, 12, "GIF89a"},         {"host3.gif", 14, 12, "GIF89a"},
        {"host.gif", 14, 12, "GIF89a"},         {"question.gif", 10, 10, "GIF89a"},
        {"net.gif", 14, 12, "GIF89a"},          {"go.gif", 14, 12, "GIF89a"},
        {"uncheck.gif", 9, 9, "GIF89a"},        {"check.gif", 9, 9, "GIF89a"},
        {"downarrow.gif", 9, 12, "GIF89a"},     {"uparrow.gif", 12, 12, "GIF89a"},
        {"lower.gif", 14, 12, "GIF89a"},        {"right.gif", 6, 11, "GIF89a"},
        {"right14.gif", 14, 12, "GIF89a"},      {"rright.gif", 14, 12, "GIF89a"},
        {"all.gif", 14, 12, "GIF89a"},          {"arrowminus.gif", 23, 14, "GIF89a"},
        {"arrowplus.gif", 23, 14, "GIF89a"},    {"arrownoexp.gif", 23, 14, "GIF89a"},
        {"down.gif", 11, 6, "GIF89a"},          {"down14.gif", 14, 12, "GIF89a"},
        {"ddown.gif", 14, 12, "GIF89a"},        {"info.gif", 12, 12, "GIF89a"},
        {"lock.gif", 12, 12, "GIF89a"},         {"defbbarl.gif", 2, 12, "GIF89a"},
        {"defbbarr.gif", 3, 12, "GIF87a"},      {"defbbaru.gif", 1, 12, "GIF87a"},
        {"addlogdata.gif", 25, 25, "GIF89a"},   {"rebuilddb.gif", 25, 25, "GIF89a"},
        {"editoptions.gif", 25, 25, "GIF89a"},  {"createconfig.gif", 25, 25, "GIF89a"},
        {"createmanyconfigs.gif", 25, 25, "GIF89a"}, {"databaseinfo.gif", 25, 25, "GIF89a"},
        {"deleteconfig.gif", 25, 25, "GIF89a"}, {"modifydefaultconfig.gif", 25, 25, "GIF89a"},
        {"modifyprefs.gif", 25, 25, "GIF89a"},  {"generatehtml.gif", 25, 25, "GIF89a"},
        {"sendviewbyemail.gif", 25, 25, "GIF89a"}, {"logout.gif", 25, 25, "GIF89a"},
        {"openconfig.gif", 25, 25, "GIF89a"},   {"quickstart.gif", 25, 25, "GIF89a"},
        {"saveas.gif", 25, 25, "GIF89a"},       {"scheduling.gif", 25, 25, "GIF89a"},
        {"title.gif", 90, 30, "GIF89a"},        {"docslogo.gif", 92, 44, "GIF89a"},
        {"docspicture.gif", 350, 47, "GIF89a"}, {"anim.gif", 64, 59, "GIF89a"},
        {"titleedge.gif", 1, 2, "GIF89a"},      {"updatedb.gif", 25, 25, "GIF89a"},
        {"viewdocs.gif", 25, 25, "GIF89a"},     {"expiredatabase.gif", 25, 25, "GIF89a"},
        {"convertdatabase.gif", 25, 25, "GIF89a"}, {"viewstats.gif", 25, 25, "GIF89a"},
        {"admin.gif", 25, 25, "GIF89a"},
    };
    for (const Case& c : cases) {
        const std::string_view* data = builtin_picture(c.name);
        // Stops here for an unknown name, as the next lines read through the pointer.
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(data->substr(0, 6), c.version) << c.name;
        // The gd call takes a pointer to non-const data but only reads it, so the cast does not
        // put the built-in bytes at risk. Decoding the picture, not just reading its header, shows
        // that the data is whole.
        gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(data->size()), const_cast<char*>(data->data()));
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(gdImageSX(image), c.width) << c.name;
        EXPECT_EQ(gdImageSY(image), c.height) << c.name;
        gdImageDestroy(image);
    }
    // Two names for one picture: the bytes have to match, not just the size.
    EXPECT_EQ(*builtin_picture("host3.gif"), *builtin_picture("host.gif"));
    EXPECT_EQ(builtin_picture("blank.gif"), nullptr) << "drawn, not stored";
    // The progress picture moves: more than one frame.
    const std::string_view anim = *builtin_picture("anim.gif");
    // In a GIF the byte 0x2C introduces an image block, so an animation has one for each of its
    // frames.
    EXPECT_GT(std::count(anim.begin(), anim.end(), '\x2C'), 1);
}

TEST(Pictures, WrittenWhenMissingAndNeverRewritten) {
    picture_fixture x;
    gif_data(x.t, "title.gif");
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    EXPECT_EQ(file_bytes(x.picts + "title.gif"), std::string(*builtin_picture("title.gif")));

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // gif_data looks for the file.
    std::ofstream(x.picts + "go.gif") << "mine";
    gif_data(x.t, "go.gif");
    EXPECT_EQ(file_bytes(x.picts + "go.gif"), "mine") << "an existing file is left alone";

    gif_data(x.t, "host3.gif");
    EXPECT_EQ(file_bytes(x.picts + "host3.gif"), std::string(*builtin_picture("host.gif")));

    // A name that is not built in is passed over without an error, which lets a page refer to a
    // picture the user supplies.
    gif_data(x.t, "users-own.gif");
    EXPECT_FALSE(x.t->error_flag);
    EXPECT_FALSE(x.exists("users-own.gif"));

    // The file on disk decides, not a memory of earlier writes: the same task wrote this picture
    // above and has to write it again once it is gone.
    std::filesystem::remove(x.picts + "title.gif");
    gif_data(x.t, "title.gif");
    EXPECT_TRUE(x.exists("title.gif")) << "written again after it was deleted";
}

TEST(Pictures, UnwritableDirectoryRaisesCreateFile) {
    picture_fixture x;
    // A directory that cannot be made: its parent is a plain file.
    std::ofstream(x.server.path + "/plain") << "x";
    // A path below a plain file cannot be created by any user, so the failure does not depend on
    // the permissions the test runs with.
    const std::string picts = x.server.path + "/plain/picts/";
    x.globals.report_pages->image_directory = picts.c_str();
    gif_data(x.t, "check.gif");
    EXPECT_EQ(x.take_error(), "{ERROR_CREATE_FILE_REASON}");
    // The error text takes the full path of the picture from PARAM1, not just its name.
    EXPECT_EQ(std::string(get_language_variable(x.t, "PARAM1").view()), picts + "check.gif");
}

TEST(Pictures, NothingWrittenWhenPicturesAreNotAvailable) {
    // No server directory is the built-in one, which another web server does not serve.
    picture_fixture x;
    x.config.statistics_server_directory = "";
    x.globals.cgi_mode = true;
    x.globals.web_server_mode = false;
    gif_data(x.t, "check.gif");
    EXPECT_FALSE(x.exists("check.gif"));
    // Nothing but this setting changes between the two calls, so it alone turns the refusal into a
    // write, and the earlier refusal must not have been remembered.
    x.globals.interactive = false;  // generated pages always have their pictures
    gif_data(x.t, "check.gif");
    EXPECT_TRUE(x.exists("check.gif"));
}

TEST(Pictures, BlankIsDrawnTransparent) {
    picture_fixture x;
    gif_data(x.t, "blank.gif");
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string bytes = file_bytes(x.picts + "blank.gif");
    gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdImageSX(image), 14);
    EXPECT_EQ(gdImageSY(image), 12);
    // gd answers -1 when a picture has no transparent colour. This index is also used to look up a
    // colour below, so it has to be checked first.
    const int transparent = gdImageGetTransparent(image);
    ASSERT_GE(transparent, 0);
    // Compares palette indices at a point near the middle of the 14 by 12 area: the drawn surface
    // must use the transparent entry itself, not merely a colour that looks the same.
    EXPECT_EQ(gdImageGetPixel(image, 7, 5), transparent);
    EXPECT_EQ(gdImageRed(image, transparent), 255);
    gdImageDestroy(image);
}

TEST(PictureTags, TagWritesTheMissingPicture) {
    picture_fixture x;
    // The last argument is no_write; with false, making the tag also puts the picture into the
    // directory, so the page never refers to a file that was not written.
    const sstring tag = make_image_tag(x.t, "go.gif", 14, 12, false);
    EXPECT_EQ(tag, "<img border=\"0\" width=\"14\" height=\"12\" src=\"/picts/go.gif\">");
    EXPECT_TRUE(x.exists("go.gif"));

    // From here to the end of the test, page output goes to this buffer, which is how the tag from
    // write_image_tag can be read back.
    page_capture page(x.t);
    write_image_tag(x.t, "check.gif", 9, 9, true);
    EXPECT_EQ(page.take(), "<img border=\"0\" width=\"9\" height=\"9\" src=\"/picts/check.gif\">");
    EXPECT_FALSE(x.exists("check.gif")) << "no_write leaves the files alone";

    // A name that is no plain picture name never becomes a file name, and cannot leave the attribute.
    EXPECT_EQ(make_image_tag(x.t, "../go\".gif", 1, 1, false),
              "<img border=\"0\" width=\"1\" height=\"1\" src=\"/picts/../go&quot;.gif\">");
    // Refusing such a name is silent: the tag is still returned, with the quote escaped so that it
    // cannot end the src attribute.
    EXPECT_FALSE(x.t->error_flag);
}

TEST(PictureTags, DimmedPictureLightensEveryColourButTheTransparentOne) {
    picture_fixture x;
    // A palette picture with three colours, one for each of the first three pixels. The fourth
    // pixel is not set and not checked.
    gdImagePtr base = gdImageCreate(4, 1);
    const int colours[] = {gdImageColorAllocate(base, 0, 100, 254), gdImageColorAllocate(base, 255, 0, 0),
                           gdImageColorAllocate(base, 10, 20, 30)};
    // The third colour becomes the transparent one, so the dimmed copy must treat it differently
    // from the other two.
    gdImageColorTransparent(base, colours[2]);
    for (int i = 0; i < 3; ++i) gdImageSetPixel(base, i, 0, colours[i]);
    int size = 0;
    // gd allocates this block, so it has to go back through gdFree, and only after the stream has
    // written it out.
    void* gif = gdImageGifPtr(base, &size);
    std::ofstream(x.picts + "mine.gif", std::ios::binary).write(static_cast<char*>(gif), size);
    gdFree(gif);
    gdImageDestroy(base);

    // The dim_ prefix asks for a lightened copy of the picture named after it. The base here is a
    // file of the user's own in the picture directory, not a built-in one.
    make_image_tag(x.t, "dim_mine.gif", 4, 1, false);
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);
    const std::string bytes = file_bytes(x.picts + "dim_mine.gif");
    gdImagePtr dim = gdImageCreateFromGifPtr(static_cast<int>(bytes.size()), const_cast<char*>(bytes.data()));
    ASSERT_NE(dim, nullptr);
    auto rgb = [&](int x0) {
        const int c = gdImageGetPixel(dim, x0, 0);
        return std::to_string(gdImageRed(dim, c)) + "," + std::to_string(gdImageGreen(dim, c)) + "," +
               std::to_string(gdImageBlue(dim, c));
    };
    // Each part becomes 192 plus a quarter of its value, rounded down: 0 gives 192, 100 gives 192
    // + 25 = 217 and 254 gives 192 + 63 = 255. The result cannot exceed 255.
    EXPECT_EQ(rgb(0), "192,217,255");
    EXPECT_EQ(rgb(1), "255,192,192");
    EXPECT_EQ(rgb(2), "10,20,30") << "the transparent entry keeps its value";
    gdImageDestroy(dim);

    // A dimmed built-in picture writes its base first.
    make_image_tag(x.t, "dim_go.gif", 14, 12, false);
    // Neither file existed before the call, so the base had to be written first for the dimmed
    // copy to have something to read.
    EXPECT_TRUE(x.exists("go.gif"));
    EXPECT_TRUE(x.exists("dim_go.gif"));
}

TEST(PictureTags, MailedViewRefersToAttachedPictures) {
    picture_fixture x;
    x.config.configuration_mode = "send_view_by_email";
    page_buffer parts(x.t, 64);
    // While this pointer is set, pictures used in tags are appended to the buffer as parts of the
    // mail.
    x.globals.mailed_pictures = &parts;
    // The content id is the MD5 of the picture's name, not of its bytes. The tag and the attached
    // part can each work it out and agree.
    const std::string digest(md5_hex_string(sstring("go.gif")).view());
    EXPECT_EQ(make_image_tag(x.t, "go.gif", 14, 12, false),
              ("<img border=\"0\" width=\"14\" height=\"12\" src=\"cid:" + digest + "\">").c_str());
    // A second use of the same picture must give a tag without attaching it again; the find and
    // rfind comparison below checks that.
    make_image_tag(x.t, "go.gif", 14, 12, false);
    // The animation is not attached even in a mail: its tag keeps the ordinary URL and its name
    // must not turn up in the mail parts.
    EXPECT_EQ(make_image_tag(x.t, "anim.gif", 64, 59, false),
              "<img border=\"0\" width=\"64\" height=\"59\" src=\"/picts/anim.gif\">");
    // The buffer is a local that is destroyed before the fixture, so the pointer to it must not
    // outlive this block of calls.
    x.globals.mailed_pictures = nullptr;
    ASSERT_FALSE(x.t->error_flag) << error_message_text(x.t);

    const std::string mail(parts.text(), parts.length());
    EXPECT_EQ(mail.find("--==boundary-1\nContent-Type: image/gif; name=\"go.gif\"\nContent-Location: go.gif\n"), 0u);
    EXPECT_NE(mail.find("Content-Id: <" + digest + ">\n"), std::string::npos);
    // The first and the last occurrence are at the same place only if there is just one.
    EXPECT_EQ(mail.find("Content-Location: go.gif"), mail.rfind("Content-Location: go.gif")) << "attached once";
    EXPECT_EQ(mail.find("anim.gif"), std::string::npos);
    // The picture's bytes in base64 lines of at most 72 characters, each ending CR LF.
    const std::string body = mail.substr(mail.find("\n\n") + 2);
    std::string joined;
    // Goes line by line and drops the line ends. A last line without CR LF would stop the test at
    // the assertion, so the step of end + 2 stays within the body and the loop finishes exactly at
    // its size.
    for (size_t start = 0; start < body.size();) {
        const size_t end = body.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 72u);
        joined += body.substr(start, end - start);
        start = end + 2;
    }
    // Base64 turns four characters into at most three bytes, so a buffer as long as the encoded
    // text is large enough.
    std::vector<char> decoded(joined.size() + 1);
    const int64_t count = base64_decode(joined.c_str(), decoded.data());
    // A negative count is taken as 0. Cast directly, it would become an enormous length and read
    // far past the buffer, whereas an empty string just fails the comparison.
    EXPECT_EQ(std::string(decoded.data(), static_cast<size_t>(std::max<int64_t>(count, 0))),
              std::string(builtin_picture("go.gif")->data(), builtin_picture("go.gif")->size()));
}

}  // namespace

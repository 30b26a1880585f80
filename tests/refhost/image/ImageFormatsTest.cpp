// What vq_render writes: OpenEXR read back with OpenEXR, 16-bit PNG read back with libpng, crops,
// and --check, which writes nothing.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <png.h>

#include "refhost/HostRun.h"

namespace {

// Ground below, sky above: the horizon crosses the image.
const char* const kScene = R"j({
  "planet": {"radius": 6371000, "ground": [0.2, 0.4, 0.1]},
  "background": [0.3, 0.5, 0.9],
  "camera": {"eye": [0, 0, 6372000], "lookAt": [100000, 0, 6371000], "fieldOfView": 60, "width": 12, "height": 8},
  "lights": [{"type": "sun", "direction": [1, 0, 1]}],
  "atmosphere": {"type": "VQ Volumetric Fog (4e)", "parameters": {"Caching": false}}
})j";

// The defaults are values that no good file gives: a missing renderTime attribute leaves -1, which
// fails the test's check for at least 0, and missing strings stay empty.
struct ExrImage {
    Imath::Box2i display, data;
    std::string scene, module;
    float renderTime = -1;
    Imf::PixelType type = Imf::NUM_PIXELTYPES;
    std::vector<float> red;  // over the data window
};

// InputFile throws when the file can't be opened or isn't OpenEXR, which fails the calling test.
// An R channel must be present, because its type is read straight through the pointer that
// findChannel returns.
ExrImage readExr(const std::string& path) {
    ExrImage image;
    Imf::InputFile file(path.c_str());
    const Imf::Header& h = file.header();
    image.display = h.displayWindow();
    image.data = h.dataWindow();
    if (auto* a = h.findTypedAttribute<Imf::StringAttribute>("scene")) image.scene = a->value();
    if (auto* a = h.findTypedAttribute<Imf::StringAttribute>("module")) image.module = a->value();
    if (auto* a = h.findTypedAttribute<Imf::FloatAttribute>("renderTime")) image.renderTime = a->value();
    image.type = h.channels().findChannel("R")->type;
    // Both corners of an OpenEXR window are inclusive, hence the + 1: a window from (3, 2) to (8,
    // 4) is 6 x 3 pixels.
    const int w = image.data.max.x - image.data.min.x + 1, hgt = image.data.max.y - image.data.min.y + 1;
    image.red.resize(static_cast<std::size_t>(w) * hgt);
    Imf::FrameBuffer frame;
    // Slice::Make shifts the base pointer by the window's origin, so the pixel at data.min lands
    // in red[0] even when the window doesn't start at (0, 0). Asking for FLOAT makes OpenEXR widen
    // half samples while reading, so one buffer serves both file types.
    frame.insert("R", Imf::Slice::Make(Imf::FLOAT, image.red.data(), image.data, sizeof(float), sizeof(float) * w));
    file.setFrameBuffer(frame);
    file.readPixels(image.data.min.y, image.data.max.y);
    return image;
}

struct Png16 {
    int width = 0, height = 0, depth = 0;
    // Row by row, three codes a pixel: channel c of pixel (x, y) is at (y * width + x) * 3 + c.
    std::vector<unsigned> codes;  // RGB
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Rows of 16-bit RGB codes (empty when the file is not such a PNG).
void readPngRows(std::FILE* f, Png16& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports an error by jumping back here, so this must be
    // set before the first read. The image is then reset, and a file that breaks off halfway
    // yields depth 0 and no codes instead of a partial result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image = Png16();
        return;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.depth = png_get_bit_depth(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // PNG stores 16-bit samples high byte first: bytes 0x12, 0x34 become 0x1234. A row of 12
        // RGB pixels is 72 bytes and gives 36 codes.
        for (std::size_t i = 0; i + 1 < row.size(); i += 2)
            image.codes.push_back(static_cast<unsigned>(row[i] << 8 | row[i + 1]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

Png16 readPng(const std::string& path) {
    Png16 image;
    // unique_ptr doesn't call its deleter on null, so a file that can't be opened simply returns
    // the empty image, whose depth of 0 fails the test's assertion.
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (f) readPngRows(f.get(), image);
    return image;
}

// The standard sRGB encoding of a linear value: a straight line near black, then a power curve. 1
// maps to 1.055 - 0.055 = 1.
double srgb(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

TEST(ImageFormats, ExrHoldsTheLinearValuesAndTheRender) {
    HostSandbox box;
    const FloatImage reference = box.RenderImage(kScene);
    ASSERT_FALSE(reference.Empty());
    for (const char* type : {"half", "float"}) {
        SCOPED_TRACE(type);
        const std::string name = std::string("image-") + type + ".exr";
        HostRun run = box.Render("scene.json", name, {"--exr-type", type});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const ExrImage exr = readExr(box.Path(name));
        EXPECT_EQ(exr.type, std::string(type) == "half" ? Imf::HALF : Imf::FLOAT);
        EXPECT_EQ(exr.display.max, Imath::V2i(11, 7));
        // Nothing is cropped here, so the data window must fill the whole display window.
        EXPECT_EQ(exr.data, exr.display);
        EXPECT_EQ(exr.scene, "scene.json");
        // rfind from position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the name free.
        EXPECT_EQ(exr.module.rfind("Zarnholm Volumetrics.", 0), 0u) << exr.module;
        EXPECT_GE(exr.renderTime, 0);
        // half keeps 11 significant bits
        const double tolerance = std::string(type) == "half" ? 1.0 / 1024 : 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                // Narrowed to float as in the file: the float run has tolerance 0, so a double
                // that a float can't hold exactly would otherwise fail.
                const double expected = static_cast<float>(reference.At(x, y).red);
                EXPECT_NEAR(exr.red[static_cast<std::size_t>(y) * 12 + x], expected, tolerance * expected)
                    << x << "," << y;
            }
    }
}

TEST(ImageFormats, SixteenBitPngCodesTheSrgbCurve) {
    HostSandbox box;
    const FloatImage reference = box.RenderImage(kScene);
    ASSERT_FALSE(reference.Empty());
    ASSERT_EQ(box.Render("scene.json", "deep.png", {"--png-depth", "16"}).exitStatus, 0);
    const Png16 png = readPng(box.Path("deep.png"));
    // readPngRows pairs bytes whatever the depth, so the codes mean something only once the depth
    // is known to be 16.
    ASSERT_EQ(png.depth, 16);
    ASSERT_EQ(png.codes.size(), 12u * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 3; ++c) {
                // Integer codes can't go outside 0 to 1, so the expected value is clamped before
                // the curve: a linear 1.7 must give 65535.
                const double v =
                    std::min(1.0, std::max(0.0, static_cast<double>(static_cast<float>(reference.At(x, y)[c]))));
                // Rounding to the nearest code is off by at most 0.5, and the last 0.01 allows for
                // arithmetic error. A linear 0.5 encodes to about 0.73536, or 48191.6, so the code
                // must be 48192.
                EXPECT_NEAR(png.codes[(static_cast<std::size_t>(y) * 12 + x) * 3 + c], srgb(v) * 65535, 0.51);
            }
}

// A crop is the same pixels as the whole render, the rest black; an EXR keeps only its window. So
// it is with the fog's sample cache on too: a crop renders the tiles it touches.
TEST(ImageFormats, CropRendersItsWindowOfTheFrame) {
    for (const char* caching : {"Caching=0", "Caching=1"}) {
        SCOPED_TRACE(caching);
        HostSandbox box;
        // The mitchell filter reaches 2 pixels, so pixels at the crop's edge draw on samples
        // outside it. They match the whole render only if columns 1 to 10 and rows 0 to 6 are
        // traced too.
        const FloatImage whole = box.RenderImage(kScene, {"--spp", "4", "--filter", "mitchell", "--set", caching});
        ASSERT_FALSE(whole.Empty());
        // One run writes both files, so the full-size PFM and the windowed EXR come from the same
        // render.
        HostRun run = box.Render(
            "scene.json", "crop.pfm",
            {"--spp", "4", "--filter", "mitchell", "--crop", "3,2,9,5", "--output", "crop.exr", "--set", caching});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const FloatImage crop = ReadPfm(box.Path("crop.pfm"));
        ASSERT_EQ(crop.width, 12);
        ASSERT_EQ(crop.height, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                // The crop's X1 and Y1 are exclusive: 3,2,9,5 covers columns 3 to 8 and rows 2 to
                // 4.
                const bool inside = x >= 3 && x < 9 && y >= 2 && y < 5;
                if (inside)
                    EXPECT_NEAR(crop.At(x, y).green, whole.At(x, y).green, 1e-6) << x << "," << y;
                else
                    EXPECT_EQ(crop.At(x, y), Color()) << x << "," << y;
            }
        const ExrImage exr = readExr(box.Path("crop.exr"));
        EXPECT_EQ(exr.data.min, Imath::V2i(3, 2));
        // The exclusive corner (9, 5) becomes OpenEXR's inclusive (8, 4), while the display window
        // keeps the full frame.
        EXPECT_EQ(exr.data.max, Imath::V2i(8, 4));
        EXPECT_EQ(exr.display.max, Imath::V2i(11, 7));
    }
}

TEST(ImageFormats, CheckReadsEverythingAndWritesNothing) {
    HostSandbox box;
    box.Write("scene.json", kScene);
    HostRun run = box.Run(
        {"--module", TestModulePath(), "--scene", "scene.json", "--check", "--output", "out.png", "--spp", "4"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("12 x 8 pixels"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 eye rays per pixel"), std::string::npos) << run.out;
    // The output is named in the report although it is never written.
    EXPECT_NE(run.out.find("out.png"), std::string::npos) << run.out;
    EXPECT_FALSE(box.Exists("out.png"));
    // An expression that doesn't parse is found without rendering and exits with 1, unlike the
    // option faults tested below, which exit with 2.
    HostRun bad =
        box.Run({"--module", TestModulePath(), "--scene", "scene.json", "--check", "--set", "Density=fbm(x)"});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find("does not parse"), std::string::npos) << bad.err;
}

TEST(ImageFormats, BadEncodingsAndCropsAreUsageFaults) {
    struct Case {
        std::vector<std::string> extra;
        std::string expected;
    };
    // The crop 4,2,3,5 has four numbers but X0 above X1, so it gets the same message as a missing
    // number. 0,0,13,8 is well formed and fails only against the scene's width of 12, hence its
    // own message. The last seed is 2^53 + 1, which a double would round to 2^53 and so take for a
    // seed in range.
    const std::vector<Case> cases = {
        {{"--exr-type", "double"}, "--exr-type: expected half or float"},
        {{"--png-depth", "12"}, "--png-depth: expected 8 or 16"},
        {{"--crop", "1,2,3"}, "--crop: expected X0,Y0,X1,Y1"},
        {{"--crop", "4,2,3,5"}, "--crop: expected X0,Y0,X1,Y1"},
        {{"--crop", "0,0,13,8"}, "--crop 0,0,13,8: outside the 12 x 8 image"},
        {{"--spp", "0"}, "--spp: expected a whole number from 1 to 1024"},
        {{"--filter", "lanczos"}, "--filter: expected box or gaussian or mitchell"},
        {{"--seed", "-1"}, "--seed: expected a whole number from 0 to 2^53"},
        {{"--seed", "9007199254740993"}, "--seed: expected a whole number from 0 to 2^53"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new sandbox for each case, so that an image left by one can't affect the check that
        // the next wrote none.
        HostSandbox box;
        box.Write("scene.json", kScene);
        HostRun run = box.Render("scene.json", "image.png", c.extra);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_FALSE(box.Exists("image.png"));
    }
}

}  // namespace

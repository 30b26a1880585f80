/*
 * Writes the rendered window of an image as an OpenEXR file and tells whether an existing one is
 * complete. WriteExr chooses the pixel type, and the templates carry it through the copying of
 * values and the file's layout. Only the window's pixels are stored, but the header also records
 * the full image size, and that is what ExrIsWhole compares.
 */
#include <exception>
#include <stdexcept>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include "refhost/image/ImageWriters.h"

namespace {

constexpr const char* kChannels[3] = {"R", "G", "B"};

// The window's pixels, channel after channel interleaved per pixel, in the file's type.
template <typename Value>
std::vector<Value> windowValues(const Image& image) {
    const PixelWindow& w = image.window;
    std::vector<Value> values;
    // Three values per pixel of the window, not of the image: a 4 x 2 window reserves 24. The
    // count is widened first so that it cannot overflow int.
    values.reserve(static_cast<std::size_t>(w.Width()) * w.Height() * 3);
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x)
            for (int channel = 0; channel < 3; ++channel)
                values.push_back(Value(static_cast<float>(image.At(x, y)[channel])));
    return values;
}

Imf::Header headerFor(const Image& image, Imf::PixelType type, const ImageProvenance& provenance) {
    const PixelWindow& w = image.window;
    // OpenEXR boxes include their last pixel, while a PixelWindow ends one past it, hence the - 1.
    // Columns x0 = 100 to x1 = 200 become 100 to 199.
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(image.width - 1, image.height - 1));
    const Imath::Box2i data(Imath::V2i(w.x0, w.y0), Imath::V2i(w.x1 - 1, w.y1 - 1));
    Imf::Header header(display, data);
    for (const char* name : kChannels) header.channels().insert(name, Imf::Channel(type));
    header.insert("scene", Imf::StringAttribute(provenance.sceneFile));
    header.insert("module", Imf::StringAttribute(provenance.moduleAbout));
    header.insert("renderTime", Imf::FloatAttribute(static_cast<float>(provenance.renderSeconds)));
    return header;
}

template <typename Value>
void writeValues(const Image& image, const std::string& path, Imf::PixelType type, const ImageProvenance& provenance) {
    const std::vector<Value> values = windowValues<Value>(image);
    const Imf::Header header = headerFor(image, type, provenance);
    Imf::FrameBuffer frame;
    // Bytes from one pixel to the next: 6 for half, 12 for float. A row of 100 half pixels is 600
    // bytes. Each channel starts one value after the previous, and Slice::Make shifts the base so
    // that the window's first pixel finds the first value.
    const std::size_t xStride = 3 * sizeof(Value);
    for (int channel = 0; channel < 3; ++channel)
        frame.insert(kChannels[channel], Imf::Slice::Make(type, values.data() + channel, header.dataWindow(), xStride,
                                                          xStride * static_cast<std::size_t>(image.window.Width())));
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    // The frame buffer only points into `values`, which must therefore live until this call
    // returns.
    file.writePixels(image.window.Height());
}

}  // namespace

void WriteExr(const Image& image, const std::string& path, const std::string& name, ExrType type,
              const ImageProvenance& provenance) {
    try {
        if (type == ExrType::Half)
            writeValues<half>(image, path, Imf::HALF, provenance);
        else
            writeValues<float>(image, path, Imf::FLOAT, provenance);
    } catch (const std::exception& e) {
        // Reports `name`, as `path` may be a temporary one.
        throw std::runtime_error(name + ": the EXR could not be written: " + e.what());
    }
}

bool ExrIsWhole(const std::string& path, int width, int height) {
    try {
        Imf::InputFile file(path.c_str());
        const Imath::Box2i display = file.header().displayWindow();
        // The display window is compared, so a cropped render still matches the full size.
        if (display.max.x - display.min.x + 1 != width || display.max.y - display.min.y + 1 != height) return false;
        return file.isComplete();
    } catch (const std::exception&) {
        // A missing or unreadable file counts as not whole and is no error.
        return false;
    }
}

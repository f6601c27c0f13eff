/*
 * Decodes image files into the layers of a CImage, and encodes a CImage as PNG bytes for saving.
 * DecodeFile sends input that starts with the PNG signature to libpng and all other input to stb.
 * Both paths yield 8-bit straight-alpha RGBA rows, one DecodedImage per frame. CreateFromData
 * wraps each frame as a 2D graphics image over those rows and hands it to a layer. For encoding,
 * formats the hand-over cannot describe are first converted to A8R8G8B8; PrepareRows then repacks
 * the image's bytes into PNG rows, and EncodePNG writes them into memory with libpng.
 */
#include "Images/CImage.h"

#include "CFData.h"
#include "CGColorSpace.h"
#include "CGDataProvider.h"
#include "CGImage.h"
#include "NFileUtilities.h"

#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

// File decoding and PNG encoding of images: libpng for PNG, stb for the other formats.

namespace
{
constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Upper bound for all frames of an animated file together.
constexpr uint64_t kMaxAnimationBytes = uint64_t(256) << 20;

bool IsPNG(const uint8_t* data, size_t length)
{
    return length >= sizeof(kPNGSignature) && std::memcmp(data, kPNGSignature, sizeof(kPNGSignature)) == 0;
}

bool IsGIF(const uint8_t* data, size_t length)
{
    return length >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// Rejects zero sizes as well as oversize ones; the pixel product is computed in 64 bits before it
// is tested against kMaxPixels.
bool WithinLimits(uint64_t width, uint64_t height)
{
    return width > 0 && height > 0 && width <= CImage::kMaxDimension && height <= CImage::kMaxDimension &&
           width * height <= CImage::kMaxPixels;
}

// A decoded image: 8-bit RGBA rows, straight alpha (opaque where the file has none).
struct DecodedImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    bool hasSRGBIntent = false;
    int sRGBIntent = 0;
};

struct PNGSource
{
    const uint8_t* data;
    size_t length;
    size_t offset;
};

// libpng calls this for every read. A request past the end raises png_error, which jumps through
// FailPNG back to the setjmp in DecodePNG, so a truncated file becomes kNErrMalformed. offset
// never exceeds length, so the subtraction cannot wrap.
void ReadPNGBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (count > source->length - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

void IgnorePNGWarning(png_structp, png_const_charp) {}

// Installed as libpng's error handler. It never returns: it drops the message and jumps to the
// caller's setjmp point with value 1.
void FailPNG(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// State kept on the heap, so nothing the error jump skips over needs unwinding.
struct PNGReadState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    PNGSource source{};
    std::vector<png_bytep> rows;
    DecodedImage image;
    // Stays kNErrMalformed unless ReadPNGInto runs to its last line.
    NStatus status = kNErrMalformed;

    // Runs when DecodePNG's unique_ptr is destroyed, whether after success, an early return or an
    // error jump, so libpng's structures are freed on every path.
    ~PNGReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void ReadPNGInto(PNGReadState& state)
{
    png_structp png = state.png;
    png_infop info = state.info;
    png_set_read_fn(png, &state.source, ReadPNGBytes);
    // Makes png_read_info itself reject headers wider or taller than kMaxDimension. The chunk
    // limits cap a single chunk allocation at 8 MiB and the number of stored chunks at 1000.
    png_set_user_limits(png, CImage::kMaxDimension, CImage::kMaxDimension);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Also bounds the total pixel count, which the per-dimension limits above do not check.
    if (!WithinLimits(width, height))
        png_error(png, "too large");
    int intent = 0;
    // Read from the header before any transform is set; the intent is only copied out to the layer
    // metadata later.
    if (png_get_sRGB(png, info, &intent) != 0)
    {
        state.image.hasSRGBIntent = true;
        state.image.sRGBIntent = intent;
    }

    png_set_expand(png); // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    // Together these transforms turn every colour type into four 8-bit bytes per pixel. For
    // example, 16-bit grey with alpha is cut to 8 bits, widened to RGB and keeps its alpha, while
    // plain RGB gets a 0xFF alpha byte appended after the colour.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image run all interlace passes, so every row comes out complete.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Checks that the transforms really gave four bytes per pixel, since the row pointers below
    // assume width * 4.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected layout");

    state.image.width = width;
    state.image.height = height;
    state.image.rgba.resize(size_t(width) * height * 4);
    state.rows.resize(height);
    // Each row pointer points into the single rgba vector, so no per-row copy is needed after
    // reading.
    for (png_uint_32 y = 0; y < height; ++y)
        state.rows[y] = state.image.rgba.data() + size_t(y) * width * 4;
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    state.status = kNoErr;
}

NStatus DecodePNG(const uint8_t* data, size_t length, DecodedImage& image)
{
    // The state lives on the heap so that a libpng jump out of ReadPNGInto leaves no C++ objects
    // to unwind. Only this unique_ptr lives in this frame, and it is destroyed on every return.
    auto state = std::make_unique<PNGReadState>();
    state->source = PNGSource{data, length, 0};
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPNG, IgnorePNGWarning);
    if (state->png == nullptr)
        return kNErrMemory;
    state->info = png_create_info_struct(state->png);
    if (state->info == nullptr)
        return kNErrMemory;
    // setjmp returns 0 here. A later png_error anywhere in the read makes it return 1 again, and
    // then this returns kNErrMalformed.
    if (setjmp(png_jmpbuf(state->png)) != 0)
        return kNErrMalformed;
    // Vector growth inside ReadPNGInto may throw; that is reported as kNErrMemory rather than as a
    // decode error.
    try
    {
        ReadPNGInto(*state);
    }
    catch (const std::bad_alloc&)
    {
        return kNErrMemory;
    }
    image = std::move(state->image);
    return state->status;
}

// Counts the image descriptors of a GIF by walking its blocks; stops at the trailer or at damage.
uint64_t CountGIFFrames(const uint8_t* data, size_t length)
{
    // Skips the 13-byte header and screen descriptor. If the top bit of the screen's packed byte
    // is set, a global colour table of 3 * 2^(n+1) bytes follows; for example, n = 7 gives 768
    // bytes.
    size_t at = 13;
    if (length < at)
        return 0;
    if ((data[10] & 0x80) != 0)
        at += 3u * (2u << (data[10] & 7));
    // Consumes size-prefixed sub-blocks up to the zero-size terminator, and returns false when the
    // data ends first. at may jump past length; the loop test catches that.
    auto skipSubBlocks = [&]() {
        while (at < length)
        {
            const size_t size = data[at++];
            if (size == 0)
                return true;
            at += size;
        }
        return false;
    };
    uint64_t frames = 0;
    while (at < length)
    {
        const uint8_t block = data[at++];
        // Only two block kinds are walked: one with a label byte followed by sub-blocks, and the
        // image descriptor. Any other byte, the trailer included, ends the walk.
        if (block == 0x21)
        {
            ++at; // label
            if (!skipSubBlocks())
                break;
        }
        else if (block == 0x2C)
        {
            // The descriptor's nine bytes after the marker must be present; the last of them holds
            // the local colour table flag and size.
            if (at + 9 > length)
                break;
            const uint8_t flags = data[at + 8];
            at += 9;
            if ((flags & 0x80) != 0)
                at += 3u * (2u << (flags & 7));
            ++at; // code size
            // A frame counts as soon as its descriptor parses, even if its data sub-blocks are cut
            // short.
            ++frames;
            if (!skipSubBlocks())
                break;
        }
        else
            break;
    }
    return frames;
}


NStatus DecodeWithStb(const uint8_t* data, size_t length, std::vector<DecodedImage>& images)
{
    // stb takes an int length, so larger buffers are refused before any call.
    if (length > size_t(INT32_MAX))
        return kNErrMalformed;
    int width = 0, height = 0, components = 0;
    // Reads only the header, so oversize images are refused before any pixels are allocated.
    if (stbi_info_from_memory(data, int(length), &width, &height, &components) == 0 || !WithinLimits(width, height))
        return kNErrMalformed;
    // Four bytes per pixel, because both loads below ask stb for 4 components.
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 4;

    if (IsGIF(data, length))
    {
        const uint64_t frames = CountGIFFrames(data, length);
        // Budget check before decoding: one more than the frame count, times the frame size, must
        // fit in 256 MiB. For example, 100 x 100 frames take 40000 bytes each, so at most 6709
        // frames pass ((6709 + 1) * 40000 = 268400000).
        if (frames == 0 || (frames + 1) * frameBytes > kMaxAnimationBytes)
            return kNErrMalformed;
        int* delays = nullptr;
        int layers = 0;
        stbi_uc* pixels =
            stbi_load_gif_from_memory(data, int(length), &delays, &width, &height, &layers, &components, 4);
        if (pixels == nullptr)
            return kNErrMalformed;
        // Frame delays are not kept.
        stbi_image_free(delays);
        for (int layer = 0; layer < layers; ++layer)
        {
            DecodedImage image;
            image.width = uint32_t(width);
            image.height = uint32_t(height);
            // stb returns all layers back to back, each frameBytes long.
            const stbi_uc* frame = pixels + size_t(layer) * size_t(frameBytes);
            image.rgba.assign(frame, frame + frameBytes);
            images.push_back(std::move(image));
        }
        stbi_image_free(pixels);
        return images.empty() ? kNErrMalformed : kNoErr;
    }

    stbi_uc* pixels = stbi_load_from_memory(data, int(length), &width, &height, &components, 4);
    if (pixels == nullptr)
        return kNErrMalformed;
    DecodedImage image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    images.push_back(std::move(image));
    return kNoErr;
}

NStatus DecodeFile(const void* data, unsigned length, std::vector<DecodedImage>& images)
{
    // Null or empty input counts as malformed, not as a memory error.
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || length == 0)
        return kNErrMalformed;
    // Catches bad_alloc from the vector growth and push_back calls in either path.
    try
    {
        // The signature alone selects libpng. Every other input, GIF included, goes to stb, which
        // decides by itself whether it can read it.
        if (IsPNG(bytes, length))
        {
            DecodedImage image;
            const NStatus status = DecodePNG(bytes, length, image);
            if (status == kNoErr)
                images.push_back(std::move(image));
            return status;
        }
        return DecodeWithStb(bytes, length, images);
    }
    catch (const std::bad_alloc&)
    {
        return kNErrMemory;
    }
}

// PNG writing into memory.
struct PNGWriteState
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    NData out;

    // Freed by EncodePNG's unique_ptr on every return, including after an error jump.
    ~PNGWriteState() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// Appends each piece of encoder output to out. A failed append raises png_error, which jumps back
// to EncodePNG's setjmp.
void WritePNGBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* state = static_cast<PNGWriteState*>(png_get_io_ptr(png));
    if (count != 0 && state->out.AppendData(count, data) == nullptr)
        png_error(png, "out of memory");
}

// Nothing to flush, because the output lives in memory.
void FlushPNG(png_structp) {}

// Rows ready for the encoder: 8 or 16 bits per channel (16-bit samples big-endian), 1, 3 or 4 channels.
struct PNGRows
{
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    size_t rowBytes = 0;
    std::vector<uint8_t> bytes;
};

NStatus EncodePNG(const PNGRows& rows, NData& png)
{
    auto state = std::make_unique<PNGWriteState>();
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPNG, IgnorePNGWarning);
    if (state->png == nullptr)
        return kNErrMemory;
    state->info = png_create_info_struct(state->png);
    if (state->info == nullptr)
        return kNErrMemory;
    // Built before setjmp, so no object is constructed between setjmp and a possible jump.
    // libpng's interface takes non-const row pointers, hence the const_cast.
    std::vector<png_bytep> pointers(rows.height);
    for (uint32_t y = 0; y < rows.height; ++y)
        pointers[y] = const_cast<uint8_t*>(rows.bytes.data()) + y * rows.rowBytes;
    // Every libpng error while writing, from bad header values to a failed append, is reported as
    // kNErrMemory.
    if (setjmp(png_jmpbuf(state->png)) != 0)
        return kNErrMemory;
    png_set_write_fn(state->png, state.get(), WritePNGBytes, FlushPNG);
    png_set_IHDR(state->png, state->info, rows.width, rows.height, rows.bitDepth, rows.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state->png, state->info);
    png_write_image(state->png, pointers.data());
    png_write_end(state->png, nullptr);
    // png changes only on success; after an error it keeps its old contents.
    png = std::move(state->out);
    return kNoErr;
}

// Writes the most significant byte first, as PNG stores 16-bit samples.
void PutBig16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// Maps 0..1 to 0..65535, clamping values outside that range and turning NaN into 0. For example,
// 0.5 gives round(32767.5) = 32768.
uint32_t UnitTo16(float value)
{
    if (std::isnan(value))
        return 0;
    return uint32_t(std::round(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

// The bytes are reversed when little is false, then reinterpreted as a float in host order.
float FloatAt(const uint8_t* at, bool little)
{
    uint8_t bytes[4] = {at[0], at[1], at[2], at[3]};
    if (!little)
        std::reverse(bytes, bytes + 4);
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

uint32_t Unit16At(const uint8_t* at, bool little)
{
    return little ? uint32_t(at[0] | at[1] << 8) : uint32_t(at[0] << 8 | at[1]);
}

// Converts half precision arithmetically. Subnormals are mantissa * 2^-24, and normals are
// (mantissa + 1024) * 2^(exponent - 25). For example, 0x3C00 has exponent 15 and mantissa 0,
// giving 1024 * 2^-10 = 1.0. Exponent 31 gives infinity or NaN.
float HalfToFloat(uint32_t half)
{
    const int exponent = half >> 10 & 31, mantissa = half & 1023;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(float(mantissa | 1024), exponent - 25);
    return (half & 0x8000) != 0 ? -value : value;
}

// A 2D graphics image in a form PNG holds, read as its layout describes it; false for layouts without one.
bool PrepareRows(CGImageRef image, PNGRows& rows)
{
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    const size_t bitsPerComponent = CGImageGetBitsPerComponent(image), bitsPerPixel = CGImageGetBitsPerPixel(image);
    const size_t rowBytes = CGImageGetBytesPerRow(image);
    const CGBitmapInfo info = CGImageGetBitmapInfo(image);
    const CGImageAlphaInfo alphaInfo = CGImageGetAlphaInfo(image);
    const CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    const bool floats = (info & kCGBitmapFloatComponents) != 0;
    const size_t components = CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image));
    // Also guarantees a height of at least 1, which the bounds test below needs for height - 1.
    if (!WithinLimits(width, height))
        return false;
    // Copies the provider's bytes; hold releases that copy on every return.
    CFDataRef bytes = CGDataProviderCopyData(CGImageGetDataProvider(image));
    if (bytes == nullptr)
        return false;
    const uint8_t* data = CFDataGetBytePtr(bytes);
    const size_t available = size_t(CFDataGetLength(bytes));
    std::unique_ptr<const void, void (*)(const void*)> hold(bytes, [](const void* b) { CFRelease(b); });
    // Only the last row may be shorter than rowBytes, since it needs just its own pixels. For
    // example, 10 rows of 100 RGBA pixels with 416-byte rows need 416 * 9 + 400 = 4144 bytes.
    if (rowBytes * (height - 1) + width * bitsPerPixel / 8 > available)
        return false;
    rows.width = uint32_t(width);
    rows.height = uint32_t(height);
    auto row = [&](size_t y) { return data + y * rowBytes; };

    // Single-channel colour spaces are accepted only without alpha, as 8-bit bytes or 32-bit
    // floats; every other layout must have three channels.
    if (components == 1 && alphaInfo == kCGImageAlphaNone &&
        ((bitsPerComponent == 8 && bitsPerPixel == 8) || (bitsPerComponent == 32 && bitsPerPixel == 32 && floats)))
    {
        // Grey: 8-bit pixels as their bytes, floats clamped to 0 to 1.
        rows.colourType = PNG_COLOR_TYPE_GRAY;
        rows.rowBytes = width;
        rows.bytes.resize(rows.rowBytes * height);
        // Floats pass through 16 bits, and dividing by 257 maps 65535 to 255. For example, 0.5
        // gives 32768 / 257 = 127.
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                rows.bytes[y * width + x] = bitsPerComponent == 8
                                                ? row(y)[x]
                                                : uint8_t(UnitTo16(FloatAt(row(y) + x * 4, order == kCGBitmapByteOrder32Little)) / 257);
        return true;
    }
    if (components != 3)
        return false;
    if (bitsPerComponent == 8 && !floats && (bitsPerPixel == 24 || bitsPerPixel == 32))
    {
        // The four alpha values from premultiplied-last to first carry real alpha. The skip-first
        // and skip-last layouts have a padding byte, which is dropped.
        const bool alpha = alphaInfo >= kCGImageAlphaPremultipliedLast && alphaInfo <= kCGImageAlphaFirst;
        const bool premultiplied = alphaInfo == kCGImageAlphaPremultipliedLast || alphaInfo == kCGImageAlphaPremultipliedFirst;
        const bool first = alphaInfo == kCGImageAlphaPremultipliedFirst || alphaInfo == kCGImageAlphaFirst ||
                           alphaInfo == kCGImageAlphaNoneSkipFirst;
        const size_t pixelBytes = bitsPerPixel / 8;
        // A three-byte pixel requires kCGImageAlphaNone, and kCGImageAlphaNone requires a
        // three-byte pixel.
        if ((pixelBytes == 3) != (alphaInfo == kCGImageAlphaNone))
            return false;
        // With 32-bit little byte order, the bytes in memory are the pixel word reversed;
        // reversing them restores the alpha-first or alpha-last order that alphaInfo describes.
        const bool reversed = pixelBytes == 4 && order == kCGBitmapByteOrder32Little;
        const int channels = alpha ? 4 : 3;
        rows.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        rows.rowBytes = width * channels;
        rows.bytes.resize(rows.rowBytes * height);
        for (size_t y = 0; y < height; ++y)
        {
            uint8_t* out = rows.bytes.data() + y * rows.rowBytes;
            for (size_t x = 0; x < width; ++x, out += channels)
            {
                uint8_t in[4];
                std::memcpy(in, row(y) + x * pixelBytes, pixelBytes);
                if (reversed)
                    std::reverse(in, in + 4);
                // With first set, the alpha or padding byte sits before the colour bytes.
                const uint8_t* colour = first && pixelBytes == 4 ? in + 1 : in;
                const uint8_t a = pixelBytes == 4 ? (first ? in[0] : in[3]) : 255;
                // Premultiplied colour is divided back out with rounding and capped at 255; zero
                // alpha gives black. For example, colour 64 at alpha 128 gives (16320 + 64) / 128
                // = 128.
                for (int c = 0; c < 3; ++c)
                    out[c] = premultiplied ? (a == 0 ? 0 : uint8_t(std::min(255, (colour[c] * 255 + a / 2) / a)))
                                           : colour[c];
                if (alpha)
                    out[3] = a;
            }
        }
        return true;
    }
    if ((bitsPerComponent == 16 && bitsPerPixel == 64) || (bitsPerComponent == 32 && bitsPerPixel == 128 && floats))
    {
        // The wide formats are accepted only with alpha or padding as the last component, so the
        // four components are read as R, G, B, then A.
        if (alphaInfo != kCGImageAlphaLast && alphaInfo != kCGImageAlphaNoneSkipLast)
            return false;
        // Either little-endian flag means each component's bytes are stored low byte first.
        const bool little = order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder32Little;
        rows.bitDepth = 16;
        rows.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        rows.rowBytes = width * 8;
        rows.bytes.resize(rows.rowBytes * height);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x)
                for (int channel = 0; channel < 4; ++channel)
                {
                    uint32_t value;
                    // 32-bit components are always floats, because the branch condition requires
                    // it. 16-bit components are half floats or unsigned integers, depending on the
                    // float flag.
                    if (bitsPerComponent == 32)
                        value = UnitTo16(FloatAt(row(y) + x * 16 + channel * 4, little));
                    else if (floats)
                        value = UnitTo16(HalfToFloat(Unit16At(row(y) + x * 8 + channel * 2, little)));
                    else
                        value = Unit16At(row(y) + x * 8 + channel * 2, little);
                    // Padding is written as fully opaque.
                    if (channel == 3 && alphaInfo == kCGImageAlphaNoneSkipLast)
                        value = 65535;
                    PutBig16(rows.bytes.data() + y * rows.rowBytes + x * 8 + channel * 2, value);
                }
        return true;
    }
    return false;
}

// Formats whose memory the image handed to the 2D graphics interface describes as it is.
bool HandsOverAsStored(IBPixelFormat format)
{
    // Every other format is converted to A8R8G8B8 by CopyAsPNGData before the hand-over.
    switch (format)
    {
    case kIBPixelFormatR8:
    case kIBPixelFormatA8:
    case kIBPixelFormatL8:
    case kIBPixelFormatR8G8B8:
    case kIBPixelFormatR32F:
    case kIBPixelFormatA8R8G8B8:
    case kIBPixelFormatX8R8G8B8:
    case kIBPixelFormatR8G8B8A8:
    case kIBPixelFormatR8G8B8X8:
    case kIBPixelFormatA8B8G8R8:
    case kIBPixelFormatX8B8G8R8:
    case kIBPixelFormatA16B16G16R16:
    case kIBPixelFormatA16B16G16R16F:
    case kIBPixelFormatA32B32G32R32F: return true;
    default: return false;
    }
}

// Decoded RGBA rows as a 2D graphics image over them (the rows must outlive it); null when it cannot be made.
CGImageRef ImageOverRGBA(const DecodedImage& decoded)
{
    // With kCFAllocatorNull as deallocator, the data wraps the vector's bytes without ever freeing
    // them.
    CFDataRef data = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, decoded.rgba.data(),
                                                 CFIndex(decoded.rgba.size()), kCFAllocatorNull);
    if (data == nullptr)
        return nullptr;
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    // The provider holds its own reference to the data, so this reference can be dropped.
    CFRelease(data);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // 8-bit components, 32-bit pixels and non-premultiplied alpha last, matching DecodedImage's
    // straight RGBA.
    CGImageRef image = CGImageCreate(decoded.width, decoded.height, 8, 32, size_t(decoded.width) * 4, space,
                                     kCGImageAlphaLast, provider, nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}
} // namespace

NStatus CImage::CreateFromData(const void* data, unsigned length)
{
    std::vector<DecodedImage> images;
    const NStatus status = DecodeFile(data, length, images);
    if (status != kNoErr)
        return status;

    // One layer per decoded frame; a still image gives one layer.
    SetLayerCount(unsigned(images.size()));
    NStatus result = kNErrMalformed;
    for (unsigned index = 0; index < images.size(); ++index)
    {
        const DecodedImage& image = images[index];
        // Only the libpng path ever sets this intent.
        if (image.hasSRGBIntent)
            mMetaData[kCImageMetaDataSRGBIntent] = NString::Format("%d", image.sRGBIntent);
        mCurrentLayer = index;
        CGImageRef taken = ImageOverRGBA(image);
        // When the loop ends, result holds the status of the most recent frame.
        result = taken != nullptr ? TakeCGImage(taken) : kNErrMalformed;
        CGImageRelease(taken);
        SetCurrentLayerIndex(index);
    }
    return result;
}

NStatus CImage::ImagePropertiesFromDataInMemory(ImageProperties& properties, const void* data, unsigned length)
{
    std::vector<DecodedImage> images;
    const NStatus status = DecodeFile(data, length, images);
    if (status != kNoErr)
        return status;
    // DecodeFile succeeds only with at least one image, so front() exists. The whole file is
    // decoded, the first frame's size is reported, and the bit depth is always 32 because decoding
    // yields RGBA.
    properties.width = images.front().width;
    properties.height = images.front().height;
    properties.bitsPerPixel = 32;
    properties.rowBytes = size_t(images.front().width) * 4;
    return kNoErr;
}

NStatus CImage::CopyAsPNGData(NData& png, bool ignoreAlpha) const
{
    std::unique_ptr<CImage> converted;
    const CImage* source = this;
    // Formats the 2D graphics image cannot describe as stored are first copied to A8R8G8B8;
    // converted owns that copy until return.
    if (!HandsOverAsStored(mFormat))
    {
        converted.reset(CopyAsFormat(kIBPixelFormatA8R8G8B8));
        if (converted == nullptr)
            return kNErrNotSupported;
        source = converted.get();
    }
    CGImageRef image = source->CopyAsCGImageRef(ignoreAlpha);
    if (image == nullptr)
        return kNErrNotSupported;
    PNGRows rows;
    bool prepared = false;
    try
    {
        // PrepareRows may throw bad_alloc from its vectors; the image is released on that path
        // too.
        prepared = PrepareRows(image, rows);
    }
    catch (const std::bad_alloc&)
    {
        CGImageRelease(image);
        return kNErrMemory;
    }
    CGImageRelease(image);
    // A layout that PrepareRows cannot repack is reported as kNErrNotSupported.
    return prepared ? EncodePNG(rows, png) : kNErrNotSupported;
}

NStatus CImage::SaveToFile(const NFile& file, const NString&, const std::map<CImageMetaDataType, NString>*,
                           bool ignoreAlpha) const
{
    NData png;
    const NStatus status = CopyAsPNGData(png, ignoreAlpha);
    if (status != kNoErr)
        return status;
    // Always writes PNG data. On an encoding failure the function returns before touching the
    // file.
    return NFileUtilities::SetFileData(file, png);
}

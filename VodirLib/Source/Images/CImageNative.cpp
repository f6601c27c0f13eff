#include "Images/CImage.h"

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

void ReadPNGBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (count > source->length - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

void IgnorePNGWarning(png_structp, png_const_charp) {}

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
    NStatus status = kNErrMalformed;

    ~PNGReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void ReadPNGInto(PNGReadState& state)
{
    png_structp png = state.png;
    png_infop info = state.info;
    png_set_read_fn(png, &state.source, ReadPNGBytes);
    png_set_user_limits(png, CImage::kMaxDimension, CImage::kMaxDimension);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!WithinLimits(width, height))
        png_error(png, "too large");
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0)
    {
        state.image.hasSRGBIntent = true;
        state.image.sRGBIntent = intent;
    }

    png_set_expand(png); // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected layout");

    state.image.width = width;
    state.image.height = height;
    state.image.rgba.resize(size_t(width) * height * 4);
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        state.rows[y] = state.image.rgba.data() + size_t(y) * width * 4;
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    state.status = kNoErr;
}

NStatus DecodePNG(const uint8_t* data, size_t length, DecodedImage& image)
{
    auto state = std::make_unique<PNGReadState>();
    state->source = PNGSource{data, length, 0};
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPNG, IgnorePNGWarning);
    if (state->png == nullptr)
        return kNErrMemory;
    state->info = png_create_info_struct(state->png);
    if (state->info == nullptr)
        return kNErrMemory;
    if (setjmp(png_jmpbuf(state->png)) != 0)
        return kNErrMalformed;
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
    size_t at = 13;
    if (length < at)
        return 0;
    if ((data[10] & 0x80) != 0)
        at += 3u * (2u << (data[10] & 7));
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
        if (block == 0x21)
        {
            ++at; // label
            if (!skipSubBlocks())
                break;
        }
        else if (block == 0x2C)
        {
            if (at + 9 > length)
                break;
            const uint8_t flags = data[at + 8];
            at += 9;
            if ((flags & 0x80) != 0)
                at += 3u * (2u << (flags & 7));
            ++at; // code size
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
    if (length > size_t(INT32_MAX))
        return kNErrMalformed;
    int width = 0, height = 0, components = 0;
    if (stbi_info_from_memory(data, int(length), &width, &height, &components) == 0 || !WithinLimits(width, height))
        return kNErrMalformed;
    const uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 4;

    if (IsGIF(data, length))
    {
        const uint64_t frames = CountGIFFrames(data, length);
        if (frames == 0 || (frames + 1) * frameBytes > kMaxAnimationBytes)
            return kNErrMalformed;
        int* delays = nullptr;
        int layers = 0;
        stbi_uc* pixels =
            stbi_load_gif_from_memory(data, int(length), &delays, &width, &height, &layers, &components, 4);
        if (pixels == nullptr)
            return kNErrMalformed;
        stbi_image_free(delays);
        for (int layer = 0; layer < layers; ++layer)
        {
            DecodedImage image;
            image.width = uint32_t(width);
            image.height = uint32_t(height);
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
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || length == 0)
        return kNErrMalformed;
    try
    {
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

    ~PNGWriteState() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

void WritePNGBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* state = static_cast<PNGWriteState*>(png_get_io_ptr(png));
    if (count != 0 && state->out.AppendData(count, data) == nullptr)
        png_error(png, "out of memory");
}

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
    std::vector<png_bytep> pointers(rows.height);
    for (uint32_t y = 0; y < rows.height; ++y)
        pointers[y] = const_cast<uint8_t*>(rows.bytes.data()) + y * rows.rowBytes;
    if (setjmp(png_jmpbuf(state->png)) != 0)
        return kNErrMemory;
    png_set_write_fn(state->png, state.get(), WritePNGBytes, FlushPNG);
    png_set_IHDR(state->png, state->info, rows.width, rows.height, rows.bitDepth, rows.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state->png, state->info);
    png_write_image(state->png, pointers.data());
    png_write_end(state->png, nullptr);
    png = std::move(state->out);
    return kNoErr;
}

void PutBig16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

uint32_t UnitTo16(float value)
{
    if (std::isnan(value))
        return 0;
    return uint32_t(std::round(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

// The current layer in a form PNG holds; false for depths it cannot take.
bool PrepareRows(const CImageBuffer& buffer, short bitsPerPixel, bool ignoreAlpha, PNGRows& rows)
{
    const uint32_t width = buffer.GetWidth(), height = buffer.GetHeight();
    const IBPixelFormat format = buffer.GetFormat();
    const auto* data = static_cast<const uint8_t*>(buffer.GetData());
    if (width == 0 || height == 0 || data == nullptr || !WithinLimits(width, height))
        return false;
    rows.width = width;
    rows.height = height;
    auto row = [&](uint32_t y) { return data + size_t(y) * buffer.GetRowBytes(); };

    if (bitsPerPixel == 8 || format == kIBPixelFormatR32F)
    {
        // Grey: 8-bit pixels as their bytes, floats clamped to 0 to 1.
        rows.colourType = PNG_COLOR_TYPE_GRAY;
        rows.rowBytes = width;
        rows.bytes.resize(rows.rowBytes * height);
        for (uint32_t y = 0; y < height; ++y)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t level;
                if (format == kIBPixelFormatR32F)
                {
                    float value;
                    std::memcpy(&value, row(y) + size_t(x) * 4, 4);
                    level = uint8_t(UnitTo16(value) / 257);
                }
                else
                    level = row(y)[x];
                rows.bytes[size_t(y) * width + x] = level;
            }
        }
        return true;
    }
    if (bitsPerPixel == 24 || bitsPerPixel == 32)
    {
        const bool alpha = bitsPerPixel == 32 && buffer.HasAlpha() && !ignoreAlpha;
        const int channels = alpha ? 4 : 3;
        rows.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        rows.rowBytes = size_t(width) * channels;
        rows.bytes.resize(rows.rowBytes * height);
        std::vector<uint32_t> colours(width);
        for (uint32_t y = 0; y < height; ++y)
        {
            CImageBuffer::GetPixels(row(y), format, width, colours.data());
            uint8_t* out = rows.bytes.data() + size_t(y) * rows.rowBytes;
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint32_t colour = colours[x];
                out[x * channels] = uint8_t(colour >> 16);
                out[x * channels + 1] = uint8_t(colour >> 8);
                out[x * channels + 2] = uint8_t(colour);
                if (alpha)
                    out[x * channels + 3] = uint8_t(colour >> 24);
            }
        }
        return true;
    }
    if (bitsPerPixel == 64 || bitsPerPixel == 128)
    {
        rows.bitDepth = 16;
        rows.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        rows.rowBytes = size_t(width) * 8;
        rows.bytes.resize(rows.rowBytes * height);
        std::vector<uint64_t> wide(width);
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* out = rows.bytes.data() + size_t(y) * rows.rowBytes;
            if (format == kIBPixelFormatA16B16G16R16F)
                CImageBuffer::GetPixels64(row(y), format, width, wide.data());
            for (uint32_t x = 0; x < width; ++x)
            {
                uint32_t channels[4]; // red, green, blue, alpha
                const uint8_t* pixel = row(y) + size_t(x) * (bitsPerPixel / 8);
                for (int channel = 0; channel < 4; ++channel)
                {
                    if (format == kIBPixelFormatA16B16G16R16F)
                    {
                        const int shifts[4] = {16, 32, 48, 0};
                        channels[channel] = uint32_t(wide[x] >> shifts[channel]) & 0xFFFFu;
                    }
                    else if (bitsPerPixel == 64)
                    {
                        uint16_t value;
                        std::memcpy(&value, pixel + channel * 2, 2);
                        channels[channel] = value;
                    }
                    else if (format == kIBPixelFormatA32B32G32R32F)
                    {
                        float value;
                        std::memcpy(&value, pixel + channel * 4, 4);
                        channels[channel] = UnitTo16(value);
                    }
                    else
                    {
                        uint32_t value;
                        std::memcpy(&value, pixel + channel * 4, 4);
                        channels[channel] = value >> 16;
                    }
                    PutBig16(out + size_t(x) * 8 + channel * 2, channels[channel]);
                }
            }
        }
        return true;
    }
    return false;
}
} // namespace

NStatus CImage::CreateFromData(const void* data, unsigned length)
{
    std::vector<DecodedImage> images;
    const NStatus status = DecodeFile(data, length, images);
    if (status != kNoErr)
        return status;

    SetLayerCount(unsigned(images.size()));
    NStatus result = kNErrMalformed;
    for (unsigned index = 0; index < images.size(); ++index)
    {
        const DecodedImage& image = images[index];
        if (image.hasSRGBIntent)
            mMetaData[kCImageMetaDataSRGBIntent] = NString::Format("%d", image.sRGBIntent);
        mCurrentLayer = index;
        result = TakeRGBA(image.width, image.height, image.rgba.data());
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
    properties.width = images.front().width;
    properties.height = images.front().height;
    properties.bitsPerPixel = 32;
    properties.rowBytes = size_t(images.front().width) * 4;
    return kNoErr;
}

NStatus CImage::CopyAsPNGData(NData& png, bool ignoreAlpha) const
{
    PNGRows rows;
    try
    {
        if (!PrepareRows(mImageBuffer, mBitsPerPixel, ignoreAlpha, rows))
            return kNErrNotSupported;
    }
    catch (const std::bad_alloc&)
    {
        return kNErrMemory;
    }
    return EncodePNG(rows, png);
}

NStatus CImage::SaveToFile(const NFile& file, const NString&, const std::map<CImageMetaDataType, NString>*,
                           bool ignoreAlpha) const
{
    NData png;
    const NStatus status = CopyAsPNGData(png, ignoreAlpha);
    if (status != kNoErr)
        return status;
    return NFileUtilities::SetFileData(file, png);
}

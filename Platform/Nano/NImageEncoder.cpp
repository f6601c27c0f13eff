/*
 * Converts a kit image into a packed RGBA buffer, then encodes it as PNG through libpng or as JPEG
 * through stb_image_write. ToRGBA brings every supported layout to the same four bytes per pixel,
 * so both encoders read one form. Where alpha is not wanted, each encoder copies only the first
 * three bytes of each pixel. Both libraries write through callbacks that append to one output
 * vector, which Encode turns into NData, or into empty NData on any failure.
 */
#include "NImageEncoder.h"

#include <png.h>
#include <stb_image_write.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace
{

// One pixel as R, G, B, A bytes from the native-endian 32-bit word of a layout.
bool ToRGBA(const NImage& image, std::vector<uint8_t>& out, bool& hasAlpha)
{
    const NImageFormat format = image.GetFormat();
    const size_t width = image.GetWidth();
    const size_t height = image.GetHeight();
    const uint8_t* pixels = image.GetPixels();
    // Refuses an image whose rows, at their stated stride, would run past the pixel buffer; a
    // default image fails on its null pixels.
    if (pixels == nullptr || width == 0 || height == 0 || image.GetRowBytes() * height > image.GetByteSize())
        return false;
    const size_t bytesPerPixel = NImage::GetBytesPerPixel(format);
    // A row must hold its width of pixels; an unknown layout has 0 bytes per pixel and is refused.
    if (bytesPerPixel == 0 || width * bytesPerPixel > image.GetRowBytes())
        return false;
    // X8R8G8B8 and the _NoAlpha layouts are not in this list, so they come out opaque.
    hasAlpha = format == kNImageFormatA8B8G8R8 || format == kNImageFormatR8G8B8A8 ||
               format == kNImageFormatA8R8G8B8 || format == kNImageFormatA8;
    // The output has no stride padding: a 3 x 2 image takes 24 bytes, whatever its row bytes.
    out.resize(width * height * 4);
    for (size_t y = 0; y < height; ++y)
    {
        const uint8_t* row = pixels + y * image.GetRowBytes();
        for (size_t x = 0; x < width; ++x)
        {
            uint8_t* to = &out[(y * width + x) * 4];
            const uint8_t* p = row + x * bytesPerPixel;
            if (format == kNImageFormatA8)
            {
                to[0] = to[1] = to[2] = p[0];
                to[3] = p[0];
                continue;
            }
            if (format == kNImageFormatR8G8B8)
            {
                to[0] = p[0], to[1] = p[1], to[2] = p[2], to[3] = 0xFF;
                continue;
            }
            uint32_t word = 0;
            // Copying the word avoids an unaligned read, since the row stride need not be a
            // multiple of 4.
            std::memcpy(&word, p, 4);
            uint32_t r = 0, g = 0, b = 0, a = 0xFF;
            switch (format)
            {
            case kNImageFormatA8B8G8R8:
            case kNImageFormatA8B8G8R8_NoAlpha:
                // For example, the word 0x80112233 gives r 0x33, g 0x22, b 0x11 and a 0x80.
                r = word & 0xFF, g = (word >> 8) & 0xFF, b = (word >> 16) & 0xFF, a = word >> 24;
                break;
            case kNImageFormatR8G8B8A8:
            case kNImageFormatR8G8B8A8_NoAlpha:
                r = word >> 24, g = (word >> 16) & 0xFF, b = (word >> 8) & 0xFF, a = word & 0xFF;
                break;
            default: // A8R8G8B8 and X8R8G8B8
                r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF, a = word >> 24;
                break;
            }
            to[0] = uint8_t(r), to[1] = uint8_t(g), to[2] = uint8_t(b), to[3] = hasAlpha ? uint8_t(a) : 0xFF;
        }
    }
    return true;
}

void AppendToData(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    // Callback for stb_image_write; context is the output vector passed to stbi_write_jpg_to_func.
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void WritePNGBytes(png_structp png, png_bytep data, png_size_t size)
{
    // The io pointer is the output vector that EncodePNG hands to png_set_write_fn.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// libpng asks for a flush callback; the bytes already sit in the vector, so there is nothing to
// flush.
void FlushPNG(png_structp) {}

void FailPNG(png_structp png, png_const_charp)
{
    // The error callback must not return to libpng; it jumps back to the setjmp in EncodePNG.
    png_longjmp(png, 1);
}

bool EncodePNG(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool alpha,
               std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPNG, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp so both vectors exist on the normal return and on the error return.
    std::vector<png_bytep> rows(height);
    std::vector<uint8_t> packed;
    // A nonzero setjmp result means FailPNG jumped here; the structs are freed and encoding fails.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    // For example, a 2 x 1 image without alpha packs into 6 bytes.
    const size_t channels = alpha ? 4 : 3;
    packed.resize(size_t(width) * height * channels);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        std::memcpy(&packed[i * channels], &rgba[i * 4], channels);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = &packed[size_t(y) * width * channels];
    png_set_write_fn(png, &out, WritePNGBytes, FlushPNG);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

NData NImageEncoder::Encode(const NImage& image, NImageFileType type, int jpegQuality)
{
    std::vector<uint8_t> rgba;
    bool alpha = false;
    if (!ToRGBA(image, rgba, alpha))
        return NData();
    std::vector<uint8_t> out;
    bool ok = false;
    if (type == NImageFileType::PNG)
        ok = EncodePNG(rgba, image.GetWidth(), image.GetHeight(), alpha, out);
    else
    {
        // JPEG takes three channels, so alpha is dropped here whatever the layout.
        std::vector<uint8_t> rgb(size_t(image.GetWidth()) * image.GetHeight() * 3);
        for (size_t i = 0, n = size_t(image.GetWidth()) * image.GetHeight(); i < n; ++i)
            std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
        ok = stbi_write_jpg_to_func(AppendToData, &out, int(image.GetWidth()), int(image.GetHeight()), 3, rgb.data(),
                                    jpegQuality) != 0;
    }
    // The bytes are copied into NData; a failed encoder gives empty data even if it wrote part of
    // a file.
    return ok ? NData(out.size(), out.data()) : NData();
}

/*
 * Writes uncompressed true-colour Targa files. Header fills 18 bytes: image type 2, little-endian
 * width and height at bytes 12 to 15, and bits per pixel at byte 16. WriteTargaHeader puts only
 * those bytes at offset 0 of the block. BgrToTarga empties the block and streams the header, then
 * the rows in reverse order. The path overload opens the file with create and truncate, then hands
 * the block to that overload.
 */
#include "Images/imgTarga.h"

#include "FileSystems/fsFacade.h"
#include "Streams/blkBlockStream.h"
#include "crError.h"

#include <cstdint>

namespace YOK
{

namespace
{

bool Fits(unsigned width, unsigned height)
{
    // Each dimension is stored in two bytes, so 65,535 is the largest.
    return width <= 0xFFFF && height <= 0xFFFF;
}

void Header(unsigned char (&h)[18], unsigned width, unsigned height, unsigned char bitsPerPixel)
{
    for (unsigned char& b : h)
        b = 0;
    h[2] = 2; // uncompressed true colour
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = bitsPerPixel;
}

} // namespace

const char* WriteTargaHeader(RCPtr<IBlock> block, unsigned width, unsigned height, unsigned char bitsPerPixel)
{
    if (!Fits(width, height))
        return ErrorRaise(ErrInvalidFormat, "Targa size %ux%u", width, height);
    unsigned char h[18];
    Header(h, width, height, bitsPerPixel);
    return block->Write(0, h, sizeof(h));
}

const char* BgrToTarga(const void* pixels, RCPtr<IBlock> block, unsigned width, unsigned height,
                       unsigned char bitsPerPixel)
{
    if (!Fits(width, height))
        return ErrorRaise(ErrInvalidFormat, "Targa size %ux%u", width, height);
    // Bytes per row: 24 bits gives 3 * width and 32 bits gives 4 * width; integer division drops
    // any spare bits.
    const uint32_t row = uint32_t(bitsPerPixel / 8) * width;
    // Computed in 64 bits so that the whole file, header included, must fit a 32-bit block size.
    if (18 + uint64_t(row) * height > 0xFFFFFFFFu)
        return ErrorRaise(ErrInvalidFormat, "Targa size %ux%u", width, height);
    // Emptying the block first means a shorter image leaves no tail of an older file behind.
    if (const char* err = block->SetSize(0))
        return err;
    RCPtr<IWriteStream> stream = CreateWriteBlockStream(block);
    unsigned char h[18];
    Header(h, width, height, bitsPerPixel);
    if (const char* err = stream->Write(h, sizeof(h)))
        return err;
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    // i runs from height - 1 down to 0, so the last row given is written first; a height of 0
    // writes only the header.
    for (unsigned i = height; i-- > 0;)
        if (const char* err = stream->Write(bytes + size_t(row) * i, row))
            return err;
    return nullptr;
}

const char* BgrToTarga(const void* pixels, const char* path, unsigned width, unsigned height,
                       unsigned char bitsPerPixel)
{
    RCPtr<IBlock> block;
    if (const char* err = FS::Open(block, path, FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate))
        return err;
    return BgrToTarga(pixels, block, width, height, bitsPerPixel);
}

} // namespace YOK

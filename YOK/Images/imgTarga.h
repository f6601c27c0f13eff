#pragma once

// The Targa writer: raw BGR or BGRA rows as an uncompressed true-colour Targa file, bottom row first.

#include "blkBlock.h"

namespace YOK
{

// The 18-byte header at offset 0 of the block. Sizes above 65,535 do not fit and are refused.
const char* WriteTargaHeader(RCPtr<IBlock> block, unsigned width, unsigned height, unsigned char bitsPerPixel);
// A whole file from rows given top row first, each (bitsPerPixel / 8) * width bytes.
const char* BgrToTarga(const void* pixels, RCPtr<IBlock> block, unsigned width, unsigned height,
                       unsigned char bitsPerPixel);
// The same into a new file at an engine path.
const char* BgrToTarga(const void* pixels, const char* path, unsigned width, unsigned height,
                       unsigned char bitsPerPixel);

} // namespace YOK

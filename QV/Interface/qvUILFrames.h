#pragma once

// Marker images: the centre rectangle of a 9-slice frame and the hot spot of a cursor, read from the pixels of
// companion images; and the interface's colour-space conversions.

#include "crBox.h"

#include <cstddef>
#include <cstdint>

namespace QV
{

// The box with x2 < x1 that means "no centre rectangle".
inline YOK::Box InvalidCenterBox()
{
    return {{0, 0, YOK::kUnsetZ}, {-1, -1, YOK::kUnsetZ}};
}

// Decodes an image and reads its markers: the first two non-black pixels of the top row give x1 and x2, of the
// left column y1 and y2 (a missing first marker 0, a missing second one the last column or row).
bool ReadCenterRectangle(const uint8_t* data, size_t size, YOK::Box& out);
// Decodes an image; the hot spot is the mean position of its non-black pixels, (0, 0) without any.
bool ReadHotSpot(const uint8_t* data, size_t size, unsigned& x, unsigned& y);

void RGB2HSV(int r, int g, int b, int& h, int& s, int& v);
void HSV2RGB(int h, int s, int v, int& r, int& g, int& b);

} // namespace QV

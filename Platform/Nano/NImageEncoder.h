#pragma once

// Encodes kit images as PNG or JPEG files held in memory.

#include "NData.h"
#include "NImage.h"

enum class NImageFileType
{
    PNG,
    JPEG,
};

class NImageEncoder
{
  public:
    // The file bytes; empty when the image holds no pixels or its layout is unknown. JPEG drops alpha; PNG keeps
    // it for layouts that carry it.
    static NData Encode(const NImage& image, NImageFileType type, int jpegQuality = 90);
};

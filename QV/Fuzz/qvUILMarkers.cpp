// The marker-image readers (centre rectangles of frames, cursor hot spots) over arbitrary bytes.
#include "qvUILFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::Box box;
    if (QV::ReadCenterRectangle(data, size, box))
    {
        if (box.min.x < 0 || box.min.y < 0 || box.max.x < 0 || box.max.y < 0)
            abort();
    }
    unsigned x = 0, y = 0;
    QV::ReadHotSpot(data, size, x, y);
    return 0;
}

// Movies come from packs: any bytes opened as a movie must load as invalid or deliver frames cleanly.
#include "Movies/CAVFMovie.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static double sNow = 1000.0;
    static bool sClockSet = false;
    if (!sClockSet)
    {
        CAVFMovie::SetClock([] { return sNow; });
        sClockSet = true;
    }
    CAVFMovie movie;
    if (!movie.InitWithData(data, size) || !movie.IsValid())
        return 0;
    NSizeT<float> natural;
    movie.GetNaturalSize(natural);
    unsigned numerator = 0;
    unsigned denominator = 0;
    movie.GetFrameRate(numerator, denominator);
    movie.GetNumFrames();
    // Planes smaller or larger than the pictures: the reader stops at both.
    const unsigned width = natural.width > 0.0f && natural.width < 64.0f ? unsigned(natural.width) + 1 : 33;
    const unsigned height = natural.height > 0.0f && natural.height < 64.0f ? unsigned(natural.height) + 1 : 17;
    std::vector<uint8_t> y(size_t(width) * height);
    std::vector<uint8_t> u(size_t((width + 1) / 2) * ((height + 1) / 2));
    std::vector<uint8_t> v(u.size());
    for (int i = 0; i < 6; ++i)
    {
        if (!movie.GetNextYUVFrame(width, height, y.data(), width, u.data(), (width + 1) / 2, v.data(),
                                   (width + 1) / 2))
            break;
        sNow += 0.02;
        unsigned late = 0;
        movie.FramePresentTimePassed(&late);
        movie.SkipFrame();
        if (i == 2)
            movie.GoToFrame(3, false);
    }
    return 0;
}

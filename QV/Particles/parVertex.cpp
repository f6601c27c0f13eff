/*
 * Turns particle values into the integer codes packed into ParVertex. Every conversion goes
 * through TruncClamp, which truncates toward zero, clamps to the code's range and maps NaN to 0.
 */
#include "parVertex.h"

#include <algorithm>
#include <cmath>

namespace QV::ParCodes
{

namespace
{
int TruncClamp(double v, int lo, int hi)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(std::trunc(v), double(lo), double(hi)));
}
} // namespace

int16_t Quantise(float value, float centre, float halfExtent)
{
    if (!(halfExtent > 0.0f))
        return 0;
    // Example: value 5, centre 0, half extent 10 gives 16383.5, truncated to 16383; points outside
    // the box stop at ±32767, so −32768 never occurs.
    return int16_t(TruncClamp((double(value) - centre) * 32767.0 / halfExtent, -32767, 32767));
}

uint8_t SizeCode(float size, float s, float largest)
{
    if (!(largest > 0.0f))
        return 128;
    return uint8_t(TruncClamp(double(size) * s / largest + 128.0, 0, 255));
}

uint8_t AngleByte(float degrees)
{
    const int whole = TruncClamp(degrees, INT32_MIN + 1, INT32_MAX);
    // The remainder keeps the sign, so −90° gives −90 × 255 ÷ 360 = −63, which is stored as the
    // byte 193.
    return uint8_t(int8_t((whole % 360) * 255 / 360));
}

uint8_t NormalCode(float component)
{
    return uint8_t(TruncClamp((double(component) + 1.0) * 127.5, 0, 255));
}

FrameUV FrameCoords(int fx, int fy, int framesX, int framesY, float shrink)
{
    const double x = std::max(framesX, 1);
    const double y = std::max(framesY, 1);
    // Single precision as the quad builder's constants are kept.
    const float ix = float(1.0 / x);
    const float iy = float(1.0 / y);
    FrameUV uv;
    // Shrink insets each edge of the cell. With 4 columns, no shrink and frame 1, umin is 0.25 ×
    // 180 = 45 and umax is 90.
    uv.umin = uint8_t(TruncClamp((shrink + float(fx) * ix) * 180.0f, 0, 255));
    uv.umax = uint8_t(TruncClamp((float(fx + 1) * ix - shrink) * 180.0f, 0, 255));
    uv.vmin = uint8_t(TruncClamp((shrink + float(fy) * iy) * 180.0f, 0, 255));
    uv.vmax = uint8_t(TruncClamp((float(fy + 1) * iy - shrink) * 180.0f, 0, 255));
    return uv;
}

} // namespace QV::ParCodes

/*
 * Decodes small marker images with stb_image and reads positions from their non-black pixels: the
 * frame centre from the top row and left column, and the cursor hot spot as the mean of all marked
 * pixels. Every decode is forced to four channels, so pixel (x, y) sits at byte 4 * (y * width +
 * x). Integer RGB and HSV conversions follow, with all six values on a 0 to 255 scale.
 */
#include "qvUILFrames.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace QV
{

namespace
{

// Marker images are small; larger declared sizes are refused before decoding.
constexpr int kMaxMarkerSide = 4096;

// Owns the decoded RGBA buffer and frees it with stbi_image_free when destroyed or reloaded.
struct Decoded
{
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, stbi_image_free};
    int width = 0, height = 0;

    bool Load(const uint8_t* data, size_t size)
    {
        if (data == nullptr || size == 0 || size > size_t(INT_MAX))
            return false;
        int channels = 0;
        // Refuse declared sizes the decoder would allocate blindly.
        if (!stbi_info_from_memory(data, int(size), &width, &height, &channels) || width <= 0 || height <= 0 ||
            width > kMaxMarkerSide || height > kMaxMarkerSide)
            return false;
        pixels.reset(stbi_load_from_memory(data, int(size), &width, &height, &channels, 4));
        return pixels != nullptr && width > 0 && height > 0;
    }
    // Only the colour channels count and alpha is ignored, so a transparent pixel with colour is
    // still marked. There is no bounds check: callers keep x and y inside the image.
    bool Marked(int x, int y) const
    {
        const uint8_t* p = pixels.get() + (size_t(y) * width + x) * 4;
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    }
};

} // namespace

bool ReadCenterRectangle(const uint8_t* data, size_t size, YOK::Box& out)
{
    Decoded image;
    if (!image.Load(data, size))
        return false;
    // Defaults: in a 32x32 image with a single top-row marker at x 5, x1 becomes 5 and x2 stays
    // 31.
    int xs[2] = {0, image.width - 1}, ys[2] = {0, image.height - 1};
    for (int x = 0, found = 0; x < image.width && found < 2; ++x)
        if (image.Marked(x, 0))
            xs[found++] = x;
    for (int y = 0, found = 0; y < image.height && found < 2; ++y)
        if (image.Marked(0, y))
            ys[found++] = y;
    out = {{xs[0], ys[0], YOK::kUnsetZ}, {xs[1], ys[1], YOK::kUnsetZ}};
    return true;
}

bool ReadHotSpot(const uint8_t* data, size_t size, unsigned& x, unsigned& y)
{
    x = y = 0;
    Decoded image;
    if (!image.Load(data, size))
        return false;
    uint64_t sx = 0, sy = 0, count = 0;
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column)
            if (image.Marked(column, row))
            {
                sx += unsigned(column);
                sy += unsigned(row);
                ++count;
            }
    if (count != 0)
    {
        // Truncating integer mean: marked columns 3 and 4 give x 3.
        x = unsigned(sx / count);
        y = unsigned(sy / count);
    }
    return true;
}

void RGB2HSV(int r, int g, int b, int& h, int& s, int& v)
{
    const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
    const double max = std::max({rf, gf, bf}), min = std::min({rf, gf, bf});
    const double delta = max - min;
    double hue = 0;
    if (max != min)
    {
        if (max == rf)
            hue = 60 * (gf - bf) / delta + (gf < bf ? 360 : 0);
        else if (max == gf)
            hue = 120 + 60 * (bf - rf) / delta;
        else
            hue = 240 + 60 * (rf - gf) / delta;
    }
    // Hue is scaled from degrees to 0 to 255: pure green at 120 degrees gives 85.
    h = int(hue * 255 / 360);
    s = max == 0 ? 0 : int(delta * 255 / max);
    v = int(max * 255);
}

void HSV2RGB(int h, int s, int v, int& r, int& g, int& b)
{
    // h is mapped back to degrees and split into six 60-degree sextants, with f the fraction
    // within one. h 255 gives x 6, which wraps to sextant 0, so red; a negative h also falls into
    // case 0.
    const double x = h * 360.0 / 255.0 / 60.0;
    int sextant = int(std::floor(x));
    const double f = x - sextant;
    const double vf = v / 255.0, sf = s / 255.0;
    const int p = int(vf * (1 - sf) * 255), q = int(vf * (1 - sf * f) * 255), t = int(vf * (1 - sf * (1 - f)) * 255);
    switch (sextant % 6 < 0 ? 0 : sextant % 6)
    {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

} // namespace QV

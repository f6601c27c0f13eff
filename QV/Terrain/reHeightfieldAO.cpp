/*
 * Adds a horizon occlusion term to each sample of a row-major height grid. HFAO_Compute zeroes the
 * output and walks every column, row and both diagonals through ComputeRowAO, which runs WalkLine
 * forwards and then backwards, so a sample can gather up to eight terms. Diagonal lines use the
 * step times the square root of two as their spacing.
 */
#include "reHeightfieldAO.h"

#include <cmath>
#include <cstring>

namespace QV
{

namespace
{

void WalkLine(const uint16_t* h, int count, long stride, float step, float s, uint16_t* out, int range)
{
    for (int i = 1; i < count; ++i)
    {
        const float cur = float(h[i * stride]) * s;
        float rise = float(h[(i - 1) * stride]) * s - cur;
        float run = step;
        // Only earlier samples higher than the current one can raise the horizon. The rise/run
        // comparison is cross-multiplied, which holds because every run is positive. With a range
        // of 1 or less, only the immediate neighbour counts.
        for (int k = i - 2; k >= std::max(i - range, 0); --k)
        {
            if (h[k * stride] <= h[i * stride])
                continue;
            const float kRise = float(h[k * stride]) * s - cur;
            const float kRun = float(i - k) * step;
            if (kRise * run > rise * kRun)
            {
                rise = kRise;
                run = kRun;
            }
        }
        // A right angle maps to about 255. For example, rise 1 over run 1 gives atan 0.785, which
        // adds 127.
        if (rise > 0)
            out[i * stride] = uint16_t(out[i * stride] + int(std::atan(rise / run) * 255.0f / 1.5707499980926514f));
    }
}

} // namespace

void ComputeRowAO(const uint16_t* heights, int count, int stride, float step, float heightScale, uint16_t* out,
                  int range)
{
    if (count < 2)
        return;
    WalkLine(heights, count, stride, step, heightScale, out, range);
    const long last = long(count - 1) * stride;
    WalkLine(heights + last, count, -long(stride), step, heightScale, out + last, range);
}

void HFAO_Compute(TAOParams& p)
{
    const int w = p.width, h = p.height;
    if (w <= 0 || h <= 0 || p.heights == nullptr || p.output == nullptr)
        return;
    std::memset(p.output, 0, size_t(w) * size_t(h) * sizeof(uint16_t));
    const float d = p.step * 1.4142135f;
    for (int i = 0; i < w; ++i)
    {
        ComputeRowAO(p.heights + i, h, w, p.step, p.heightScale, p.output + i, p.range);
        ComputeRowAO(p.heights + i, std::min(w - i, h), w + 1, d, p.heightScale, p.output + i, p.range);
        ComputeRowAO(p.heights + i, std::min(i + 1, h), w - 1, d, p.heightScale, p.output + i, p.range);
    }
    for (int j = 0; j < h; ++j)
    {
        const size_t row = size_t(j) * size_t(w);
        ComputeRowAO(p.heights + row, w, 1, p.step, p.heightScale, p.output + row, p.range);
        if (j > 0)
        {
            const int n = std::min(w, h - j);
            ComputeRowAO(p.heights + row, n, w + 1, d, p.heightScale, p.output + row, p.range);
            ComputeRowAO(p.heights + row + size_t(w - 1), n, w - 1, d, p.heightScale, p.output + row + size_t(w - 1),
                         p.range);
        }
    }
}

} // namespace QV

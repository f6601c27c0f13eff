#pragma once

// Horizon-based ambient occlusion over a height grid, and the integer grid filters used to stretch it.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace QV
{

struct TAOParams
{
    const uint16_t* heights = nullptr; // row-major, width x height (1/100 metre)
    uint16_t* output = nullptr;        // same size
    int width = 0;
    int height = 0;
    float step = 1.0f;        // distance between neighbouring samples
    float heightScale = 1.0f; // applied to heights before slopes are formed
    int range = 0;            // samples searched back for a horizon
};

// Eight horizon terms per sample (every line walked both ways in four directions), added into the zeroed output.
void HFAO_Compute(TAOParams& params);
// One line of count samples at the given stride, walked forwards then backwards; out shares the stride.
void ComputeRowAO(const uint16_t* heights, int count, int stride, float step, float heightScale, uint16_t* out,
                  int range);

// Separable box filter of the given radius clipped at the borders; src and dst may be the same grid. Without
// scratch a w x h grid is allocated.
template <class T, class Sum, int Radius>
void Grid_Blur(const T* src, T* dst, int w, int h, int stride, T* scratch = nullptr)
{
    if (w <= 0 || h <= 0)
        return;
    std::vector<T> own;
    if (scratch == nullptr)
    {
        own.resize(size_t(w) * size_t(h));
        scratch = own.data();
    }
    for (int r = 0; r < h; ++r)
    {
        const T* row = src + size_t(r) * size_t(stride);
        for (int j = 0; j < w; ++j)
        {
            const int a = std::max(0, j - Radius), b = std::min(w - 1, j + Radius);
            Sum sum = 0;
            for (int k = a; k <= b; ++k)
                sum += Sum(row[k]);
            scratch[size_t(r) * size_t(w) + size_t(j)] = T(sum / Sum(b - a + 1));
        }
    }
    for (int r = 0; r < h; ++r)
    {
        const int a = std::max(0, r - Radius), b = std::min(h - 1, r + Radius);
        for (int j = 0; j < w; ++j)
        {
            Sum sum = 0;
            for (int k = a; k <= b; ++k)
                sum += Sum(scratch[size_t(k) * size_t(w) + size_t(j)]);
            dst[size_t(r) * size_t(stride) + size_t(j)] = T(sum / Sum(b - a + 1));
        }
    }
}

// Box resampling from sw x sh to dw x dh in two passes (columns, then rows).
template <class T, class Sum>
void Grid_Resize(const T* src, T* dst, int sw, int sh, int sstride, int dw, int dh, int dstride)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    std::vector<T> mid(size_t(dw) * size_t(sh));
    const int64_t sx = int64_t(sw) * 65536 / dw;
    for (int r = 0; r < sh; ++r)
    {
        const T* row = src + size_t(r) * size_t(sstride);
        for (int j = 0; j < dw; ++j)
        {
            const int a = int((j * sx) >> 16);
            const int b = std::min(sw - 1, int(((j + 1) * sx) >> 16));
            Sum sum = 0;
            for (int k = a; k <= b; ++k)
                sum += Sum(row[k]);
            mid[size_t(r) * size_t(dw) + size_t(j)] = T(sum / Sum(b - a + 1));
        }
    }
    const int64_t sy = int64_t(sh) * 65536 / dh;
    for (int r = 0; r < dh; ++r)
    {
        const int a = int((r * sy) >> 16);
        const int b = std::min(sh - 1, int(((r + 1) * sy) >> 16));
        for (int j = 0; j < dw; ++j)
        {
            Sum sum = 0;
            for (int k = a; k <= b; ++k)
                sum += Sum(mid[size_t(k) * size_t(dw) + size_t(j)]);
            dst[size_t(r) * size_t(dstride) + size_t(j)] = T(sum / Sum(b - a + 1));
        }
    }
}

} // namespace QV

/*
 * Holds the main-memory half of the baked terrain image and the arithmetic over it. The
 * constructor sizes a zero-filled R5G6B5 mip chain, TexelRect maps a changed world box to level-0
 * texels, UpdateBakeMips refreshes the coarser levels over those texels, and UpdateTexture gives
 * the rectangle each level's upload copies. TakeBakeBox uses two flags to decide whether an update
 * bakes at all.
 */
#include "qvTerrainBaked.h"

#include <algorithm>

namespace QV
{

TerrainBaked::TerrainBaked(int width, int height, int tile, bool dxt1)
    : m_width(width), m_height(height), m_tile(tile), m_dxt1(dxt1)
{
    const int m = dxt1 ? 4 : 1;
    // DXT1 levels stop before either side drops below one 4 x 4 block: a 2048 x 2048 DXT1 image
    // gets 10 levels down to 4 x 4, an uncompressed one 12 down to 1 x 1.
    for (int i = 0; i < MaxLevels && (width >> i) >= m && (height >> i) >= m; ++i)
        m_levels.emplace_back(size_t(width >> i) * size_t(height >> i), 0);
}

TerrainBaked::Rect TerrainBaked::TexelRect(const YOK::Box& box, int worldWidth, int worldHeight) const
{
    const int64_t W = m_width, H = m_height;
    auto clampX = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, W)); };
    auto clampY = [&](int64_t v) { return int(std::clamp<int64_t>(v, 0, H)); };
    // Mins round down and maxes round up, so partly covered texels are included; on a 4096-unit
    // world with 2048 texels, x from 3 to 5 gives texels 1 to 3.
    return Rect{clampX(box.min.x * W / worldWidth), clampY(box.min.y * H / worldHeight),
                clampX((box.max.x * W + worldWidth - 1) / worldWidth),
                clampY((box.max.y * H + worldHeight - 1) / worldHeight)};
}

void TerrainBaked::UpdateBakeMips(int x0, int y0, int x1, int y1)
{
    // Levels go in order because level i averages the already refreshed level i - 1; its rectangle
    // is level 0's divided by 1 << i, rounded outward.
    for (int i = 1; i < int(m_levels.size()); ++i)
    {
        const int pw = m_width >> (i - 1), cw = m_width >> i, ch = m_height >> i;
        const int dx0 = x0 >> i, dy0 = y0 >> i;
        const int dx1 = std::min(cw, (x1 + (1 << i) - 1) >> i), dy1 = std::min(ch, (y1 + (1 << i) - 1) >> i);
        const std::vector<uint16_t>& src = m_levels[size_t(i - 1)];
        std::vector<uint16_t>& dst = m_levels[size_t(i)];
        for (int y = dy0; y < dy1; ++y)
            for (int x = dx0; x < dx1; ++x)
            {
                const uint16_t p[4] = {src[size_t(2 * y) * pw + 2 * x], src[size_t(2 * y) * pw + 2 * x + 1],
                                       src[size_t(2 * y + 1) * pw + 2 * x], src[size_t(2 * y + 1) * pw + 2 * x + 1]};
                // Each channel starts at 2 so dividing by 4 rounds: red values 1, 2, 2, 2 give (2
                // + 7) / 4 = 2.
                int r = 2, g = 2, b = 2;
                for (uint16_t v : p)
                {
                    r += v >> 11;
                    g += (v >> 5) & 63;
                    b += v & 31;
                }
                dst[size_t(y) * cw + x] = uint16_t((r / 4) << 11 | (g / 4) << 5 | (b / 4));
            }
    }
}

std::vector<TerrainBaked::Rect> TerrainBaked::UpdateTexture(int x0, int y0, int x1, int y1) const
{
    std::vector<Rect> rects;
    for (int i = 0; i < int(m_levels.size()); ++i)
    {
        Rect r{x0 >> i, y0 >> i, (x1 + (1 << i) - 1) >> i, (y1 + (1 << i) - 1) >> i};
        if (m_dxt1)
            r = Rect{r.x0 & ~3, r.y0 & ~3, (r.x1 + 3) & ~3, (r.y1 + 3) & ~3};
        r.x1 = std::min(r.x1, m_width >> i);
        r.y1 = std::min(r.y1, m_height >> i);
        rects.push_back(r);
    }
    return rects;
}

bool TerrainBaked::TakeBakeBox(const YOK::Box& changed, const YOK::Box& world, YOK::Box& out)
{
    // A loaded bake cancels the pending full bake too, so nothing bakes until this call.
    if (m_skipNextBake)
    {
        m_skipNextBake = false;
        m_fullBakePending = false;
        return false;
    }
    if (m_fullBakePending)
    {
        m_fullBakePending = false;
        out = world;
        return true;
    }
    if (changed.IsEmpty())
        return false;
    out = changed;
    return true;
}

} // namespace QV

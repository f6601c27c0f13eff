// Terrain edits: circles, spans and triangles over the maps and pass grids, area height statistics and height
// scaling. Every edit records what it changed in the invalidation boxes; the span edits leave that to callers.

#include "zekTerrain.h"

#include "crMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ZEK
{

// Edits the terrain's height, water and type maps and its pass grids through three shapes: circles
// with a solid core and a blended rim, single-row spans, and triangles that are first turned into
// spans. A triangle edit empties its rows in the shared span tables, walks its three edges into
// them with WalkTriangleEdge, then hands each filled row to the matching span writer. The tables
// therefore hold one triangle at a time and are rebuilt before every read. Area queries sample
// ground and water on a 100-unit lattice, and ScaleHeight rescales every height map at once.
LuaInt s_ApplyTypeMaxSlope("const.ApplyTypeMaxSlope", 30);
int nSpans[SpanRows][2];
int nSpansZ[SpanRows][2];

namespace
{

// First column of an empty row. It lies beyond any column the tables hold, so Record's first test
// replaces it with the first real column.
constexpr int EmptyFirst = 8192;

// Widens the box by by units on every side, and on z too when the box has one, using WrapSub and
// WrapAdd.
YOK::Box Grown(YOK::Box b, int by)
{
    b.min.x = YOK::WrapSub(b.min.x, by);
    b.min.y = YOK::WrapSub(b.min.y, by);
    b.max.x = YOK::WrapAdd(b.max.x, by);
    b.max.y = YOK::WrapAdd(b.max.y, by);
    if (b.HasZ())
    {
        b.min.z = YOK::WrapSub(b.min.z, by);
        b.max.z = YOK::WrapAdd(b.max.z, by);
    }
    return b;
}

// A box with unset z, so the invalidation records stay two-dimensional.
YOK::Box Flat(int x0, int y0, int x1, int y1)
{
    return YOK::Box(YOK::Point(x0, y0, YOK::kUnsetZ), YOK::Point(x1, y1, YOK::kUnsetZ));
}

// Index range of a circle on one axis: lattice spacing s, largest index last.
void AxisRange(int64_t centre, int64_t outer, int s, int last, int& lo, int& hi)
{
    // The range reaches one lattice step past the circle on each side. A start below -(s-1) maps
    // to index 0; otherwise truncating division gives the index, capped at last. Example: centre
    // 1000, outer 300, s 200 gives 500 / 200 = 2 and 1500 / 200 = 7, so indices 2..7 (400..1400
    // units) are visited before the distance test.
    const int64_t a = centre - outer - s, b = centre + outer + s;
    lo = a < -(s - 1) ? 0 : int(std::min<int64_t>(a / s, last));
    hi = b < -(s - 1) ? 0 : int(std::min<int64_t>(b / s, last));
}

// The circle rule on one map with values every s units; indices up to lastX, lastY.
void CircleEdit(unsigned short* map, int rowLength, int s, int lastX, int lastY, YOK::Point p, int inner, int outer,
                int height)
{
    // A missing map, or a map with no indices, is left alone.
    if (map == nullptr || lastX < 0 || lastY < 0)
        return;
    int x0, x1, y0, y1;
    AxisRange(p.x, outer, s, lastX, x0, x1);
    AxisRange(p.y, outer, s, lastY, y0, y1);
    // Distances are squared in wrapping 32-bit unsigned arithmetic. A negative offset squares to
    // the same value as its positive counterpart, so the test is exact while the squared distance
    // fits in 32 bits.
    const uint32_t in2 = uint32_t(inner) * uint32_t(inner), out2 = uint32_t(outer) * uint32_t(outer);
    for (int i = y0; i <= y1; ++i)
        for (int j = x0; j <= x1; ++j)
        {
            const uint32_t dx = uint32_t(j * s) - uint32_t(p.x), dy = uint32_t(i * s) - uint32_t(p.y);
            const uint32_t d2 = dx * dx + dy * dy;
            unsigned short& v = map[size_t(i) * rowLength + j];
            // Values within inner take height outright. Between inner and outer the old value is
            // blended linearly toward height, so the rim meets the untouched ground at outer. When
            // outer is not above inner the blend branch is never reached, so its division never
            // sees zero.
            if (d2 <= in2)
                v = static_cast<unsigned short>(height);
            else if (d2 <= out2)
            {
                const float d = float(YOK::Sqrt(d2));
                // Example: inner 100, outer 300, height 1000, an old value of 2000 at distance 200
                // gives 0.5 * (2000 - 1000) + 1000 = 1500.
                const float f = (1.0f / float(outer - inner)) * (d - float(inner)) * float(int(v) - height) + float(height);
                v = static_cast<unsigned short>(YOK::TruncToInt(f));
            }
        }
}

// Adds column c, at height z, to row r of the span tables, ignoring rows outside them. A column at
// or left of the current first becomes the first, and also the last when the row was empty. A
// column right of the last becomes the last; columns between change nothing.
void Record(int r, int c, int z)
{
    if (r < 0 || r >= SpanRows)
        return;
    if (c <= nSpans[r][0])
    {
        nSpans[r][0] = c;
        nSpansZ[r][0] = z;
        if (nSpans[r][1] == -1)
        {
            nSpans[r][1] = c;
            nSpansZ[r][1] = z;
        }
    }
    else if (c > nSpans[r][1])
    {
        nSpans[r][1] = c;
        nSpansZ[r][1] = z;
    }
}

// Rows r0..r1 clipped to the span tables; false when none remain.
bool ClipRows(int64_t& r0, int64_t& r1)
{
    r0 = std::max<int64_t>(r0, 0);
    r1 = std::min<int64_t>(r1, SpanRows - 1);
    return r0 <= r1;
}

// Marks rows empty for Record: first column and its height 8192, last column and its height -1.
void EmptyRows(int64_t r0, int64_t r1)
{
    for (int64_t r = r0; r <= r1; ++r)
    {
        nSpans[r][0] = nSpansZ[r][0] = EmptyFirst;
        nSpans[r][1] = nSpansZ[r][1] = -1;
    }
}

// Turns a plane height taken at 0.01 scale back into height units. Negatives clamp to 0; others
// are scaled by 100 and truncated, so 12.345 gives 1234, and the result is kept in 16 bits.
unsigned short PlaneHeight(float z)
{
    if (z < 0.0f)
        return 0;
    const float v = z * 100.0f;
    return static_cast<unsigned short>(v < 4294967296.0f ? uint32_t(v) : YOK::TruncToUInt(v));
}

} // namespace

void SetWaterHeightCircle(Terrain* terrain, unsigned short* map, int rowLength, YOK::Point p, int inner, int outer,
                          int height)
{
    // The last index is sizeX / 200 - 1 on each axis, so the final sample row and column stay
    // unchanged. The recorded box is p ± outer, not the wider index range visited.
    CircleEdit(map, rowLength, 200, terrain->GetSizeX() / 200 - 1, terrain->GetSizeY() / 200 - 1, p, inner, outer,
               height);
    terrain->InvalidateBoxHeight(Flat(YOK::WrapSub(p.x, outer), YOK::WrapSub(p.y, outer), YOK::WrapAdd(p.x, outer),
                                      YOK::WrapAdd(p.y, outer)));
}

void Terrain::SetHeightCircle(YOK::Point p, int inner, int outer, int height)
{
    // Both height maps get the same edit, and each call records the same box.
    SetWaterHeightCircle(this, m_heights.data(), m_w, p, inner, outer, height);
    SetWaterHeightCircle(this, m_visHeights.data(), m_w, p, inner, outer, height);
}

void Terrain::SetWaterCircle(YOK::Point p, int inner, int outer, int height)
{
    // Water samples stand every 800 units. The last index passed is waterW - 2, so the final water
    // row and column are not written.
    CircleEdit(m_water.data(), m_waterW, 800, m_waterW - 2, m_waterH - 2, p, inner, outer, height);
    InvalidateBoxHeight(Flat(YOK::WrapSub(p.x, outer), YOK::WrapSub(p.y, outer), YOK::WrapAdd(p.x, outer),
                             YOK::WrapAdd(p.y, outer)));
}

void Terrain::RemapType(const std::map<unsigned char, unsigned char>& table)
{
    // Each value is looked up once, so chained entries do not cascade: with 1 to 2 and 2 to 3, a 1
    // becomes 2, not 3. Values missing from the table stay as they are.
    for (std::vector<unsigned char>* map : {&m_types, &m_visTypes})
        for (unsigned char& v : *map)
            if (const auto it = table.find(v); it != table.end())
                v = it->second;
    // The base layer is remapped only when it fits in a byte. The whole terrain is then marked for
    // retyping.
    if (m_baseLayer >= 0 && m_baseLayer < 256)
        if (const auto it = table.find(static_cast<unsigned char>(m_baseLayer)); it != table.end())
            m_baseLayer = it->second;
    InvalidateBoxType(TerrainBox());
}

void Terrain::SetTypeCircle(YOK::Point p, int radius, unsigned char type)
{
    // The centre moves by 100 on both axes before the range and distance test, while each cell j
    // is still measured at j * 200. Both type maps receive the type.
    const YOK::Point c(YOK::WrapAdd(p.x, 100), YOK::WrapAdd(p.y, 100));
    int x0, x1, y0, y1;
    AxisRange(c.x, radius, 200, m_cellsX - 1, x0, x1);
    AxisRange(c.y, radius, 200, m_cellsY - 1, y0, y1);
    // The ranges are computed first, but nothing is written when the type map has no cells.
    if (m_cellsX <= 0 || m_cellsY <= 0)
        return;
    const uint32_t r2 = uint32_t(radius) * uint32_t(radius);
    for (int i = y0; i <= y1; ++i)
        for (int j = x0; j <= x1; ++j)
        {
            const uint32_t dx = uint32_t(j * 200) - uint32_t(c.x), dy = uint32_t(i * 200) - uint32_t(c.y);
            if (dx * dx + dy * dy <= r2)
                m_types[size_t(i) * m_cellsX + j] = m_visTypes[size_t(i) * m_cellsX + j] = type;
        }
    // The recorded box spans every visited index, not only the cells inside the radius.
    InvalidateBoxType(Flat(x0 * 200, y0 * 200, x1 * 200, y1 * 200));
}

void Terrain::SetTypeCircle(YOK::Point p, int radius, unsigned char flatType, unsigned char steepType)
{
    int x0, x1, y0, y1;
    AxisRange(p.x, radius, 200, m_cellsX - 1, x0, x1);
    AxisRange(p.y, radius, 200, m_cellsY - 1, y0, y1);
    if (m_cellsX <= 0 || m_cellsY <= 0)
        return;
    const uint32_t r2 = uint32_t(radius) * uint32_t(radius);
    for (int i = y0; i <= y1; ++i)
        for (int j = x0; j <= x1; ++j)
        {
            const uint32_t dx = uint32_t(j * 200) - uint32_t(p.x), dy = uint32_t(i * 200) - uint32_t(p.y);
            if (dx * dx + dy * dy > r2)
                continue;
            const int x = j * 200, y = i * 200;
            // The probe takes surface heights 50 units either side of the cell point on each axis.
            // Their differences over the 100-unit gap, times 0.01, give the x and y gradient; z 1
            // completes the unnormalised normal.
            const D3DXVECTOR3 v(
                float(GetSurfaceHeight(YOK::Point(x - 50, y)) - GetSurfaceHeight(YOK::Point(x + 50, y))) * 0.01f,
                float(GetSurfaceHeight(YOK::Point(x, y - 50)) - GetSurfaceHeight(YOK::Point(x, y + 50))) * 0.01f, 1.0f);
            D3DXVECTOR3 n;
            D3DXVec3Normalize(&n, &v);
            // Normal z above 0.3535 gives flatType, otherwise steepType. Example: a rise of 100
            // across the gap gives gradient 1 and z 0.707, flat; a rise of 400 gives z about 0.24,
            // steep.
            m_types[size_t(i) * m_cellsX + j] = m_visTypes[size_t(i) * m_cellsX + j] =
                n.z > 0.3535f ? flatType : steepType;
        }
    InvalidateBoxType(Flat(x0 * 200, y0 * 200, x1 * 200, y1 * 200));
}

void Terrain::SetPassSpan(int row, int x0, int x1, int z0, int z1, unsigned char andMask, unsigned char orMask)
{
    // Reversed spans and rows outside the pass grid do nothing. Columns are clipped below, but x0
    // and x1 stay unclipped for the height interpolation.
    if (x1 < x0 || row < 0 || row >= m_passH)
        return;
    // Cells outside the grids are not written.
    const int first = std::max(x0, 0), last = std::min(x1, m_passW - 1);
    if (last < first)
        return;
    HierarchicalBitGrid* land = m_grids[GridLandPass];
    HierarchicalBitGrid* water = m_grids[GridWaterPass];
    HierarchicalBitGrid* gate = m_grids[GridGate];
    HierarchicalBitGrid* road = m_grids[GridRoad];
    auto line = [&](HierarchicalBitGrid* g, bool value) {
        if (g != nullptr)
            g->WriteLine(value, unsigned(first), unsigned(last), unsigned(row));
    };
    // Every grid whose bit is absent from andMask is first reset over the span: water false
    // (0x02), land true (0x01), gate false (0x08), road false (0x04). With orMask 0x10 the water
    // and land resets are skipped, and with orMask 0x04 the land reset too; those cells are
    // decided per cell below.
    if (!(andMask & 0x02) && !(orMask & 0x10))
        line(water, false);
    if (!(andMask & 0x01) && !(orMask & (0x04 | 0x10)))
        line(land, true);
    if (!(andMask & 0x08))
        line(gate, false);
    if (!(andMask & 0x04))
        line(road, false);
    // orMask bits then force whole-span values: 0x02 sets water true and 0x01 sets land false,
    // neither with 0x10; 0x08 sets gate true.
    if ((orMask & 0x02) && !(orMask & 0x10))
        line(water, true);
    if ((orMask & 0x01) && !(orMask & 0x10))
        line(land, false);
    if (orMask & 0x08)
        line(gate, true);
    // Only orMask 0x04 or 0x10 needs the per-cell pass.
    if (!(orMask & (0x04 | 0x10)))
        return;
    const int64_t n = int64_t(x1) - x0 + 1;
    for (int x = first; x <= last; ++x)
    {
        const int64_t k = int64_t(x) - x0;
        // The line height is interpolated across the unclipped span at (k + 1) / n, so the first
        // cell is already one step above z0 and the last reaches z1. Example: x0 10, x1 13, z0 0,
        // z1 400 give 100, 200, 300, 400.
        const int64_t z = z0 + (int64_t(z1) - z0) * (k + 1) / n;
        // Cells where the line lies below the surface at the cell centre (x * 50 + 25) keep their
        // bits.
        if (z < GetSurfaceHeight(YOK::Point(x * 50 + 25, row * 50 + 25)))
            continue;
        if ((orMask & 0x04) && road != nullptr)
            road->SetBit(true, unsigned(x), unsigned(row));
        // Land and water are written per cell only when andMask leaves their bit clear or orMask
        // sets it. Land takes the inverse of orMask bit 0x01, and water takes bit 0x02.
        if ((!(andMask & 0x01) || (orMask & 0x01)) && land != nullptr)
            land->SetBit(!(orMask & 0x01), unsigned(x), unsigned(row));
        if ((!(andMask & 0x02) || (orMask & 0x02)) && water != nullptr)
            water->SetBit((orMask & 0x02) != 0, unsigned(x), unsigned(row));
    }
}

void Terrain::SetTypeSpan(int row, int x0, int x1, unsigned char type)
{
    if (x0 > x1 || row < 0 || row > m_cellsY - 1)
        return;
    const int first = std::max(x0, 0), last = std::min(x1, m_cellsX - 1);
    for (int x = first; x <= last; ++x)
    {
        // Cell x is judged by the visible height sample at its own index, compared with its eight
        // neighbouring samples whose indices fall within the type-cell range.
        const int c = m_visHeights[size_t(row) * m_w + x];
        bool paint = true;
        for (int r = row - 1; r <= row + 1 && paint; ++r)
            for (int xx = x - 1; xx <= x + 1; ++xx)
            {
                if ((r == row && xx == x) || xx < 0 || xx > m_cellsX - 1 || r < 0 || r > m_cellsY - 1)
                    continue;
                // Half the height difference must not exceed s_ApplyTypeMaxSlope (default 30); one
                // steeper neighbour leaves the cell unpainted. Example: 1000 beside 1070 gives 35,
                // so the cell keeps its type. Only the visible type map changes, and no box is
                // recorded.
                if ((std::abs(int(m_visHeights[size_t(r) * m_w + xx]) - c) >> 1) > s_ApplyTypeMaxSlope)
                {
                    paint = false;
                    break;
                }
            }
        if (paint)
            m_visTypes[size_t(row) * m_cellsX + x] = type;
    }
}

void Terrain::SetHeightSpan(int row, int x0, int x1, const D3DXPLANE& plane, HeightSetMode mode)
{
    // Clipped to the maps.
    if (x1 < x0 || row < 0 || row >= m_h)
        return;
    const int first = std::max(x0, 0), last = std::min(x1, m_w - 1);
    const size_t base = size_t(row) * m_w;
    // HeightCopy restores the visible heights from the base map over the span.
    if (mode == HeightCopy)
    {
        for (int x = first; x <= last; ++x)
            m_visHeights[base + x] = m_heights[base + x];
        return;
    }
    for (std::vector<unsigned short>* map : {&m_heights, &m_visHeights})
    {
        // The mode's bits pick the maps: HeightBase selects m_heights and HeightVisible selects
        // m_visHeights.
        if (!(mode & (map == &m_heights ? HeightBase : HeightVisible)))
            continue;
        for (int x = first; x <= last; ++x)
        {
            unsigned short v = 0;
            // Sample coordinates are scaled by 0.01 to match the plane built in SetHeightTriangle.
            // A plane whose c is near zero writes 0.
            if (std::fabs(plane.c) > 0.0001f)
            {
                const float X = float(x * 200) * 0.01f, Y = float(row * 200) * 0.01f;
                v = PlaneHeight(-(plane.d + (X * plane.a + Y * plane.b)) / plane.c);
            }
            (*map)[base + x] = v;
        }
    }
}

void WalkTriangleEdge(const YOK::Point& a, const YOK::Point& b, int cell)
{
    // Rows and columns are the edge's coordinates divided by cell. An edge within one row records
    // only its two end columns.
    const int ra = a.y / cell, rb = b.y / cell, ca = a.x / cell, cb = b.x / cell;
    if (ra == rb)
    {
        Record(ra, ca, a.z);
        if (cb != ca)
            Record(ra, cb, b.z);
        return;
    }
    const int s = b.y > a.y ? 1 : -1;
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y, dz = int64_t(b.z) - a.z;
    // t1 is the y distance from a to the first row boundary crossed: the top of a's row going up,
    // its bottom going down. crossX(k) and crossZ(k) interpolate x and z at the k-th boundary.
    const int64_t t1 = (s == 1 ? cell : 0) - a.y % cell;
    auto crossX = [&](int64_t k) { return int32_t(a.x + dx * (t1 + (k - 1) * s * cell) / dy); };
    auto crossZ = [&](int64_t k) { return int32_t(a.z + dz * (t1 + (k - 1) * s * cell) / dy); };
    const int64_t crossings = s == 1 ? int64_t(rb) - ra : int64_t(ra) - rb;
    // Rows outside the span tables record nothing; skip the crossings that lead only through them.
    Record(ra, ca, a.z);
    // a's row gets a's column and the column where the edge leaves it. Each middle row gets its
    // entry and exit columns, and b's row gets the last entry and b's column.
    if (crossX(1) / cell != ca)
        Record(ra, crossX(1) / cell, crossZ(1));
    // jLo and jHi keep the middle rows inside 0..SpanRows-1. Example: cell 50, a (0,10), b
    // (100,110) gives t1 40 and crossings at x 40 and 90, so row 0 gets column 0, row 1 columns 0
    // and 1, and row 2 columns 1 and 2.
    const int64_t jLo = std::max<int64_t>(1, s == 1 ? -int64_t(ra) : int64_t(ra) - (SpanRows - 1));
    const int64_t jHi = std::min<int64_t>(crossings - 1, s == 1 ? SpanRows - 1 - int64_t(ra) : int64_t(ra));
    for (int64_t j = jLo; j <= jHi; ++j)
    {
        const int64_t r = ra + s * j;
        const int enter = crossX(j) / cell, leave = crossX(j + 1) / cell;
        Record(int(r), enter, crossZ(j));
        if (leave != enter)
            Record(int(r), leave, crossZ(j + 1));
    }
    const int lastCol = crossX(crossings) / cell;
    Record(rb, lastCol, crossZ(crossings));
    if (cb != lastCol)
        Record(rb, cb, b.z);
}

void Terrain::SetPassTriangle(const YOK::Point* tri, unsigned char andMask, unsigned char orMask)
{
    // The box runs from the first vertex to one unit past it on each axis, then takes in the other
    // two. Rows run from its low y to its high y rounded up, in 50-unit pass cells.
    YOK::Box box(tri[0], tri[0] + YOK::Point(1, 1, 1));
    box.Extend(tri[1]);
    box.Extend(tri[2]);
    int64_t r0 = box.min.y / 50, r1 = (int64_t(box.max.y) + 49) / 50;
    if (ClipRows(r0, r1))
    {
        EmptyRows(r0, r1);
        WalkTriangleEdge(tri[0], tri[1], 50);
        WalkTriangleEdge(tri[0], tri[2], 50);
        WalkTriangleEdge(tri[1], tri[2], 50);
        // Rows and columns are limited by the pass-cell clip rectangle, min inclusive and max
        // exclusive. The span-end heights carry the edge z values into SetPassSpan's line test.
        const YOK::Box& clip = m_clip[4];
        for (int64_t r = r0; r <= r1; ++r)
        {
            if (nSpans[r][0] == EmptyFirst || r < clip.min.y || r >= clip.max.y)
                continue;
            SetPassSpan(int(r), std::max(nSpans[r][0], clip.min.x), std::min(nSpans[r][1], clip.max.x - 1),
                        nSpansZ[r][0], nSpansZ[r][1], andMask, orMask);
        }
    }
    // The box, grown by one pass cell, is recorded even when no row fell inside the tables.
    InvalidateBoxPass(Grown(box, 50));
}

void Terrain::SetPassTriangles(const YOK::Point* tris, int count, unsigned char andMask, unsigned char orMask)
{
    // tris holds count consecutive vertex triples.
    for (int i = 0; i < count; ++i)
        SetPassTriangle(tris + 3 * i, andMask, orMask);
}

void Terrain::SetTypeTriangle(const YOK::Point* tri, unsigned char type, bool restore)
{
    YOK::Point c[3];
    // Vertices move by 100 on x and y and lose z, which the type spans never use.
    for (int i = 0; i < 3; ++i)
        c[i] = YOK::Point(YOK::WrapAdd(tri[i].x, 100), YOK::WrapAdd(tri[i].y, 100), YOK::kUnsetZ);
    int64_t r0 = std::min({c[0].y, c[1].y, c[2].y}) / 200;
    int64_t r1 = (int64_t(std::max({c[0].y, c[1].y, c[2].y})) + 199) / 200;
    if (ClipRows(r0, r1))
    {
        EmptyRows(r0, r1);
        WalkTriangleEdge(c[0], c[1], 200);
        WalkTriangleEdge(c[0], c[2], 200);
        WalkTriangleEdge(c[1], c[2], 200);
        const YOK::Box& clip = m_clip[2];
        for (int64_t r = r0; r <= r1; ++r)
        {
            if (nSpans[r][0] == EmptyFirst || r < clip.min.y || r >= clip.max.y)
                continue;
            const int first = std::max(nSpans[r][0], clip.min.x), last = std::min(nSpans[r][1], clip.max.x - 1);
            // Without restore the row goes through SetTypeSpan and its slope rule. With restore
            // the visible types are copied back from the base type map, bounded to the map.
            if (!restore)
            {
                SetTypeSpan(int(r), first, last, type);
                continue;
            }
            if (r >= m_cellsY)
                continue;
            for (int x = std::max(first, 0); x <= std::min(last, m_cellsX - 1); ++x)
                m_visTypes[size_t(r) * m_cellsX + x] = m_types[size_t(r) * m_cellsX + x];
        }
    }
    YOK::Box box(c[0], c[0] + YOK::Point(1, 1));
    box.Extend(c[1]);
    box.Extend(c[2]);
    // The recorded box is the shifted triangle grown by 300 units.
    InvalidateBoxType(Grown(box, 300));
}

void Terrain::SetTypeTriangles(const YOK::Point* tris, int count, std::vector<unsigned char>& types, bool restore)
{
    // Stops at the shorter of count and types; any surplus is ignored.
    for (int i = 0; i < count && size_t(i) < types.size(); ++i)
        SetTypeTriangle(tris + 3 * i, types[size_t(i)], restore);
}

void Terrain::SetHeightTriangle(const YOK::Point* tri, HeightSetMode mode)
{
    int64_t r0 = std::min({tri[0].y, tri[1].y, tri[2].y}) / 200;
    int64_t r1 = (int64_t(std::max({tri[0].y, tri[1].y, tri[2].y})) + 199) / 200;
    if (ClipRows(r0, r1))
    {
        EmptyRows(r0, r1);
        WalkTriangleEdge(tri[0], tri[1], 200);
        WalkTriangleEdge(tri[0], tri[2], 200);
        WalkTriangleEdge(tri[1], tri[2], 200);
        D3DXVECTOR3 v[3];
        // Vertices are scaled by 0.01, the same scale SetHeightSpan applies to sample points and
        // PlaneHeight undoes.
        for (int i = 0; i < 3; ++i)
            v[i] = D3DXVECTOR3(float(tri[i].x) * 0.01f, float(tri[i].y) * 0.01f, float(tri[i].z) * 0.01f);
        D3DXPLANE plane;
        D3DXPlaneFromPoints(&plane, &v[0], &v[1], &v[2]);
        // Rows are not limited by the clip rectangle; SetHeightSpan clips only to the maps.
        for (int64_t r = r0; r <= r1; ++r)
            if (nSpans[r][0] != EmptyFirst)
                SetHeightSpan(int(r), nSpans[r][0], nSpans[r][1], plane, mode);
    }
    YOK::Box box(YOK::Point(tri[0].x, tri[0].y), YOK::Point(tri[0].x + 1, tri[0].y + 1));
    box.Extend(YOK::Point(tri[1].x, tri[1].y));
    box.Extend(YOK::Point(tri[2].x, tri[2].y));
    // The flat box, grown by one 200-unit sample spacing, is recorded.
    InvalidateBoxHeight(Grown(box, 200));
}

void Terrain::SetHeightTriangles(const YOK::Point* tris, int count, HeightSetMode mode)
{
    for (int i = 0; i < count; ++i)
        SetHeightTriangle(tris + 3 * i, mode);
}

void Terrain::GetAreaHeightInfo(const YOK::Point& p, int r, bool withWater, unsigned short* minimum,
                                unsigned short* maximum, unsigned short* average) const
{
    float lo = 100000000.0f, hi = 0.0f, sum = 0.0f;
    int64_t count = 0;
    // The square from p - r inclusive to p + r exclusive is sampled every 100 units, each sample
    // clamped into the terrain. Example: r 100 gives four samples, at offsets -100 and 0 on each
    // axis.
    for (int64_t y = int64_t(p.y) - r; y < int64_t(p.y) + r; y += 100)
        for (int64_t x = int64_t(p.x) - r; x < int64_t(p.x) + r; x += 100)
        {
            const YOK::Point s(int(std::clamp<int64_t>(x, 0, std::max(0, m_sizeX - 1))),
                               int(std::clamp<int64_t>(y, 0, std::max(0, m_sizeY - 1))));
            // The minimum uses ground only, the maximum uses ground and water, and the average
            // uses the higher of the two per sample. Without water the water term is 0.
            const float g = float(GetGroundHeight(s));
            const float w = withWater ? float(GetWaterHeight(s)) : 0.0f;
            lo = std::min(lo, g);
            hi = std::max({hi, g, w});
            sum += std::max(g, w);
            ++count;
        }
    // No samples (radius 0 or less): everything reports 0.
    if (count == 0)
        lo = hi = sum = 0.0f, count = 1;
    // Results are truncated into 16 bits; a null pointer skips its result.
    if (minimum != nullptr)
        *minimum = static_cast<unsigned short>(YOK::TruncToInt(lo));
    if (maximum != nullptr)
        *maximum = static_cast<unsigned short>(YOK::TruncToInt(hi));
    if (average != nullptr)
        *average = static_cast<unsigned short>(YOK::TruncToInt(sum / float(count)));
}

unsigned short Terrain::GetAreaHeightMin(const YOK::Point& p, int r, bool withWater) const
{
    unsigned short v = 0;
    GetAreaHeightInfo(p, r, withWater, &v, nullptr, nullptr);
    return v;
}

unsigned short Terrain::GetAreaHeightMax(const YOK::Point& p, int r, bool withWater) const
{
    unsigned short v = 0;
    GetAreaHeightInfo(p, r, withWater, nullptr, &v, nullptr);
    return v;
}

unsigned short Terrain::GetAreaHeightAvg(const YOK::Point& p, int r, bool withWater) const
{
    unsigned short v = 0;
    GetAreaHeightInfo(p, r, withWater, nullptr, nullptr, &v);
    return v;
}

void Terrain::GetAreaHeightRange(const YOK::Point& p, int r, bool withWater, int& minimum, int& maximum) const
{
    unsigned short lo = 0, hi = 0;
    GetAreaHeightInfo(p, r, withWater, &lo, &hi, nullptr);
    minimum = lo;
    maximum = hi;
}

void Terrain::ScaleHeight(int numerator, int denominator)
{
    for (std::vector<unsigned short>* map : {&m_heights, &m_visHeights, &m_water})
        for (unsigned short& v : *map)
        {
            // Each sample of the base, visible and water maps is multiplied in wrapping 32-bit
            // arithmetic, divided with truncation toward zero and kept in 16 bits. Example: 3/2 on
            // 1001 gives 3003 / 2 = 1501.
            const int32_t product = int32_t(uint32_t(numerator) * uint32_t(v));
            int32_t r = 0;
            // A denominator of -1 is applied by negation instead of division; a denominator of 0
            // gives 0.
            if (denominator == -1)
                r = int32_t(0u - uint32_t(product));
            else if (denominator != 0)
                r = product / denominator;
            v = static_cast<unsigned short>(r);
        }
    // The whole terrain is marked for height refresh.
    InvalidateBoxHeight(TerrainBox());
}

} // namespace ZEK

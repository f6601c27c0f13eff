#pragma once

// A span grid over a regular lattice: flat geometry in game units (points, segments, triangles, a road's
// centre curve with a width) becomes one inclusive column range per lattice row, and the touched rows go to a
// functor that works on the lattice cells. Each row keeps only its first and last marked column, so whatever
// is rasterised into one grid is row-convex.
//
// Rows outside the lattice are ignored; columns are kept as computed and clipped to the lattice's column count
// when the rows are walked (ForEachActiveRow), so geometry that straddles an edge still fills its rows.

#include "crMath.h"
#include "crPoint.h"
#include "crSpline.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace YOK
{

class RSpans
{
  public:
    struct Span
    {
        int32_t min = INT32_MAX;
        int32_t max = -1;
        bool IsEmpty() const { return min == INT32_MAX; }
    };
    struct SpanZ
    {
        int32_t zMin = kUnsetZ;
        int32_t zMax = kUnsetZ;
    };
    enum : uint32_t
    {
        RangeDirty = 1,
    };
    // Parameter units of one road batch and the margin handed to the sweep functor.
    static constexpr int kBatch = 512;

    uint32_t flags = 0;
    std::vector<Span> rows;
    std::vector<SpanZ> rowsZ;
    int activeBegin = 0;
    int activeEnd = 0;
    int cellSize;
    // The lattice's column count; walks clip to it.
    int columns = INT_MAX;

    explicit RSpans(int cell) : cellSize(cell > 0 ? cell : 1) {}

    // Sizes the grid to the lattice; every row empty and active.
    void Resize(int rowCount, int columnCount)
    {
        rowCount = std::max(rowCount, 0);
        rows.assign(size_t(rowCount), Span());
        rowsZ.assign(size_t(rowCount), SpanZ());
        columns = std::max(columnCount, 0);
        SetActiveAll();
    }

    int RowCount() const { return int(rows.size()); }

    void SetActiveAll() { SetActive(0, RowCount()); }
    void SetActive(int begin, int end)
    {
        activeBegin = std::clamp(begin, 0, RowCount());
        activeEnd = std::clamp(end, activeBegin, RowCount());
        flags |= RangeDirty;
    }

    // Empties rows r0..r1 (inclusive), clipped to the lattice.
    void ClearRows(int r0, int r1)
    {
        r0 = std::max(r0, 0);
        r1 = std::min(r1, RowCount() - 1);
        for (int r = r0; r <= r1; ++r)
        {
            rows[size_t(r)] = Span();
            rowsZ[size_t(r)] = SpanZ();
        }
    }

    // Moves the active range past empty rows at both ends (done lazily by the next reader).
    void TrimActive()
    {
        if (!(flags & RangeDirty))
            return;
        while (activeBegin < activeEnd && rows[size_t(activeBegin)].IsEmpty())
            ++activeBegin;
        while (activeEnd > activeBegin && rows[size_t(activeEnd - 1)].IsEmpty())
            --activeEnd;
        flags &= ~uint32_t(RangeDirty);
    }

    // The row's columns clipped to the lattice; false when nothing of it lies inside.
    bool ClippedRow(int r, int& c0, int& c1) const
    {
        if (r < 0 || r >= RowCount())
            return false;
        const Span& s = rows[size_t(r)];
        if (s.IsEmpty())
            return false;
        c0 = std::max(s.min, 0);
        c1 = std::min(s.max, columns - 1);
        return c0 <= c1;
    }

    // Calls fn(row, firstColumn, lastColumn) for each non-empty row of the trimmed active range.
    template <class Fn> void ForEachActiveRow(Fn&& fn)
    {
        TrimActive();
        for (int r = activeBegin; r < activeEnd; ++r)
        {
            int c0 = 0, c1 = 0;
            if (ClippedRow(r, c0, c1))
                fn(r, c0, c1);
        }
    }

    // Marks column c of row r; rows outside the lattice are ignored.
    void Mark(int64_t r, int64_t c) { MarkZ<false>(r, c, kUnsetZ); }

    // The lattice vertices of the cell holding p: its own cell, and the next column and row when p does not lie
    // on that lattice line.
    void addGamePoint(const Point& p)
    {
        const int64_t c = p.x / cellSize, r = p.y / cellSize;
        const bool offX = p.x % cellSize != 0, offY = p.y % cellSize != 0;
        Mark(r, c);
        if (offX)
            Mark(r, c + 1);
        if (offY)
        {
            Mark(r + 1, c);
            if (offX)
                Mark(r + 1, c + 1);
        }
    }

    template <bool Cover, bool Height> void rasterizeLine(const Point& a, const Point& b)
    {
        static_assert(!(Cover && Height), "covering marks record no heights");
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        if (dx == 0 && dy == 0)
            return;
        const bool alongX = (dy < 0 ? -dy : dy) < (dx < 0 ? -dx : dx);
        const int64_t as = alongX ? a.x : a.y, ao = alongX ? a.y : a.x;
        const int64_t ds = alongX ? dx : dy, d_o = alongX ? dy : dx;
        const bool withZ = Height && a.HasZ() && b.HasZ();
        const int64_t dz = withZ ? int64_t(b.z) - a.z : 0;
        const int64_t step = std::max(cellSize / 4, 1);
        // Samples beyond the lattice along the major axis would only be clipped: skip them, keeping the phase.
        const int64_t lo = -int64_t(cellSize);
        const int64_t hi = alongX ? (columns == INT_MAX ? INT64_MAX / 4 : (int64_t(columns) + 1) * cellSize)
                                  : (int64_t(RowCount()) + 1) * cellSize;
        int64_t s0 = std::min<int64_t>(as, as + ds);
        const int64_t s1 = std::min<int64_t>(std::max<int64_t>(as, as + ds), hi);
        if (s0 < lo)
            s0 += (lo - s0 + step - 1) / step * step;
        for (int64_t s = s0; s <= s1; s += step)
        {
            const int64_t o = ao + int64_t(static_cast<__int128>(s - as) * d_o / ds);
            const int64_t x = alongX ? s : o, y = alongX ? o : s;
            const int32_t z = withZ ? int32_t(a.z + static_cast<__int128>(s - as) * dz / ds) : kUnsetZ;
            Sample<Cover, Height>(x, y, z);
        }
        Sample<Cover, Height>(b.x, b.y, withZ ? b.z : kUnsetZ);
    }

    // Each triangle (three consecutive points) is outlined into its rows, which are cleared first, and handed
    // to f(grid, corners); f returning false stops before the next triangle. Returns f.
    template <bool Cover, bool Height, class F> F rasterizeTriangles(const Point* tris, int count, F f)
    {
        for (int i = 0; i < count; ++i)
        {
            const Point* t = tris + size_t(i) * 3;
            const int64_t yMin = std::min({t[0].y, t[1].y, t[2].y}), yMax = std::max({t[0].y, t[1].y, t[2].y});
            const int64_t r0 = yMin / cellSize, r1 = (yMax + cellSize - 1) / cellSize;
            ClearRows(ClampRow(r0), ClampRow(r1));
            rasterizeLine<Cover, Height>(t[0], t[1]);
            rasterizeLine<Cover, Height>(t[0], t[2]);
            rasterizeLine<Cover, Height>(t[1], t[2]);
            if (r0 == r1 && (r0 < 0 || r0 >= RowCount() || rows[size_t(r0)].IsEmpty()))
                continue;
            SetActive(ClampRow(r0), ClampRow(r1 + 1));
            if (!f(*this, t))
                break;
        }
        SetActiveAll();
        return f;
    }

    // The road sweep over the cubic Bezier ctrl[0..3] of the given width: the road's cells in batches of 512
    // parameter units, each handed to f(grid, batchStart, batchEnd, margin); f returning false ends the sweep.
    template <class F> F rasterizeBS3(const Point* ctrl, int width, F f)
    {
        const int length = BS3_GetSplineLength(ctrl, 20);
        if (length <= 0)
            return f;
        Point coefs[4];
        BS3_GetSplineCoefs(ctrl, coefs);
        const int64_t hw = width / 2;
        int64_t yMin = ctrl[0].y, yMax = ctrl[0].y;
        for (int i = 1; i < 4; ++i)
        {
            yMin = std::min<int64_t>(yMin, ctrl[i].y);
            yMax = std::max<int64_t>(yMax, ctrl[i].y);
        }
        // The control box's maximum is exclusive (one past the largest coordinate).
        yMin -= hw;
        yMax += 1 + hw;
        const int first = ClampRow(yMin / cellSize), last = ClampRow((yMax + cellSize - 1) / cellSize);
        ClearRows(first, last);

        const int step = std::clamp(204800 / length, 1, 4096);
        Point prev = BS3_Evaluate(coefs, 0);
        int v = 0, batchStart = 0, batchEnd = kBatch;
        bool firstSample = true;
        for (;;)
        {
            const int A = std::min(v, 4096);
            const Point P = BS3_Evaluate(coefs, A == 0 ? std::min(step, 4096) : A);
            int64_t dx = int64_t(P.x) - prev.x, dy = int64_t(P.y) - prev.y, dz = 0;
            if (P.HasZ() && prev.HasZ())
                dz = int64_t(P.z) - prev.z;
            if (A > 0)
                prev = P;
            const int64_t len = Sqrt64(uint64_t(dx * dx + dy * dy + dz * dz));
            const int64_t ox = len ? dx * hw / len : 0, oy = len ? dy * hw / len : hw;
            const Point Lp(Clamp32(P.x - oy), Clamp32(P.y + ox)), Rp(Clamp32(P.x + oy), Clamp32(P.y - ox));
            addGamePoint(Lp);
            addGamePoint(Rp);
            if (firstSample)
            {
                rasterizeLine<true, false>(Lp, Rp);
                firstSample = false;
            }
            else if (v > 4095 || A > batchEnd)
            {
                rasterizeLine<true, false>(Lp, Rp);
                SetActive(first, last + 1);
                if (!f(*this, batchStart, batchEnd, kBatch))
                    break;
                ClearRows(first, last);
                batchStart += kBatch;
                batchEnd += kBatch;
                rasterizeLine<true, false>(Lp, Rp);
            }
            if (v > 4095)
                break;
            v = A + step;
        }
        SetActiveAll();
        return f;
    }

  private:
    static int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
    int ClampRow(int64_t r) const { return int(std::clamp<int64_t>(r, -1, RowCount())); }

    template <bool Cover, bool Height> void Sample(int64_t x, int64_t y, int32_t z)
    {
        if constexpr (Cover)
            addGamePoint(Point(Clamp32(x), Clamp32(y)));
        else
            MarkZ<Height>(y / cellSize, x / cellSize, z);
    }

    template <bool Height> void MarkZ(int64_t r, int64_t c, int32_t z)
    {
        if (r < 0 || r >= RowCount())
            return;
        const int32_t col = Clamp32(c);
        Span& s = rows[size_t(r)];
        if (s.min >= col)
        {
            const bool wasEmpty = s.IsEmpty();
            s.min = col;
            if constexpr (Height)
                rowsZ[size_t(r)].zMin = z;
            if (wasEmpty)
            {
                s.max = col;
                if constexpr (Height)
                    rowsZ[size_t(r)].zMax = z;
            }
        }
        else if (s.max < col)
        {
            s.max = col;
            if constexpr (Height)
                rowsZ[size_t(r)].zMax = z;
        }
        flags |= RangeDirty;
    }
};

} // namespace YOK

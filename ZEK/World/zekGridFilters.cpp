// The grid filters, stamps and searches.

#include "zekGrid.h"
#include "zekWorldInternal.h"

#include "crMath.h"
#include "dtBitGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ZEK
{

namespace
{

// Single-precision pi, used to turn neighbour offsets into degrees in Orientation and to reach the
// opposite point of the ellipse in Add.
constexpr float kPi = 3.1415927f;

// Maps any index onto [0, side), and side must be positive. C++ remainder keeps the sign of v,
// hence the correction: v = -1 with side 8 gives -1 % 8 = -1, then 7.
int WrapIndex(int64_t v, int side)
{
    const int64_t m = v % side;
    return int(m < 0 ? m + side : m);
}

int BlurRadius(int radius, int side)
{
    // A radius of 0 or below becomes 1, and larger radii stop at side - 1. On a side of 64, radius
    // 0 gives 1 (a 3-cell window) and radius 100 gives 63. A side of 1 gives 0 for any positive
    // radius.
    return radius >= 1 ? std::min(radius, side - 1) : 1;
}

// Running window sums of 2r + 1 cells along rows (horizontal) or columns, wrapping.
void WindowSums(const Grid* in, Grid* out, int r, bool horizontal)
{
    const int s = in->side;
    auto read = [&](int line, int i)
    { return horizontal ? in->At(WrapIndex(i, s), line) : in->At(line, WrapIndex(i, s)); };
    // Each line starts with the wrapped sum over -r..r and then slides one cell per step, so each
    // line costs O(side) whatever r is. With s = 4 and r = 1 the first window is cells 3, 0, 1. A
    // window wider than the side counts wrapped cells more than once.
    for (int line = 0; line < s; ++line)
    {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k)
            sum += read(line, k);
        for (int i = 0; i < s; ++i)
        {
            (horizontal ? out->At(i, line) : out->At(line, i)) = sum;
            // The store must come first. After it, the sum drops cell i - r and gains cell i + 1 +
            // r, which makes it the window centred on i + 1.
            sum -= read(line, i - r);
            sum += read(line, i + 1 + r);
        }
    }
}

// Separable box blur: row sums go into a scratch grid, column sums of those go into result, and
// the total is divided by (2r + 1)^2, which is 1/9 for r = 1. The second pass reads only the
// scratch grid, so result may be the input grid itself.
void BoxBlurInto(const Grid* grid, Grid* result, int radius)
{
    const int r = BlurRadius(radius, grid->side);
    std::unique_ptr<Grid> temp(Grid::Create(grid->side, false));
    WindowSums(grid, temp.get(), r, true);
    WindowSums(temp.get(), result, r, false);
    const float k = 1.0f / float(2 * r + 1);
    const float scale = k * k;
    for (size_t i = 0; i < result->count; ++i)
        result->cells[i] *= scale;
}

// Folds an angle into (-180, 180]: 270 gives -90 and -180 gives 180.
float FoldAngle(float a)
{
    while (a > 180.0f)
        a -= 360.0f;
    while (a <= -180.0f)
        a += 360.0f;
    return a;
}

// Cell bounds of a stamp; the disc stamps treat both ends as inclusive.
struct StampBox
{
    int x0, x1, y0, y1;
};

// The cell range of a box in game units, each bound clamped into the grid.
StampBox ClampedBox(const Grid* grid, int64_t left, int64_t right, int64_t top, int64_t bottom, int cellSize)
{
    auto clamp = [grid](int64_t v) { return int(std::clamp<int64_t>(v, 0, grid->side - 1)); };
    // Integer division truncates toward zero before clamping, so -15 with a cell size of 10 gives
    // -1 and then 0. Callers reject a cell size of 0 or below first.
    return {clamp(left / cellSize), clamp(right / cellSize), clamp(top / cellSize), clamp(bottom / cellSize)};
}

uint64_t Square(int64_t v)
{
    // Squares in unsigned arithmetic so that negative differences square without signed overflow:
    // -3 becomes 2^64 - 3, whose square wraps to 9.
    return uint64_t(v) * uint64_t(v);
}

// Visits the cells of the disc of radius r (d^2 <= r^2), leaving each row once past the shape.
template <class F> void ForDisc(Grid* grid, const YOK::Point& centre, int radius, int cellSize, F&& fn)
{
    if (grid == nullptr || grid->cells == nullptr || cellSize <= 0)
        return;
    const int64_t cx = centre.x, cy = centre.y, r = radius;
    // The bounding box of the disc in game units, turned into clamped cell bounds.
    const StampBox box = ClampedBox(grid, cx - r, cx + r, cy - r, cy + r, cellSize);
    const uint64_t r2 = Square(r);
    for (int y = box.y0; y <= box.y1; ++y)
    {
        // Once a row has hit the disc, the first miss after that hit ends the row.
        bool hit = false;
        for (int x = box.x0; x <= box.x1; ++x)
        {
            // Distance is measured from the cell's corner (x * cellSize, y * cellSize) in game
            // units. With centre (25, 25), cell size 10 and radius 10, cell (2, 2) gives 25 + 25 =
            // 50 <= 100 and is visited.
            const uint64_t d2 = Square(cx - int64_t(x) * cellSize) + Square(cy - int64_t(y) * cellSize);
            if (d2 <= r2)
            {
                hit = true;
                fn(grid->At(x, y));
            }
            else if (hit)
                break;
        }
    }
}

// d * |percent| / 100; products beyond 64 bits wrap instead of overflowing.
int64_t StretchAxis(int64_t d, int64_t percent)
{
    // For d = -30 and percent 150, the wrapped unsigned product read back as signed is -4500, and
    // dividing by 100 gives -45.
    return int64_t(uint64_t(d) * uint64_t(percent < 0 ? -percent : percent)) / 100;
}

} // namespace

void AddValueToGrid(float& cell, float value, float low, float high)
{
    const float s = cell + value;
    // A not-a-number sum fails both tests and is stored unchanged.
    cell = s < low ? low : (s > high ? high : s);
}

Grid* Grid::Blur(const Grid* grid, int radius)
{
    // Cells need not be zeroed, because the blur overwrites every one.
    Grid* result = Create(grid->side, false);
    BoxBlurInto(grid, result, radius);
    return result;
}

void Grid::BlurInplace(Grid* grid, int radius)
{
    if (grid == nullptr || grid->cells == nullptr)
        return;
    // Blurring in place works because both passes go through a scratch grid.
    BoxBlurInto(grid, grid, radius);
}

// Each cell with positive weight becomes sum(w * v) / sum(w) over its wrapped window. Values 2 and
// 4 under weights 1 and 3 give (2 + 12) / 4 = 3.5. Cells with weight 0 or below keep their own
// value.
Grid* Grid::Blur(const Grid* grid, const Grid* weights, int radius)
{
    if (weights == nullptr || weights->side != grid->side)
        return nullptr;
    const int s = grid->side;
    const int r = BlurRadius(radius, s);
    std::unique_ptr<Grid> product(Create(s, false));
    for (size_t i = 0; i < grid->count; ++i)
        product->cells[i] = grid->cells[i] * weights->cells[i];
    std::unique_ptr<Grid> sumS(Create(s, false)), sumW(Create(s, false));
    WindowSums(product.get(), sumS.get(), r, true);
    WindowSums(weights, sumW.get(), r, true);
    // The row sums of product already sit in sumS, so product is reused to hold their column sums.
    WindowSums(sumS.get(), product.get(), r, false);
    std::unique_ptr<Grid> totalW(Create(s, false));
    WindowSums(sumW.get(), totalW.get(), r, false);
    Grid* result = Create(s, false);
    for (size_t i = 0; i < grid->count; ++i)
        result->cells[i] = weights->cells[i] > 0.0f ? product->cells[i] / totalW->cells[i] : grid->cells[i];
    return result;
}

Grid* Grid::Slope(const Grid* grid)
{
    const int s = grid->side;
    Grid* result = Create(s, true);
    for (int y = 1; y < s - 1; ++y)
        for (int x = 1; x < s - 1; ++x)
        {
            const float dx = grid->At(x - 1, y) - grid->At(x + 1, y);
            const float dy = grid->At(x, y - 1) - grid->At(x, y + 1);
            // Uses central differences, halved. A left neighbour of 4, a right neighbour of 0 and
            // equal vertical neighbours give sqrt(16 * 0.25) = 2. The outer ring lacks neighbours
            // and keeps the 0 from Create.
            result->At(x, y) = std::sqrt((dx * dx + dy * dy) * 0.25f);
        }
    return result;
}

Grid* Grid::Atan2(const Grid* y, const Grid* x, const Grid* mask)
{
    if (y == nullptr || x == nullptr || y->side != x->side || (mask != nullptr && mask->side != y->side))
        return nullptr;
    Grid* result = Create(y->side, true);
    for (size_t i = 0; i < result->count; ++i)
        if (mask == nullptr || mask->cells[i] > 0.0f)
            result->cells[i] = std::atan2(y->cells[i], x->cells[i]) * 57.295776f;
    return result;
}

// Gives each positive cell the mean axis, an angle in [0, 180), of the positive neighbours in its
// wrapped square window. Non-positive cells, cells without positive neighbours and negative radii
// give 0.
Grid* Grid::Orientation(const Grid* grid, int radius)
{
    const int s = grid->side;
    Grid* result = Create(s, true);
    if (radius < 0)
        return result;
    // Offsets past the side only wrap around again; the radius is kept to one turn.
    const int r = std::min(radius, s);
    const int w = 2 * r + 1;
    // Degrees of each window offset, computed once; the centre entry is never read.
    std::vector<float> angles(size_t(w) * size_t(w), 0.0f);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx != 0 || dy != 0)
                angles[size_t(dy + r) * size_t(w) + size_t(dx + r)] =
                    std::atan2(float(dy), float(dx)) * 180.0f / kPi;
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
        {
            // Written as a negation so that not-a-number cells are skipped too.
            if (!(grid->At(x, y) > 0.0f))
                continue;
            float mean = 0.0f;
            int count = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                {
                    if ((dx == 0 && dy == 0) ||
                        !(grid->At(WrapIndex(x + dx, s), WrapIndex(y + dy, s)) > 0.0f))
                        continue;
                    const float e = angles[size_t(dy + r) * size_t(w) + size_t(dx + r)];
                    const float f = FoldAngle(e - mean);
                    const float g = FoldAngle(e + 180.0f - mean);
                    ++count;
                    // A neighbour counts as e or e + 180, whichever folds nearer the running mean,
                    // and is added as an incremental mean. For neighbours at (1, 0) and (-1, 0),
                    // the first (e = 0) makes the mean 0. The second (e = 180) gives f = 180 and g
                    // = 0, so g is taken and the mean stays 0.
                    mean += (std::fabs(f) > std::fabs(g) ? g : f) / float(count);
                }
            if (count == 0)
                continue;
            // Axes have no direction, so the mean is reduced into [0, 180).
            while (mean < 0.0f)
                mean += 180.0f;
            while (mean >= 180.0f)
                mean -= 180.0f;
            result->At(x, y) = mean;
        }
    return result;
}

Grid* Grid::CalculateProximityPrecise(const Grid* grid, float threshold, float maxDistance)
{
    const int s = grid->side;
    // The kernel reach R is 0 when maxDistance is 0 or below, the side when maxDistance reaches
    // it, and ceil(maxDistance) otherwise; 2.5 gives 3.
    const int R = maxDistance > 0.0f ? (maxDistance >= float(s) ? s : std::min(s, int(std::ceil(maxDistance)))) : 0;
    std::unique_ptr<Grid> kernel(Create(R + 1, false));
    for (int i = 0; i <= R; ++i)
        for (int j = 0; j <= R; ++j)
        {
            const float d = std::sqrt(float(i * i + j * j));
            // Euclidean length of offset (j, i). Past maxDistance it becomes maxDistance + 1, so
            // with 2.5 the offset (3, 0) holds 3.5.
            kernel->At(j, i) = d <= maxDistance ? d : maxDistance + 1.0f;
        }
    Grid* result = Create(s, false);
    // Cells that no source reaches keep maxDistance + 1.
    std::fill(result->cells, result->cells + result->count, maxDistance + 1.0f);
    for (int y = 1; y < s - 1; ++y)
        for (int x = 1; x < s - 1; ++x)
        {
            // Only interior cells above the threshold act as sources. Each lowers the cells in its
            // (2R + 1)^2 box to their distance from it, so a source itself gets 0.
            if (!(grid->At(x, y) > threshold))
                continue;
            for (int dy = std::max(-R, -y); dy <= std::min(R, s - 1 - y); ++dy)
                for (int dx = std::max(-R, -x); dx <= std::min(R, s - 1 - x); ++dx)
                {
                    float& target = result->At(x + dx, y + dy);
                    target = std::min(target, kernel->At(std::abs(dx), std::abs(dy)));
                }
        }
    return result;
}

Grid* Grid::CalculateProximity(const Grid* grid, float threshold, float maxSteps)
{
    const int s = grid->side;
    // Cells at or below the threshold, unreached cells, and every cell of a grid of side 2 or less
    // stay 0.
    Grid* result = Create(s, true);
    if (s <= 2)
        return result;
    auto above = [&](int x, int y) { return grid->At(x, y) > threshold; };
    std::deque<YOK::Point> queue;
    // Seeds are interior cells at or below the threshold that sit next to a cell above it.
    for (int y = 1; y < s - 1; ++y)
        for (int x = 1; x < s - 1; ++x)
            if (!above(x, y) && (above(x - 1, y) || above(x + 1, y) || above(x, y - 1) || above(x, y + 1)))
                queue.emplace_back(x, y);
    // Breadth-first waves give each reachable cell above the threshold its number of 4-neighbour
    // steps from the nearest seed. A nonzero label doubles as the visited mark, which is why
    // levels start at 1.
    int level = 1;
    while (!queue.empty())
    {
        size_t wave = queue.size();
        while (wave-- > 0)
        {
            const YOK::Point p = queue.front();
            queue.pop_front();
            const YOK::Point next[4] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
            for (const YOK::Point& q : next)
                if (q.x >= 0 && q.y >= 0 && q.x < s && q.y < s && above(q.x, q.y) && result->At(q.x, q.y) == 0.0f)
                {
                    result->At(q.x, q.y) = float(level);
                    queue.push_back(q);
                }
        }
        ++level;
        // Level 1 is always written. With maxSteps 2, the waves for levels 1 and 2 run and the
        // walk stops when the level reaches 3.
        if (float(level) > maxSteps)
            break;
    }
    return result;
}

void GridCircle(Grid* grid, float value, const YOK::Point& centre, int inner, int outer, int cellSize, float& low,
                float& high, const YOK::Point* scale, GridCombineFn fn)
{
    // The incoming low and high are the clamp bounds for fn, while the outgoing ones are the
    // extremes written, so they are copied first.
    const float lo = low, hi = high;
    float written[2] = {1.0f, 0.0f};
    low = written[0];
    high = written[1];
    if (grid == nullptr || grid->cells == nullptr || cellSize <= 0)
        return;
    // The stamp reaches out to the larger of the two radii.
    const int64_t R = std::max(inner, outer);
    const int64_t cx = centre.x, cy = centre.y;
    const int64_t sx = scale != nullptr ? scale->x : 0, sy = scale != nullptr ? scale->y : 0;
    // A negative percentage stretches the left or top half, a positive one the right or bottom
    // half, and 0 neither. With sx = 50 the right reach is 100R / 50 = 2R, and dx on that side is
    // halved, so a cell 2R away counts as R.
    int64_t left = R, right = R, top = R, bottom = R;
    if (sx < 0)
        left = (100 * R) / -sx;
    else if (sx >= 1)
        right = (100 * R) / sx;
    if (sy < 0)
        top = (100 * R) / -sy;
    else if (sy >= 1)
        bottom = (100 * R) / sy;
    const StampBox box = ClampedBox(grid, cx - left, cx + right, cy - top, cy + bottom, cellSize);
    const uint64_t inner2 = Square(inner), r2 = Square(R);
    const int64_t centreColumn = cx / cellSize, centreRow = cy / cellSize;
    for (int y = box.y0; y <= box.y1; ++y)
    {
        int64_t dy = cy - int64_t(y) * cellSize;
        if ((sy < 0 && y < centreRow) || (sy >= 1 && y >= centreRow))
            dy = StretchAxis(dy, sy);
        bool hit = false;
        for (int x = box.x0; x <= box.x1; ++x)
        {
            int64_t dx = cx - int64_t(x) * cellSize;
            if ((sx < 0 && x < centreColumn) || (sx >= 1 && x >= centreColumn))
                dx = StretchAxis(dx, sx);
            const uint64_t d2 = Square(dx) + Square(dy);
            // Cells inside the inner radius are always stamped; others only while strictly inside
            // R. When inner equals R, any d2 past inner2 is also past r2, so the fall-off below
            // never divides by zero.
            if (d2 >= r2 && d2 > inner2)
            {
                if (hit)
                    break;
                continue;
            }
            hit = true;
            float v = value;
            if (d2 > inner2)
                v = float(R - int64_t(YOK::Sqrt64(d2))) * value / float(R - inner);
            float& cell = grid->At(x, y);
            fn(cell, v, lo, hi);
            // Extremes are taken after fn, from the stored cell values.
            written[0] = std::min(written[0], cell);
            written[1] = std::max(written[1], cell);
        }
    }
    low = written[0];
    high = written[1];
}

void Grid::SetMax(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize, float& low,
                  float& high)
{
    const float lo = low, hi = high;
    float written[2] = {1.0f, 0.0f};
    ForDisc(grid, centre, radius, cellSize, [&](float& cell) {
        // Raises the cell to at least value, then clamps it into the incoming [low, high]. Cell
        // 0.3, value 0.8 and bounds 0 and 1 give 0.8.
        const float v = std::max(cell, value);
        cell = v < lo ? lo : (v > hi ? hi : v);
        written[0] = std::min(written[0], cell);
        written[1] = std::max(written[1], cell);
    });
    low = written[0];
    high = written[1];
}

void Grid::ClampMaxValue(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize)
{
    // Lowers the cell to at most value, with 0 as a floor, so a value of -2 sets every disc cell
    // to 0.
    ForDisc(grid, centre, radius, cellSize, [&](float& cell) {
        cell = std::min(cell, value);
        if (cell < 0.0f)
            cell = 0.0f;
    });
}

void Grid::SetValue(Grid* grid, float value, const YOK::Point& centre, int radius, int cellSize)
{
    ForDisc(grid, centre, radius, cellSize, [&](float& cell) { cell = value; });
}

void Grid::Add(Grid* grid, float value, const YOK::Point& centre, int angle, int a, int b, int /*ignored*/,
               int cellSize)
{
    if (grid == nullptr || grid->cells == nullptr || cellSize <= 0)
        return;
    const float theta = float(angle) * 0.017453292f;
    const float s = std::sin(theta), c = std::cos(theta);
    const float fa = float(a), fb = float(b);
    // t1 and t2 are the parameters where the rotated ellipse's x and y reach their extremes, and
    // the opposite extreme lies half a turn later. At angle 0, t1 = atan(-0) = 0 and t2 = atan(b /
    // 0) = pi/2 (float division by zero gives infinity), so the box spans centre.x ± a and
    // centre.y ± b.
    const float t1 = std::atan(-fb * std::tan(theta) / fa);
    const float t2 = std::atan(fb / (fa * std::tan(theta)));
    auto xAt = [&](float t) { return int64_t(centre.x) + GridTruncSat(fa * c * std::cos(t) - fb * s * std::sin(t)); };
    auto yAt = [&](float t) { return int64_t(centre.y) + GridTruncSat(fa * s * std::cos(t) + fb * c * std::sin(t)); };
    const int64_t xa = xAt(t1), xb = xAt(t1 + kPi), ya = yAt(t2), yb = yAt(t2 + kPi);
    const StampBox box = ClampedBox(grid, std::min(xa, xb), std::max(xa, xb), std::min(ya, yb), std::max(ya, yb),
                                    cellSize);
    // Columns run from x0 up to but not including x1, so a box less than two columns wide stamps
    // nothing.
    if (box.y0 > box.y1 || box.x0 >= box.x1)
        return;
    const int64_t ccx = centre.x / cellSize, ccy = centre.y / cellSize;
    const uint32_t ua = uint32_t(a), ub = uint32_t(b);
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
        {
            const float dy = float(y - ccy), dx = float(x - ccx);
            // The offset from the centre cell, rotated by the angle.
            const uint32_t xr = uint32_t(GridTruncSat(c * dx - s * dy));
            const uint32_t yr = uint32_t(GridTruncSat(c * dy + s * dx));
            // Tests x²/a² + y²/b² < 1 with both sides multiplied by a²b², in 32-bit unsigned
            // arithmetic.
            const bool inside = ub * ub * xr * xr + ua * ua * yr * yr < ua * ua * ub * ub;
            // Every cell in the box is overwritten: value inside the ellipse, half of it outside.
            grid->At(x, y) = inside ? value : value * 0.5f;
        }
}

YOK::Point Grid::GetClosest(const Grid* grid, const YOK::Point& start, float threshold)
{
    if (grid == nullptr || grid->cells == nullptr)
        return kNotFound;
    // Breadth-first search over 4-neighbours from start. The first cell found is nearest in steps,
    // with ties going to the order -x, +x, -y, +y, and the result keeps start's z.
    YOK::BitGrid visited(YOK::Point(grid->side, grid->side), true);
    std::deque<YOK::Point> queue{start};
    while (!queue.empty())
    {
        const YOK::Point p = queue.front();
        queue.pop_front();
        // The threshold is tested before the visited mark, so a cell reached again is sampled
        // again; the mark only stops it from spreading twice.
        if (Sample(grid, p.x, p.y) > threshold)
            return YOK::Point(p.x, p.y, start.z);
        if (visited.Get(p.x, p.y))
            continue;
        visited.Set(p.x, p.y, true);
        queue.emplace_back(p.x - 1, p.y);
        queue.emplace_back(p.x + 1, p.y);
        queue.emplace_back(p.x, p.y - 1);
        queue.emplace_back(p.x, p.y + 1);
    }
    return kNotFound;
}

YOK::Point Grid::GetClosestInASpiral(const Grid* grid, const YOK::Point& start, float threshold)
{
    if (Sample(grid, start.x, start.y) > threshold)
        return start;
    // A grid without cells counts as side 0, so the first ring lies wholly outside and the search
    // ends.
    const int s = grid != nullptr && grid->cells != nullptr ? grid->side : 0;
    const int64_t x = start.x, y = start.y;
    auto passes = [&](int64_t cx, int64_t cy) { return grid->At(int(cx), int(cy)) > threshold; };
    for (int64_t f = 1;; ++f)
    {
        bool any = false;
        const int64_t c0 = std::max<int64_t>(x - f, 0), c1 = std::min<int64_t>(x + f, s - 1);
        const int64_t r0 = std::max<int64_t>(y - f, 0), r1 = std::min<int64_t>(y + f, s - 1);
        // Rings grow in Chebyshev distance f, scanning the clipped top and bottom rows first, then
        // the left and right columns. From (5, 5), f = 1 scans rows 4 and 6 over columns 4 to 6,
        // then columns 4 and 6 over rows 4 to 6, so corners are tested twice.
        for (const int64_t row : {y - f, y + f})
            if (row >= 0 && row < s)
            {
                any = true;
                for (int64_t col = c0; col <= c1; ++col)
                    if (passes(col, row))
                        return YOK::Point(int(col), int(row), YOK::kUnsetZ);
            }
        for (const int64_t col : {x - f, x + f})
            if (col >= 0 && col < s)
            {
                any = true;
                for (int64_t row = r0; row <= r1; ++row)
                    if (passes(col, row))
                        return YOK::Point(int(col), int(row), YOK::kUnsetZ);
            }
        // Ends once no row or column of the ring lies in the grid.
        if (!any)
            return kNotFound;
    }
}

YOK::Point Grid::GetClosestSL(const Grid* grid, const YOK::Point& start, const YOK::Point& direction,
                              float threshold)
{
    if (Sample(grid, start.x, start.y) > threshold)
        return start;
    const int s = grid != nullptr && grid->cells != nullptr ? grid->side : 0;
    // The larger absolute component picks the axis that moves one cell per step, and equal
    // components pick y. Direction (0, 0) therefore walks straight toward row 0.
    const int64_t ax = std::abs(int64_t(direction.x)), ay = std::abs(int64_t(direction.y));
    const bool xMajor = ax > ay;
    const int64_t step = xMajor ? (direction.x > 0 ? 1 : -1) : (direction.y > 0 ? 1 : -1);
    // The minor axis advances |minor component| / 1024 cells per step, with the remainder below
    // 1024 carried over. Direction (2048, 512) steps x by 1 and raises y by 1 every second step.
    const int64_t minorStep = xMajor ? ay : ax;
    int64_t major = xMajor ? start.x : start.y, minor = xMajor ? start.y : start.x;
    int64_t accumulator = 0;
    for (;;)
    {
        major += step;
        accumulator += minorStep;
        minor += accumulator / 1024;
        accumulator %= 1024;
        const int64_t px = xMajor ? major : minor, py = xMajor ? minor : major;
        // The walk ends when it leaves the grid: clamped samples would repeat forever.
        if (px < 0 || py < 0 || px >= s || py >= s)
            return kNotFound;
        if (grid->At(int(px), int(py)) > threshold)
            return YOK::Point(int(px), int(py), YOK::kUnsetZ);
    }
}

} // namespace ZEK

#pragma once

#include <windows.h>

#include <vector>

// A set of pixels kept as disjoint rectangles: the working form of the visible-region calculation, which
// the GDI region objects take over.
class BrixRegion
{
  public:
    BrixRegion() = default;
    explicit BrixRegion(const RECT& rect) { Set(rect); }

    void Set(const RECT& rect);
    void SetEmpty() { mRects.clear(); }
    void Intersect(const RECT& rect);
    void Subtract(const RECT& rect);

    bool IsEmpty() const { return mRects.empty(); }
    bool Contains(LONG x, LONG y) const;
    // Total area in pixels.
    long long GetArea() const;
    RECT GetBounds() const;
    const std::vector<RECT>& GetRects() const { return mRects; }

  private:
    std::vector<RECT> mRects;
};

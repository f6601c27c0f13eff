#pragma once

#include "System/CHObject.h"

#include <windows.h>

// An HRGN, kept as its bounding rectangle only (stored as given, not normalised).
class CHRegion : public CHObject
{
  public:
    CHRegion(int count, const POINT* points);
    explicit CHRegion(const RECT& rect);

    bool IsValid() const { return true; }
    // SIMPLEREGION when the rectangle has an area, else NULLREGION.
    int GetType() const;
    void GetBounds(RECT& rect) const { rect = mRect; }
    void Set(int count, const POINT* points);
    void Set(const RECT& rect) { mRect = rect; }
    void Combine(CHRegion* first, CHRegion* second, int mode);
    void Offset(int dx, int dy);

    static CHRegion* FromHandle(const void* h) { return CHObject::FromHandle<CHRegion>(h, kHandleTypeRegion); }

  private:
    RECT mRect{};
};

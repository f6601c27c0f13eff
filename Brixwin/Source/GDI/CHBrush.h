#pragma once

#include "System/CHObject.h"

#include <windows.h>

// An HBRUSH: one colour (a pattern brush keeps no bitmap).
class CHBrush : public CHObject
{
  public:
    explicit CHBrush(COLORREF colour) : CHObject(kHandleTypeBrush, NString()), mColour(colour) {}

    COLORREF GetColour() const { return mColour; }
    void GetLogicalBrush(LOGBRUSH& brush) const { brush = LOGBRUSH{BS_SOLID, mColour, 0}; }

    static CHBrush* FromHandle(const void* h) { return CHObject::FromHandle<CHBrush>(h, kHandleTypeBrush); }

  private:
    const COLORREF mColour;
};

/*
 * Holds a pen handle's style, width and colour. A zero width becomes 1 only at construction, while
 * SetWidth stores any value, including 0. Style and colour cannot change after construction.
 */
#pragma once

#include "System/CHObject.h"

#include <windows.h>

// An HPEN: style, width (0 stored as 1) and colour.
class CHPen : public CHObject
{
  public:
    CHPen(uint32_t style, uint32_t width, COLORREF colour)
        : CHObject(kHandleTypePen, NString()), mStyle(style), mWidth(width == 0 ? 1 : width), mColour(colour)
    {
    }

    uint32_t GetStyle() const { return mStyle; }
    uint32_t GetWidth() const { return mWidth; }
    void SetWidth(uint32_t width) { mWidth = width; }
    COLORREF GetColour() const { return mColour; }

    static CHPen* FromHandle(const void* h) { return CHObject::FromHandle<CHPen>(h, kHandleTypePen); }

  private:
    const uint32_t mStyle;
    uint32_t mWidth;
    const COLORREF mColour;
};

#pragma once

#include "System/CHObject.h"

#include <windows.h>

class CHBitmap;

// An HICON: its colour (XOR) and mask (AND) bitmaps. The icon keeps copies of the bitmaps it was made from,
// so their owner may delete them, and deletes only its own copies.
class CHIcon : public CHObject
{
  public:
    CHIcon(HBITMAP color, HBITMAP mask);

    HBITMAP GetXORBitmap() const { return mColor; }
    HBITMAP GetANDBitmap() const { return mMask; }

    // A new bitmap with the same size, depth, row order and pixels; null for a null source.
    static HBITMAP CopyBitmap(HBITMAP source);

    static CHIcon* FromHandle(const void* handle) { return CHObject::FromHandle<CHIcon>(handle, kHandleTypeIcon); }

  protected:
    ~CHIcon() override;

  private:
    HBITMAP mColor = nullptr;
    HBITMAP mMask = nullptr;
};

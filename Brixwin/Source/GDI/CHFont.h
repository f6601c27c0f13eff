#pragma once

#include "System/CHObject.h"

// An HFONT. Text measurement belongs to the font layer; the stock fonts and the DC's default font are these
// plain objects until it joins.
class CHFont : public CHObject
{
  public:
    CHFont() : CHObject(kHandleTypeFont, NString()) {}

    static CHFont* FromHandle(const void* h) { return CHObject::FromHandle<CHFont>(h, kHandleTypeFont); }
};

#pragma once

#include "NString.h"

// Plain text on the system pasteboard. This platform has no shared pasteboard, so the process keeps one.
class CVodirClipboard
{
  public:
    static CVodirClipboard& Get();

    // The pasteboard's text; empty when it holds none.
    NString GetString() const;
    void SetString(const NString& text);

  private:
    CVodirClipboard() = default;
};

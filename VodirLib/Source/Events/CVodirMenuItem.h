#pragma once

#include "NString.h"

// One command of a menu: its text and command id. Events refer to items by pointer and never own them.
class CVodirMenuItem
{
  public:
    CVodirMenuItem() = default;
    CVodirMenuItem(const NString& text, int32_t commandID) : mText(text), mCommandID(commandID) {}
    virtual ~CVodirMenuItem() = default;

    NString GetText() const { return mText; }
    void SetText(const NString& text) { mText = text; }
    int32_t GetCommandID() const { return mCommandID; }

  private:
    NString mText;
    int32_t mCommandID = 0;
};

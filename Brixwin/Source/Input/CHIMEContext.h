#pragma once

#include <imm.h>
#include <windows.h>

#include <NString.h>

#include <mutex>

// A window's input-method state: the text being composed (empty when no composition is in progress) and the
// last committed text. The window event handler writes it on the main thread; the window's thread reads it
// through the IMM functions. Strings are replaced and copied whole under a small lock.
class CHIMEContext
{
  public:
    int SetOpenStatus(bool) { return 0; }
    void NotifyCompositionChanged(const NString& text);
    void NotifyCompositionEnded(const NString& text);
    NString GetCompositionString() const;
    NString GetResultString() const;
    bool HasCompositionString() const;
    bool HasResultString() const;

  private:
    mutable std::mutex mLock;
    NString mComposition;
    NString mResult;
};

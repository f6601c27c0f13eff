#pragma once

#include "UView.h"

#include "NString.h"

#include <cstdint>

enum UTextAutocapitalizationType : int64_t
{
    kUTextAutocapitalizationNone = 0,
    kUTextAutocapitalizationWords = 1,
    kUTextAutocapitalizationSentences = 2,
    kUTextAutocapitalizationAllCharacters = 3,
};

inline constexpr int64_t kUReturnKeyDone = 9;

// An editable text view. Typing changes the text and posts the text-did-change notification with the view
// as object; a deletion on an empty text changes nothing and posts nothing. Belongs to the main thread.
class UTextView : public UView
{
  public:
    UTextView() = default;

    NString GetText() const { return mText; }
    void SetText(const NString& text) { mText = text; }

    int64_t keyboardType = 0;
    int64_t autocapitalizationType = kUTextAutocapitalizationSentences;
    int64_t returnKeyType = 0;
    bool autocorrectionEnabled = true;
    bool editable = true;

    // What the on-screen or hardware keyboard does.
    void InsertText(const NString& text);
    // An edit that replaces the whole text at once (autocorrection, a pasted or dictated change).
    void ReplaceText(const NString& text);
    virtual void DeleteBackward();
    // Whether the edit menu may offer an action ("paste:", "copy:", ...); every one by default.
    virtual bool CanPerformAction(const NString& action) const;

  private:
    NString mText;
};

#pragma once

#include "NString.h"
#include "UTextView.h"

#include <mutex>

// Told when the text view has processed a delete-backward.
class CVodirTextViewDelegate
{
  public:
    virtual ~CVodirTextViewDelegate() = default;
    virtual void OnBackspacePress() = 0;
};

// The hidden text field of the key input view: editable, zero bounds, no autocorrection or automatic
// capitalisation, no edit menu, and a remembered text (read from any thread) the view compares each change
// against. The delegate is not owned.
class CVodirTextView : public UTextView
{
  public:
    explicit CVodirTextView(CVodirTextViewDelegate* delegate);

    NString GetMText() const;
    void SetMText(const NString& text);

    void DeleteBackward() override;
    // No paste, cut, copy, select, select-all or styling.
    bool CanPerformAction(const NString& action) const override;

  private:
    CVodirTextViewDelegate* mDelegate;
    mutable std::mutex mTextLock;
    NString mRemembered;
};

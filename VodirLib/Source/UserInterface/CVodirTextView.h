#pragma once

#include "NString.h"
#include "UTextView.h"

// Told when the text view has processed a delete-backward.
class CVodirTextViewDelegate
{
  public:
    virtual ~CVodirTextViewDelegate() = default;
    virtual void OnBackspacePress() = 0;
};

// The hidden text field of the key input view: editable, zero bounds, no autocorrection or automatic
// capitalisation, and a remembered text the view compares each change against.
class CVodirTextView : public UTextView
{
  public:
    explicit CVodirTextView(CVodirTextViewDelegate* delegate);

    const NString& GetMText() const { return mRemembered; }
    void SetMText(const NString& text) { mRemembered = text; }

    void DeleteBackward() override;

  private:
    CVodirTextViewDelegate* mDelegate;
    NString mRemembered;
};

/*
 * Sets up the hidden key-input field: fixed editing traits, a mutex-guarded remembered text that
 * any thread may read or replace, and a delegate told after each backward delete.
 */
#include "Window/CVodirTextView.h"

CVodirTextView::CVodirTextView(CVodirTextViewDelegate* delegate) : mDelegate(delegate)
{
    editable = true;
    SetFrame(NRectangleT<float>());
    autocorrectionEnabled = false;
    autocapitalizationType = kUTextAutocapitalizationNone;
}

NString CVodirTextView::GetMText() const
{
    std::lock_guard guard(mTextLock);
    return mRemembered;
}

void CVodirTextView::SetMText(const NString& text)
{
    std::lock_guard guard(mTextLock);
    mRemembered = text;
}

void CVodirTextView::DeleteBackward()
{
    UTextView::DeleteBackward();
    // Called after the base edit, so the delegate sees the text with the character already gone.
    if (mDelegate != nullptr)
        mDelegate->OnBackspacePress();
}

bool CVodirTextView::CanPerformAction(const NString& action) const
{
    // Exact string matches only; any other action gets the base view's answer.
    for (const char* refused : {"paste:", "cut:", "copy:", "select:", "selectAll:", "toggleBoldface:",
                                "toggleItalics:", "toggleUnderline:"})
        if (action == refused)
            return false;
    return UTextView::CanPerformAction(action);
}

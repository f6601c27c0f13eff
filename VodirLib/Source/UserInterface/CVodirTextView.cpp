/*
 * A hidden text field that reports each backspace to its delegate after the base view has done the
 * deletion.
 */
#include "UserInterface/CVodirTextView.h"

CVodirTextView::CVodirTextView(CVodirTextViewDelegate* delegate) : mDelegate(delegate)
{
    editable = true;
    SetFrame(NRectangleT<float>());
    autocorrectionEnabled = false;
    autocapitalizationType = kUTextAutocapitalizationNone;
}

void CVodirTextView::DeleteBackward()
{
    UTextView::DeleteBackward();
    if (mDelegate != nullptr)
        mDelegate->OnBackspacePress();
}

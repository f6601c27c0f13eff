/*
 * Edits the view's text and posts the text-changed notification with the view as its object, but
 * only when the edit actually changes the text.
 */
#include "UTextView.h"

#include "UNotificationCenter.h"

void UTextView::InsertText(const NString& text)
{
    if (text.IsEmpty())
        return;
    mText += text;
    UNotificationCenter::Post(kUTextViewTextDidChangeNotification, this);
}

void UTextView::ReplaceText(const NString& text)
{
    if (text == mText)
        return;
    mText = text;
    UNotificationCenter::Post(kUTextViewTextDidChangeNotification, this);
}

void UTextView::DeleteBackward()
{
    const NIndex length = mText.GetLength();
    if (length <= 0)
        return;
    // Keeps the first length - 1 characters: "abc" becomes "ab".
    mText = mText.GetLeft(length - 1);
    UNotificationCenter::Post(kUTextViewTextDidChangeNotification, this);
}

bool UTextView::CanPerformAction(const NString&) const
{
    return true;
}

/*
 * Presses a button by running its stored action, and sizes it from its title's measured width and
 * the font's line height plus the content insets.
 */
#include "UButton.h"

bool UButton::Press()
{
    if (!enabled || !mAction)
        return false;
    // Copied so that the action may replace the button's action while it runs.
    std::function<void(UButton*)> action = mAction;
    action(this);
    return true;
}

NSizeT<float> UButton::GetIntrinsicContentSize(float) const
{
    double width = font.MeasureWidth(mTitle) + contentEdgeInsets.left + contentEdgeInsets.right;
    double height = font.GetLineHeight() + contentEdgeInsets.top + contentEdgeInsets.bottom;
    return NSizeT<float>(float(width), float(height));
}

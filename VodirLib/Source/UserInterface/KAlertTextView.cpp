/*
 * Sets a footnote-size system font and centred text, then on every layout sets the wrap width to
 * the current frame width.
 */
#include "UserInterface/KAlertTextView.h"

KAlertTextView::KAlertTextView(const NRectangleT<float>& frame) : ULabel(frame)
{
    font = UFont::SystemFont(UFont::PointSizeForTextStyle(UFontTextStyle::Footnote));
    textAlignment = UTextAlignment::Center;
    numberOfLines = 0;
    compressionResistance[0] = 250.0f;
}

void KAlertTextView::LayoutSubviews()
{
    preferredMaxLayoutWidth = GetFrame().size.width;
}

/*
 * Sizes a label from its font's width estimate; the text wraps onto more lines only when
 * numberOfLines is not 1 and the text is wider than a positive width limit.
 */
#include "ULabel.h"

#include <cmath>

NSizeT<float> ULabel::GetIntrinsicContentSize(float width) const
{
    if (text.IsEmpty())
        return NSizeT<float>(0.0f, 0.0f);
    double textWidth = font.MeasureWidth(text);
    double limit = preferredMaxLayoutWidth > 0.0f ? preferredMaxLayoutWidth : width;
    double lines = 1.0;
    if (numberOfLines != 1 && limit > 0.0 && textWidth > limit)
    {
        // For example, 170 points of text at a limit of 100 gives 2 lines, capped by numberOfLines
        // when that is above 1.
        lines = std::ceil(textWidth / limit);
        if (numberOfLines > 1)
            lines = std::min(lines, double(numberOfLines));
    }
    return NSizeT<float>(float(textWidth), float(lines * font.GetLineHeight()));
}

#pragma once

#include "NString.h"

#include <cmath>

enum class UFontTextStyle
{
    Body,
    Headline,
    Footnote,
};

// A system font of a point size, regular or bold. Headless text is measured as half an em per character
// (a little wider in bold) and lines of 1.2 em.
struct UFont
{
    double pointSize = 17.0;
    bool bold = false;

    static UFont SystemFont(double size) { return UFont{size, false}; }
    static UFont BoldSystemFont(double size) { return UFont{size, true}; }
    // The point size of a text style at the default text size.
    static double PointSizeForTextStyle(UFontTextStyle style)
    {
        switch (style)
        {
        case UFontTextStyle::Body:
        case UFontTextStyle::Headline:
            return 17.0;
        case UFontTextStyle::Footnote:
            return 13.0;
        }
        return 17.0;
    }

    double GetLineHeight() const { return std::ceil(pointSize * 1.2); }
    double MeasureWidth(const NString& text) const
    {
        return std::ceil(double(text.GetLength()) * pointSize * (bold ? 0.55 : 0.5));
    }

    bool operator==(const UFont&) const = default;
};

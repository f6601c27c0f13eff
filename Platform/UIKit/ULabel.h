#pragma once

#include "UFont.h"
#include "UView.h"

#include "NString.h"

enum class UTextAlignment
{
    Left,
    Center,
    Right,
};

// Static text. With numberOfLines 0 the text wraps at the preferred maximum width (or the label's width) into
// as many lines as it needs.
class ULabel : public UView
{
  public:
    using UView::UView;

    NSizeT<float> GetIntrinsicContentSize(float width) const override;
    float GetContentHuggingPriority(int) const override { return 251.0f; }

    NString text;
    UFont font = UFont::SystemFont(17.0);
    UTextAlignment textAlignment = UTextAlignment::Left;
    int numberOfLines = 1;
    float preferredMaxLayoutWidth = 0.0f;
};

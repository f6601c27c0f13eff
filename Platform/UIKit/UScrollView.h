#pragma once

#include "UView.h"

// A view whose content may be taller than itself. Wants no size of its own.
class UScrollView : public UView
{
  public:
    using UView::UView;
    float GetContentHuggingPriority(int) const override { return 1.0f; }
};

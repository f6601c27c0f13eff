#pragma once

#include "ULabel.h"

// Multi-line centred label of the alert cards: title, message and option labels.
class KAlertTextView : public ULabel
{
  public:
    explicit KAlertTextView(const NRectangleT<float>& frame);
    // Wraps at its own width.
    void LayoutSubviews() override;
};

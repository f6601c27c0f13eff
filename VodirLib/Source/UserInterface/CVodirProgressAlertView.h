/*
 * A card type whose content view shows a progress bar under the message.
 */
#pragma once

#include "UserInterface/CVodirCustomAlertView.h"

#include "UProgressView.h"

// The card with a progress bar under the message.
class CVodirProgressAlertView : public CVodirCustomAlertView
{
  public:
    explicit CVodirProgressAlertView(const NRectangleT<float>& frame);

    // Narrows the value to float; no clamping happens here.
    void SetProgress(double progress) { mProgressView->SetProgress(float(progress)); }

    std::shared_ptr<UView> mProgressViewContainer;
    std::shared_ptr<UProgressView> mProgressView;

  protected:
    void InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views) override;
};

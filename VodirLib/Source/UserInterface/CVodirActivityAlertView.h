#pragma once

#include "UserInterface/CVodirCustomAlertView.h"

#include "UActivityIndicatorView.h"

// The card with a spinning activity indicator under the message.
class CVodirActivityAlertView : public CVodirCustomAlertView
{
  public:
    explicit CVodirActivityAlertView(const NRectangleT<float>& frame);

    std::shared_ptr<UActivityIndicatorView> mActivityIndicatorView;

  protected:
    void InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views) override;
};

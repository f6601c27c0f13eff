/*
 * Builds the activity card: the constructor adds an already spinning gray indicator to the base
 * card's content view. The layout hook stretches it between the content margins and appends it to
 * the content's vertical chain, after the title and any message.
 */
#include "UserInterface/CVodirActivityAlertView.h"

CVodirActivityAlertView::CVodirActivityAlertView(const NRectangleT<float>& frame) : CVodirCustomAlertView(frame)
{
    mActivityIndicatorView = std::make_shared<UActivityIndicatorView>(UActivityIndicatorStyle::Gray);
    mActivityIndicatorView->translatesAutoresizingMaskIntoConstraints = false;
    mActivityIndicatorView->StartAnimating();
    GetAlertContentView()->AddSubview(mActivityIndicatorView);
}

void CVodirActivityAlertView::InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views)
{
    AddFormat(*GetAlertContentView(), "H:|-[_mActivityIndicatorView]-|",
              {{"_mActivityIndicatorView", mActivityIndicatorView.get()}});
    views["ActivityIndicator"] = mActivityIndicatorView.get();
    verticalLayout += "-[ActivityIndicator]";
}

/*
 * Adds a progress bar, wrapped in a container, to the card's content view and fits it into the
 * card's vertical layout.
 */
#include "UserInterface/CVodirProgressAlertView.h"

CVodirProgressAlertView::CVodirProgressAlertView(const NRectangleT<float>& frame) : CVodirCustomAlertView(frame)
{
    mProgressViewContainer = std::make_shared<UView>();
    mProgressViewContainer->translatesAutoresizingMaskIntoConstraints = false;
    mProgressView = std::make_shared<UProgressView>();
    mProgressView->translatesAutoresizingMaskIntoConstraints = false;
    mProgressViewContainer->AddSubview(mProgressView);
    GetAlertContentView()->AddSubview(mProgressViewContainer);
}

void CVodirProgressAlertView::InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views)
{
    // The container spans the content width inside standard margins, the bar fills the container,
    // and the container joins the vertical chain at a fixed height of 10.
    ViewsDict own{{"_mProgressViewContainer", mProgressViewContainer.get()}, {"_mProgressView", mProgressView.get()}};
    AddFormat(*GetAlertContentView(), "H:|-[_mProgressViewContainer]-|", own);
    AddFormat(*mProgressViewContainer, "H:|[_mProgressView]|", own);
    AddFormat(*mProgressViewContainer, "V:|[_mProgressView]|", own);
    views["ProgressContainer"] = mProgressViewContainer.get();
    verticalLayout += "-[ProgressContainer(10)]";
}

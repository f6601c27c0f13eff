#pragma once

#include "Alerts/CVodirAlert.h"
#include "Alerts/VodirAlertTypes.h"
#include "UserInterface/KAlertTextView.h"
#include "UserInterface/KUIAlertButton.h"

#include "UScrollView.h"
#include "UView.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Handler of the card's buttons: the alert and the pressed button's result value.
using KAlertButtonHandler = CVodirAlert::Callback;

// The framework's alert card: a centred white card with a title, a scrolling message area, room for
// subclasses' content and a row or stack of buttons. Main thread only.
class CVodirCustomAlertView : public UView
{
  public:
    explicit CVodirCustomAlertView(const NRectangleT<float>& frame);

    // Builds the buttons in display order: type 1 first, then types 2 and above, type 0 (bold) last.
    void InitButtons(const std::vector<KAlertButton>& buttons, const KAlertButtonHandler& handler,
                     CVodirAlert* alert);
    void SetTitle(const NString& title) { mTitleTextView->text = title; }
    void SetMessage(const NString& message) { mMessageTextView->text = message; }
    void SetButtonsEnabled(bool enabled, int32_t command);
    void ButtonPressed(KUIAlertButton* sender);

    // Drops every constraint of the card and its subviews and builds them again.
    void UpdateConstraints() override;
    void LayoutSubviews() override;

    UView* GetAlertBackgroundView() const { return mAlertBackgroundView.get(); }
    UScrollView* GetAlertScrollView() const { return mAlertScrollView.get(); }
    UView* GetAlertContentView() const { return mAlertContentView.get(); }

    std::shared_ptr<KAlertTextView> mTitleTextView;
    std::shared_ptr<KAlertTextView> mMessageTextView;
    std::vector<std::shared_ptr<KUIAlertButton>> mUIButtons;
    std::vector<std::shared_ptr<UView>> mSeparators;
    std::shared_ptr<UView> doubleButtonView;
    KAlertButtonHandler mButtonHandler;
    CVodirAlert* mVodirAlert = nullptr;

    static constexpr double kMinAlertWidth = 270.0;

  protected:
    using ViewsDict = std::map<std::string, UView*>;
    // Hook for subclasses: append to the content's vertical format and name the views it uses.
    virtual void InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views);

    static void AddFormat(UView& view, const char* format, const ViewsDict& views,
                          const std::map<std::string, double>& metrics = {});

    std::shared_ptr<UView> mAlertBackgroundView;
    std::shared_ptr<UScrollView> mAlertScrollView;
    std::shared_ptr<UView> mAlertContentView;
};

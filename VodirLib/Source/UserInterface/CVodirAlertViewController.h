#pragma once

#include "UserInterface/CVodirCustomAlertView.h"
#include "UserInterface/CVodirTableAlertView.h"
#include "UserInterface/CVodirUIViewController.h"

#include "UAlertController.h"

#include <memory>
#include <vector>

struct UAlertAnswer;

// Common base of the alert controllers: the root controller's orientation and rotation rules.
class CVodirAlertViewController : public CVodirUIViewController
{
};

// Carries an alert card. Presented over the root controller, it is recorded and answered by the alert
// presenter stand-in: a scripted press presses the card's button of that result value.
class CVodirCustomAlertViewController : public CVodirAlertViewController, public UAlertResponder
{
  public:
    static constexpr int kModalPresentationCustom = 4;
    static constexpr int kModalTransitionCrossDissolve = 2;

    // A controller with the texts set and the buttons built on its card (the buttons are copied; the alert
    // must outlive the controller).
    static std::shared_ptr<CVodirCustomAlertViewController> AlertController(const NString& title,
                                                                            const NString& message,
                                                                            const std::vector<KAlertButton>& buttons,
                                                                            const KAlertButtonHandler& handler,
                                                                            CVodirAlert* alert);

    CVodirCustomAlertView* GetCardView() const { return static_cast<CVodirCustomAlertView*>(GetView().get()); }
    void SetTitle(const NString& title) { GetCardView()->SetTitle(title); }
    void SetMessage(const NString& message) { GetCardView()->SetMessage(message); }
    void SetButtonsEnabled(bool enabled, int32_t command) { GetCardView()->SetButtonsEnabled(enabled, command); }
    // Leaves the alert alone from now on: presses reach no handler and switches write no checkbox. For a
    // presenter whose alert ends while the card may still be answered.
    void DetachFromAlert();
    // The value a cancellation without a button reports to the handler.
    void SetCancelValue(int32_t value) { mCancelValue = value; }

    int modalPresentationStyle = kModalPresentationCustom;
    int modalTransitionStyle = kModalTransitionCrossDissolve;

    UAlertRecord GetAlertRecord() const override;
    bool PressButton(int32_t value) override;
    bool ToggleOption(size_t index, bool state) override;
    void Cancel() override;

  protected:
    CVodirCustomAlertViewController() = default;
    // Makes the controller's card with an empty frame.
    virtual void LoadView();
    virtual UAlertKind GetKind() const { return UAlertKind::Custom; }
    template <class T>
    static std::shared_ptr<T> Make(const NString& title, const NString& message,
                                   const std::vector<KAlertButton>& buttons, const KAlertButtonHandler& handler,
                                   CVodirAlert* alert)
    {
        std::shared_ptr<T> controller(new T());
        controller->LoadView();
        controller->SetTitle(title);
        controller->SetMessage(message);
        controller->GetCardView()->InitButtons(std::vector<KAlertButton>(buttons), handler, alert);
        return controller;
    }

    double WillBePresented() override;
    void DidPresent() override;

  private:
    int32_t mCancelValue = 0;
    std::shared_ptr<UAlertAnswer> mAnswer; // taken from the presenter's script when presented
};

// The card with a progress bar, starting at 0.
class CVodirProgressAlertViewController : public CVodirCustomAlertViewController
{
  public:
    static std::shared_ptr<CVodirProgressAlertViewController> AlertController(
        const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
        const KAlertButtonHandler& handler, CVodirAlert* alert);
    void SetProgress(double progress);
    double GetProgress() const;

  protected:
    friend class CVodirCustomAlertViewController;
    void LoadView() override;
    UAlertKind GetKind() const override { return UAlertKind::Progress; }
};

// The card with a spinning activity indicator.
class CVodirActivityAlertViewController : public CVodirCustomAlertViewController
{
  public:
    static std::shared_ptr<CVodirActivityAlertViewController> AlertController(
        const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
        const KAlertButtonHandler& handler, CVodirAlert* alert);

  protected:
    friend class CVodirCustomAlertViewController;
    void LoadView() override;
    UAlertKind GetKind() const override { return UAlertKind::Activity; }
};

// The card with a switch per checkbox of the alert; the switches write into the alert's own list.
class CVodirOptionsAlertViewController : public CVodirCustomAlertViewController
{
  public:
    static std::shared_ptr<CVodirOptionsAlertViewController> AlertController(
        const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
        const KAlertButtonHandler& buttonHandler, std::vector<VodirAlertCheckbox>& options,
        const std::function<void(VodirAlertCheckbox*)>& optionHandler, CVodirAlert* alert);

  protected:
    friend class CVodirCustomAlertViewController;
    void LoadView() override;
    UAlertKind GetKind() const override { return UAlertKind::Options; }
};

// The card with a table of the alert's rows; a chosen row goes to the item handler.
class CVodirTableAlertViewController : public CVodirCustomAlertViewController
{
  public:
    static std::shared_ptr<CVodirTableAlertViewController> AlertController(
        const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
        const KAlertButtonHandler& buttonHandler, const std::vector<KAlertTableItem>& items,
        const CVodirTableAlertView::ItemHandler& itemHandler, CVodirAlert* alert);

    CVodirTableAlertView* GetTableView() const { return static_cast<CVodirTableAlertView*>(GetCardView()); }

    bool ChooseRow(size_t row) override;

  protected:
    friend class CVodirCustomAlertViewController;
    void LoadView() override;
    UAlertKind GetKind() const override { return UAlertKind::Table; }
};

/*
 * Controllers for the alert cards. Each kind's static AlertController goes through Make, which
 * calls that kind's LoadView to install its card, sets the texts and builds the buttons; the kind
 * then adds its own setup. The UAlertResponder methods let the presenter read the card as a
 * record, press its buttons, flip its switches and cancel it. WillBePresented lets the presenter
 * store a scripted answer in mAnswer, and DidPresent hands that answer to the main run loop so it
 * is applied after its delay.
 */
#include "UserInterface/CVodirAlertViewController.h"

#include "UserInterface/CVodirActivityAlertView.h"
#include "UserInterface/CVodirOptionsAlertView.h"
#include "UserInterface/CVodirProgressAlertView.h"

#include "UAlertPresenter.h"

#include "NRunLoop.h"

std::shared_ptr<CVodirCustomAlertViewController> CVodirCustomAlertViewController::AlertController(
    const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
    const KAlertButtonHandler& handler, CVodirAlert* alert)
{
    return Make<CVodirCustomAlertViewController>(title, message, buttons, handler, alert);
}

void CVodirCustomAlertViewController::LoadView()
{
    SetView(std::make_shared<CVodirCustomAlertView>(NRectangleT<float>()));
}

UAlertRecord CVodirCustomAlertViewController::GetAlertRecord() const
{
    // GetCardView is a static_cast of the view, so it relies on LoadView having installed a
    // CVodirCustomAlertView or a subclass.
    CVodirCustomAlertView* card = GetCardView();
    UAlertRecord record;
    record.kind = GetKind();
    record.title = card->mTitleTextView->text;
    record.message = card->mMessageTextView->text;
    // Buttons are listed in the card's display order, which InitButtons sorted, not in the order
    // the alert passed them.
    for (const auto& button : card->mUIButtons)
        record.buttons.push_back(UAlertButton{button->GetTitle(), button->mCmdID, button->font.bold, button->enabled});
    // The options count and the table fields are filled only when dynamic_cast finds the matching
    // card subclass; other kinds leave them at their defaults.
    if (auto* options = dynamic_cast<CVodirOptionsAlertView*>(card))
        record.options = options->mUISwitches.size();
    if (auto* table = dynamic_cast<CVodirTableAlertView*>(card))
    {
        // Only section 0 is counted, the one section the table card uses here.
        record.rows = table->mTableView->GetNumberOfRows(0);
        record.selectable = table->mTableView->allowsSelection;
    }
    return record;
}

bool CVodirCustomAlertViewController::PressButton(int32_t value)
{
    // The press may release this controller.
    auto self = shared_from_this();
    // Only the first button that both carries the value and is enabled gets pressed, and its Press
    // result is returned; a disabled or missing match returns false.
    for (const auto& button : GetCardView()->mUIButtons)
        if (button->mCmdID == value && button->enabled)
            return button->Press();
    return false;
}

bool CVodirCustomAlertViewController::ToggleOption(size_t index, bool state)
{
    auto* options = dynamic_cast<CVodirOptionsAlertView*>(GetCardView());
    if (options == nullptr || index >= options->mUISwitches.size())
        return false;
    // Toggles only when the state differs, so asking for the current state changes nothing and
    // still returns true.
    if (options->mUISwitches[index]->IsOn() != state)
        options->mUISwitches[index]->Toggle();
    return true;
}

void CVodirCustomAlertViewController::Cancel()
{
    // Keeps this controller alive while the handler runs, because the handler may dismiss it.
    // Copying the handler guards it the same way, and after DetachFromAlert it is empty, so
    // nothing is called.
    auto self = shared_from_this();
    CVodirCustomAlertView* card = GetCardView();
    KAlertButtonHandler handler = card->mButtonHandler;
    if (handler)
        handler(card->mVodirAlert, mCancelValue);
}

void CVodirCustomAlertViewController::DetachFromAlert()
{
    CVodirCustomAlertView* card = GetCardView();
    card->mButtonHandler = nullptr;
    card->mVodirAlert = nullptr;
    // Also cuts the options card's handler and each switch's mOption pointer, so a later toggle
    // writes into no checkbox of the ended alert.
    if (auto* options = dynamic_cast<CVodirOptionsAlertView*>(card))
    {
        options->mOptionsHandler = nullptr;
        for (const auto& toggle : options->mUISwitches)
            toggle->mOption = nullptr;
    }
    if (auto* table = dynamic_cast<CVodirTableAlertView*>(card))
        table->InitItems(nullptr, nullptr);
}

double CVodirCustomAlertViewController::WillBePresented()
{
    return UAlertPresenter::WillPresent(*this, mAnswer);
}

void CVodirCustomAlertViewController::DidPresent()
{
    // Moving the answer out leaves mAnswer empty, so a second DidPresent call applies nothing. The
    // lambda holds both the controller and the answer, keeping them alive until the delayed call
    // runs.
    std::shared_ptr<UAlertAnswer> answer = std::move(mAnswer);
    if (answer == nullptr)
        return;
    std::shared_ptr<UViewController> self = shared_from_this();
    NRunLoop::AddToMainAsync(
        [self, answer]
        { UAlertPresenter::Apply(static_cast<CVodirCustomAlertViewController&>(*self), *answer); },
        answer->delay);
}

std::shared_ptr<CVodirProgressAlertViewController> CVodirProgressAlertViewController::AlertController(
    const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
    const KAlertButtonHandler& handler, CVodirAlert* alert)
{
    auto controller = Make<CVodirProgressAlertViewController>(title, message, buttons, handler, alert);
    // The bar is set to 0 only after Make has built the card, because SetProgress reaches the bar
    // through that card.
    controller->SetProgress(0.0);
    return controller;
}

void CVodirProgressAlertViewController::LoadView()
{
    SetView(std::make_shared<CVodirProgressAlertView>(NRectangleT<float>()));
}

void CVodirProgressAlertViewController::SetProgress(double progress)
{
    // The static_cast relies on this class's LoadView having installed a CVodirProgressAlertView.
    static_cast<CVodirProgressAlertView*>(GetCardView())->SetProgress(progress);
}

double CVodirProgressAlertViewController::GetProgress() const
{
    return static_cast<CVodirProgressAlertView*>(GetCardView())->mProgressView->GetProgress();
}

std::shared_ptr<CVodirActivityAlertViewController> CVodirActivityAlertViewController::AlertController(
    const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
    const KAlertButtonHandler& handler, CVodirAlert* alert)
{
    return Make<CVodirActivityAlertViewController>(title, message, buttons, handler, alert);
}

void CVodirActivityAlertViewController::LoadView()
{
    SetView(std::make_shared<CVodirActivityAlertView>(NRectangleT<float>()));
}

std::shared_ptr<CVodirOptionsAlertViewController> CVodirOptionsAlertViewController::AlertController(
    const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
    const KAlertButtonHandler& buttonHandler, std::vector<VodirAlertCheckbox>& options,
    const std::function<void(VodirAlertCheckbox*)>& optionHandler, CVodirAlert* alert)
{
    auto controller = Make<CVodirOptionsAlertViewController>(title, message, buttons, buttonHandler, alert);
    // The switches are tied to entries of the caller's checkbox list, which is taken by non-const
    // reference; the list must stay valid until the card is detached.
    static_cast<CVodirOptionsAlertView*>(controller->GetCardView())->InitOptions(options, optionHandler);
    return controller;
}

void CVodirOptionsAlertViewController::LoadView()
{
    SetView(std::make_shared<CVodirOptionsAlertView>(NRectangleT<float>()));
}

std::shared_ptr<CVodirTableAlertViewController> CVodirTableAlertViewController::AlertController(
    const NString& title, const NString& message, const std::vector<KAlertButton>& buttons,
    const KAlertButtonHandler& buttonHandler, const std::vector<KAlertTableItem>& items,
    const CVodirTableAlertView::ItemHandler& itemHandler, CVodirAlert* alert)
{
    auto controller = Make<CVodirTableAlertViewController>(title, message, buttons, buttonHandler, alert);
    // The item list is passed by address after Make has built the table card.
    controller->GetTableView()->InitItems(&items, itemHandler);
    return controller;
}

void CVodirTableAlertViewController::LoadView()
{
    SetView(std::make_shared<CVodirTableAlertView>(NRectangleT<float>()));
}

bool CVodirTableAlertViewController::ChooseRow(size_t row)
{
    // The choice may release this controller.
    auto self = shared_from_this();
    // Taps row `row` of section 0 as if the user had chosen it; the reference held above keeps the
    // controller alive if the item handler dismisses it.
    return GetTableView()->mTableView->TapRow(UIndexPath{0, row});
}

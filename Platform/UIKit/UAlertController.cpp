/*
 * Implements the headless alert. Create fills a controller whose constructor is private, so each
 * one lives in a shared_ptr. The player actions check for an enabled button, a row in range or an
 * option in range before calling the stored handler. Presentation goes through UAlertPresenter.
 * WillBePresented lets the presenter fill mAnswer, and DidPresent posts that answer to the main
 * run loop after the answer's delay.
 */
#include "UAlertController.h"

#include "UAlertPresenter.h"

#include "NRunLoop.h"

std::shared_ptr<UAlertController> UAlertController::Create(UAlertKind kind, const NString& title,
                                                           const NString& message,
                                                           const std::vector<UAlertButton>& buttons,
                                                           const UAlertButtonHandler& handler)
{
    // new rather than make_shared, because the constructor is private; DidPresent needs shared
    // ownership for shared_from_this.
    std::shared_ptr<UAlertController> controller(new UAlertController());
    controller->mKind = kind;
    controller->mTitle = title;
    controller->mMessage = message;
    controller->mButtons = buttons;
    controller->mHandler = handler;
    return controller;
}

void UAlertController::SetButtonsEnabled(bool enabled, int32_t value)
{
    for (UAlertButton& button : mButtons)
    {
        // Every button with that value changes, duplicates included.
        if (button.value == value)
            button.enabled = enabled;
    }
}

void UAlertController::SetItems(const std::vector<NString>& rows, const UAlertItemHandler& handler)
{
    mItems = rows;
    mItemHandler = handler;
}

void UAlertController::SetOptions(const std::vector<UAlertOption>& options, const UAlertOptionHandler& handler)
{
    mOptions = options;
    mOptionHandler = handler;
}

bool UAlertController::PressButton(int32_t value)
{
    for (const UAlertButton& button : mButtons)
    {
        // Succeeds if any button with the value is enabled, even when others sharing that value
        // are disabled.
        if (button.value == value && button.enabled)
        {
            // The handler may drop the last reference to this controller.
            UAlertButtonHandler handler = mHandler;
            if (handler)
                handler(value);
            return true;
        }
    }
    return false;
}

bool UAlertController::ChooseRow(size_t row)
{
    if (!mItemHandler || row >= mItems.size())
        return false;
    // Called through a local copy, as in PressButton.
    UAlertItemHandler handler = mItemHandler;
    handler(row);
    return true;
}

bool UAlertController::ToggleOption(size_t index, bool state)
{
    if (index >= mOptions.size())
        return false;
    // The state is stored before the handler runs, so GetOptions already shows it.
    mOptions[index].state = state;
    if (mOptionHandler)
        mOptionHandler(index, state);
    return true;
}

void UAlertController::Cancel()
{
    // Reports mCancelValue whether or not a button with that value exists or is enabled.
    UAlertButtonHandler handler = mHandler;
    if (handler)
        handler(mCancelValue);
}

UAlertRecord UAlertController::GetAlertRecord() const
{
    UAlertRecord record;
    record.kind = mKind;
    record.title = mTitle;
    record.message = mMessage;
    record.buttons = mButtons;
    // The record carries only the counts of rows and options, not their text.
    record.rows = mItems.size();
    record.selectable = IsSelectable();
    record.options = mOptions.size();
    return record;
}

double UAlertController::WillBePresented()
{
    return UAlertPresenter::WillPresent(*this, mAnswer);
}

void UAlertController::DidPresent()
{
    // Moved out, so a later DidPresent does nothing unless the presenter set a new answer.
    std::shared_ptr<UAlertAnswer> answer = std::move(mAnswer);
    if (answer == nullptr)
        return;
    std::shared_ptr<UViewController> self = shared_from_this();
    // The captured self keeps the controller alive until the posted block runs.
    NRunLoop::AddToMainAsync([self, answer] { UAlertPresenter::Apply(static_cast<UAlertController&>(*self), *answer); }, answer->delay);
}

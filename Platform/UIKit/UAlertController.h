#pragma once

#include "UViewController.h"

#include "NString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct UAlertAnswer;
struct UAlertRecord;

// What an alert controller shows below its title and message.
enum class UAlertKind
{
    Custom,   // buttons only
    Options,  // a switch per option
    Table,    // a list of rows
    Progress, // a progress bar
    Activity, // a spinning activity indicator
};

struct UAlertButton
{
    NString title;
    int32_t value = 0; // the command the button reports
    bool bold = false; // drawn in the bold font (the default role)
    bool enabled = true;
};

struct UAlertOption
{
    NString text;
    bool state = false;
};

using UAlertButtonHandler = std::function<void(int32_t value)>;
using UAlertItemHandler = std::function<void(size_t row)>;
using UAlertOptionHandler = std::function<void(size_t index, bool state)>;

// What the scripted person in front of the screen can do with an alert screen (see UAlertPresenter).
class UAlertResponder
{
  public:
    virtual ~UAlertResponder() = default;
    virtual UAlertRecord GetAlertRecord() const = 0;
    // Each returns false when the action is not possible.
    virtual bool PressButton(int32_t value) = 0;
    virtual bool ChooseRow(size_t /*row*/) { return false; }
    virtual bool ToggleOption(size_t index, bool state) = 0;
    virtual void Cancel() = 0;
};

// A headless alert screen. Pressing a button calls the button handler with its value; nothing is dismissed
// by the controller itself.
class UAlertController : public UViewController, public UAlertResponder
{
  public:
    static std::shared_ptr<UAlertController> Create(UAlertKind kind, const NString& title, const NString& message,
                                                    const std::vector<UAlertButton>& buttons,
                                                    const UAlertButtonHandler& handler);

    UAlertKind GetKind() const { return mKind; }
    const NString& GetTitle() const { return mTitle; }
    const NString& GetMessage() const { return mMessage; }
    const std::vector<UAlertButton>& GetButtons() const { return mButtons; }
    double GetProgress() const { return mProgress; }

    void SetTitle(const NString& title) { mTitle = title; }
    void SetMessage(const NString& message) { mMessage = message; }
    // Enables or disables every button whose value is `value`.
    void SetButtonsEnabled(bool enabled, int32_t value);
    void SetProgress(double progress) { mProgress = progress; }

    // Table rows; without an item handler the rows cannot be chosen.
    void SetItems(const std::vector<NString>& rows, const UAlertItemHandler& handler);
    const std::vector<NString>& GetItems() const { return mItems; }
    bool IsSelectable() const { return bool(mItemHandler); }

    // Option switches; toggling one reports its index and new state to the handler.
    void SetOptions(const std::vector<UAlertOption>& options, const UAlertOptionHandler& handler);
    const std::vector<UAlertOption>& GetOptions() const { return mOptions; }

    // The value reported when the alert is cancelled without a button (nobody there to answer).
    void SetCancelValue(int32_t value) { mCancelValue = value; }

    // The player's actions. Each returns false when the action is not possible (no enabled button with that
    // value, a row past the end or a table without selection, an option past the end).
    bool PressButton(int32_t value) override;
    bool ChooseRow(size_t row) override;
    bool ToggleOption(size_t index, bool state) override;
    void Cancel() override;
    UAlertRecord GetAlertRecord() const override;

  protected:
    double WillBePresented() override;
    void DidPresent() override;

  private:
    UAlertController() = default;

    UAlertKind mKind = UAlertKind::Custom;
    NString mTitle;
    NString mMessage;
    std::vector<UAlertButton> mButtons;
    UAlertButtonHandler mHandler;
    double mProgress = 0.0;
    std::vector<NString> mItems;
    UAlertItemHandler mItemHandler;
    std::vector<UAlertOption> mOptions;
    UAlertOptionHandler mOptionHandler;
    int32_t mCancelValue = 0;
    std::shared_ptr<UAlertAnswer> mAnswer; // taken from the presenter's script when presented
};

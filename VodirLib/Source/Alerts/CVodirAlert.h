#pragma once

#include "Alerts/VodirAlertTypes.h"

#include "NString.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CVodirAlertManager;
class UViewController;
struct VodirAlertRun;

// The description of a dialog shown to the player: texts, buttons with result values, option checkboxes,
// a table, text fields, progress, a time-out and a result callback. Shown modally (DoDialog), without
// blocking (Show, Hide) or through the alert manager (Push).
class CVodirAlert
{
  public:
    // Called with the result; true presents the alert again.
    using Callback = std::function<bool(const CVodirAlert*, int)>;

    CVodirAlert() = default;
    virtual ~CVodirAlert() = default;

    void SetType(KAlertType type) { mType = type; }
    KAlertType GetType() const { return mType; }
    void SetStyle(KAlertStyle style) { mStyle = style; }
    KAlertStyle GetStyle() const { return mStyle; }

    // The setters of texts, button states and progress also update a showing alert, on the main thread.
    void SetAlertMessage(const NString& message);
    const NString& GetAlertMessage() const { return mMessage; }
    void SetExplanation(const NString& explanation);
    const NString& GetExplanation() const { return mExplanation; }
    void SetIconURL(const NString& url) { mIconURL = url; }
    const NString& GetIconURL() const { return mIconURL; }
    void SetUUID(const NString& uuid) { mUUID = uuid; }
    const NString& GetUUID() const { return mUUID; }
    void SetHumanReadableID(const NString& id) { mHumanReadableID = id; }
    const NString& GetHumanReadableID() const { return mHumanReadableID; }
    const NString& GetCustomID() const { return mCustomID; }
    void SetCustomID(const NString& id) { mCustomID = id; }

    void AddButton(const NString& title, int value, KAlertButtonType type, bool enabled);
    void SetButtons(const std::vector<KAlertButton>& buttons);
    std::vector<KAlertButton> GetButtons() const { return mButtons; }
    void SetDefaultButton(KAlertButtonType type) { mDefaultButton = type; }
    KAlertButtonType GetDefaultButton() const { return mDefaultButton; }
    // Enables or disables every button whose value is `value`.
    void SetButtonStates(int value, bool enabled);

    void AddCheckbox(const NString& text, const NString& identifier, bool state, KAlertCheckboxColour colour);
    std::vector<VodirAlertCheckbox>& GetCheckboxes() { return mCheckboxes; }
    NString GetCheckboxText(size_t index) const;
    bool GetCheckboxState(size_t index) const;
    // Without checkboxes, adds one with empty texts; otherwise sets checkbox `index` (ignored past the end).
    void SetCheckboxValue(size_t index, bool state);

    size_t GetTextFieldListSize() const { return mTextFields.size(); }
    NString GetTextFieldValue(size_t index) const;
    NString GetTextFieldHint(size_t index) const;
    NString GetTextFieldName(size_t index) const;
    void SetTextFieldValue(size_t index, const NString& value);

    void SetProgress(double progress);
    double GetProgress() const { return mProgress; }
    void EnableWaitIndicator(bool enabled) { mWaitIndicator = enabled; }
    bool IsWaitIndicatorEnabled() const { return mWaitIndicator; }
    bool IsShowing() const { return mShowing.value.load(); }

    // The row chosen in the last modal run of a selectable table; null when none was.
    const KAlertTableItem* GetSelectedTableItem() const;

    void SetCallBack(const Callback& callback) { mCallback = callback; }
    Callback GetCallBack() const { return mCallback; }

    // The result when nobody chooses: the value of the last default-role button, or 5.
    int GetDefaultResult() const;
    // Replaces the default result as the answer of a run that ends without a button (no answer, time-out):
    // for alerts whose default button must never be taken for a choice.
    void SetNoAnswerResult(int32_t value) { mNoAnswerResult = value; }
    int GetNoAnswerResult() const { return mNoAnswerResult.value_or(GetDefaultResult()); }

    // Modal run: returns the chosen value, or the default result when `timeout` seconds pass first; -1 takes
    // the alert's own time-out. While the callback answers true the alert is presented again.
    int DoDialog(double timeout);
    // Non-blocking presentation; button presses reach the callback on the main thread.
    void Show();
    void Hide();
    void Push();

    static CVodirAlertManager* GetManager();
    // Installs the manager that Push uses; null goes back to the fallback manager.
    static void SetManager(CVodirAlertManager* manager);

    // Model members without operations of their own.
    int32_t mPresetResult = 0; // non-zero: DoDialog returns it without presenting anything
    double mTimeout = -1.0;    // seconds, -1 for none
    std::vector<KAlertTableItem> mTableItems;
    bool mTableSelectable = false;
    std::vector<VodirAlertTextField> mTextFields;
    bool mPauseApplication = true; // a modal presentation makes the application inactive meanwhile

  private:
    std::optional<int32_t> mNoAnswerResult;
    // One presentation; platform half.
    int DoDialogInternal(double timeout);
    static void PresentModal(CVodirAlert& alert, const std::shared_ptr<VodirAlertRun>& run, double timeout);

    // Copies keep the value; they are still atomic since the main thread writes what other threads read.
    struct Flag
    {
        std::atomic<bool> value{false};
        Flag() = default;
        Flag(const Flag& other) : value(other.value.load()) {}
        Flag& operator=(const Flag& other)
        {
            value.store(other.value.load());
            return *this;
        }
    };

    NString mCustomID;
    std::shared_ptr<UViewController> mNativeAlert; // while a presentation is on screen
    KAlertType mType = kAlertTypePlain;
    KAlertStyle mStyle = kAlertStyleStandard;
    NString mMessage;
    NString mExplanation;
    std::vector<KAlertButton> mButtons;
    KAlertButtonType mDefaultButton = kAlertButtonDefault;
    std::vector<VodirAlertCheckbox> mCheckboxes;
    std::optional<size_t> mSelectedTableItem; // index into mTableItems
    NString mIconURL;
    bool mWaitIndicator = false;
    Flag mShowing;
    double mProgress = 0.0;
    Callback mCallback;
    NString mUUID;
    NString mHumanReadableID;
    // Lets a non-blocking presentation's buttons find out whether this object still exists; each object,
    // copies included, has its own.
    struct LifeToken
    {
        std::shared_ptr<char> token = std::make_shared<char>();
        LifeToken() = default;
        LifeToken(const LifeToken&) : LifeToken() {}
        LifeToken& operator=(const LifeToken&) { return *this; }
    };
    LifeToken mLife;

    static CVodirAlertManager* sManager;
};

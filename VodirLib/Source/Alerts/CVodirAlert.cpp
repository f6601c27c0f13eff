/*
 * Keeps an alert's buttons, checkboxes and text fields with index-checked access, and drives the
 * modal run. DoDialog presents once through DoDialogInternal, or returns the preset result, and
 * presents again while the callback answers true, all within one shared time-out. Push hands the
 * alert to the installed manager, or to a fallback one made on first use.
 */
#include "Alerts/CVodirAlert.h"

#include "Alerts/CVodirAlertManager.h"
#include "Alerts/VodirAlertInternal.h"

#include "NTimeUtilities.h"

CVodirAlertManager* CVodirAlert::sManager = nullptr;

void CVodirAlert::AddButton(const NString& title, int value, KAlertButtonType type, bool enabled)
{
    mButtons.push_back(KAlertButton{title, value, type, enabled});
}

void CVodirAlert::SetButtons(const std::vector<KAlertButton>& buttons)
{
    // Skips the copy when the caller passes the alert's own list.
    if (&buttons != &mButtons)
        mButtons = buttons;
}

void CVodirAlert::AddCheckbox(const NString& text, const NString& identifier, bool state,
                              KAlertCheckboxColour colour)
{
    mCheckboxes.push_back(VodirAlertCheckbox{text, identifier, state, colour});
}

NString CVodirAlert::GetCheckboxText(size_t index) const
{
    return index < mCheckboxes.size() ? mCheckboxes[index].text : NString();
}

bool CVodirAlert::GetCheckboxState(size_t index) const
{
    return index < mCheckboxes.size() && mCheckboxes[index].state;
}

void CVodirAlert::SetCheckboxValue(size_t index, bool state)
{
    if (mCheckboxes.empty())
        mCheckboxes.push_back(VodirAlertCheckbox{NString(), NString(), state, kAlertCheckboxColourDefault});
    else if (index < mCheckboxes.size())
        mCheckboxes[index].state = state;
}

NString CVodirAlert::GetTextFieldValue(size_t index) const
{
    return index < mTextFields.size() ? mTextFields[index].value : NString();
}

NString CVodirAlert::GetTextFieldHint(size_t index) const
{
    return index < mTextFields.size() ? mTextFields[index].hint : NString();
}

NString CVodirAlert::GetTextFieldName(size_t index) const
{
    return index < mTextFields.size() ? mTextFields[index].name : NString();
}

void CVodirAlert::SetTextFieldValue(size_t index, const NString& value)
{
    if (index < mTextFields.size())
        mTextFields[index].value = value;
}

const KAlertTableItem* CVodirAlert::GetSelectedTableItem() const
{
    // Null when no row was chosen, and also when the stored index no longer fits the table.
    if (!mSelectedTableItem || *mSelectedTableItem >= mTableItems.size())
        return nullptr;
    return &mTableItems[*mSelectedTableItem];
}

int CVodirAlert::GetDefaultResult() const
{
    int result = kAlertResultNoDefaultButton;
    // Later default-role buttons win: with defaults valued 1 then 3, the result is 3.
    for (const KAlertButton& button : mButtons)
    {
        if (button.type == kAlertButtonDefault)
            result = button.value;
    }
    return result;
}

int CVodirAlert::DoDialog(double timeout)
{
    if (timeout == -1.0)
        timeout = mTimeout;
    // The start time only matters when there is a limit.
    double start = timeout != -1.0 ? Now() : 0.0;
    auto presentOnce = [this](double seconds) { return mPresetResult != 0 ? mPresetResult : DoDialogInternal(seconds); };

    int result = presentOnce(timeout);
    if (!mCallback)
        return result;
    // Copied once, so every presentation in this call uses the same callback even if the alert's
    // is replaced meanwhile.
    Callback callback = mCallback;
    if (!callback(this, result))
        return result;

    if (timeout == -1.0)
    {
        do
            result = presentOnce(-1.0);
        while (callback(this, result));
        return result;
    }
    // Each presentation gets what is left of the one time-out: with 10 s and 4 s used, the next
    // runs for 6 s; once none is left, the last result stands.
    for (;;)
    {
        double elapsed = Now() - start;
        if (elapsed >= timeout)
            break;
        result = presentOnce(timeout - elapsed);
        if (!callback(this, result))
            break;
    }
    return result;
}

void CVodirAlert::Push()
{
    GetManager()->Push(*this);
}

CVodirAlertManager* CVodirAlert::GetManager()
{
    // Made on first call, so Push works before any manager is installed, and SetManager(nullptr)
    // falls back here.
    static CVodirAlertManager sFallback;
    if (sManager == nullptr)
        sManager = &sFallback;
    return sManager;
}

void CVodirAlert::SetManager(CVodirAlertManager* manager)
{
    sManager = manager;
}

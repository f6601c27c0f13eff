/*
 * Shows a queue of game alerts to a page through properties and carries the page's answers back to
 * each alert. ShowAlertDialog queues an alert; UpdateAlertDialog pushes the front alert's fields;
 * GetValue answers reads from the front entry; SetValue routes writes to the alert, its callback
 * or the properties named in its AlertDialogInfo. Closing pops the front entry and updates again,
 * either at once or deferred through mCloseRequested until the page next reads AlertDialog. A
 * custom alert is shown only when the page has listed its property in importDoneProperty.
 */
#include "User Interface/ShowAlertDialogHandler.h"

#include "User Interface/CVodirGameAlertManager.h"
#include "User Interface/PGOWAnalyticsEvent.h"

#include "WebView/JSPropertyManager.h"

#include <algorithm>

namespace
{
const NString kAlertDialog = "AlertDialog";
const NString kCustomAlertDialog = "CustomAlertDialog";
const NString kResponse = "AlertDialogResponse";
const NString kTitle = "AlertDialogTitle";
const NString kMessage = "AlertDialogMessage";
const NString kDefaultStr = "AlertDialogDefaultStr";
const NString kCancelStr = "AlertDialogCancelStr";
const NString kCustomStr = "AlertDialogCustomStr";
const NString kVisible = "AlertDialogVisible";
const NString kPreventClose = "AlertDialogPreventClose";
const NString kCheckboxVisible = "AlertDialogCheckboxVisible";
const NString kCheckboxChecked = "AlertDialogCheckboxChecked";
const NString kCheckboxText = "AlertDialogCheckboxText";
const NString kIconURL = "AlertDialogIconURL";
const NString kClass = "AlertDialogClass";
const NString kAutofocus = "AlertDialogButtonAutofocus";
const NString kImportHTML = "importHTMLProperty";
const NString kImportDone = "importDoneProperty";
const NString kTextFieldValue = "AlertDialogTextFieldValue";
const NString kTextFieldName = "AlertDialogTextFieldName";
const NString kTextFieldHint = "AlertDialogTextFieldHint";
const NString kTextFieldVisible = "AlertDialogTextFieldVisible";
const NString kInitialiseTextFieldList = "AlertDialogInitialiseTextFieldList";

// The part after the first "-", and whether there was one.
bool Suffix(const NString& name, const NString& base, NString& suffix)
{
    if (!name.StartsWith(base + "-"))
        return false;
    // Example: name "AlertDialogVisible-cancel" with base "AlertDialogVisible" gives the suffix
    // "cancel"; the cut is made at the base's UTF-8 byte size plus the dash.
    suffix = NString(name.GetStdString().substr(base.GetUTF8Size() + 1));
    return true;
}

// A decimal index; false for anything else.
bool Index(const NString& text, size_t& index)
{
    const std::string digits = text.GetStdString();
    // At most nine digits keeps std::stoul from overflowing, and the all-digits check keeps it
    // from throwing; "007" gives 7.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    index = size_t(std::stoul(digits));
    return true;
}

bool IsClassName(const NString& uuid)
{
    const std::string text = uuid.GetStdString();
    // Only ASCII letters, digits, underscores and dashes pass; the last test rejects any byte from
    // 0x80 up, whatever isalnum says under the current locale.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isalnum(uint8_t(c)) || c == '_' || c == '-'; }) &&
           std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
}
} // namespace

void ShowAlertDialogHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    const std::pair<const NString*, const NString*> names[] = {
        {&kAlertDialog, &kIsOpenPropertyType},        {&kCustomAlertDialog, &kIsOpenPropertyType},
        {&kResponse, &kStringPropertyType},           {&kTitle, &kStringPropertyType},
        {&kMessage, &kStringPropertyType},            {&kDefaultStr, &kStringPropertyType},
        {&kCancelStr, &kStringPropertyType},          {&kCustomStr, &kStringPropertyType},
        {&kVisible, &kVisibleEnabledPropertyType},    {&kPreventClose, &kFlagPropertyType},
        {&kCheckboxVisible, &kVisibleEnabledPropertyType}, {&kCheckboxChecked, &kFlagPropertyType},
        {&kCheckboxText, &kStringPropertyType},       {&kIconURL, &kStringPropertyType},
        {&kClass, &kStringPropertyType},              {&kAutofocus, &kStringPropertyType},
        {&kImportHTML, &kStringPropertyType},         {&kImportDone, &kListPropertyType},
        {&kTextFieldValue, &kStringPropertyType},     {&kTextFieldName, &kStringPropertyType},
        {&kTextFieldHint, &kStringPropertyType},      {&kTextFieldVisible, &kVisibleEnabledPropertyType},
        {&kInitialiseTextFieldList, &kIntPropertyType},
    };
    for (const auto& [name, type] : names)
        manager->GetRegistry().RegisterHandlerForProperty(*name, *type, this);
}

void ShowAlertDialogHandler::Push(const NString& name)
{
    // Pushes are dropped while no manager is set.
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

CVodirAlert* ShowAlertDialogHandler::Front() const
{
    return mDialogQueue.empty() ? nullptr : mDialogQueue.front().alert.get();
}

NString ShowAlertDialogHandler::GetClass()
{
    CVodirAlert* alert = Front();
    if (alert == nullptr)
        return NString();
    // The result is a space-separated list of +class and -class tokens. Example: with "abc"
    // recorded and a new equal-buttons alert "xyz", it is "+equalButtons -alertUUID-abc
    // +alertUUID-xyz".
    NString classes = alert->GetStyle() == kAlertStyleEqualButtons ? "+equalButtons " : "-equalButtons ";
    const NString uuid = alert->GetUUID();
    // The previous alert's class is removed once, when the front UUID differs, and is then
    // forgotten.
    if (!mLastAlertClassUUID.IsEmpty() && mLastAlertClassUUID != uuid)
    {
        classes += NString::Format("-alertUUID-%@ ", mLastAlertClassUUID);
        mLastAlertClassUUID = NString();
    }
    // A UUID that fails IsClassName adds no class; note that reading this property updates
    // mLastAlertClassUUID.
    if (IsClassName(uuid))
    {
        mLastAlertClassUUID = uuid;
        classes += NString::Format("+alertUUID-%@ ", uuid);
    }
    // The built string always ends in a space, because an equalButtons token is always present, so
    // dropping the last byte is never out of range.
    return NString(classes.GetStdString().substr(0, classes.GetUTF8Size() - 1));
}

NArray ShowAlertDialogHandler::GetValue(NString name)
{
    // Any read marks the page as ready; for ordinary alerts, UpdateAlertDialog pushes nothing
    // until this flag is set.
    mPageHasRead = true;
    CVodirAlert* alert = Front();
    const AlertDialogInfo* info = mDialogQueue.empty() ? nullptr : &mDialogQueue.front();
    NString suffix;
    if (name == kAlertDialog)
    {
        // A close requested in SetValue finishes here: the front entry is popped, the page is
        // updated for the next alert, and this read answers false.
        if (mCloseRequested)
        {
            if (!mDialogQueue.empty())
                mDialogQueue.pop_front();
            PGOWAnalyticsEvent::SwitchAlert(NString());
            UpdateAlertDialog();
            mCloseRequested = false;
            return NArray{false};
        }
        // Otherwise the generic dialog is open only when the front alert has no custom id.
        return NArray{alert != nullptr && alert->GetCustomID().IsEmpty()};
    }
    // Example: "CustomAlertDialog-quit" is true only while the front alert's custom id is "quit".
    if (Suffix(name, kCustomAlertDialog, suffix))
        return NArray{alert != nullptr && alert->GetCustomID() == suffix};
    if (name == kTitle)
    {
        // Reading the title tells analytics which alert is on screen; an alert without a readable
        // id is named "UnknownAlert".
        if (alert != nullptr)
            PGOWAnalyticsEvent::SwitchAlert(alert->GetHumanReadableID().IsEmpty() ? NString("UnknownAlert")
                                                                                  : alert->GetHumanReadableID());
        return NArray{alert != nullptr ? alert->GetAlertMessage() : NString()};
    }
    if (name == kMessage)
        return NArray{alert != nullptr ? alert->GetExplanation() : NString()};
    if (name == kDefaultStr)
        return NArray{info != nullptr ? info->defaultLabel : NString()};
    if (name == kCancelStr)
        return NArray{info != nullptr ? info->cancelLabel : NString()};
    if (name == kCustomStr)
        return NArray{info != nullptr ? info->customLabel : NString()};
    if (Suffix(name, kVisible, suffix))
    {
        // A button counts as visible when its label is non-empty; an unknown suffix or an empty
        // queue gives false.
        const NString label = info == nullptr          ? NString()
                              : suffix == "default"    ? info->defaultLabel
                              : suffix == "cancel"     ? info->cancelLabel
                              : suffix == "custom"     ? info->customLabel
                                                       : NString();
        return NArray{!label.IsEmpty()};
    }
    if (Suffix(name, kPreventClose, suffix))
    {
        const bool flag = info != nullptr && ((suffix == "default" && info->preventCloseDefault) ||
                                              (suffix == "cancel" && info->preventCloseCancel) ||
                                              (suffix == "custom" && info->preventCloseCustom));
        return NArray{flag};
    }
    // Only the first checkbox of an alert is exposed.
    if (name == kCheckboxVisible)
        return NArray{alert != nullptr && !alert->GetCheckboxText(0).IsEmpty()};
    if (name == kCheckboxChecked)
        return NArray{alert != nullptr && alert->GetCheckboxState(0)};
    if (name == kCheckboxText)
        return NArray{alert != nullptr ? alert->GetCheckboxText(0) : NString()};
    if (name == kIconURL)
        return NArray{alert != nullptr ? alert->GetIconURL() : NString()};
    if (name == kClass)
        return NArray{GetClass()};
    if (name == kAutofocus)
        return NArray{NString(alert != nullptr && alert->GetStyle() == kAlertStyleEqualButtons ? "none" : "default")};
    if (name == kImportHTML)
        return NArray{mImportHTML};
    // The page always reads a list holding one empty string; the real list arrives through
    // SetValue.
    if (name == kImportDone)
        return NArray{NArray{NString()}};
    if (name == kInitialiseTextFieldList)
    {
        const size_t count = alert != nullptr ? alert->GetTextFieldListSize() : 0;
        // mMaxTextFields keeps the largest count seen, so later updates push enough indices to
        // cover fields left over from a longer, earlier alert.
        mMaxTextFields = std::max(mMaxTextFields, count);
        return NArray{int64_t(count)};
    }
    const bool visible = name.StartsWith(kTextFieldVisible);
    if (name.StartsWith(kTextFieldValue) || name.StartsWith(kTextFieldName) || name.StartsWith(kTextFieldHint) ||
        visible)
    {
        // The base is chosen by prefix so the index can be cut off. Example:
        // "AlertDialogTextFieldName-2" reads the name of field 2 when the alert has at least three
        // fields.
        const NString& base = name.StartsWith(kTextFieldValue) ? kTextFieldValue
                              : name.StartsWith(kTextFieldName) ? kTextFieldName
                              : name.StartsWith(kTextFieldHint) ? kTextFieldHint
                                                                : kTextFieldVisible;
        size_t index = 0;
        const bool valid = Suffix(name, base, suffix) && Index(suffix, index) && alert != nullptr &&
                           index < alert->GetTextFieldListSize();
        // The visible form reports whether the index is valid; the other forms give an empty
        // string for a bad index or when there is no alert.
        if (visible)
            return NArray{valid};
        if (!valid)
            return NArray{NString()};
        if (base == kTextFieldValue)
            return NArray{alert->GetTextFieldValue(index)};
        if (base == kTextFieldName)
            return NArray{alert->GetTextFieldName(index)};
        return NArray{alert->GetTextFieldHint(index)};
    }
    return NArray();
}

void ShowAlertDialogHandler::CloseFront(const NArray& value)
{
    if (mDialogQueue.empty())
        return;
    const NString close = mDialogQueue.front().closeProperty;
    // The close property receives the page's value while the alert is still at the front; only
    // then is the alert popped and the page updated.
    if (!close.IsEmpty() && mManager != nullptr)
    {
        NString type = JSInterface::kTypePatternAny;
        if (JSInterface::PropertyHandler* handler = mManager->GetRegistry().RequestHandlerForProperty(close, type))
            handler->SetValue(close, value);
    }
    mDialogQueue.pop_front();
    UpdateAlertDialog();
}

void ShowAlertDialogHandler::SetValue(NString name, NArray value)
{
    if (name == kImportDone)
    {
        // Only the first import list counts. Entries that are not strings are dropped.
        if (mImportDone)
            return;
        mImportedCustomAlerts.clear();
        for (const NVariant& entry : value.GetValueArray(0))
            if (const NString* text = entry.GetValue<NString>())
                mImportedCustomAlerts.push_back(*text);
        mImportDone = true;
        // An update that UpdateAlertDialog put off for a custom alert runs now that the list is
        // known.
        if (mUpdatePending)
        {
            mUpdatePending = false;
            UpdateAlertDialog();
        }
        return;
    }
    PGOWAnalyticsEvent::AddClick(name);
    NString suffix;
    // Writing false to the generic dialog or to a custom dialog closes the front alert; writing
    // true does nothing.
    if (name == kAlertDialog || Suffix(name, kCustomAlertDialog, suffix))
    {
        if (!value.GetValueBool(0))
            CloseFront(value);
        return;
    }
    CVodirAlert* alert = Front();
    if (name == kCheckboxChecked)
    {
        if (alert != nullptr)
            alert->SetCheckboxValue(0, value.GetValueBool(0));
        return;
    }
    if (Suffix(name, kTextFieldValue, suffix))
    {
        size_t index = 0;
        if (alert != nullptr && Index(suffix, index) && index < alert->GetTextFieldListSize())
            alert->SetTextFieldValue(index, value.GetValueString(0));
        return;
    }
    if (name != kResponse || mDialogQueue.empty())
        return;
    const AlertDialogInfo& info = mDialogQueue.front();
    // The response is forwarded to the alert's response property before the alert's callback runs.
    if (!info.responseProperty.IsEmpty() && mManager != nullptr)
    {
        NString type = JSInterface::kTypePatternAny;
        if (JSInterface::PropertyHandler* handler =
                mManager->GetRegistry().RequestHandlerForProperty(info.responseProperty, type))
            handler->SetValue(info.responseProperty, value);
    }
    if (alert == nullptr || !alert->GetCallBack())
        return;
    const NString response = value.GetValueString(0);
    // The response text picks both the callback's result code and the preventClose flag that
    // applies; any text other than cancel or custom counts as the default button.
    const int result = response == "cancel" ? 6 : response == "custom" ? 7 : 5;
    const bool preventClose = response == "cancel"   ? info.preventCloseCancel
                              : response == "custom" ? info.preventCloseCustom
                                                     : info.preventCloseDefault;
    const bool keepOpen = alert->GetCallBack()(alert, result);
    // When that flag is set and the callback returns false, the close is deferred to the page's
    // next read of AlertDialog; in every other case this method closes nothing.
    if (preventClose && !keepOpen)
    {
        mCloseRequested = true;
        Push(kAlertDialog);
    }
}

void ShowAlertDialogHandler::ShowAlertDialog(AlertDialogInfo&& info)
{
    // A custom alert whose id is already queued is dropped. The page is updated only when the
    // queue was empty, because otherwise the front alert does not change.
    const bool wasEmpty = mDialogQueue.empty();
    if (info.alert != nullptr && !info.alert->GetCustomID().IsEmpty())
        for (const AlertDialogInfo& queued : mDialogQueue)
            if (queued.alert != nullptr && queued.alert->GetCustomID() == info.alert->GetCustomID())
                return;
    mDialogQueue.push_back(std::move(info));
    if (wasEmpty)
        UpdateAlertDialog();
}

void ShowAlertDialogHandler::UpdateAlertDialog()
{
    // The alert manager is told whether any alert is queued, including when the queue has just
    // become empty.
    CVodirGameAlertManager::Get()->SetAlertCurrentlyShowing(!mDialogQueue.empty());
    CVodirAlert* alert = Front();
    if (alert != nullptr && !alert->GetCustomID().IsEmpty())
    {
        // Until the page has listed its custom alerts, the update is put off and run again from
        // SetValue.
        if (!mImportDone)
        {
            mUpdatePending = true;
            return;
        }
        const NString name = kCustomAlertDialog + "-" + alert->GetCustomID();
        // The page's property for this alert is "CustomAlertDialog-<id>", and only that property
        // is pushed; when it is absent, CloseFront calls this method again for the next alert.
        if (std::find(mImportedCustomAlerts.begin(), mImportedCustomAlerts.end(), name) != mImportedCustomAlerts.end())
        {
            Push(name);
            return;
        }
        // The page cannot show this one: it is skipped.
        CloseFront(NArray{false});
        return;
    }
    if (!mPageHasRead)
        return;
    // The fields are pushed even when the queue is empty, so the page then reads empty values;
    // AlertDialog is pushed last, after every field of the new front alert.
    for (const NString* name : {&kTitle, &kMessage, &kDefaultStr, &kCancelStr, &kCustomStr})
        Push(*name);
    for (const char* which : {"-default", "-cancel", "-custom"})
        Push(kVisible + which);
    for (const NString* name : {&kCheckboxVisible, &kCheckboxChecked, &kCheckboxText, &kIconURL, &kClass})
        Push(*name);
    for (const char* which : {"-default", "-cancel", "-custom"})
        Push(kPreventClose + which);
    // Text field properties go out for every index below mMaxTextFields, including indices past
    // the current alert's count, which read as empty or not visible.
    if (alert != nullptr)
        for (size_t i = 0; i < mMaxTextFields; i++)
            for (const NString* name : {&kTextFieldHint, &kTextFieldValue, &kTextFieldName, &kTextFieldVisible})
                Push(*name + NString::Format("-%zu", i));
    Push(kInitialiseTextFieldList);
    Push(kAlertDialog);
}

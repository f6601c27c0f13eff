/*
 * Keeps a single application object reachable through Get() from construction to destruction and
 * makes it the first handler of its own events. Most platform hooks here do nothing; the keyboard
 * setting is handed to the view class, and the accessibility notice is shown through an alert.
 */
#include "Application/CVodirApplication.h"

#include "Alerts/CVodirAlert.h"
#include "Strings/CVodirStrings.h"
#include "UserInterface/CVodirUIView.h"

#include "NRunLoop.h"
#include "UApplication.h"

CVodirApplication* CVodirApplication::sInstance = nullptr;

CVodirApplication::CVodirApplication()
{
    // Set first, so Get() already returns this object while the handler is added and the target is
    // set up.
    sInstance = this;
    InitialiseSelf();
    InitialiseTarget();
}

CVodirApplication::~CVodirApplication()
{
    // Cleared before the handlers go, so Get() is null for the rest of the teardown.
    sInstance = nullptr;
    // Unbinds the source from the delegate while this is still an application object.
    RemoveEventHandlers();
}

void CVodirApplication::InitialiseSelf()
{
    AddEventHandler(this);
}

void CVodirApplication::UpdateRegistryValue(NString, NVariant) {}

void CVodirApplication::SetShowTapsAlwaysEnabled(bool) {}

void CVodirApplication::ClearActiveTaps() {}

void CVodirApplication::SetKeyboardAlwaysEnabled(bool on)
{
    CVodirUIView::SetKeyboardAlwaysEnabled(on);
}

void CVodirApplication::DoAccessibilityDialogs(bool registerZoomConflict) const
{
    if (UApplication::IsVoiceOverRunning())
    {
        const NString message = CVodirStrings::Get().GetString("StockSpecificationAlerts.VoiceOverSupport");
        // An empty string from the string table means the notice is skipped, even while the screen
        // reader runs.
        if (message.IsNotEmpty())
        {
            CVodirAlert alert;
            alert.SetAlertMessage(message);
            alert.AddButton(CVodirStrings::Get().GetString("Startup.OK"), 5, kAlertButtonDefault, true);
            alert.DoDialog(-1);
        }
    }
    if (registerZoomConflict)
        NRunLoop::AddToMainSync([] { UApplication::RegisterGesturesConflictingWithZoom(); });
}

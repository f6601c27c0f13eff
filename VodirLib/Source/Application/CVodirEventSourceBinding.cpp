/*
 * Binds an event source to its native counterpart, and unbinds it, always on the main thread and
 * waiting until that is done. Registering also makes the source the input-automation manager's
 * current source. The dynamic type then decides the target: the application object goes to the
 * application delegate, a window to its native window, and any other source binds to nothing.
 */
#include "Events/CVodirEventSource.h"

#include "Application/CVodirApplication.h"
#include "Application/CVodirInputAutomationManager.h"
#include "Application/CVodirUIApplication.h"
#include "Window/CVodirWindow.h"
#include "UserInterface/CVodirUIWindow.h"

#include "NRunLoop.h"

// A source binds to its native counterpart while it has handlers: the application object to the
// application delegate, a window to its native window. Both run on the main thread.

void CVodirEventSource::RegisterSource()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            // Each registration replaces the previous source, whatever its type.
            CVodirInputAutomationManager::Get().SetVodirEventSource(this);
            if (auto* application = dynamic_cast<CVodirApplication*>(this))
            {
                // No delegate, or no native window below, means nothing is bound.
                if (CVodirUIApplication* delegate = CVodirUIApplication::SharedInstance())
                    delegate->SetSource(application);
            }
            else if (auto* window = dynamic_cast<CVodirWindow*>(this))
            {
                if (CVodirUIWindow* native = window->GetNativeWindow())
                    native->SetSource(window);
            }
        });
}

void CVodirEventSource::UnregisterSource()
{
    NRunLoop::AddToMainSync(
        [this]
        {
            if (dynamic_cast<CVodirApplication*>(this) != nullptr)
            {
                CVodirUIApplication* delegate = CVodirUIApplication::SharedInstance();
                // Cleared only while it still points at this object, so a source registered later
                // keeps its binding; a window's native window is cleared without that check.
                if (delegate != nullptr && delegate->GetSource() == this)
                    delegate->SetSource(nullptr);
            }
            else if (auto* window = dynamic_cast<CVodirWindow*>(this))
            {
                if (CVodirUIWindow* native = window->GetNativeWindow())
                    native->SetSource(nullptr);
            }
        });
}

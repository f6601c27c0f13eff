// Platform half of CVodirAlert: presentation through the interface stand-in on the main thread.
#include "Alerts/CVodirAlert.h"
#include "Alerts/VodirAlertInternal.h"
#include "Input/CVodirVirtualKeyboard.h"
#include "UserInterface/CVodirAlertViewController.h"

#include "NMutex.h"
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NTimeUtilities.h"
#include "UApplication.h"

// One modal presentation, shared by the calling thread and the handlers of the native alert. A handler may
// still be called after the run has ended (a press during the dismissal, or after a deadline), so the
// result and the way to the alert live here rather than on the caller's stack.
struct VodirAlertRun
{
    int32_t result = 0;
    CVodirAlert* alert = nullptr;
    bool finished = false; // the handlers leave everything alone once set; main thread only
    // Set by this run's own completions (main thread only). Flags of the run rather than shared signals, so
    // that an alert presented while another one is still winding down cannot take the other's completions.
    bool presented = false;
    bool dismissed = false;
};

namespace
{
constexpr NInterval kRunLoopSlice = 0.25;
constexpr NInterval kNoDeadline = 1.5768e17;

NMutex& AlertLock()
{
    static NMutex* sLock = new NMutex();
    return *sLock;
}

// Main thread only: whether a presentation is waiting in a run-loop slice, which its completions end early.
bool gWaitingInSlice = false;

void WakePresentation()
{
    if (gWaitingInSlice)
        NRunLoop::GetMain()->Stop();
}

void RunSlice()
{
    bool outer = gWaitingInSlice;
    gWaitingInSlice = true;
    NRunLoop::GetCurrent()->Run(kRunLoopSlice);
    gWaitingInSlice = outer;
}

void DismissRun(const std::shared_ptr<VodirAlertRun>& run, const std::shared_ptr<UViewController>& controller)
{
    std::shared_ptr<UViewController> root = UApplication::GetRootViewController();
    // Already off the screen: there is no dismissal left whose completion would end the run.
    if (root->GetPresented() != controller)
    {
        run->dismissed = true;
        WakePresentation();
        return;
    }
    root->Dismiss(
        [run]
        {
            run->dismissed = true;
            WakePresentation();
        });
}

// Updates of a showing alert's card.
std::shared_ptr<CVodirCustomAlertViewController> Card(const std::shared_ptr<UViewController>& native)
{
    return std::dynamic_pointer_cast<CVodirCustomAlertViewController>(native);
}
} // namespace

int CVodirAlert::DoDialogInternal(double timeout)
{
    StNMutex lock(AlertLock());
    auto run = std::make_shared<VodirAlertRun>();
    run->result = GetNoAnswerResult();
    run->alert = this;
    mSelectedTableItem.reset();
    NRunLoop::AddToMainSync([this, run, timeout] { PresentModal(*this, run, timeout); });
    return run->result;
}

void CVodirAlert::PresentModal(CVodirAlert& alert, const std::shared_ptr<VodirAlertRun>& run, double timeout)
{
    if (CVodirVirtualKeyboard::Get()->IsVisible())
        CVodirVirtualKeyboard::Get()->Hide(true);

    UApplicationDelegate* delegate = alert.mPauseApplication ? UApplication::GetDelegate() : nullptr;
    if (delegate != nullptr)
    {
        delegate->WillResignActive();
        delegate->LockActive();
    }

    // The handlers reach the controller weakly: it holds them.
    auto native = std::make_shared<std::weak_ptr<UViewController>>();
    KAlertButtonHandler buttonHandler = [run, native](const CVodirAlert*, int value)
    {
        if (run->finished)
            return false;
        run->result = value;
        DismissRun(run, native->lock());
        return false;
    };

    std::shared_ptr<UViewController> controller;
    if (!alert.mCheckboxes.empty())
    {
        // The switches write their states straight into the alert's list.
        auto options = CVodirOptionsAlertViewController::AlertController(
            alert.mMessage, alert.mExplanation, alert.mButtons, buttonHandler, alert.mCheckboxes,
            [](VodirAlertCheckbox*) {}, &alert);
        options->SetCancelValue(run->result);
        controller = options;
    }
    else if (alert.mTableItems.empty())
    {
        auto card = CVodirCustomAlertViewController::AlertController(alert.mMessage, alert.mExplanation,
                                                                     alert.mButtons, buttonHandler, &alert);
        card->SetCancelValue(run->result);
        controller = card;
    }
    else
    {
        CVodirTableAlertView::ItemHandler itemHandler;
        if (alert.mTableSelectable)
        {
            itemHandler = [run, native](const KAlertTableItem& item)
            {
                if (run->finished)
                    return;
                run->result = kAlertResultTableItem;
                run->alert->mSelectedTableItem = size_t(&item - run->alert->mTableItems.data());
                DismissRun(run, native->lock());
            };
        }
        auto table = CVodirTableAlertViewController::AlertController(
            alert.mMessage, alert.mExplanation, alert.mButtons, buttonHandler, alert.mTableItems, itemHandler, &alert);
        table->SetCancelValue(run->result);
        controller = table;
    }

    if (controller != nullptr)
    {
        *native = controller;
        alert.mNativeAlert = controller;
        std::shared_ptr<UViewController> root = UApplication::GetRootViewController();

        // Wait until the screen is free of other alerts or screens.
        while (root->GetPresented() != nullptr)
            RunSlice();

        double deadline = Now() + (timeout == -1.0 ? kNoDeadline : timeout);
        root->Present(controller,
                      [run]
                      {
                          run->presented = true;
                          WakePresentation();
                      });

        bool presented = false;
        for (;;)
        {
            if (run->presented)
            {
                presented = true;
                break;
            }
            if (Now() >= deadline)
            {
                DismissRun(run, controller);
                break;
            }
            RunSlice();
        }

        if (presented)
        {
            alert.mShowing.value.store(true);
            bool dismissRequested = false;
            while (!run->dismissed)
            {
                if (Now() >= deadline && !dismissRequested)
                {
                    DismissRun(run, controller);
                    dismissRequested = true;
                }
                else
                    RunSlice();
            }
        }
        alert.mShowing.value.store(false);
        alert.mNativeAlert.reset();
    }
    run->finished = true;
    // A late answer may still reach the card once the alert is gone.
    if (auto card = Card(controller))
        card->DetachFromAlert();

    if (delegate != nullptr)
    {
        delegate->UnlockActive();
        if (UApplication::IsActive())
            delegate->DidBecomeActive();
    }
}

void CVodirAlert::Show()
{
    if (IsShowing())
        return;
    NRunLoop::AddToMainSync(
        [this]
        {
            if (IsShowing())
                return;
            std::weak_ptr<char> life = mLife.token;
            KAlertButtonHandler handler = [this, life](const CVodirAlert*, int value)
            {
                if (life.expired())
                    return false;
                Callback callback = mCallback;
                if (callback)
                    callback(this, value);
                return false;
            };
            std::shared_ptr<UViewController> controller;
            if (mWaitIndicator)
                controller =
                    CVodirActivityAlertViewController::AlertController(mMessage, mExplanation, mButtons, handler, this);
            else
            {
                auto progress =
                    CVodirProgressAlertViewController::AlertController(mMessage, mExplanation, mButtons, handler, this);
                progress->SetProgress(mProgress);
                controller = progress;
            }
            mNativeAlert = controller;

            std::shared_ptr<UViewController> root = UApplication::GetRootViewController();
            while (root->GetPresented() != nullptr)
                RunSlice();
            root->Present(controller, nullptr);
            mShowing.value.store(true);
        });
}

void CVodirAlert::Hide()
{
    if (!IsShowing())
        return;
    NRunLoop::AddToMainSync(
        [this]
        {
            if (!IsShowing())
                return;
            UApplication::GetRootViewController()->Dismiss(nullptr);
            mShowing.value.store(false);
            if (auto card = Card(mNativeAlert))
                card->DetachFromAlert();
            mNativeAlert.reset();
        });
}

void CVodirAlert::SetAlertMessage(const NString& message)
{
    mMessage = message;
    if (IsShowing())
        NRunLoop::AddToMainSync(
            [this]
            {
                if (auto card = Card(mNativeAlert))
                    card->SetTitle(mMessage);
            });
}

void CVodirAlert::SetExplanation(const NString& explanation)
{
    mExplanation = explanation;
    if (IsShowing())
        NRunLoop::AddToMainSync(
            [this]
            {
                if (auto card = Card(mNativeAlert))
                    card->SetMessage(mExplanation);
            });
}

void CVodirAlert::SetButtonStates(int value, bool enabled)
{
    for (KAlertButton& button : mButtons)
    {
        if (button.value == value)
            button.enabled = enabled;
    }
    if (IsShowing())
        NRunLoop::AddToMainSync(
            [this, value, enabled]
            {
                if (auto card = Card(mNativeAlert))
                    card->SetButtonsEnabled(enabled, value);
            });
}

void CVodirAlert::SetProgress(double progress)
{
    mProgress = progress;
    if (IsShowing())
        NRunLoop::AddToMainSync(
            [this]
            {
                if (auto progress = std::dynamic_pointer_cast<CVodirProgressAlertViewController>(mNativeAlert))
                    progress->SetProgress(mProgress);
            });
}

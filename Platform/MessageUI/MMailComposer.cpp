/*
 * Records the mail of each presented composer, plus a weak reference to it, under one mutex.
 * FinishPresented takes the newest reference that is still alive and tells its delegate on the
 * main run loop. The can-send switch is an atomic kept outside the mutex.
 */
#include "MMailComposer.h"

#include "NRunLoop.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<bool> gCanSendMail{true};
std::mutex gMailGuard;
std::vector<MMailRecord> gMails;
std::vector<std::weak_ptr<MMailComposer>> gOpen; // presented, not yet finished
} // namespace

bool MMailComposer::CanSendMail()
{
    return gCanSendMail;
}

void MMailComposer::SetCanSendMail(bool can)
{
    gCanSendMail = can;
}

void MMailComposer::DidPresent()
{
    std::lock_guard hold(gMailGuard);
    gMails.push_back(mMail);
    // This needs the composer to be owned by a shared_ptr. The weak reference lets a composer that
    // has since been destroyed be skipped.
    gOpen.push_back(std::static_pointer_cast<MMailComposer>(shared_from_this()));
}

std::vector<MMailRecord> MMailComposer::GetPresentedMails()
{
    std::lock_guard hold(gMailGuard);
    return gMails;
}

void MMailComposer::ResetPresentedMails()
{
    std::lock_guard hold(gMailGuard);
    gMails.clear();
    gOpen.clear();
}

bool MMailComposer::FinishPresented(MMailComposeResult result, const NString& errorDescription)
{
    std::shared_ptr<MMailComposer> composer;
    {
        std::lock_guard hold(gMailGuard);
        // Pops from the back past dead references. With [A, B] and B destroyed, B is dropped and A
        // is taken, so both leave the list.
        while (!gOpen.empty() && !composer)
        {
            composer = gOpen.back().lock();
            gOpen.pop_back();
        }
    }
    if (!composer)
        return false;
    // The lambda holds a strong reference, so the composer stays alive until its delegate has been
    // told.
    NRunLoop::AddToMainAsync(
        [composer, result, errorDescription]
        {
            if (composer->mDelegate)
                composer->mDelegate->DidFinish(*composer, result, errorDescription);
        });
    return true;
}

/*
 * Sends push-service requests through self-owning Sender objects. SendToServer allocates one; its
 * constructor listens to a new HTTP client and starts an asynchronous POST. A final message from
 * the client, or a failure to start, queues the sender's deletion on the main run loop. A counter
 * follows the senders from construction to destruction; the store-review request sits here too.
 */
#include "Application/CVodirPushNotifications.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Network/CClientHTTP.h"

#include "NBundle.h"
#include "NLog.h"
#include "NRunLoop.h"
#include "UApplication.h"

#include <mutex>
#include <optional>

namespace
{
// Raised in the sender's constructor and lowered in its destructor.
std::atomic<size_t> gLiveSenders{0};

std::mutex gAddressLock;
std::optional<NString>& BaseAddress()
{
    // Never destroyed; the optional tells an address never set or read from an empty one.
    static auto* sAddress = new std::optional<NString>();
    return *sAddress;
}
} // namespace

bool CVodirPushNotifications::SendToServer(const NString& path, const NData* body)
{
    // Not kept: the sender deletes itself, so the true result says nothing of the outcome.
    new Sender(path, body);
    return true;
}

void CVodirPushNotifications::SetBaseAddress(const NString& address)
{
    std::lock_guard guard(gAddressLock);
    BaseAddress() = address;
}

NString CVodirPushNotifications::GetBaseAddress()
{
    std::lock_guard guard(gAddressLock);
    if (!BaseAddress().has_value())
        BaseAddress() = NBundle::GetMain().GetInfoString("VodirPushServiceURL");
    return *BaseAddress();
}

size_t CVodirPushNotifications::GetLiveSenderCount()
{
    return gLiveSenders.load();
}

CVodirPushNotifications::Sender::Sender(const NString& path, const NData* body)
{
    ++gLiveSenders;
    mClient = CClientHTTP::Create(NString());
    mClient->AddListener(this);
    const NString base = GetBaseAddress();
    // -1 marks a request never started; any nonzero result of GetURLAsync counts the same.
    int started = -1;
    if (base.IsNotEmpty())
    {
        mClient->SetHeader("Content-Type", "application/x-www-form-urlencoded");
        if (body != nullptr)
            mClient->SetMessageBodyBuffer(*body);
        // The path is appended as it is, so the base must end in a slash.
        started = mClient->GetURLAsync(base + path, kHTTPMethodPOST);
    }
    else
        NLog::Write("Push request not sent: no push service address");
    // A request that never started reports nothing: end here.
    if (started != 0)
        Finish();
}

CVodirPushNotifications::Sender::~Sender()
{
    // Unhooked before the client is released, so no broadcast reaches a half-destroyed sender.
    RemoveFromBroadcasters();
    if (mClient != nullptr)
        mClient->RemoveListener(this);
    mClient.reset();
    --gLiveSenders;
}

void CVodirPushNotifications::Sender::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message == kMsgHTTPComplete)
        Finish();
    else if (message == kMsgHTTPStatus && param != nullptr)
    {
        // param is taken as a status record only for the status message.
        const uint32_t status = static_cast<const MsgHTTPStatus*>(param)->status;
        if (status == kHTTPStatusCancelled || status == kHTTPStatusUnexpectedDisconnect)
            Finish();
    }
}

void CVodirPushNotifications::Sender::Finish()
{
    // Not inside the client's broadcast on its transfer thread: the main loop deletes the sender.
    if (mFinishing.exchange(true))
        return;
    // Deletion waits for the main loop, after the current broadcast has returned.
    NRunLoop::AddToMainAsync([this] { delete this; });
}

void CVodirAppStore::RequestReview()
{
    UApplication::RequestStoreReview();
    CVodirAnalyticsEvent::Submit("Vodir.AppStore.ReviewRequested");
}

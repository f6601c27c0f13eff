/*
 * Runs the sockets thread: each pass applies queued socket additions and removals, polls the peer
 * transport when it is in use, and performs one queued STUN operation. A probe started by
 * ConnectSTUNServer runs as a chain of operations: reset, probe, port mapping and report. Each
 * step queues the next, so one step runs per pass. The report publishes the found endpoints,
 * restarts the transport over the probed sockets and fires the owner's trigger. mPendingLock
 * guards the add and remove queues, mPollLock the active set, and mOperationLock the operation
 * queue, trigger and last result.
 */
#include "Sockets/CVodirNetSocketThread.h"

#include "Core/CVodirNetCore.h"
#include "Network/CInternetUtilities.h"
#include "Service/CVodirNetService.h"
#include "Sockets/CVodirNetGNSManager.h"
#include "Sockets/CVodirNetGNSMultiSocket.h"
#include "User/VodirNetUser.h"

#include <chrono>

namespace
{
double SteadySeconds()
{
    // Seconds on the steady clock, used for timing the probe steps and as the default now.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* ConnectionTypeName(int32_t type)
{
    switch (type)
    {
        case 0:
            return "none";
        case 1:
            return "mobile";
        case 2:
            return "wifi";
        case 3:
            return "ethernet";
        case 4:
            return "unknown";
        default:
            // Codes outside 0 to 4 give an empty name.
            return "";
    }
}

const char* NATTypeName(int type)
{
    // Any NAT type but 1 and 2 is named unknown.
    return type == 1 ? "symmetric" : type == 2 ? "non-symmetric" : "unknown";
}
} // namespace

CVodirNetSocketThread::CVodirNetSocketThread()
{
    mLocalUser = [] { return VodirNetUser::GetID(); };
    // Read again at each probe; with no core the URL is empty and the probe reports
    // kKNetErr_Unavailable.
    mSTUNURL = []
    {
        const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
        return core != nullptr ? core->GetURL(kModuleURLStun) : NString();
    };
}

CVodirNetSocketThread::~CVodirNetSocketThread()
{
    Stop(true);
    // Same lock order as UpdateSockets, poll then pending; removals still queued are closed here.
    std::lock_guard poll(mPollLock);
    std::lock_guard pending(mPendingLock);
    for (auto& socket : mSocketsToRemove)
        socket->Close();
    mSocketsToRemove.clear();
}

void CVodirNetSocketThread::Init(const InitInfo& info)
{
    mOwner = info.mOwner;
    mDeserializer = info.mDeserializer;
    mOnSocketUpdated = info.mOnSocketUpdated;
    mTransportKind = info.mTransportKind;
}

double CVodirNetSocketThread::Now() const
{
    // An injected clock replaces the steady one.
    return mClock ? mClock() : SteadySeconds();
}

CVodirNetGNSManager& CVodirNetSocketThread::GetManager() const
{
    return mManager != nullptr ? *mManager : CVodirNetGNSManager::Get();
}

void CVodirNetSocketThread::Run()
{
    NThread::SetName("VodirNetSockets");
    while (!ShouldStop())
        RunPass();
    // Runs once after the loop, on the thread itself.
    Die();
}

void CVodirNetSocketThread::RunPass()
{
    UpdateSockets(Now());
    UpdateSTUNOperation();
}

void CVodirNetSocketThread::Die()
{
    // The transport is stopped before the clients close, since it runs over their sockets.
    if (mTransportKind == kTransportNetworkingSockets)
        CVodirNetGNSMultiSocket::OnSTUNClientsDestroyed(GetManager());
    for (auto* client : {&mClientIPv4, &mClientIPv6})
    {
        if (*client && (*client)->IsOpen())
            (*client)->Close();
        client->reset();
    }
    mPortMapper.reset();
}

CVodirNetCallback<VodirNetSTUNConnected_t>* CVodirNetSocketThread::ConnectSTUNServer()
{
    std::lock_guard hold(mOperationLock);
    // Only one probe at a time: while a trigger is outstanding, or with no owner, nothing is
    // queued.
    if (mSTUNTrigger.GetCallback<VodirNetSTUNConnected_t>() != nullptr || mOwner == nullptr)
        return nullptr;
    mOperations.push_back(kSTUNReset);
    // The reset comes first, so a new probe starts with closed clients.
    mOperations.push_back(kSTUNProbe);
    mSTUNTrigger = mOwner->CreateTrigger<VodirNetSTUNConnected_t>();
    return mSTUNTrigger.GetCallback<VodirNetSTUNConnected_t>();
}

std::unique_ptr<IVodirNetDirectSocket> CVodirNetSocketThread::CreateDirectSocket(CVodirNetUserID peer)
{
    // An injected factory takes precedence over the transport kind.
    if (mSocketFactory)
        return mSocketFactory(peer);
    if (mTransportKind != kTransportNetworkingSockets)
        return nullptr;
    return std::make_unique<CVodirNetGNSMultiSocket>(peer, &GetManager());
}

void CVodirNetSocketThread::AddSocket(IVodirNetSocket* socket)
{
    if (socket == nullptr)
        return;
    std::lock_guard hold(mPendingLock);
    // A set, so adding the same socket twice before a pass registers it once; it becomes active at
    // the next pass.
    mSocketsToAdd.insert(socket);
}

void CVodirNetSocketThread::RemoveSocket(std::unique_ptr<IVodirNetSocket> socket)
{
    if (!socket)
        return;
    std::lock_guard hold(mPendingLock);
    // The thread owns the socket from here and closes and destroys it at the next pass.
    mSocketsToRemove.push_back(std::move(socket));
}

size_t CVodirNetSocketThread::GetActiveSocketCount() const
{
    std::lock_guard hold(mPollLock);
    return mActiveSockets.size();
}

VodirNetSTUNConnected_t CVodirNetSocketThread::GetLastProbeResult() const
{
    std::lock_guard hold(mOperationLock);
    return mLastResult;
}

void CVodirNetSocketThread::UpdateSockets(double now)
{
    std::lock_guard poll(mPollLock);
    std::set<IVodirNetSocket*> added;
    std::vector<std::unique_ptr<IVodirNetSocket>> removed;
    {
        std::lock_guard pending(mPendingLock);
        // Swapping out both queues keeps the pending lock short, so AddSocket and RemoveSocket do
        // not wait for the callbacks below.
        added.swap(mSocketsToAdd);
        removed.swap(mSocketsToRemove);
    }
    for (IVodirNetSocket* socket : added)
    {
        mActiveSockets.insert(socket);
        socket->OnSocketAdded();
    }
    for (auto& socket : removed)
    {
        mActiveSockets.erase(socket.get());
        socket->OnSocketRemoved();
        socket->Close();
        socket.reset();
    }
    const bool changed = !added.empty() || !removed.empty();
    // With the peer transport, every pass polls it, waiting up to mPollWait, and reports an
    // update; otherwise the update is reported only when the set changed.
    if (mTransportKind == kTransportNetworkingSockets)
    {
        CVodirNetGNSMultiSocket::PollSockets(GetManager(), now, mPollWait);
        if (mOnSocketUpdated)
            mOnSocketUpdated();
    }
    else if (changed && mOnSocketUpdated)
        mOnSocketUpdated();
}

void CVodirNetSocketThread::UpdateSTUNOperation()
{
    STUNOperation_t operation;
    {
        std::lock_guard hold(mOperationLock);
        if (mOperations.empty())
            return;
        operation = mOperations.front();
        // The step runs without the operation lock and takes it again to queue its successor.
        mOperations.pop_front();
    }
    switch (operation)
    {
        case kSTUNProbe:
            RunProbe();
            break;
        case kSTUNPortMapping:
            RunPortMapping();
            break;
        case kSTUNReport:
            RunReport();
            break;
        case kSTUNReset:
            RunReset();
            break;
    }
}

void CVodirNetSocketThread::RunProbe()
{
    // A previous probe's event that never completed is submitted with did_complete 0.
    if (mEvent)
    {
        mEvent->SetValue("did_complete", 0);
        mEvent->Submit();
    }
    mEvent = std::make_unique<CVodirAnalyticsEvent>("Vodir.VodirNet.STUNConnect");
    mEvent->SetValue("connection_type", ConnectionTypeName(CInternetUtilities::GetConnectionType()));
    mEvent->SetValue("is_vpn", CInternetUtilities::IsVPN() ? 1 : 0);

    double start = SteadySeconds();
    mCapableIPv4 = SetupSTUNServer(mClientIPv4, kVodirNetIPv4, mLocalIPv4, mPublicIPv4) == kKNetErr_None;
    const double timeIPv4 = SteadySeconds() - start;
    const int nat = mClientIPv4 ? mClientIPv4->GetNATType() : 0;
    // The NAT type comes from the IPv4 client only; values other than 1 and 2 become 0.
    mNATType = nat == 1 || nat == 2 ? nat : 0;

    start = SteadySeconds();
    mCapableIPv6 = SetupSTUNServer(mClientIPv6, kVodirNetIPv6, mLocalIPv6, mPublicIPv6) == kKNetErr_None;
    const double timeIPv6 = SteadySeconds() - start;

    mEvent->SetValue("ipv4_capable", mCapableIPv4 ? 1 : 0);
    mEvent->SetValue("ipv4_time", timeIPv4);
    mEvent->SetValue("ipv4_nat_type", NATTypeName(mNATType));
    mEvent->SetValue("ipv6_capable", mCapableIPv6 ? 1 : 0);
    mEvent->SetValue("ipv6_time", timeIPv6);

    std::lock_guard hold(mOperationLock);
    mOperations.push_back(kSTUNPortMapping);
}

void CVodirNetSocketThread::RunPortMapping()
{
    // No mapping is attempted.
    const double start = SteadySeconds();
    const double elapsed = SteadySeconds() - start;
    if (mEvent)
    {
        mEvent->SetValue("upnp_port_mapped", 0);
        mEvent->SetValue("upnp_time", elapsed);
        mEvent->SetValue("did_complete", 1);
        mEvent->Submit();
        mEvent.reset();
    }
    std::lock_guard hold(mOperationLock);
    mOperations.push_back(kSTUNReport);
}

void CVodirNetSocketThread::RunReport()
{
    std::vector<CVodirNetIPAddr> endpoints;
    if (mCapableIPv4)
    {
        // Each family adds its public endpoint and then its local one, IPv4 before IPv6; a failed
        // family adds nothing.
        endpoints.push_back(mPublicIPv4);
        endpoints.push_back(mLocalIPv4);
    }
    if (mCapableIPv6)
    {
        endpoints.push_back(mPublicIPv6);
        endpoints.push_back(mLocalIPv6);
    }
    VodirNetSTUNConnected_t result;
    result.mAddress = CVodirNetUserAddress(endpoints);
    // On a valid address the transport is restarted over the capable clients' sockets; an invalid
    // one reports kKNetErr_Unknown with a cleared address.
    if (result.mAddress.mValid)
    {
        result.mError = kKNetErr_None;
        if (mTransportKind == kTransportNetworkingSockets)
        {
            CVodirNetGNSMultiSocket::OnSTUNClientsConnected(
                GetManager(), mCapableIPv4 ? mClientIPv4.get() : nullptr,
                mCapableIPv6 ? mClientIPv6.get() : nullptr, mLocalUser());
        }
    }
    else
    {
        result.mError = kKNetErr_Unknown;
        result.mAddress.Clear();
    }
    std::lock_guard hold(mOperationLock);
    mLastResult = result;
    CVodirNetService::TriggerCallback(mSTUNTrigger, result);
    // Clearing the trigger lets ConnectSTUNServer start the next probe.
    mSTUNTrigger = CVodirNetTrigger();
}

void CVodirNetSocketThread::RunReset()
{
    if (mTransportKind == kTransportNetworkingSockets)
        CVodirNetGNSMultiSocket::OnSTUNClientsDestroyed(GetManager());
    // Unlike Die, the clients are kept so the next probe reuses them.
    for (auto* client : {&mClientIPv4, &mClientIPv6})
    {
        if (*client && (*client)->IsOpen())
            (*client)->Close();
    }
    mNATType = 0;
}

VodirNetErr CVodirNetSocketThread::SetupSTUNServer(std::unique_ptr<CVodirSTUNClient>& client, int family,
                                                   CVodirNetIPAddr& local, CVodirNetIPAddr& publicAddress)
{
    // Both outputs start as the any-address of the family, so every failure return leaves them
    // set.
    local = CVodirNetIPAddr::Any(VodirNetIPV(family));
    publicAddress = local;
    if (family != kVodirNetIPv4 && family != kVodirNetIPv6)
        return kKNetErr_InvalidArgument;
    if (!client)
    {
        client = std::make_unique<CVodirSTUNClient>(family);
        if (mClientSetup)
            mClientSetup(*client);
    }
    const NString url = mSTUNURL ? mSTUNURL() : NString();
    if (!url.StartsWith("stun:"))
        return kKNetErr_Unavailable;
    // The server follows the prefix: "stun:relay:3478" gives "relay:3478".
    const NString server = url.GetString(NIndex(5));
    if (server.IsEmpty())
        return kKNetErr_Unavailable;
    // Each probe reopens the client against the current server.
    if (client->IsOpen())
        client->Close();
    client->SetServer(server);
    // A nonzero result is a failure, and the client is closed if it reports itself open.
    if (client->Open(27000, 28000) != 0)
    {
        if (client->IsOpen())
            client->Close();
        return kKNetErr_Unknown;
    }
    // An endpoint that does not parse falls back to the any-address, and the probe still counts as
    // a success.
    if (!CVodirNetIPAddr::ParseString(client->GetEndpointLocal().GetUTF8(), local))
        local = CVodirNetIPAddr::Any(VodirNetIPV(family));
    if (!CVodirNetIPAddr::ParseString(client->GetEndpointPublic().GetUTF8(), publicAddress))
        publicAddress = CVodirNetIPAddr::Any(VodirNetIPV(family));
    return kKNetErr_None;
}

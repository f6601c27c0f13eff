/*
 * Runs one peer transport over up to two already bound UDP sockets and tracks each outgoing
 * connection attempt as a record with its own handle. ConnectToAddress creates a record.
 * PollConnections pumps the transport and turns status changes into requests. It then matches
 * those requests to records by address and identity, moves queued messages and reports states
 * through each record's status function. mOuterLock serializes start, stop, connect and poll;
 * mInnerLock guards the records and their queues and is taken after the outer one. SendData and
 * RecvData only touch the queues, so they take the inner lock alone.
 */
#include "Sockets/CVodirNetGNSManager.h"

#include "Network/Transport/VodirMessageWait.h"

#include <algorithm>

#include <sys/socket.h>

CVodirNetGNSManager::~CVodirNetGNSManager()
{
    Shutdown();
}

CVodirNetGNSManager& CVodirNetGNSManager::Get()
{
    // Constructed on first call; at process exit its destructor shuts the transport down.
    static CVodirNetGNSManager manager;
    return manager;
}

VodirTransportIdentity CVodirNetGNSManager::UserIdentity(uint32_t user)
{
    // Packs the user big-endian, so user 0x01020304 gives the identity bytes 01 02 03 04.
    const uint8_t bytes[4] = {uint8_t(user >> 24), uint8_t(user >> 16), uint8_t(user >> 8), uint8_t(user)};
    return VodirTransportIdentity::FromBytes(bytes, 4);
}

void CVodirNetGNSManager::SetTransportClock(CVodirNetTransport::Clock clock)
{
    std::lock_guard outer(mOuterLock);
    mClock = std::move(clock);
}

namespace
{
// The address a socket is bound to; invalid when it cannot be read.
VodirTransportAddress BoundAddress(int socket)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return VodirTransportAddress();
    return VodirTransportAddress(bound);
}
} // namespace

bool CVodirNetGNSManager::Init(const VodirTransportIdentity& identity, int socketIPv4, int socketIPv6)
{
    std::lock_guard outer(mOuterLock);
    std::lock_guard inner(mInnerLock);
    // Any running transport is stopped first, so a failed Init leaves the manager not running and
    // with no records.
    ShutdownLocked();
    if (socketIPv4 < 0 && socketIPv6 < 0)
        return false;
    // Takes the clock as it is now; a later SetTransportClock only affects the next Init.
    auto transport = std::make_unique<CVodirNetTransport>(mClock);
    if (!transport->Init(identity))
        return false;
    // Each listen socket takes its socket's own address and port; a family whose socket cannot listen is left
    // out and the other one still serves.
    const auto listen = [&transport](int socket) -> HVodirListenSocket
    { return socket >= 0 ? transport->Vodir_CreateListenSocket(BoundAddress(socket), socket) : 0; };
    const HVodirListenSocket listen4 = listen(socketIPv4);
    const HVodirListenSocket listen6 = listen(socketIPv6);
    // On this return the local transport is destroyed and mTransport stays empty.
    if (listen4 == 0 && listen6 == 0)
        return false;
    transport->SetConfigValue(kVodirConfigNagleTime, 10000);
    mTransport = std::move(transport);
    mListenIPv4 = listen4;
    mListenIPv6 = listen6;
    return true;
}

void CVodirNetGNSManager::Shutdown()
{
    std::lock_guard outer(mOuterLock);
    std::lock_guard inner(mInnerLock);
    ShutdownLocked();
}

void CVodirNetGNSManager::ShutdownLocked()
{
    if (mTransport)
    {
        // A status function may close its own socket, which only marks records.
        for (size_t i = 0; i < mConnections.size(); ++i)
        {
            GNSConnection& record = *mConnections[i];
            if (!record.mClosing && record.mStatus)
                record.mStatus(record.mHandle, kVodirConnectionProblemDetectedLocally);
        }
        mListenIPv4 = 0;
        mListenIPv6 = 0;
        mTransport.reset();
    }
    // mHandleCounter is kept, so handles issued after a restart differ from older ones.
    mConnections.clear();
    mRequests.clear();
}

bool CVodirNetGNSManager::IsRunning() const
{
    std::lock_guard inner(mInnerLock);
    return mTransport != nullptr;
}

int32_t CVodirNetGNSManager::ConnectToAddress(const VodirTransportAddress& address,
                                              const VodirTransportIdentity& identity, StatusFunction status)
{
    std::lock_guard outer(mOuterLock);
    std::lock_guard inner(mInnerLock);
    if (!mTransport || !address.IsValid())
        return -1;
    // The listen socket must match the address family; a family with no listen socket refuses the
    // attempt.
    const HVodirListenSocket listen = address.IsIPv4() ? mListenIPv4 : mListenIPv6;
    if (listen == 0 || !mTransport->Vodir_ConnectToIPAddress(address, listen, identity))
        return -1;
    auto record = std::make_unique<GNSConnection>();
    // Handles count up from 1, so -1 stays free as the failure value.
    record->mHandle = ++mHandleCounter;
    record->mIdentity = identity;
    record->mAddress = address;
    record->mStatus = std::move(status);
    mConnections.push_back(std::move(record));
    return mHandleCounter;
}

CVodirNetGNSManager::GNSConnection* CVodirNetGNSManager::Find(int32_t handle)
{
    for (const auto& record : mConnections)
    {
        if (record->mHandle == handle)
            return record.get();
    }
    return nullptr;
}

void CVodirNetGNSManager::CloseConnection(int32_t handle)
{
    std::lock_guard inner(mInnerLock);
    // An unknown handle is ignored; the record is erased by the next poll once it has a transport
    // connection.
    if (GNSConnection* record = Find(handle))
        record->mClosing = true;
}

bool CVodirNetGNSManager::SendData(int32_t handle, const NData& data, int sendFlags)
{
    {
        std::lock_guard inner(mInnerLock);
        GNSConnection* record = Find(handle);
        if (record == nullptr)
            return false;
        record->mOutgoing.push_back(Message{data, sendFlags});
    }
    Vodir_ReceivedMessage();
    return true;
}

bool CVodirNetGNSManager::RecvData(int32_t handle, NData& data)
{
    std::lock_guard inner(mInnerLock);
    GNSConnection* record = Find(handle);
    if (record == nullptr || record->mIncoming.empty())
        return false;
    data = std::move(record->mIncoming.front());
    record->mIncoming.pop_front();
    return true;
}

bool CVodirNetGNSManager::PollConnections(double now, double wait)
{
    std::lock_guard outer(mOuterLock);
    // Requests not claimed within 5 seconds are dropped: with now = 100, any request seen before
    // 95 goes.
    std::erase_if(mRequests, [now](const GNSRequest& request) { return request.mSeen < now - 5.0; });
    // Seconds to microseconds: a wait of 0.25 gives about 250000.
    Vodir_WaitForMessage((long long)(wait / 0.000001));
    if (!mTransport)
        return true;

    mTransport->RunFrame();
    std::map<HVodirConnection, int> states;
    mTransport->RunCallbacks(
        [&](const VodirConnectionStatusChanged& change)
        {
            states[change.mConnection] = change.mInfo.mState;
            const bool ours = change.mInfo.mState == kVodirConnectionConnected && !change.mInfo.mIncoming;
            const bool theirs = change.mInfo.mState == kVodirConnectionConnecting && change.mInfo.mIncoming;
            // A request is kept for our outgoing connections once they are connected, and for
            // incoming ones while they are still connecting; only the incoming ones must be
            // accepted.
            if (ours || theirs)
                mRequests.push_back(GNSRequest{change.mConnection, change.mInfo.mIdentity,
                                               change.mInfo.mRemote, now, theirs});
        });

    std::lock_guard inner(mInnerLock);
    // Records sit behind unique_ptr and the size is re-read each step, so a record added from a
    // status function does not move the others and is serviced too.
    for (size_t i = 0; i < mConnections.size(); ++i)
        ServiceRecord(*mConnections[i], states);

    for (auto it = mConnections.begin(); it != mConnections.end();)
    {
        // Only closing records that already have a transport connection are erased here.
        if ((*it)->mClosing && (*it)->mConnection != 0)
        {
            mTransport->CloseConnection((*it)->mConnection, 0);
            it = mConnections.erase(it);
        }
        else
            ++it;
    }
    // Entries still in the map belong to no record, since ServiceRecord erases those it reports;
    // unclaimed connections that ended are closed here.
    for (const auto& [connection, state] : states)
    {
        if (state == kVodirConnectionNone || state == kVodirConnectionClosedByPeer ||
            state == kVodirConnectionProblemDetectedLocally)
            mTransport->CloseConnection(connection, 0);
    }
    return true;
}

void CVodirNetGNSManager::ServiceRecord(GNSConnection& record, std::map<HVodirConnection, int>& states)
{
    if (record.mConnection == 0)
    {
        // The first request with the same address and identity claims its connection for this
        // record.
        const auto match = std::find_if(mRequests.begin(), mRequests.end(),
                                        [&record](const GNSRequest& request) {
                                            return request.mAddress == record.mAddress &&
                                                   request.mIdentity == record.mIdentity;
                                        });
        if (match != mRequests.end())
        {
            record.mConnection = match->mConnection;
            // An incoming connection is accepted only once a record claims it.
            if (match->mNeedsAccepting)
                mTransport->AcceptConnection(match->mConnection);
            mRequests.erase(match);
        }
    }
    if (const auto state = states.find(record.mConnection); record.mConnection != 0 && state != states.end())
    {
        if (!record.mClosing && record.mStatus)
            record.mStatus(record.mHandle, state->second);
        record.mState = state->second;
        // Erasing keeps the cleanup loop in the poll from closing a connection that a record owns.
        states.erase(state);
    }
    // Queued messages wait until the connection is connected; a closing record neither sends nor
    // receives.
    if (record.mState != kVodirConnectionConnected || record.mClosing)
        return;
    while (!record.mOutgoing.empty())
    {
        const Message& message = record.mOutgoing.front();
        const int result = mTransport->SendMessageToConnection(
            record.mConnection, message.mData.GetData(), uint32_t(message.mData.GetSize()), message.mFlags);
        if (result == kVodirResultLimitExceeded)
            break; // the transport's queue is full; the message waits for the next poll
        if (result != kVodirResultOK)
        {
            // The failed message stays queued, and the record stops here until a new state
            // arrives.
            record.mState = kVodirConnectionProblemDetectedLocally;
            if (record.mStatus)
                record.mStatus(record.mHandle, record.mState);
            return;
        }
        record.mOutgoing.pop_front();
    }
    std::vector<VodirTransportMessage> messages;
    // Reads in batches of up to 10 until the transport has none left; the vector is cleared so
    // each batch starts empty.
    while (mTransport->ReceiveMessagesOnConnection(record.mConnection, messages, 10) > 0)
    {
        for (VodirTransportMessage& message : messages)
            record.mIncoming.push_back(std::move(message.mData));
        messages.clear();
    }
}

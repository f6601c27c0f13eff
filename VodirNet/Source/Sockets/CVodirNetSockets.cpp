/*
 * Connects logged-in users directly, peer to peer, and files what they send. A connection request
 * from a peer arrives as an authenticated message. It is kept for kRequestLifetime seconds and
 * announced with a session-request event, and it ends when the game accepts or rejects it or when
 * Update rejects it on expiry. Accepting signals the peer through the friends service and passes
 * the peer's address to the connection list. The thread's update callback drains received packets
 * into per-channel queues, kept separately for data and commands, and the game reads them from
 * there. The request lock is never held while calling into the connection list.
 */
#include "Sockets/CVodirNetSockets.h"

#include "Core/CVodirNetCore.h"
#include "Friends/CVodirNetFriends.h"
#include "Friends/VodirNetFriendsMessages.h"
#include "Network/Transport/VodirMessageWait.h"
#include "User/VodirNetUser.h"

namespace
{
// A null callback means the friends service queued nothing, and the Signal methods then answer
// false.
template <typename T> bool Queued(CVodirNetCallback<T>* callback)
{
    if (callback == nullptr)
        return false;
    CVodirNetCallback_base::BindEmpty(callback);
    return true;
}
} // namespace

// mThread is declared before mConnections, so the thread already exists when the list is given a
// reference to it.
CVodirNetSockets::CVodirNetSockets() : mConnections(mThread)
{
    CVodirNetSocketThread::InitInfo info;
    info.mOwner = this;
    info.mDeserializer = &mDeserializer;
    info.mOnSocketUpdated = [this] { OnSocketUpdated(); };
    info.mTransportKind = CVodirNetSocketThread::kTransportNetworkingSockets;
    mThread.Init(info);
    // The lambda calls the virtual GetLocalUserID each time it runs, so a subclass's override
    // applies once construction is over.
    mThread.SetLocalUser([this] { return GetLocalUserID(); });
}

CVodirNetSockets::~CVodirNetSockets()
{
    // The thread is stopped before the connection list that refers to it is cleared.
    mThread.Stop(true);
    mConnections.Clear();
}

void CVodirNetSockets::PostInit()
{
    mThread.Start();
}

void CVodirNetSockets::Update()
{
    // One clock reading serves both steps, so request expiry and connection updates agree on the
    // time.
    const double now = mThread.Now();
    UpdateConnectionRequests(now);
    mConnections.UpdateConnections(*this, now);
}

void CVodirNetSockets::PreShutdown()
{
    mConnections.Clear();
}

void CVodirNetSockets::Shutdown()
{
    // The wake-up sits between the two Stop calls, so the thread meets the stop request as soon as
    // its poll's wait ends.
    mThread.Stop(false);
    Vodir_ReceivedMessage(); // ends the poll's wait at once
    mThread.Stop(true);
}

void CVodirNetSockets::OnLogout(const VodirNetLogout_t&)
{
    mConnections.Clear();
}

void CVodirNetSockets::DoAuthenticatedMessage(unsigned int, const NVariant& payload, const NDictionary&)
{
    // Only a friend connection request payload is acted on; the code and request dictionary are
    // ignored.
    if (const auto* request = payload.GetValue<VodirNetFriendConnectionRequest_t>())
        OnSocketConnectionRequest(*request);
}

bool CVodirNetSockets::HasSignalling() const
{
    return CVodirNetService::Get<CVodirNetFriends>() != nullptr;
}

bool CVodirNetSockets::SignalRequest(CVodirNetUserID user)
{
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    // False both when there is no friends service and when it queued no request.
    return friends != nullptr && Queued(friends->P2PConnectionRequest(user));
}

bool CVodirNetSockets::SignalReject(CVodirNetUserID user)
{
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    return friends != nullptr && Queued(friends->P2PConnectionReject(user));
}

bool CVodirNetSockets::SignalUpdate(CVodirNetUserID user, VodirNetErr error, const NString& text)
{
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    return friends != nullptr && Queued(friends->P2PConnectionUpdate(user, error, text));
}

bool CVodirNetSockets::SignalClosed(CVodirNetUserID user)
{
    CVodirNetFriends* friends = CVodirNetService::Get<CVodirNetFriends>();
    return friends != nullptr && Queued(friends->P2PConnectionClosed(user));
}

CVodirNetUserID CVodirNetSockets::GetLocalUserID() const
{
    return VodirNetUser::GetID();
}

NString CVodirNetSockets::GetGameCode() const
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    return core != nullptr ? core->GetGameCode() : NString();
}

CVodirNetCallback<VodirNetSTUNConnected_t>* CVodirNetSockets::ConnectSTUNServer()
{
    return mThread.ConnectSTUNServer();
}

// Matches on the numeric ID only, not the ID type, and returns the first match; every caller holds
// mRequestLock.
std::vector<CVodirNetSockets::RequestEntry>::iterator CVodirNetSockets::FindRequest(CVodirNetUserID user)
{
    return std::find_if(mRequests.begin(), mRequests.end(),
                        [user](const RequestEntry& entry) { return entry.mUserID.GetID() == user.GetID(); });
}

std::vector<CVodirNetSockets::RequestEntry> CVodirNetSockets::GetPendingRequests() const
{
    std::lock_guard hold(mRequestLock);
    // Returns a copy, so the caller can read it after the lock is released.
    return mRequests;
}

// The connection list's update asks for direct connections under its lock, so the request lock is never held
// while calling into the list.
void CVodirNetSockets::OnSocketConnectionRequest(const VodirNetFriendConnectionRequest_t& request)
{
    {
        std::lock_guard hold(mRequestLock);
        // A second request from a user who is already pending is ignored.
        if (FindRequest(request.mUserID) != mRequests.end())
            return;
    }
    // The peer answering our own request: the waiting connection goes on to its endpoints.
    if (mConnections.OnDirectConnectionReady(request.mUserID, request.mAddress, false))
        return;
    {
        std::lock_guard hold(mRequestLock);
        // Checked again, because another request for the same user may have been filed while the
        // lock was released.
        if (FindRequest(request.mUserID) != mRequests.end())
            return;
        // Every entry gets now plus the same lifetime and is appended, so on the monotonic clock
        // the list stays ordered by expiry, oldest first.
        mRequests.push_back(RequestEntry{request.mUserID, mThread.Now() + kRequestLifetime, request.mAddress});
    }
    QueueExternalEvent(kVodirNetMsgP2PSessionRequest,
                       NVariant(VodirNetP2PSessionRequest_t{kKNetErr_None, request.mUserID}));
}

bool CVodirNetSockets::TakeRequest(CVodirNetUserID user, RequestEntry& taken)
{
    std::lock_guard hold(mRequestLock);
    const auto entry = FindRequest(user);
    if (entry == mRequests.end())
        return false;
    // The entry is copied out and erased under the lock, so Accept can run without it.
    taken = *entry;
    mRequests.erase(entry);
    return true;
}

bool CVodirNetSockets::Accept(const RequestEntry& entry)
{
    // Without signalling the request has already been taken, so it is dropped and false is
    // returned.
    if (!HasSignalling())
        return false;
    SignalRequest(entry.mUserID);
    // The answer comes from the connection list; the result of SignalRequest is ignored.
    return mConnections.OnDirectConnectionReady(entry.mUserID, entry.mAddress, true);
}

bool CVodirNetSockets::AcceptIncomingConnection(CVodirNetUserID user)
{
    RequestEntry entry;
    return TakeRequest(user, entry) && Accept(entry);
}

bool CVodirNetSockets::RejectIncomingConnection(CVodirNetUserID user)
{
    std::lock_guard hold(mRequestLock);
    const auto entry = FindRequest(user);
    if (entry == mRequests.end())
        return false;
    // The request is erased even when there is no signalling; for example, with no friends
    // service, rejecting user 7 removes its entry and returns false.
    bool result = false;
    if (HasSignalling())
    {
        SignalReject(user);
        result = true;
    }
    mRequests.erase(entry);
    return result;
}

VodirNetErr CVodirNetSockets::RequestDirectConnection(CVodirNetUserID user)
{
    if (mConnections.IsConnectedToUser(user))
        return kKNetErr_P2PAlreadyConnected;
    // If the peer asked first, its pending request is accepted instead of a new request being
    // sent.
    if (RequestEntry entry; TakeRequest(user, entry))
        // An accepted request has already put the connection into its direct attempt.
        return Accept(entry) ? kKNetErr_None : kKNetErr_Unknown;
    return HasSignalling() && SignalRequest(user) ? kKNetErr_None : kKNetErr_Unknown;
}

VodirNetErr CVodirNetSockets::RequestRelayConnection(CVodirNetUserID)
{
    return kKNetErr_Unknown;
}

// The peer argument is unused, so every peer gets the same handshake.
CVodirNetHandshake CVodirNetSockets::CreateHandshake(CVodirNetUserID)
{
    CVodirNetHandshake handshake;
    handshake.SetUserID(GetLocalUserID());
    handshake.SetGameCode(GetGameCode());
    handshake.SetContextType(kVodirNetContextPeer);
    return handshake;
}

VodirNetErr CVodirNetSockets::CloseConnection(CVodirNetUserID user)
{
    mConnections.CloseConnectionToUser(*this, user);
    // Packets already queued from that user are dropped along with the connection; the call always
    // reports success.
    FlushPackets(user);
    return kKNetErr_None;
}

void CVodirNetSockets::FlushPackets(CVodirNetUserID user)
{
    // Passing the local user's own ID clears every queue in both stores, while any other ID
    // removes only that sender's packets.
    const bool everything = user.GetType() == kVodirNetIDUser && user.GetID() == GetLocalUserID().GetID();
    for (auto [store, lock] : {std::pair{&mDataStore, &mDataLock}, std::pair{&mCommandStore, &mCommandLock}})
    {
        // Each store is locked with its own lock while it is emptied.
        std::lock_guard hold(*lock);
        for (auto& [channel, queue] : *store)
        {
            if (everything)
                queue.clear();
            else
                std::erase_if(queue, [user](const RecvPacket& packet) { return packet.mSender == user; });
        }
    }
}

void CVodirNetSockets::OnSocketConnected(const VodirNetSocketConnected_t& record)
{
    // Without signalling nothing is done, not even closing a failed connection.
    if (!HasSignalling())
        return;
    if (record.mError != kKNetErr_None)
    {
        mConnections.CloseConnectionToUser(*this, record.mUserID);
        QueueExternalEvent(kVodirNetMsgP2PSessionFailed,
                           NVariant(VodirNetP2PSessionFailed_t{record.mError, record.mUserID}));
        // On failure an outgoing attempt tells the peer it closed, while an incoming one sends the
        // error and its text.
        if (record.mOutgoing)
            SignalClosed(record.mUserID);
        else
            SignalUpdate(record.mUserID, record.mError, record.mText);
    }
    else if (!record.mOutgoing)
        SignalUpdate(record.mUserID, kKNetErr_None, record.mText);
}

void CVodirNetSockets::OnSocketUpdated()
{
    struct Taken
    {
        CVodirNetUserID mUser;
        std::unique_ptr<IVodirNetSerializable> mPacket;
    };
    std::vector<Taken> taken;
    // Packets are collected first and processed after ForEach returns, so the store locks are
    // never taken during the list's iteration.
    taken.reserve(kPacketsPerPass);
    mConnections.ForEach(
        [&taken](CVodirNetConnection& connection)
        {
            // Returning true moves on to the next connection, and returning false stops the walk.
            if (!connection.IsConnected() || !connection.HasRecvData())
                return true;
            // At most kPacketsPerPass packets are taken per call across all connections. For
            // example, with three connections holding 40 each, the first gives 40, the second 24
            // and the walk stops, and the rest wait for the next call.
            while (taken.size() < kPacketsPerPass)
            {
                std::unique_ptr<IVodirNetSerializable> packet;
                // Any result other than success ends this connection's drain.
                if (connection.Recv(packet) != kKNetErr_None)
                    break;
                taken.push_back(Taken{connection.GetUserID(), std::move(packet)});
            }
            return taken.size() < kPacketsPerPass;
        });
    for (const Taken& one : taken)
    {
        if (one.mPacket)
            ProcessRecvData(one.mUser, *one.mPacket);
    }
}

void CVodirNetSockets::ProcessRecvData(CVodirNetUserID user, const IVodirNetSerializable& packet)
{
    const uint16_t type = packet.GetType();
    if (type != CVodirNetAppData::kType && type != CVodirNetAppCommand::kType)
        return;
    // Commands are read through CVodirNetAppData as well; a packet that is not one, or a
    // connection without a user ID, is dropped.
    const auto* app = dynamic_cast<const CVodirNetAppData*>(&packet);
    if (app == nullptr || user.GetID() == 0)
        return;
    // Packets are filed under the peer whose handshake the connection checked; a packet naming someone else
    // as its sender is dropped.
    const CVodirNetIDBaseCommon sender = app->GetSenderID();
    // A sender ID of 0 is accepted and the packet is filed under the connection's user; sender
    // user 5 on user 9's connection is dropped.
    if (sender.GetID() != 0 && (sender.GetType() != kVodirNetIDUser || sender.GetID() != user.GetID()))
        return;
    const auto channel = int32_t(app->GetChannel());
    const bool command = type == CVodirNetAppCommand::kType;
    std::lock_guard hold(command ? mCommandLock : mDataLock);
    (command ? mCommandStore : mDataStore)[channel].push_back(RecvPacket{app->GetData(), user});
}

void CVodirNetSockets::UpdateConnectionRequests(double now)
{
    // The recursive lock lets RejectIncomingConnection take it again. Because duplicates are never
    // filed, it always erases the front entry, which ends the loop. Each expired request is
    // therefore rejected to its peer.
    std::lock_guard hold(mRequestLock);
    while (!mRequests.empty() && mRequests.front().mExpiry <= now)
        RejectIncomingConnection(mRequests.front().mUserID);
}

VodirNetErr CVodirNetSockets::BeginConnect(CVodirNetUserID user)
{
    // User ID 0 is refused; otherwise an existing connection is reused or a new one is made.
    if (user.GetID() == 0)
        return kKNetErr_InvalidArgument;
    return mConnections.GetOrCreateConnection(user).BeginConnect();
}

VodirNetErr CVodirNetSockets::SendPacket(CVodirNetUserID user, PacketKind kind, int32_t channel,
                                         const NData& payload, VodirNetSocketOpFlag_t flags)
{
    // Payloads must be 1 to kVodirNetMaxAppPayload bytes.
    if (payload.GetSize() == 0 || payload.GetSize() > kVodirNetMaxAppPayload)
        return kKNetErr_InvalidArgument;
    NData buffer;
    // The local user is stamped as sender, which is what the receiver's ProcessRecvData checks
    // against the connection's peer.
    const CVodirNetUserID self = GetLocalUserID();
    const bool serialized = kind == kPacketCommand
                                ? CVodirNetAppCommand(payload, uint32_t(channel), self).Serialize(buffer)
                                : CVodirNetAppData(payload, uint32_t(channel), self).Serialize(buffer);
    if (!serialized)
        return kKNetErr_P2PSerializationFailed;
    // Only the first connection with a matching ID is tried, and if there is none the result stays
    // not connected.
    VodirNetErr result = kKNetErr_P2PNotConnected;
    mConnections.ForEach(
        [&](CVodirNetConnection& connection)
        {
            if (connection.GetUserID().GetID() != user.GetID())
                return true;
            result = connection.Send(0, buffer, flags);
            return false;
        });
    return result;
}

bool CVodirNetSockets::ReadPacket(PacketKind kind, int32_t channel, RecvPacket& out)
{
    std::lock_guard hold(kind == kPacketCommand ? mCommandLock : mDataLock);
    Store& store = kind == kPacketCommand ? mCommandStore : mDataStore;
    const auto found = store.find(channel);
    // Each channel is first in, first out; an emptied channel keeps its map entry.
    if (found == store.end() || found->second.empty())
        return false;
    out = std::move(found->second.front());
    found->second.pop_front();
    return true;
}

size_t CVodirNetSockets::GetPacketCount(PacketKind kind, int32_t channel) const
{
    std::lock_guard hold(kind == kPacketCommand ? mCommandLock : mDataLock);
    const Store& store = kind == kPacketCommand ? mCommandStore : mDataStore;
    // find is used rather than operator[], so asking about an unknown channel adds no entry and
    // answers 0.
    const auto found = store.find(channel);
    return found == store.end() ? 0 : found->second.size();
}

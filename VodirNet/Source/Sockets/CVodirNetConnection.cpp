/*
 * Moves one peer connection through its states, one step per Update call from the socket thread. A
 * connection starts either from BeginConnect, asking the sockets layer for a direct route, or from
 * BeginDirectConnect with a known address. A failed direct attempt falls back to the relay states,
 * and a reached socket becomes the active one that sends and checks handshakes. Once connected,
 * each Update drains the socket into a receive queue of 32 and flushes the send queue of 16, which
 * Recv and Send use from other threads.
 */
#include "Sockets/CVodirNetConnection.h"

#include "Network/CVodirNetHandshakeValidator.h"
#include "Network/CVodirNetPacketDeserializer.h"
#include "Sockets/CVodirNetSocketThread.h"
#include "Sockets/CVodirNetSockets.h"

CVodirNetConnection::CVodirNetConnection(CVodirNetUserID peer, CVodirNetSocketThread& thread)
    : mThread(thread), mLastRecvTime(thread.Now()), mPeer(peer)
{
}

CVodirNetConnection::~CVodirNetConnection()
{
    Close();
}

const char* CVodirNetConnection::GetStateName(int32_t state)
{
    // Indexed by state value, so this table must keep the enum's order; values outside
    // 0..kConnected give "unknown".
    static const char* const kNames[] = {"Invalid",
                                         "BeginDirect",
                                         "SettingUpDirect",
                                         "ConnectingDirect",
                                         "BeginRelay",
                                         "WaitingForRelayServer",
                                         "ConnectingRelayServer",
                                         "WaitingForRelayUserAddr",
                                         "ConnectingRelay",
                                         "WaitingForHandshake",
                                         "Connected"};
    return state >= 0 && state <= kConnected ? kNames[state] : "unknown";
}

double CVodirNetConnection::Now() const
{
    return mThread.Now();
}

VodirNetErr CVodirNetConnection::BeginConnect()
{
    std::lock_guard hold(mStateLock);
    // Only an idle connection starts; the start time set here is the base for every later timeout.
    if (mState == kInvalid)
    {
        mStartTime = Now();
        mOutgoing = true;
        mState = kBeginDirect;
        return kKNetErr_None;
    }
    return mState == kConnected ? kKNetErr_P2PAlreadyConnected : kKNetErr_Busy;
}

VodirNetErr CVodirNetConnection::BeginDirectConnect(const CVodirNetUserAddress& address)
{
    // The lock is held across both calls, so no other thread sees the brief kBeginDirect state.
    std::lock_guard hold(mStateLock);
    const VodirNetErr begun = BeginConnect();
    // Unlike BeginConnect, this path marks the connection as not outgoing, which is reported in
    // the connected record.
    mOutgoing = false;
    return begun == kKNetErr_None ? OnDirectConnectionReady(address) : begun;
}

VodirNetErr CVodirNetConnection::OnDirectConnectionReady(const CVodirNetUserAddress& address)
{
    std::lock_guard hold(mStateLock);
    // Only the two direct set-up states accept an address; later states are left alone.
    if (mState != kBeginDirect && mState != kSettingUpDirect)
        return kKNetErr_UnsupportedMethod;
    // The socket thread may be servicing the old socket; it closes and destroys it there.
    mThread.RemoveSocket(std::move(mDirectSocket));
    // A fresh socket is made even when the address turns out to be invalid.
    mDirectSocket = mThread.CreateDirectSocket(mPeer);
    if (!address.mValid)
    {
        mState = kBeginRelay;
        return kKNetErr_InvalidArgument;
    }
    const VodirNetErr result = mDirectSocket ? mDirectSocket->Connect(address) : kKNetErr_Unknown;
    // A refused connect, or no socket at all, sends the connection to the relay path.
    mState = result == kKNetErr_None ? kConnectingDirect : kBeginRelay;
    return result;
}

bool CVodirNetConnection::IsConnected() const
{
    std::lock_guard hold(mStateLock);
    return mState == kConnected;
}

CVodirNetConnection::State CVodirNetConnection::GetState() const
{
    std::lock_guard hold(mStateLock);
    return mState;
}

bool CVodirNetConnection::IsOutgoing() const
{
    std::lock_guard hold(mStateLock);
    return mOutgoing;
}

bool CVodirNetConnection::HasRecvData() const
{
    std::lock_guard hold(mRecvLock);
    return !mRecvQueue.IsEmpty();
}

VodirNetErr CVodirNetConnection::Recv(std::unique_ptr<IVodirNetSerializable>& packet)
{
    // Callers get kKNetErr_Again when connected with nothing queued.
    if (!IsConnected())
        return kKNetErr_InvalidDescriptor;
    std::lock_guard hold(mRecvLock);
    RecvBuffer_t entry;
    if (!mRecvQueue.Pop(entry))
        return kKNetErr_Again;
    packet = std::move(entry.mPacket);
    return entry.mResult;
}

VodirNetErr CVodirNetConnection::Send(VodirNetSendBufferType_t type, const NData& data,
                                      VodirNetSocketOpFlag_t flags)
{
    if (!IsConnected())
        return kKNetErr_P2PNotConnected;
    std::lock_guard hold(mSendLock);
    return mSendQueue.Push(SendBuffer_t{type, data, flags}) ? kKNetErr_None : kKNetErr_Busy;
}

VodirNetErr CVodirNetConnection::Close()
{
    std::lock_guard hold(mStateLock);
    // The raw active pointer is cleared before the sockets it points into are handed away.
    mActiveSocket = nullptr;
    mThread.RemoveSocket(std::move(mDirectSocket));
    mThread.RemoveSocket(std::move(mRelaySocket));
    {
        // The state lock is already held here; taking the receive and send locks under it keeps
        // the same order as Update.
        std::lock_guard recv(mRecvLock);
        mRecvQueue.Clear();
    }
    {
        std::lock_guard send(mSendLock);
        mSendQueue.Clear();
    }
    // Leaving kInvalid lets BeginConnect reuse this object.
    mState = kInvalid;
    return kKNetErr_None;
}

void CVodirNetConnection::Update(CVodirNetSockets& sockets)
{
    std::lock_guard hold(mStateLock);
    switch (mState)
    {
        case kInvalid:
            break;
        case kBeginDirect:
            // Re-checking the state keeps any state the request set on this same thread while the
            // recursive lock was held.
            if (sockets.RequestDirectConnection(mPeer) != kKNetErr_None)
                mState = kBeginRelay;
            else if (mState == kBeginDirect)
                mState = kSettingUpDirect;
            break;
        case kSettingUpDirect:
            // Measured from mStartTime; starting at 100.0, the direct set-up gives up after 105.0.
            if (Now() > mStartTime + kDirectTimeout)
                mState = kBeginRelay;
            break;
        case kConnectingDirect:
            UpdateConnectingDirect(sockets);
            break;
        case kBeginRelay:
            if (const VodirNetErr relay = sockets.RequestRelayConnection(mPeer); relay != kKNetErr_None)
                UpdateFinished(sockets, relay);
            else if (mState == kBeginRelay)
                mState = kWaitingForRelayServer;
            break;
        case kWaitingForRelayServer:
        case kWaitingForRelayUserAddr:
            // The handshake timeout also counts from the start, so relay waiting ends 15 s after
            // BeginConnect, not after entering this state.
            if (Now() > mStartTime + kHandshakeTimeout)
                UpdateFinished(sockets, kKNetErr_TimeOut);
            break;
        case kConnectingRelayServer:
            if (Now() > mStartTime + kHandshakeTimeout)
                UpdateFinished(sockets, kKNetErr_TimeOut);
            else if (mRelaySocket && mRelaySocket->IsConnectedToServer())
                mState = kWaitingForRelayUserAddr;
            break;
        case kConnectingRelay:
            UpdateConnectingRelay(sockets);
            break;
        case kWaitingForHandshake:
            UpdateWaitingForHandshake(sockets);
            break;
        case kConnected:
        {
            const VodirNetErr received = RecvAllDataToBuffer();
            const VodirNetErr sent = SendQueuedData();
            // kKNetErr_Again means nothing more to do this round and does not close the
            // connection.
            const auto failed = [](VodirNetErr e) { return e != kKNetErr_None && e != kKNetErr_Again; };
            // With no decoded message for 30 s, the connection closes even if the queues are fine;
            // a last receive at 200.0 closes after 230.0.
            if (failed(received) || failed(sent) || Now() > mLastRecvTime + kSilenceTimeout)
                sockets.CloseConnection(mPeer);
            break;
        }
    }
}

void CVodirNetConnection::UpdateConnectingDirect(CVodirNetSockets& sockets)
{
    // Uses the 5 s direct limit from the start, then falls back to relay.
    if (Now() > mStartTime + kDirectTimeout)
    {
        mState = kBeginRelay;
        return;
    }
    if (mDirectSocket && mDirectSocket->IsConnected())
    {
        // Once the direct socket connects, the relay socket is dropped so only one path stays.
        mActiveSocket = mDirectSocket.get();
        mThread.RemoveSocket(std::move(mRelaySocket));
        SendHandshake(sockets);
    }
}

void CVodirNetConnection::UpdateConnectingRelay(CVodirNetSockets& sockets)
{
    if (Now() > mStartTime + kHandshakeTimeout)
    {
        UpdateFinished(sockets, kKNetErr_TimeOut);
        return;
    }
    if (mRelaySocket && mRelaySocket->IsConnectedToPeer())
    {
        mActiveSocket = mRelaySocket.get();
        // Mirror of the direct case: the relay socket wins and the direct one is let go.
        mThread.RemoveSocket(std::move(mDirectSocket));
        SendHandshake(sockets);
    }
}

void CVodirNetConnection::UpdateWaitingForHandshake(CVodirNetSockets& sockets)
{
    if (Now() > mStartTime + kHandshakeTimeout)
    {
        UpdateFinished(sockets, kKNetErr_TimeOut);
        return;
    }
    std::unique_ptr<IVodirNetSerializable> packet;
    // Any non-success, including no message yet, waits for a later Update until the timeout.
    if (RecvMessage(packet) != kKNetErr_None)
        return;
    const auto* handshake = dynamic_cast<const CVodirNetHandshake*>(packet.get());
    if (handshake == nullptr || packet->GetType() != CVodirNetHandshake::kType)
    {
        UpdateFinished(sockets, kKNetErr_P2PUnrecognizedHandshake);
        return;
    }
    // The reply must pass validation against the handshake this side sent and name the expected
    // peer.
    if (CVodirNetHandshakeValidator().Validate(mOwnHandshake, *handshake) != kKNetErr_None ||
        handshake->GetUserID().GetID() != mPeer.GetID())
    {
        UpdateFinished(sockets, kKNetErr_P2PUnrecognizedHandshake);
        return;
    }
    UpdateFinished(sockets, kKNetErr_None);
}

void CVodirNetConnection::SendHandshake(CVodirNetSockets& sockets)
{
    // The own handshake is kept so the peer's reply can be checked against it.
    mOwnHandshake = sockets.CreateHandshake(mPeer);
    NData buffer;
    if (!mOwnHandshake.Serialize(buffer))
    {
        UpdateFinished(sockets, kKNetErr_P2PSerializationFailed);
        return;
    }
    if (const VodirNetErr sent = mActiveSocket->SendMessage(0, buffer, 0); sent != kKNetErr_None)
    {
        UpdateFinished(sockets, sent);
        return;
    }
    mState = kWaitingForHandshake;
    // The active socket goes to the socket thread only after the handshake has been sent.
    mThread.AddSocket(mActiveSocket);
}

void CVodirNetConnection::UpdateFinished(CVodirNetSockets& sockets, VodirNetErr error)
{
    // The name is read before Close resets the state, so the report names the state that finished.
    const char* stateName = GetStateName(mState);
    if (error != kKNetErr_None)
        Close();
    else
        mState = kConnected;
    VodirNetSocketConnected_t record;
    record.mUserID = mPeer;
    record.mError = error;
    record.mText = NString(VodirNetStrErr(error)) + "," + stateName;
    record.mOutgoing = mOutgoing;
    sockets.OnSocketConnected(record);
}

VodirNetErr CVodirNetConnection::RecvMessage(std::unique_ptr<IVodirNetSerializable>& packet)
{
    if (mActiveSocket == nullptr)
        return kKNetErr_P2PNotConnected;
    NData buffer;
    // A socket error leaves the silence clock unchanged.
    if (const VodirNetErr received = mActiveSocket->RecvMessage(buffer); received != kKNetErr_None)
        return received;
    const CVodirNetPacketDeserializer* deserializer = mThread.GetDeserializer();
    if (deserializer == nullptr)
        return kKNetErr_P2PDeserializationFailed;
    if (const VodirNetErr decoded = deserializer->DeserializePacketData(buffer, packet);
        decoded != kKNetErr_None)
        return decoded;
    // Only a fully decoded message counts as traffic for the silence timeout.
    mLastRecvTime = Now();
    return kKNetErr_None;
}

VodirNetErr CVodirNetConnection::RecvAllDataToBuffer()
{
    std::lock_guard hold(mRecvLock);
    // A full queue stops reading without error, leaving data on the socket until Recv makes room.
    if (mRecvQueue.IsFull())
        return kKNetErr_Again;
    while (true)
    {
        std::unique_ptr<IVodirNetSerializable> packet;
        // Reading continues until the socket returns something other than success, which ends the
        // loop and is returned.
        if (const VodirNetErr received = RecvMessage(packet); received != kKNetErr_None)
            return received;
        mRecvQueue.Push(RecvBuffer_t{std::move(packet), kKNetErr_None});
        if (mRecvQueue.IsFull())
            return kKNetErr_None;
    }
}

VodirNetErr CVodirNetConnection::SendQueuedData()
{
    std::lock_guard hold(mSendLock);
    while (!mSendQueue.IsEmpty())
    {
        // The head leaves the queue only after a successful send, so a failed packet is tried
        // again next Update.
        SendBuffer_t& head = mSendQueue.Front();
        if (const VodirNetErr sent = mActiveSocket->SendMessage(head.mType, head.mData, head.mFlags);
            sent != kKNetErr_None)
            return sent;
        SendBuffer_t discard;
        mSendQueue.Pop(discard);
    }
    return kKNetErr_None;
}

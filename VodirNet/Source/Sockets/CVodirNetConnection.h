/*
 * Declares the peer connection: its states, timeouts, packet queues and the sockets it moves
 * between. Three recursive locks guard the state, the send queue and the receive queue.
 */
#pragma once

#include "Network/CVodirNetPacket.h"
#include "Sockets/CVodirNetDataQueue.h"
#include "Sockets/IVodirNetSocket.h"
#include "Types/CVodirNetIDBase.h"

#include <memory>
#include <mutex>

class CVodirNetSocketThread;
class CVodirNetSockets;

// One peer-to-peer connection to one other user, driven through its states: reach the peer directly (a relay
// would follow), exchange handshakes, then carry packets until closed.
class CVodirNetConnection
{
  public:
    // Values run 0 to 10 with kConnected last, which GetStateName's table and range check rely on.
    enum State : int32_t
    {
        kInvalid = 0,
        kBeginDirect = 1,
        kSettingUpDirect = 2,
        kConnectingDirect = 3,
        kBeginRelay = 4,
        kWaitingForRelayServer = 5,
        kConnectingRelayServer = 6,
        kWaitingForRelayUserAddr = 7,
        kConnectingRelay = 8,
        kWaitingForHandshake = 9,
        kConnected = 10,
    };

    // The direct and handshake limits count from mStartTime; the silence limit counts from
    // mLastRecvTime.
    static constexpr double kDirectTimeout = 5.0;
    static constexpr double kHandshakeTimeout = 15.0;
    static constexpr double kSilenceTimeout = 30.0;

    struct SendBuffer_t
    {
        VodirNetSendBufferType_t mType = 0;
        NData mData;
        VodirNetSocketOpFlag_t mFlags = 0;
    };
    struct RecvBuffer_t
    {
        std::unique_ptr<IVodirNetSerializable> mPacket;
        // Entries filled by the update loop always carry kKNetErr_None.
        VodirNetErr mResult = kKNetErr_None;
    };

    CVodirNetConnection(CVodirNetUserID peer, CVodirNetSocketThread& thread);
    ~CVodirNetConnection();
    CVodirNetConnection(const CVodirNetConnection&) = delete;
    CVodirNetConnection& operator=(const CVodirNetConnection&) = delete;

    VodirNetErr BeginConnect();
    VodirNetErr BeginDirectConnect(const CVodirNetUserAddress& address);
    VodirNetErr OnDirectConnectionReady(const CVodirNetUserAddress& address);
    void Update(CVodirNetSockets& sockets);

    bool IsConnected() const;
    bool HasRecvData() const;
    CVodirNetUserID GetUserID() const { return mPeer; }
    State GetState() const;
    bool IsOutgoing() const;
    VodirNetErr Recv(std::unique_ptr<IVodirNetSerializable>& packet);
    VodirNetErr Close();
    // Queues a packet for the peer; kKNetErr_Busy when 16 are waiting, kKNetErr_P2PNotConnected when not
    // connected.
    VodirNetErr Send(VodirNetSendBufferType_t type, const NData& data, VodirNetSocketOpFlag_t flags);

    static const char* GetStateName(int32_t state);

  private:
    double Now() const;
    void UpdateConnectingDirect(CVodirNetSockets& sockets);
    void UpdateConnectingRelay(CVodirNetSockets& sockets);
    void UpdateWaitingForHandshake(CVodirNetSockets& sockets);
    void SendHandshake(CVodirNetSockets& sockets);
    void UpdateFinished(CVodirNetSockets& sockets, VodirNetErr error);
    VodirNetErr RecvMessage(std::unique_ptr<IVodirNetSerializable>& packet);
    VodirNetErr RecvAllDataToBuffer();
    VodirNetErr SendQueuedData();

    CVodirNetSocketThread& mThread;
    double mLastRecvTime;
    CVodirNetUserID mPeer;
    State mState = kInvalid;
    // Recursive because locked paths call other locked members, such as UpdateFinished calling
    // Close inside Update.
    mutable std::recursive_mutex mStateLock;
    std::unique_ptr<IVodirNetDirectSocket> mDirectSocket;
    std::unique_ptr<IVodirNetRelaySocket> mRelaySocket;
    // Not owning: points into mDirectSocket or mRelaySocket, so it must be cleared before either
    // is released.
    IVodirNetSocket* mActiveSocket = nullptr;
    // Capacity 16 outgoing packets; Send returns kKNetErr_Busy when full.
    CVodirNetDataQueue<SendBuffer_t, 16> mSendQueue;
    mutable std::recursive_mutex mSendLock;
    // Capacity 32 decoded packets; the update loop stops reading when full.
    CVodirNetDataQueue<RecvBuffer_t, 32> mRecvQueue;
    mutable std::recursive_mutex mRecvLock;
    // Set by BeginConnect; zero until a connection starts.
    double mStartTime = 0.0;
    CVodirNetHandshake mOwnHandshake;
    // True from BeginConnect, false from BeginDirectConnect.
    bool mOutgoing = false;
};

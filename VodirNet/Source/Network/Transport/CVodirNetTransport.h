#pragma once

#include "Network/Transport/CVodirTransportConnection.h"
#include "Network/Transport/VodirRendezvousPacket.h"
#include "Network/Transport/VodirTransportTypes.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the application learns about a connection.
struct VodirConnectionInfo
{
    VodirTransportAddress mRemote;
    VodirTransportIdentity mIdentity;
    HVodirListenSocket mListenSocket = 0;
    int mState = kVodirConnectionNone;
    int mEndReason = 0;
    bool mIncoming = false;
};

struct VodirConnectionStatusChanged
{
    HVodirConnection mConnection = 0;
    VodirConnectionInfo mInfo;
    int mOldState = kVodirConnectionNone;
};

// The peer transport: encrypted, reliable and unreliable messages between two players over UDP sockets that
// the STUN clients opened, reached by NAT rendezvous. Every call takes the transport's lock; the service work
// (reading sockets, timers) runs in RunFrame, called by the service thread or by the owner.
class CVodirNetTransport
{
  public:
    using Clock = std::function<int64_t()>; // microseconds on a steady clock
    // False drops the datagram (a lossy path for tests).
    using SendFilter = std::function<bool(const uint8_t* data, size_t size)>;
    enum LogLevel
    {
        kLogBug = 1,
        kLogWarning = 2,
        kLogBadPacket = 3,
        kLogVerbose = 4,
    };
    using LogFunction = std::function<void(int level, const NString& text)>;
    using StatusCallback = std::function<void(const VodirConnectionStatusChanged&)>;

    explicit CVodirNetTransport(Clock clock = {});
    CVodirNetTransport(const CVodirNetTransport&) = delete;
    CVodirNetTransport& operator=(const CVodirNetTransport&) = delete;
    ~CVodirNetTransport();

    // The identity peers see; rendezvous needs a generic-bytes identity of 4 bytes.
    bool Init(const VodirTransportIdentity& identity);
    void SetLogFunction(LogFunction log);
    void SetSendFilter(SendFilter filter);
    void SetConnectionTiming(const CVodirTransportConnection::Timing& timing);
    bool SetConfigValue(int key, int32_t value);

    // Listens on `local` through its own socket; the online client always passes an external one.
    HVodirListenSocket CreateListenSocketIP(const VodirTransportAddress& local);
    // Listens on an open, bound UDP socket it never closes (-1: a socket of its own); 0 on failure.
    HVodirListenSocket Vodir_CreateListenSocket(const VodirTransportAddress& local, int externalSocket);
    bool CloseListenSocket(HVodirListenSocket listen);

    // Starts a rendezvous with the peer of `remoteIdentity` at `remote`; false on a bad handle or identity.
    bool Vodir_ConnectToIPAddress(const VodirTransportAddress& remote, HVodirListenSocket listen,
                                  const VodirTransportIdentity& remoteIdentity);
    HVodirConnection ConnectByIPAddress(const VodirTransportAddress& remote);
    // Opens a connection over the listen socket's shared socket; 0 on failure.
    HVodirConnection Vodir_ActuallyConnectToIPAddress(const VodirTransportAddress& remote, HVodirListenSocket listen,
                                                      const VodirTransportIdentity* expected = nullptr);

    int AcceptConnection(HVodirConnection connection);
    bool CloseConnection(HVodirConnection connection, int reason = kVodirEndApp);
    int SendMessageToConnection(HVodirConnection connection, const void* data, uint32_t size, int flags,
                                int64_t* outMessageNumber = nullptr);
    int FlushMessagesOnConnection(HVodirConnection connection);
    // Appends up to `max` messages; their count, or -1 for an unknown handle.
    int ReceiveMessagesOnConnection(HVodirConnection connection, std::vector<VodirTransportMessage>& out, int max);
    bool GetConnectionInfo(HVodirConnection connection, VodirConnectionInfo& out) const;

    // Delivers the queued state changes on the calling thread.
    void RunCallbacks(const StatusCallback& callback);
    // Reads every listen socket, runs the rendezvous and the connections' timers.
    void RunFrame();
    void StartServiceThread();
    void StopServiceThread();

    // Rendezvous datagrams sent so far, and rendezvous still sending on a listen socket.
    int GetRendezvousPacketsSent() const;
    int GetPendingRendezvousCount(HVodirListenSocket listen) const;

  private:
    struct RendezvousConnection
    {
        VodirTransportAddress mRemote;
        uint32_t mKey = 0;
        uint64_t mSendToken = 0;
        uint64_t mExpectedToken = 0;
        int mSendCount = 0;
        int64_t mNextRun = 0;
    };
    // A rendezvous that ended lately; its peer may still connect.
    struct RecentRendezvous
    {
        VodirTransportAddress mRemote;
        uint64_t mExpectedToken = 0;
        int64_t mUntil = 0;
    };
    struct ListenSocket
    {
        HVodirListenSocket mHandle = 0;
        int mSocket = -1;
        bool mOwned = false;
        int mFamily = AF_INET;
        VodirTransportAddress mLocal;
        std::vector<std::unique_ptr<RendezvousConnection>> mRendezvousConnections;
        std::vector<RecentRendezvous> mRecent;
        std::map<VodirTransportAddress, HVodirConnection> mConnections; // remotes registered on the shared socket
        uint8_t mChallengeSecret[16] = {};
    };

    int64_t Now() const;
    void Log(int level, const NString& text) const;
    void ReportBadPacket(const NString& text, int64_t now);
    void SendDatagram(const ListenSocket& listen, const VodirTransportAddress& to, const uint8_t* data, size_t size);
    bool BInitShared(ListenSocket& listen, const VodirTransportAddress& local, int externalSocket, NString& error);
    void StartRendezvous(ListenSocket& listen, const VodirTransportAddress& remote, uint64_t sendToken,
                         uint64_t expectedToken, int64_t now);
    void RunRendezvous(ListenSocket& listen, int64_t now);
    void Received_Rendezvous(ListenSocket& listen, const uint8_t* body, const VodirTransportAddress& from,
                             int64_t now);
    bool IsExpectedPeer(ListenSocket& listen, const VodirTransportAddress& from,
                        const VodirTransportIdentity& identity, int64_t now) const;
    void OnDatagram(ListenSocket& listen, const VodirTransportAddress& from, const uint8_t* data, size_t size,
                    int64_t now);
    void OnListenDatagram(ListenSocket& listen, const VodirTransportAddress& from, const uint8_t* data, size_t size,
                          int64_t now);
    CVodirTransportConnection* NewConnection(ListenSocket& listen, const VodirTransportAddress& remote);
    CVodirTransportConnection* Find(HVodirConnection connection) const;
    VodirConnectionInfo InfoOf(const CVodirTransportConnection& connection) const;

    mutable std::recursive_mutex mLock;
    Clock mClock;
    LogFunction mLog;
    SendFilter mSendFilter;
    CVodirTransportConnection::Timing mTiming;
    int64_t mNagleTime = 10'000;
    VodirTransportIdentity mIdentity;
    bool mInitialised = false;

    std::map<HVodirListenSocket, std::unique_ptr<ListenSocket>> mListenSockets;
    std::map<HVodirConnection, std::unique_ptr<CVodirTransportConnection>> mConnections;
    std::map<uint32_t, HVodirConnection> mByLocalID;
    uint32_t mNextHandle = 1;
    std::vector<VodirConnectionStatusChanged> mStatusQueue;
    int64_t mLastBadPacketReport = 0;
    bool mReportedBadPacket = false;
    int mRendezvousPacketsSent = 0;

    std::thread mServiceThread;
    std::atomic<bool> mServiceStop{false};
};

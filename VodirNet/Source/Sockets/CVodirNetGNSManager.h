#pragma once

#include "NData.h"
#include "Network/Transport/CVodirNetTransport.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The peer transport of the process: starts and stops it over the two probed UDP sockets, keeps one record
// per connection attempt, matches the transport's connections to the records, pumps queued messages and
// reports state changes to each attempt's owner. One instance serves the process (Get); tests make more.
class CVodirNetGNSManager
{
  public:
    using StatusFunction = std::function<void(int32_t handle, int state)>;

    CVodirNetGNSManager() = default;
    CVodirNetGNSManager(const CVodirNetGNSManager&) = delete;
    CVodirNetGNSManager& operator=(const CVodirNetGNSManager&) = delete;
    ~CVodirNetGNSManager();

    static CVodirNetGNSManager& Get();

    // The transport's clock (microseconds); empty for the steady clock. Taken by the next Init.
    void SetTransportClock(CVodirNetTransport::Clock clock);

    // Starts the transport for `identity` over the given bound sockets (-1: none of that family), listening on
    // each socket's own port. False, and not running, when the transport does not start or no socket listens.
    bool Init(const VodirTransportIdentity& identity, int socketIPv4, int socketIPv6);
    // Reports state 5 to every open attempt, stops the transport and forgets every attempt.
    void Shutdown();
    bool IsRunning() const;

    // -1 when the transport is not running or refuses the address.
    int32_t ConnectToAddress(const VodirTransportAddress& address, const VodirTransportIdentity& identity,
                             StatusFunction status);
    // The transport's connection is closed at the next poll.
    void CloseConnection(int32_t handle);
    // Waits up to `wait` seconds for traffic, then services every attempt. Always true.
    bool PollConnections(double now, double wait);
    // Queues a copy; false for an unknown handle.
    bool SendData(int32_t handle, const NData& data, int sendFlags);
    // The oldest received message; false when there is none or the handle is unknown.
    bool RecvData(int32_t handle, NData& data);

    // Held by callers that start attempts and must not miss a state change in between.
    std::recursive_mutex& GetOuterLock() { return mOuterLock; }
    // Taken after the outer lock and before any socket's own lock (a poll reports states under both).
    std::recursive_mutex& GetInnerLock() { return mInnerLock; }

    static VodirTransportIdentity UserIdentity(uint32_t user);

  private:
    struct Message
    {
        NData mData;
        int mFlags = 0;
    };
    struct GNSConnection
    {
        int32_t mHandle = 0;
        VodirTransportIdentity mIdentity;
        VodirTransportAddress mAddress;
        HVodirConnection mConnection = 0;
        int mState = 0;
        StatusFunction mStatus;
        bool mClosing = false;
        std::deque<Message> mOutgoing;
        std::deque<NData> mIncoming;
    };
    struct GNSRequest
    {
        HVodirConnection mConnection = 0;
        VodirTransportIdentity mIdentity;
        VodirTransportAddress mAddress;
        double mSeen = 0.0;
        bool mNeedsAccepting = false;
    };

    void ShutdownLocked();
    GNSConnection* Find(int32_t handle);
    void ServiceRecord(GNSConnection& record, std::map<HVodirConnection, int>& states);

    std::recursive_mutex mOuterLock;
    mutable std::recursive_mutex mInnerLock;
    CVodirNetTransport::Clock mClock;
    std::unique_ptr<CVodirNetTransport> mTransport;
    HVodirListenSocket mListenIPv4 = 0;
    HVodirListenSocket mListenIPv6 = 0;
    std::vector<std::unique_ptr<GNSConnection>> mConnections;
    std::vector<GNSRequest> mRequests;
    int32_t mHandleCounter = 0;
};

/*
 * Declares the worker thread that owns the peer sockets and the STUN work behind them. Sockets are
 * handed over through pending containers under mPendingLock, kept apart from the active set under
 * mPollLock. STUN steps wait in a deque under mOperationLock, and RunPass takes one of them each
 * pass. Each address family has its own client, local and public address and capability flag.
 * InitInfo carries the same four values as the members mOwner, mDeserializer, mOnSocketUpdated and
 * mTransportKind, and CVodirNetSockets fills all four before calling Init.
 */
#pragma once

#include "Analytics/CVodirAnalyticsEvent.h"
#include "NThread.h"
#include "Network/CVodirSTUNClient.h"
#include "Service/CVodirNetCallback.h"
#include "Service/CVodirNetTrigger.h"
#include "Sockets/CVodirNetPortMapper.h"
#include "Sockets/IVodirNetSocket.h"
#include "Sockets/VodirNetSocketsMessages.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CVodirNetGNSManager;
class CVodirNetPacketDeserializer;
class CVodirNetService;

// The peer sockets' own thread "VodirNetSockets": services the peer sockets, runs the STUN probe one step a
// pass and records one analytics event per probe.
class CVodirNetSocketThread : public NThread
{
  public:
    // The values start at 1, so zero is never a queued operation, and each value has a private Run
    // method of matching name.
    enum STUNOperation_t : int32_t
    {
        kSTUNProbe = 1,
        kSTUNPortMapping = 2,
        kSTUNReport = 3,
        kSTUNReset = 4,
    };
    // This is the default for both InitInfo and the member, and the only transport kind defined
    // here.
    static constexpr int32_t kTransportNetworkingSockets = 1;
    // The default for mPollWait, in seconds, which SetPollWait replaces.
    static constexpr double kPollWait = 0.2;

    struct InitInfo
    {
        CVodirNetService* mOwner = nullptr;
        const CVodirNetPacketDeserializer* mDeserializer = nullptr;
        // CVodirNetSockets points this at its OnSocketUpdated, which drains up to kPacketsPerPass
        // received packets from the connections.
        std::function<void()> mOnSocketUpdated;
        int32_t mTransportKind = kTransportNetworkingSockets;
    };
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    CVodirNetSocketThread();
    ~CVodirNetSocketThread() override;

    void Init(const InitInfo& info);

    // Set before the thread starts: the clock, the transport, who the local user is, the "stun" module URL
    // and what each new STUN client is given (its probe servers, its clock).
    void SetClock(Clock clock) { mClock = std::move(clock); }
    // GetManager returns a reference while this pointer starts null, so a manager must be set
    // before GetManager is used.
    void SetManager(CVodirNetGNSManager* manager) { mManager = manager; }
    void SetLocalUser(std::function<CVodirNetUserID()> user) { mLocalUser = std::move(user); }
    void SetSTUNURL(std::function<NString()> url) { mSTUNURL = std::move(url); }
    void SetClientSetup(std::function<void(CVodirSTUNClient&)> setup) { mClientSetup = std::move(setup); }
    using SocketFactory = std::function<std::unique_ptr<IVodirNetDirectSocket>(CVodirNetUserID)>;
    void SetDirectSocketFactory(SocketFactory factory) { mSocketFactory = std::move(factory); }
    void SetPollWait(double seconds) { mPollWait = seconds; }

    // CVodirNetSockets takes request expiry times and connection update times from this clock.
    double Now() const;
    CVodirNetGNSManager& GetManager() const;

    // One pass of the thread: the sockets, then one STUN operation.
    void RunPass();

    // CVodirNetSockets forwards its own ConnectSTUNServer straight here.
    CVodirNetCallback<VodirNetSTUNConnected_t>* ConnectSTUNServer();
    std::unique_ptr<IVodirNetDirectSocket> CreateDirectSocket(CVodirNetUserID peer);
    // The raw pointer leaves ownership with the caller, while RemoveSocket hands ownership over,
    // which matches mSocketsToRemove holding unique_ptrs.
    void AddSocket(IVodirNetSocket* socket);
    void RemoveSocket(std::unique_ptr<IVodirNetSocket> socket);
    const CVodirNetPacketDeserializer* GetDeserializer() const { return mDeserializer; }

    int32_t GetNATType() const { return mNATType; }
    // The last probe's result, as fired.
    VodirNetSTUNConnected_t GetLastProbeResult() const;
    size_t GetActiveSocketCount() const;

  protected:
    void Run() override;

  private:
    void Die();
    void UpdateSockets(double now);
    void UpdateSTUNOperation();
    void RunProbe();
    void RunPortMapping();
    void RunReport();
    void RunReset();
    // The client is passed as a reference to its unique_ptr, so the call can fill or reset the
    // slot; local and publicAddress are written back.
    VodirNetErr SetupSTUNServer(std::unique_ptr<CVodirSTUNClient>& client, int family, CVodirNetIPAddr& local,
                                CVodirNetIPAddr& publicAddress);

    std::unique_ptr<CVodirSTUNClient> mClientIPv4;
    std::unique_ptr<CVodirSTUNClient> mClientIPv6;
    std::deque<STUNOperation_t> mOperations;
    // Recursive so a holder may lock it again, and mutable so const members can lock it.
    mutable std::recursive_mutex mOperationLock;
    CVodirNetTrigger mSTUNTrigger;
    CVodirNetIPAddr mLocalIPv4;
    CVodirNetIPAddr mPublicIPv4;
    CVodirNetIPAddr mLocalIPv6;
    CVodirNetIPAddr mPublicIPv6;
    bool mCapableIPv4 = false;
    bool mCapableIPv6 = false;
    std::unique_ptr<CVodirAnalyticsEvent> mEvent;
    std::unique_ptr<CVodirNetPortMapper> mPortMapper;
    std::function<void()> mOnSocketUpdated;
    std::set<IVodirNetSocket*> mSocketsToAdd;
    std::vector<std::unique_ptr<IVodirNetSocket>> mSocketsToRemove;
    std::recursive_mutex mPendingLock;
    // Guarded by mPollLock, which is mutable so const members such as GetActiveSocketCount can
    // lock it.
    std::set<IVodirNetSocket*> mActiveSockets;
    mutable std::recursive_mutex mPollLock;
    CVodirNetService* mOwner = nullptr;
    const CVodirNetPacketDeserializer* mDeserializer = nullptr;
    int32_t mTransportKind = kTransportNetworkingSockets;
    int32_t mNATType = 0;
    VodirNetSTUNConnected_t mLastResult;

    Clock mClock;
    CVodirNetGNSManager* mManager = nullptr;
    std::function<CVodirNetUserID()> mLocalUser;
    std::function<NString()> mSTUNURL;
    std::function<void(CVodirSTUNClient&)> mClientSetup;
    SocketFactory mSocketFactory;
    double mPollWait = kPollWait;
};

#pragma once

#include "Sockets/IVodirNetSocket.h"
#include "Types/CVodirNetIDBase.h"

#include <atomic>
#include <mutex>
#include <vector>

class CVodirNetGNSManager;
class CVodirSTUNClient;

// The direct socket of one peer connection: tries every endpoint of the peer at once, keeps the first
// transport connection that comes up and closes the others.
class CVodirNetGNSMultiSocket : public IVodirNetDirectSocket
{
  public:
    enum SocketEvent
    {
        kSocketConnected = 0,
        kSocketClosed = 1,
    };

    explicit CVodirNetGNSMultiSocket(CVodirNetUserID peer, CVodirNetGNSManager* manager = nullptr);
    ~CVodirNetGNSMultiSocket() override;

    VodirNetErr Connect(const CVodirNetUserAddress& address) override;
    bool IsConnected() const override { return mActive.load() != -1; }
    VodirNetErr SendMessage(VodirNetSendBufferType_t type, const NData& data,
                            VodirNetSocketOpFlag_t flags) override;
    VodirNetErr RecvMessage(NData& data) override;
    VodirNetErr Close() override;

    void OnStateChanged(int32_t handle, SocketEvent event);
    // The transport's send flags for operation flags: bit 4 unreliable, otherwise reliable.
    static int SendFlagsFor(VodirNetSocketOpFlag_t flags);

    // The transport over the probed sockets: started after each successful probe, stopped by the next.
    static void OnSTUNClientsConnected(CVodirNetGNSManager& manager, const CVodirSTUNClient* clientIPv4,
                                       const CVodirSTUNClient* clientIPv6, CVodirNetUserID localUser);
    static void OnSTUNClientsDestroyed(CVodirNetGNSManager& manager);
    static void PollSockets(CVodirNetGNSManager& manager, double now, double wait);

  private:
    CVodirNetGNSManager& mManager;
    std::vector<int32_t> mPending;
    std::recursive_mutex mLock;
    std::atomic<int32_t> mActive{-1};
    CVodirNetUserID mPeer;
};

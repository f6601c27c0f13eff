#pragma once

#include "Network/CVodirNetPacketDeserializer.h"
#include "Service/CVodirNetAuthenticatedService.h"
#include "Sockets/CVodirNetConnectionList.h"
#include "Sockets/CVodirNetSocketThread.h"
#include "Sockets/VodirNetSocketsMessages.h"

#include <deque>
#include <map>
#include <mutex>
#include <vector>

struct VodirNetFriendConnectionRequest_t;

// The peer sockets module: direct peer-to-peer connections between logged-in users. It owns the socket thread
// and the connections, keeps incoming requests for one second, and files received packets by kind and
// channel.
class CVodirNetSockets : public CVodirNetAuthenticatedService
{
  public:
    static constexpr double kRequestLifetime = 1.0;
    static constexpr size_t kPacketsPerPass = 64;

    struct RequestEntry
    {
        CVodirNetUserID mUserID;
        double mExpiry = 0.0;
        CVodirNetUserAddress mAddress;
    };
    struct RecvPacket
    {
        NData mData;
        CVodirNetUserID mSender;
    };
    enum PacketKind
    {
        kPacketData = 0,
        kPacketCommand = 1,
    };

    CVodirNetSockets();
    ~CVodirNetSockets() override;

    void Init() override {}
    void PostInit() override;
    void Update() override;
    void PreShutdown() override;
    void Shutdown() override;
    void DoAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                const NDictionary& request) override;
    void OnLogin(const VodirNetLogin_t&) override {}
    void OnLogout(const VodirNetLogout_t&) override;

    CVodirNetCallback<VodirNetSTUNConnected_t>* ConnectSTUNServer();
    void OnSocketConnectionRequest(const VodirNetFriendConnectionRequest_t& request);
    bool AcceptIncomingConnection(CVodirNetUserID user);
    bool RejectIncomingConnection(CVodirNetUserID user);
    VodirNetErr RequestDirectConnection(CVodirNetUserID user);
    VodirNetErr RequestRelayConnection(CVodirNetUserID user);
    CVodirNetHandshake CreateHandshake(CVodirNetUserID user);
    VodirNetErr CloseConnection(CVodirNetUserID user);
    void OnSocketConnected(const VodirNetSocketConnected_t& record);
    void OnSocketUpdated();
    void ProcessRecvData(CVodirNetUserID user, const IVodirNetSerializable& packet);
    void UpdateConnectionRequests(double now);

    // The game's side: start an attempt, queue a packet for a connected peer, read the filed packets.
    VodirNetErr BeginConnect(CVodirNetUserID user);
    VodirNetErr SendPacket(CVodirNetUserID user, PacketKind kind, int32_t channel, const NData& payload,
                           VodirNetSocketOpFlag_t flags = 0);
    bool ReadPacket(PacketKind kind, int32_t channel, RecvPacket& out);
    size_t GetPacketCount(PacketKind kind, int32_t channel) const;

    // Signalling to a peer through the friends service; false when no request was queued.
    virtual bool HasSignalling() const;
    virtual bool SignalRequest(CVodirNetUserID user);
    virtual bool SignalReject(CVodirNetUserID user);
    virtual bool SignalUpdate(CVodirNetUserID user, VodirNetErr error, const NString& text);
    virtual bool SignalClosed(CVodirNetUserID user);
    virtual CVodirNetUserID GetLocalUserID() const;
    virtual NString GetGameCode() const;

    CVodirNetSocketThread& GetSocketThread() { return mThread; }
    CVodirNetConnectionList& GetConnections() { return mConnections; }
    std::vector<RequestEntry> GetPendingRequests() const;

  private:
    using Store = std::map<int32_t, std::deque<RecvPacket>>;

    // Takes the user's pending request off the list; false when there is none.
    bool TakeRequest(CVodirNetUserID user, RequestEntry& taken);
    // Answers a taken request and starts the direct attempt; called without the request lock.
    bool Accept(const RequestEntry& entry);
    std::vector<RequestEntry>::iterator FindRequest(CVodirNetUserID user);
    void FlushPackets(CVodirNetUserID user);

    CVodirNetSocketThread mThread;
    CVodirNetConnectionList mConnections;
    mutable std::recursive_mutex mRequestLock;
    std::vector<RequestEntry> mRequests;
    CVodirNetPacketDeserializer mDeserializer;
    Store mDataStore;
    mutable std::recursive_mutex mDataLock;
    Store mCommandStore;
    mutable std::recursive_mutex mCommandLock;
};

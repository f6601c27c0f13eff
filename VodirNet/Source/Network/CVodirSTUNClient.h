#pragma once

#include "Network/VodirSTUNMessage.h"

#include "NRandom.h"
#include "NString.h"
#include "NTimer.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Opens the UDP socket peer connections use, learns its local and public endpoints from a STUN server,
// classifies the NAT by asking further servers and keeps the mapping alive.
class CVodirSTUNClient
{
  public:
    enum IPFamily
    {
        kIPv4 = 0,
        kIPv6 = 1,
    };

    struct Server
    {
        NString mHost;
        uint16_t mPort;
    };

    // Milliseconds on a steady clock.
    using Clock = std::function<uint64_t()>;
    // Waits up to `milliseconds` for `socket` to become readable; true when it is.
    using Wait = std::function<bool(int socket, int milliseconds)>;

    explicit CVodirSTUNClient(int family, NRunLoop* keepAliveLoop = nullptr);
    CVodirSTUNClient(const CVodirSTUNClient&) = delete;
    CVodirSTUNClient& operator=(const CVodirSTUNClient&) = delete;
    ~CVodirSTUNClient();

    // A host, optionally followed by ':' and a decimal port (3478 without one).
    void SetServer(const NString& server);
    // The servers asked, in order, to classify the NAT.
    void SetProbeServers(const std::vector<Server>& servers) { mProbeServers = servers; }
    static std::vector<Server> GetDefaultProbeServers();
    // Replaces the steady clock and the socket wait (tests run them on a clock they advance).
    void SetClock(Clock clock, Wait wait);

    // 0, or a negative code; see the failure table of the binding requests.
    int Open(unsigned short firstPort, unsigned short lastPort);
    void Close();

    bool IsOpen() const { return mSocket != -1; }
    int GetSocket() const { return mSocket; }
    NString GetEndpointLocal() const { return mEndpointLocal; }
    NString GetEndpointPublic() const { return mEndpointPublic; }
    // 0 unknown, 1 symmetric, 2 non-symmetric.
    int GetNATType() const { return mNATType; }
    // Seconds between keep-alives; 0 while none runs.
    int GetKeepAliveInterval() const { return mKeepAliveSeconds; }

    // Sends one Binding Request to the server without waiting; bytes sent or a negative error.
    int RefreshBinding();

    // The text form of an endpoint: "a.b.c.d:port" or "[v6]:port"; empty for another family.
    static NString EndpointText(const sockaddr_storage& address);

  private:
    int SocketBind(unsigned short port);
    int GetServerAddress(const NString& server, sockaddr_storage& out) const;
    int ResolveHost(const NString& host, uint16_t port, sockaddr_storage& out) const;
    int RequestBinding(const sockaddr_storage& server, sockaddr_storage& outLocal, sockaddr_storage& outMapped);
    // One datagram without blocking; its length, or -1 when none is there.
    int SocketRead(size_t capacity, uint8_t* buffer, sockaddr_storage& outFrom, sockaddr_storage& outLocal);
    uint64_t Now() const;

    NTimer mTimer;
    NTimerID mKeepAlive = kNTimerNone;
    NRandom mRandom;
    int mSocket = -1;
    std::unique_ptr<sockaddr_storage> mServerAddress;
    NString mServer;
    NString mEndpointLocal;
    NString mEndpointPublic;
    int mNATType = 0;
    int mAddressFamily;
    int mKeepAliveSeconds = 0;
    uint16_t mBoundPort = 0;
    std::vector<Server> mProbeServers;
    Clock mClock;
    Wait mWait;
};

// Whether two socket addresses have the same IP (and, with `withPort`, the same port).
bool VodirSocketAddressEqual(const sockaddr_storage& a, const sockaddr_storage& b, bool withPort);

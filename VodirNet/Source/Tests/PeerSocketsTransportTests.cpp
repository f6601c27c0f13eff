/*
 * Exercises the peer transport over loopback UDP. Each Side owns bound sockets and a
 * CVodirNetGNSManager on a microsecond clock the test advances, and Pump polls both sides in 5 ms
 * steps until a condition holds. CVodirNetGNSMultiSocket tries a peer's endpoint list through one
 * manager and presents the result as a direct socket. A STUN Binding responder thread answers
 * probes so CVodirNetSockets can learn its endpoints. LinkedSockets then joins two services'
 * signalling so a request, accept, handshake and packet exchange runs with no server, and probe
 * results are also checked through the analytics events they queue.
 */
#include "Analytics/CVodirAnalytics.h"
#include "Friends/VodirNetFriendsMessages.h"
#include "Sockets/CVodirNetGNSManager.h"
#include "Sockets/CVodirNetGNSMultiSocket.h"
#include "Sockets/CVodirNetSockets.h"
#include "VodirNetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace PeerSocketsTransportTests
{
// A UDP socket on the loopback address of its family with a port of its own; fd -1 when the machine has
// no such loopback.
struct LoopbackSocket
{
    // Binds to port 0 so the kernel picks a free port, which getsockname then reads back. A socket
    // or bind failure leaves fd at -1 and port at 0.
    explicit LoopbackSocket(int family = AF_INET) : ipv6(family == AF_INET6)
    {
        sockaddr_storage address{};
        address.ss_family = sa_family_t(family);
        socklen_t length = sizeof(sockaddr_in);
        if (ipv6)
        {
            reinterpret_cast<sockaddr_in6&>(address).sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        }
        else
            reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd = socket(family, SOCK_DGRAM, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        {
            close(fd);
            fd = -1;
        }
        if (fd < 0)
            return;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                          : reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~LoopbackSocket()
    {
        if (fd >= 0)
            close(fd);
    }
    // IPv6 text is bracketed so the port separator stays unambiguous, as in [::1]:port.
    std::string Text() const { return (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port); }
    VodirTransportAddress Address() const { return VodirTransportAddress::Parse(Text().c_str()); }
    bool ipv6;
    int fd = -1;
    uint16_t port = 0;
};

CVodirNetIPAddr IP(const std::string& text)
{
    CVodirNetIPAddr address;
    CVodirNetIPAddr::ParseString(text.c_str(), address);
    return address;
}

NData Bytes(const char* text)
{
    return NData(strlen(text), text);
}

std::string Text(const NData& data)
{
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// A STUN Binding responder on 127.0.0.1 that reports the sender's port and, when given, another IP.
class BindingResponder
{
  public:
    // Binds an IPv4 loopback socket to a kernel-chosen port and starts answering at once.
    // mappedIP, when given, replaces the sender's IP in every answer; the port reported is always
    // the sender's.
    explicit BindingResponder(const char* mappedIP = nullptr)
    {
        mSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        if (mappedIP != nullptr)
            inet_pton(AF_INET, mappedIP, &mMappedIP);
        mThread = std::thread([this] { Run(); });
    }
    // Stop is set before join, so the loop ends within one 5 ms poll; the socket is closed only
    // once the thread no longer reads it.
    ~BindingResponder()
    {
        mStop = true;
        mThread.join();
        close(mSocket);
    }
    NString URL() const { return NString::Format("stun:127.0.0.1:%u", unsigned(mPort)); }

  private:
    void Run()
    {
        while (!mStop)
        {
            pollfd entry{mSocket, POLLIN, 0};
            // The 5 ms timeout bounds how long the destructor waits for mStop to be noticed.
            if (poll(&entry, 1, 5) <= 0)
                continue;
            uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got =
                recvfrom(mSocket, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Only a 20-byte message whose first two bytes are 0 and 1 is answered; anything else
            // is skipped.
            if (got != 20 || in[0] != 0 || in[1] != 1)
                continue;
            uint8_t out[32];
            // The answer reuses the request's 20 header bytes, so bytes 4 to 19 match it. The body
            // length is set to 12, 8 attribute bytes plus 4 IP bytes, giving 32 bytes in all.
            std::memcpy(out, in, 20);
            out[0] = 0x01, out[1] = 0x01, out[2] = 0, out[3] = 12;
            // The reported port is the sender's port XORed with 0x2112, and below the four IP
            // bytes are XORed with bytes 4 to 7 of the request header.
            const uint16_t port = uint16_t(ntohs(from.sin_port) ^ 0x2112);
            // An s_addr of 0 means no mapped IP was given, so the sender's own address is
            // reported.
            const uint32_t ip = mMappedIP.s_addr != 0 ? mMappedIP.s_addr : from.sin_addr.s_addr;
            const uint8_t attribute[8] = {0x00, 0x20, 0, 8, 0, 1, uint8_t(port >> 8), uint8_t(port)};
            std::memcpy(out + 20, attribute, 8);
            std::memcpy(out + 28, &ip, 4);
            for (int i = 0; i < 4; ++i)
                out[28 + i] ^= out[4 + i];
            sendto(mSocket, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int mSocket;
    uint16_t mPort = 0;
    in_addr mMappedIP{};
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// A transport on a clock the test advances, over an IPv4 socket and, when asked, an IPv6 one.
struct Side
{
    // socket is always IPv4; socket6 is IPv6 only when asked, otherwise a second IPv4 socket whose
    // descriptor Init never gets (-1 is passed).
    Side(int64_t& clock, uint32_t user, bool withIPv6 = false)
        : socket6(withIPv6 ? AF_INET6 : AF_INET), identity(CVodirNetGNSManager::UserIdentity(user))
    {
        manager.SetTransportClock([&clock] { return clock; });
        // ok records whether the manager started; tests assert it before using the side.
        ok = manager.Init(identity, socket.fd, withIPv6 ? socket6.fd : -1);
    }
    const LoopbackSocket& Of(bool ipv6) const { return ipv6 ? socket6 : socket; }
    LoopbackSocket socket;
    LoopbackSocket socket6;
    CVodirNetGNSManager manager;
    VodirTransportIdentity identity;
    bool ok = false;
};

// Advances the clock and polls both sides until `done`; false when it never is.
bool Pump(int64_t& clock, Side& a, Side& b, const std::function<bool()>& done)
{
    // 600 steps of 5 ms allow up to 3 s of transport time; done is checked before each step, so a
    // condition already true costs no poll.
    for (int i = 0; i < 600; ++i)
    {
        if (done())
            return true;
        clock += 5'000;
        // The manager is polled with the same clock in seconds.
        a.manager.PollConnections(double(clock) / 1e6, 0.0);
        b.manager.PollConnections(double(clock) / 1e6, 0.0);
    }
    return false;
}

// A sockets service whose signalling goes straight to the other client, as the friend streams would carry it.
class LinkedSockets : public CVodirNetSockets
{
  public:
    // The socket thread (seconds) and the transport (microseconds) both read the same double, so
    // advancing it moves both. A zero poll wait lets RunPass return without blocking, and the STUN
    // client gets an empty probe server list.
    LinkedSockets(double& clock, uint32_t self, const NString& stunURL) : mSelf(self)
    {
        CVodirNetSocketThread& thread = GetSocketThread();
        thread.SetClock([&clock] { return clock; });
        manager.SetTransportClock([&clock] { return int64_t(clock * 1e6); });
        thread.SetManager(&manager);
        thread.SetPollWait(0.0);
        thread.SetSTUNURL([stunURL] { return stunURL; });
        thread.SetClientSetup([](CVodirSTUNClient& client) { client.SetProbeServers({}); });
    }
    // Connections are cleared in the body, while the member manager still exists; members are
    // destroyed before the base class's state.
    ~LinkedSockets() override { GetConnections().Clear(); }

    bool HasSignalling() const override { return true; }
    // Hands the request to peer at once, carrying this side's probed address, so Probe must have
    // run and peer must be set before any attempt.
    bool SignalRequest(CVodirNetUserID user) override
    {
        signals.push_back("request:" + std::to_string(user.GetID()));
        VodirNetFriendConnectionRequest_t request;
        request.mUserID = CVodirNetUserID(mSelf);
        request.mAddress = address;
        peer->OnSocketConnectionRequest(request);
        return true;
    }
    bool SignalReject(CVodirNetUserID user) override { return Note("reject", user); }
    bool SignalUpdate(CVodirNetUserID user, VodirNetErr, const NString&) override
    {
        return Note("update", user);
    }
    bool SignalClosed(CVodirNetUserID user) override { return Note("closed", user); }
    CVodirNetUserID GetLocalUserID() const override { return CVodirNetUserID(mSelf); }

    bool Note(const char* what, CVodirNetUserID user)
    {
        signals.push_back(std::string(what) + ":" + std::to_string(user.GetID()));
        return true;
    }
    // Runs the four steps of a probe; the endpoints it found.
    VodirNetSTUNConnected_t Probe()
    {
        // The first call starts a probe; the second, while that probe runs, must return nullptr.
        EXPECT_NE(ConnectSTUNServer(), nullptr);
        EXPECT_EQ(ConnectSTUNServer(), nullptr); // one probe at a time
        for (int i = 0; i < 4; ++i)
            GetSocketThread().RunPass();
        VodirNetSTUNConnected_t result = GetSocketThread().GetLastProbeResult();
        // Kept so SignalRequest can send it to the peer.
        address = result.mAddress;
        return result;
    }
    bool Connected(uint32_t user)
    {
        // Creates an empty record for an unknown user, which reports not connected.
        return GetConnections().GetOrCreateConnection(CVodirNetUserID(user)).IsConnected();
    }

    uint32_t mSelf;
    CVodirNetGNSManager manager;
    LinkedSockets* peer = nullptr;
    CVodirNetUserAddress address;
    std::vector<std::string> signals;
};

// The last submitted STUN event.
CVodirAnalyticsEvent LastSTUNEvent()
{
    // The empty-named event is returned when no STUN event was queued. TakeQueued empties the
    // queue, so a later call sees only newer events.
    CVodirAnalyticsEvent last("");
    for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
    {
        if (event.GetName() == "Vodir.VodirNet.STUNConnect")
            last = event;
    }
    return last;
}

int64_t Integer(const CVodirAnalyticsEvent& event, const char* key)
{
    const NNumber* number = event.GetValue(key).GetValue<NNumber>();
    // -1 marks a key that is missing or does not hold a number.
    return number != nullptr ? number->GetInt64() : -1;
}

TEST(PeerTransportManager, OperationFlagsFourToSevenSendUnreliably)
{
    // Values 0 to 3 must map to reliable and 4 to 7 to unreliable; the streamed value names the
    // failing one.
    for (VodirNetSocketOpFlag_t flags = 0; flags < 8; ++flags)
        EXPECT_EQ(CVodirNetGNSMultiSocket::SendFlagsFor(flags),
                  flags >= 4 ? kVodirSendUnreliable : kVodirSendReliable)
            << flags;
}

TEST(PeerTransportManager, TransportStartsOnlyOverSocketsThatListen)
{
    CVodirNetGNSManager manager;
    EXPECT_FALSE(manager.Init(CVodirNetGNSManager::UserIdentity(1), -1, -1));
    // dup then close leaves a descriptor number that is no longer open.
    const int closed = dup(0);
    close(closed);
    EXPECT_FALSE(manager.Init(CVodirNetGNSManager::UserIdentity(1), closed, -1)); // a listen handle of 0
    EXPECT_FALSE(manager.IsRunning());
    // A manager that is not running hands out no connection handle.
    EXPECT_EQ(manager.ConnectToAddress(VodirTransportAddress::Parse("127.0.0.1:4000"),
                                       CVodirNetGNSManager::UserIdentity(2), {}),
              -1);
    CVodirNetGNSMultiSocket socket(CVodirNetUserID(2), &manager);
    // An endpoint list fails as not connected while the manager is down; an empty list fails as a
    // bad address instead.
    EXPECT_EQ(socket.Connect(CVodirNetUserAddress({IP("127.0.0.1:4000")})), kKNetErr_P2PNotConnected);
    EXPECT_EQ(socket.Connect(CVodirNetUserAddress()), kKNetErr_BadAddress);

    // A family whose socket cannot listen (not bound: port 0) is left out; the other one serves.
    LoopbackSocket socket4;
    // Never bound, so it still has port 0 and that family is left out, while IPv4 starts.
    const int unbound = ::socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_TRUE(manager.Init(CVodirNetGNSManager::UserIdentity(1), socket4.fd, unbound));
    EXPECT_NE(manager.ConnectToAddress(VodirTransportAddress::Parse("127.0.0.1:4000"),
                                       CVodirNetGNSManager::UserIdentity(2), {}),
              -1);
    EXPECT_EQ(manager.ConnectToAddress(VodirTransportAddress::Parse("[::1]:4000"),
                                       CVodirNetGNSManager::UserIdentity(2), {}),
              -1);
    // Shut down before closing the descriptor the manager was given.
    manager.Shutdown();
    close(unbound);
}

TEST(PeerTransportManager, FirstEndpointUpBecomesActiveAndEarlyMessagesKeepTheirOrder)
{
    std::vector<int> states; // outlives the transports that report into it
    int64_t clock = 1'000'000;
    Side a(clock, 1001);
    Side b(clock, 1002);
    ASSERT_TRUE(a.ok && b.ok);
    // Bound but never read, so attempts to it get no answer.
    LoopbackSocket silent; // an endpoint of the peer that never answers
    CVodirNetGNSMultiSocket socket(CVodirNetUserID(1002), &a.manager);
    NData got;
    EXPECT_EQ(socket.RecvMessage(got), kKNetErr_P2PNotConnected);
    EXPECT_EQ(socket.SendMessage(0, Bytes("x"), 0), kKNetErr_P2PNotConnected);
    // The silent endpoint comes first, so the connection has to come up through b's socket, the
    // second entry.
    const CVodirNetUserAddress peer({IP(silent.Text()), IP(b.socket.Text())});
    ASSERT_EQ(socket.Connect(peer), kKNetErr_None);
    // Connect again on an attempt in progress is refused.
    EXPECT_EQ(socket.Connect(peer), kKNetErr_P2PAlreadyConnected);

    // The other side sends before its connection is up.
    const int32_t handle = b.manager.ConnectToAddress(
        a.socket.Address(), a.identity, [&states](int32_t, int state) { states.push_back(state); });
    ASSERT_NE(handle, -1);
    // b sends "one" before its connection is up; the pumps below show it still arrives first.
    ASSERT_TRUE(b.manager.SendData(handle, Bytes("one"), kVodirSendReliable));
    const auto pump = [&](const std::function<bool()>& done) { return Pump(clock, a, b, done); };
    // Waits until a's multi-socket is connected and b's state callback last reported 3.
    ASSERT_TRUE(pump([&] { return socket.IsConnected() && !states.empty() && states.back() == 3; }));
    ASSERT_TRUE(b.manager.SendData(handle, Bytes("two"), kVodirSendReliable));
    std::vector<std::string> received;
    ASSERT_TRUE(pump(
        [&]
        {
            while (socket.RecvMessage(got) == kKNetErr_None)
                received.push_back(Text(got));
            return received.size() >= 2;
        }));
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
    // With both messages read, the next read gets kKNetErr_Again.
    EXPECT_EQ(socket.RecvMessage(got), kKNetErr_Again);

    ASSERT_EQ(socket.SendMessage(0, Bytes("three"), 0), kKNetErr_None);
    ASSERT_TRUE(pump([&] { return b.manager.RecvData(handle, got); }));
    EXPECT_EQ(Text(got), "three");

    // A restart reports state 5 to every open attempt, which closes the multi-socket.
    ASSERT_TRUE(a.manager.Init(a.identity, a.socket.fd, -1));
    // No polling is needed: Init alone has already closed the multi-socket.
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.RecvMessage(got), kKNetErr_P2PNotConnected);
}

TEST(PeerTransportManager, BothFamiliesListenOnTheirOwnSocketsAndConnect)
{
    // A throwaway socket checks whether ::1 can be bound at all.
    const bool ipv6 = LoopbackSocket(AF_INET6).fd >= 0;
    std::vector<int> states;
    int64_t clock = 1'000'000;
    Side a(clock, 1001, ipv6);
    Side b(clock, 1002, ipv6);
    ASSERT_TRUE(a.ok && b.ok);
    for (const bool family6 : {false, true})
    {
        // Reached only after the IPv4 pass has run; GTEST_SKIP leaves the test, which is then
        // reported as skipped.
        if (family6 && !ipv6)
            GTEST_SKIP() << "this machine has no IPv6 loopback (::1): the IPv4 half passed, the IPv6 half is skipped";
        SCOPED_TRACE(family6 ? "::1" : "127.0.0.1");
        // A new multi-socket per family, so each pass connects from scratch.
        CVodirNetGNSMultiSocket socket(CVodirNetUserID(1002), &a.manager);
        ASSERT_EQ(socket.Connect(CVodirNetUserAddress({IP(b.Of(family6).Text())})), kKNetErr_None);
        states.clear();
        const int32_t handle = b.manager.ConnectToAddress(
            a.Of(family6).Address(), a.identity, [&states](int32_t, int state) { states.push_back(state); });
        ASSERT_NE(handle, -1);
        ASSERT_TRUE(Pump(clock, a, b, [&] { return socket.IsConnected() && !states.empty() && states.back() == 3; }));
        ASSERT_EQ(socket.SendMessage(0, Bytes("ping"), 0), kKNetErr_None);
        NData got;
        ASSERT_TRUE(Pump(clock, a, b, [&] { return b.manager.RecvData(handle, got); }));
        EXPECT_EQ(Text(got), "ping");
        // b's handle is closed so the next family's pass does not reuse it.
        b.manager.CloseConnection(handle);
    }
}

class PeerSocketsProbe : public VodirNetTestSupport::OnlineFixture
{
};

TEST_F(PeerSocketsProbe, FamiliesThatFailReportNothing)
{
    BindingResponder responder;
    double now = 10.0;
    for (const NString& url : {NString(), NString::Format("127.0.0.1:%s", responder.URL().GetUTF8() + 15)})
    {
        LinkedSockets s(now, 1, url);
        // Drains events left by earlier work so LastSTUNEvent sees only this probe's.
        CVodirAnalytics::Get()->TakeQueued();
        const VodirNetSTUNConnected_t result = s.Probe();
        EXPECT_EQ(result.mError, kKNetErr_Unknown);
        EXPECT_FALSE(result.mAddress.mValid);
        EXPECT_TRUE(result.mAddress.mAddresses.empty());
        // A failed probe leaves the transport stopped.
        EXPECT_FALSE(s.manager.IsRunning());
        const CVodirAnalyticsEvent event = LastSTUNEvent();
        EXPECT_EQ(Integer(event, "ipv4_capable"), 0);
        EXPECT_EQ(Integer(event, "ipv6_capable"), 0);
        EXPECT_EQ(Integer(event, "upnp_port_mapped"), 0);
        // The probe still reports that it completed, with neither family capable.
        EXPECT_EQ(Integer(event, "did_complete"), 1);
    }
}

TEST_F(PeerSocketsProbe, WithoutIPv6TheReportHoldsIPv4PublicThenLocal)
{
    // The responder reports this IP in place of the sender's, so the reported and local entries
    // differ.
    BindingResponder responder("203.0.113.5");
    double now = 10.0;
    LinkedSockets s(now, 1, responder.URL());
    CVodirAnalytics::Get()->TakeQueued();
    const VodirNetSTUNConnected_t result = s.Probe();
    EXPECT_EQ(result.mError, kKNetErr_None);
    // Two entries: the reported IP first, then the local IPv4 endpoint.
    ASSERT_EQ(result.mAddress.mAddresses.size(), 2u);
    char text[64];
    result.mAddress.mAddresses[0].ToString(text, false);
    EXPECT_STREQ(text, "203.0.113.5");
    EXPECT_EQ(result.mAddress.mAddresses[1].GetFamily(), kVodirNetIPv4);
    // The responder echoes the sender's port, so both entries carry the same port.
    EXPECT_EQ(result.mAddress.mAddresses[0].GetPort(), result.mAddress.mAddresses[1].GetPort());
    // A successful probe leaves the transport running.
    EXPECT_TRUE(s.manager.IsRunning());
    const CVodirAnalyticsEvent event = LastSTUNEvent();
    EXPECT_EQ(Integer(event, "ipv4_capable"), 1);
    EXPECT_EQ(Integer(event, "ipv6_capable"), 0);
}

TEST_F(PeerSocketsProbe, TwoClientsConnectAndPassPacketsInOrder)
{
    BindingResponder responder;
    double now = 10.0;
    LinkedSockets a(now, 1001, responder.URL());
    LinkedSockets b(now, 1002, responder.URL());
    // Each side's signalling calls go straight into the other.
    a.peer = &b;
    b.peer = &a;
    // Probing first sets each side's address, which its requests then carry to the other side.
    ASSERT_EQ(a.Probe().mError, kKNetErr_None);
    ASSERT_EQ(b.Probe().mError, kKNetErr_None);

    const auto run = [&](const std::function<bool()>& done)
    {
        // At most 1500 steps of 5 ms, 7.5 s of fake time; b accepts as soon as a request from a is
        // pending.
        for (int i = 0; i < 1500 && !done(); ++i)
        {
            now += 0.005;
            if (!b.GetPendingRequests().empty())
            {
                EXPECT_TRUE(b.AcceptIncomingConnection(CVodirNetUserID(1001)));
            }
            a.Update();
            b.Update();
            a.GetSocketThread().RunPass();
            b.GetSocketThread().RunPass();
        }
        return done();
    };
    ASSERT_EQ(a.BeginConnect(CVodirNetUserID(1002)), kKNetErr_None);
    ASSERT_TRUE(run([&] { return a.Connected(1002) && b.Connected(1001); }));
    EXPECT_EQ(a.signals, std::vector<std::string>{"request:1002"});
    // b answers with its own request to 1001 and later an update; a's waiting attempt absorbs that
    // answer, so a sends only its first request.
    EXPECT_EQ(b.signals, (std::vector<std::string>{"request:1001", "update:1001"}));

    for (const char* text : {"d1", "d2", "d3"})
        ASSERT_EQ(a.SendPacket(CVodirNetUserID(1002), CVodirNetSockets::kPacketData, 4, Bytes(text)),
                  kKNetErr_None);
    ASSERT_EQ(a.SendPacket(CVodirNetUserID(1002), CVodirNetSockets::kPacketCommand, 4, Bytes("c1"), 4),
              kKNetErr_None);
    ASSERT_TRUE(run(
        [&]
        {
            return b.GetPacketCount(CVodirNetSockets::kPacketData, 4) == 3 &&
                   b.GetPacketCount(CVodirNetSockets::kPacketCommand, 4) == 1;
        }));
    CVodirNetSockets::RecvPacket packet;
    for (const char* text : {"d1", "d2", "d3"})
    {
        // Data arrives in send order and is filed under 1001, a's user id.
        ASSERT_TRUE(b.ReadPacket(CVodirNetSockets::kPacketData, 4, packet));
        EXPECT_EQ(Text(packet.mData), text);
        EXPECT_EQ(packet.mSender.GetID(), 1001u);
    }
    ASSERT_TRUE(b.ReadPacket(CVodirNetSockets::kPacketCommand, 4, packet));
    EXPECT_EQ(Text(packet.mData), "c1");

    // B says nothing more: A gives up on him 30 s after his last packet and tells him.
    now += 30.5;
    a.Update();
    // Only a is ticked; 30.5 s of silence from b is past the 30 s limit, so a closes and signals
    // b.
    EXPECT_FALSE(a.Connected(1002));
    EXPECT_EQ(a.signals.back(), "closed:1002");
}
} // namespace PeerSocketsTransportTests

/*
 * Drives two CVodirNetTransport instances against each other over loopback UDP sockets. Most tests
 * share a fake clock in microseconds, so timers move only when the test advances it.
 * LoopbackSocket supplies a bound socket with a kernel-chosen port. Peer wraps one transport with
 * its log and its state history. Pair owns the clock and runs frames and then callbacks on both
 * sides. Tests call Connect to run the mutual rendezvous, then send messages, filter datagrams or
 * inject raw ones, and check logs, states and messages; the last test runs service threads on the
 * real clock instead.
 */
#include "Network/Transport/CVodirNetTransport.h"
#include "Network/Transport/VodirMessageWait.h"
#include "Network/Transport/VodirTransportWire.h"
#include "Network/VodirSTUNMessage.h"

#include "NRandom.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace PeerTransportTests
{
VodirTransportIdentity UserIdentity(uint32_t user)
{
    // Packs the user number big-endian into four bytes, so 1001 (0x3E9) becomes {0x00, 0x00, 0x03,
    // 0xE9} and distinct numbers give distinct identities.
    const uint8_t bytes[4] = {uint8_t(user >> 24), uint8_t(user >> 16), uint8_t(user >> 8), uint8_t(user)};
    return VodirTransportIdentity::FromBytes(bytes, 4);
}

// A UDP socket on 127.0.0.1 (or ::1) with a port of its own, as a STUN client would hand over.
struct LoopbackSocket
{
    explicit LoopbackSocket(bool ipv6 = false) : v6(ipv6)
    {
        fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        sockaddr_storage address{};
        // Binding to port 0 lets the kernel choose a free port; getsockname then reads the chosen
        // one back into the same storage.
        socklen_t length = Fill(address, 0);
        bind(fd, reinterpret_cast<sockaddr*>(&address), length);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = v6 ? ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~LoopbackSocket() { close(fd); }
    // Writes this socket family's loopback address with the given port and returns the length bind
    // or sendto needs; the target socket must use the same family for SendTo to reach it.
    socklen_t Fill(sockaddr_storage& address, uint16_t toPort) const
    {
        if (v6)
        {
            auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
            a6.sin6_family = AF_INET6;
            a6.sin6_addr = in6addr_loopback;
            a6.sin6_port = htons(toPort);
            return sizeof(a6);
        }
        auto& a4 = reinterpret_cast<sockaddr_in&>(address);
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a4.sin_port = htons(toPort);
        return sizeof(a4);
    }
    VodirTransportAddress Address() const
    {
        return VodirTransportAddress::Parse(
            NString::Format(v6 ? "[::1]:%u" : "127.0.0.1:%u", unsigned(port)).GetUTF8());
    }
    // Sends raw bytes from this socket past the transport, so tests can inject forged or malformed
    // datagrams; the sendto result is not checked.
    void SendTo(const LoopbackSocket& to, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_storage address{};
        const socklen_t length = Fill(address, to.port);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length);
    }
    bool v6;
    int fd;
    uint16_t port = 0;
};

// One side: a transport on the shared fake clock, its socket, listen socket, log and state changes.
struct Peer
{
    // Members are built in declaration order, so the socket is bound before the listen socket is
    // created on its fd; the clock lambda reads the caller's clock by reference, so advancing it
    // moves this transport's time.
    Peer(int64_t& clock, uint32_t user, bool ipv6 = false)
        : socket(ipv6), transport([&clock] { return clock; }), identity(UserIdentity(user))
    {
        transport.Init(identity);
        // Keeps every line with its level; CountLog matches the exact text and BadPackets counts
        // by level.
        transport.SetLogFunction([this](int level, const NString& text) { log.emplace_back(level, text); });
        listen = transport.Vodir_CreateListenSocket(socket.Address(), socket.fd);
    }
    int CountLog(const NString& text) const
    {
        int count = 0;
        for (const auto& [level, line] : log)
            count += line == text ? 1 : 0;
        return count;
    }
    int BadPackets() const
    {
        int count = 0;
        for (const auto& [level, line] : log)
            count += level == CVodirNetTransport::kLogBadPacket ? 1 : 0;
        return count;
    }
    // Runs the callbacks: accepts incoming connections, remembers the connection and its states.
    void Callbacks()
    {
        transport.RunCallbacks([this](const VodirConnectionStatusChanged& change) {
            states.push_back(change.mInfo.mState);
            // The handle is overwritten on every change; with one connection per side it ends up
            // holding that connection.
            connection = change.mConnection;
            if (change.mInfo.mIncoming && change.mInfo.mState == kVodirConnectionConnecting)
                transport.AcceptConnection(change.mConnection);
        });
    }
    std::vector<VodirTransportMessage> Take()
    {
        std::vector<VodirTransportMessage> out;
        // Drains up to 1000 queued messages from the remembered connection.
        transport.ReceiveMessagesOnConnection(connection, out, 1000);
        return out;
    }

    LoopbackSocket socket;
    CVodirNetTransport transport;
    VodirTransportIdentity identity;
    HVodirListenSocket listen = 0;
    HVodirConnection connection = 0;
    std::vector<std::pair<int, NString>> log;
    std::vector<int> states;
};

struct Pair
{
    // now is declared before a and b, so it is initialised before either peer's clock lambda can
    // read it.
    explicit Pair(bool ipv6 = false) : a(now, 1001, ipv6), b(now, 1002, ipv6) {}

    int64_t now = 1'000'000;
    Peer a;
    Peer b;

    // Each step advances the shared clock by step microseconds, so 1100 default steps cover 5.5 s,
    // then runs one frame on each side before either side's callbacks.
    void Pump(int steps, int64_t step = 5'000)
    {
        for (int i = 0; i < steps; ++i)
        {
            now += step;
            a.transport.RunFrame();
            b.transport.RunFrame();
            a.Callbacks();
            b.Callbacks();
        }
    }
    // Both sides start a rendezvous; pumps until both are connected.
    bool Connect()
    {
        a.transport.Vodir_ConnectToIPAddress(b.socket.Address(), a.listen, b.identity);
        b.transport.Vodir_ConnectToIPAddress(a.socket.Address(), b.listen, a.identity);
        // At most 400 default steps, 2 s of fake time; only the latest state of each side is
        // checked.
        for (int i = 0; i < 400; ++i)
        {
            Pump(1);
            if (!a.states.empty() && a.states.back() == kVodirConnectionConnected && !b.states.empty() &&
                b.states.back() == kVodirConnectionConnected)
                return true;
        }
        return false;
    }
};

// Deterministic bytes that vary by index and seed, e.g. seed 0 gives 0, 31, 62 and seed 8 starts
// at 56 ^ 1 = 57, so a swapped or corrupted message fails comparison.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 31 + seed * 7) ^ (seed >> 3));
    return bytes;
}
} // namespace PeerTransportTests

using namespace PeerTransportTests;

TEST(PeerTransport, RendezvousExactlyOneInitiatesThenMessagesFlowBothWays)
{
    Pair p;
    ASSERT_TRUE(p.Connect());
    // Which side initiates is decided inside the transport, so the test finds the initiator by its
    // log line; a sum of one means exactly one side initiated.
    const int aInitiated =
        p.a.CountLog(NString::Format("Found a match. Initiating connection to 127.0.0.1:%u", unsigned(p.b.socket.port)));
    const int bInitiated =
        p.b.CountLog(NString::Format("Found a match. Initiating connection to 127.0.0.1:%u", unsigned(p.a.socket.port)));
    EXPECT_EQ(aInitiated + bInitiated, 1);
    Peer& responder = aInitiated == 1 ? p.b : p.a;
    Peer& initiator = aInitiated == 1 ? p.a : p.b;
    // The initiator has no rendezvous left pending, while the responder's stays open until its
    // packets run out.
    EXPECT_EQ(initiator.transport.GetPendingRendezvousCount(initiator.listen), 0);
    EXPECT_EQ(responder.transport.GetPendingRendezvousCount(responder.listen), 1);
    p.Pump(1100); // 5.5 s: the responder's rendezvous runs out
    // Fifteen is the responder's total of rendezvous packets, counted from the Connect call.
    EXPECT_EQ(responder.transport.GetRendezvousPacketsSent(), 15);
    EXPECT_EQ(responder.transport.GetPendingRendezvousCount(responder.listen), 0);

    VodirConnectionInfo info;
    ASSERT_TRUE(p.a.transport.GetConnectionInfo(p.a.connection, info));
    EXPECT_EQ(info.mIdentity, p.b.identity);
    EXPECT_EQ(info.mRemote, p.b.socket.Address());

    // A wait returns whether an arrival was signalled and consumes that signal, as the
    // true-then-false pair below shows.
    Vodir_WaitForMessage(0); // clear what earlier arrivals set
    const char hello[] = "hello";
    ASSERT_EQ(p.a.transport.SendMessageToConnection(p.a.connection, hello, 5, kVodirSendReliable), kVodirResultOK);
    EXPECT_FALSE(Vodir_WaitForMessage(1000)); // waits for the Nagle delay
    p.Pump(3);
    // Once the frames have carried the message, the wait returns true at once; the following wait
    // is false because the signal was consumed.
    EXPECT_TRUE(Vodir_WaitForMessage(10'000'000));
    EXPECT_FALSE(Vodir_WaitForMessage(2000));
    auto got = p.b.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mData, NData(5, hello));

    // An empty no-Nagle message goes out in the next frame and still arrives as a message of size
    // zero.
    ASSERT_EQ(p.b.transport.SendMessageToConnection(p.b.connection, "", 0, kVodirSendNoNagle), kVodirResultOK);
    p.Pump(1);
    got = p.a.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mData.GetSize(), 0u);
    EXPECT_EQ(p.a.transport.SendMessageToConnection(p.a.connection, hello, kVodirMaxMessageSize + 1, 0),
              kVodirResultInvalidParam);

    // Keep-alives hold an idle connection; closing tells the peer.
    p.Pump(300, 100'000);
    // Thirty seconds of fake time (300 steps of 100 ms) with no traffic from the test still ends
    // connected.
    EXPECT_EQ(p.b.states.back(), kVodirConnectionConnected);
    p.a.transport.CloseConnection(p.a.connection);
    p.Pump(1);
    // One frame after the close, b's last state is closed-by-peer, so the close reaches the peer
    // at once rather than through a timeout.
    EXPECT_EQ(p.b.states.back(), kVodirConnectionClosedByPeer);
    // The responder's late rendezvous packets reach a connected socket: reported, at most once per 2 s.
    const int late = initiator.CountLog("Ignoring rendezvous packet on connected socket");
    // The late packets come within about 5.5 s of the start and are reported at most once per 2 s,
    // so one to three reports; equality with the bad-packet total means nothing else was counted
    // as bad.
    EXPECT_GE(late, 1);
    EXPECT_LE(late, 3);
    EXPECT_EQ(p.a.BadPackets() + p.b.BadPackets(), late);
}

TEST(PeerTransport, ReliableMessagesSurviveLossUnreliableOnesAreNeverResent)
{
    Pair p;
    ASSERT_TRUE(p.Connect());
    // The fixed seed makes the drop pattern repeatable; the filter returns true to send, so values
    // 20 to 99 pass and about one datagram in five is dropped.
    NRandom random(118);
    const auto lossy = [&random](const uint8_t*, size_t) { return random.NextUInt32() % 100 >= 20; };
    p.a.transport.SetSendFilter(lossy);
    p.b.transport.SetSendFilter(lossy);

    // Twelve reliable messages of maximum size, each followed by 60 / 12 = 5 two-byte unreliable
    // ones on the same connection.
    constexpr uint32_t kReliable = 12;
    constexpr uint32_t kUnreliable = 60;
    for (uint32_t i = 0; i < kReliable; ++i)
    {
        const auto bytes = Pattern(kVodirMaxMessageSize, i);
        ASSERT_EQ(p.a.transport.SendMessageToConnection(p.a.connection, bytes.data(), uint32_t(bytes.size()),
                                                        kVodirSendReliable),
                  kVodirResultOK);
        // The first byte carries the round number and the second is a fixed marker.
        const uint8_t small[2] = {uint8_t(i), 0xEE};
        for (uint32_t k = 0; k < kUnreliable / kReliable; ++k)
        {
            p.a.transport.SendMessageToConnection(p.a.connection, small, 2, kVodirSendUnreliable);
            p.Pump(1); // each in a datagram of its own, after the Nagle delay
        }
    }
    std::vector<VodirTransportMessage> reliable;
    int unreliable = 0;
    // Up to 2000 steps for retransmission to cover every loss; messages are sorted by the flags
    // they arrive with.
    for (int i = 0; i < 2000 && reliable.size() < kReliable; ++i)
    {
        p.Pump(1);
        for (auto& message : p.b.Take())
        {
            if (message.mFlags == kVodirSendReliable)
                reliable.push_back(std::move(message));
            else
                ++unreliable;
        }
    }
    ASSERT_EQ(reliable.size(), kReliable);
    // Order is checked as well: reliable[i] must equal the pattern of the i-th send.
    for (uint32_t i = 0; i < kReliable; ++i)
    {
        const auto expected = Pattern(kVodirMaxMessageSize, i);
        EXPECT_EQ(reliable[i].mData, NData(expected.size(), expected.data())) << i;
    }
    // Four more seconds let any pending retransmission land; only unreliable stragglers may
    // arrive, never a second copy of a reliable one.
    p.Pump(400, 10'000);
    for (auto& message : p.b.Take())
        EXPECT_EQ(message.mFlags, kVodirSendUnreliable) << "a reliable message arrived twice";
    // Between none and all: with loss and no resend, exactly 60 would mean nothing was dropped,
    // and 0 would mean nothing got through.
    EXPECT_GT(unreliable, 0);
    EXPECT_LT(unreliable, int(kUnreliable));
    EXPECT_EQ(p.b.states.back(), kVodirConnectionConnected);

    // A peer that hears nothing any more ends with a problem detected locally, in bounded time.
    p.a.transport.SetSendFilter([](const uint8_t*, size_t) { return false; });
    p.b.transport.SetSendFilter([](const uint8_t*, size_t) { return false; });
    p.a.transport.SendMessageToConnection(p.a.connection, "x", 1, kVodirSendReliable | kVodirSendNoNagle);
    p.Pump(120, 100'000);
    EXPECT_EQ(p.a.states.back(), kVodirConnectionProblemDetectedLocally);
    EXPECT_EQ(p.b.states.back(), kVodirConnectionProblemDetectedLocally);
}

TEST(PeerTransport, ListenSocketDropsWhatItWasNotExpecting)
{
    Pair p;
    LoopbackSocket stranger;
    // The token is made from the two identity numbers, b's first and a's second.
    const auto token = VodirRendezvousToken(p.b.identity.GetUInt32(), p.a.identity.GetUInt32());
    const auto valid = VodirRendezvousMakePacket(1234, token);
    std::vector<uint8_t> badLength(valid.begin(), valid.end());
    // Byte 2 is overwritten so the packet fails the well-formed check; shortOne lacks only its
    // last byte.
    badLength[2] = 0x28;
    const std::vector<uint8_t> shortOne(valid.begin(), valid.end() - 1);

    // Malformed rendezvous packets are reported (one report per 2 s).
    stranger.SendTo(p.a.socket, badLength);
    // Two malformed packets in the same 2 s window give one report; after the clock jumps 2 s, a
    // third gives the second report.
    p.Pump(1);
    stranger.SendTo(p.a.socket, shortOne);
    p.Pump(1);
    EXPECT_EQ(p.a.CountLog("Invalid rendezvous packet"), 1);
    p.Pump(1, 2'000'000);
    stranger.SendTo(p.a.socket, shortOne);
    p.Pump(1);
    EXPECT_EQ(p.a.CountLog("Invalid rendezvous packet"), 2);
    p.a.log.clear();

    // A well-formed one from an address with no rendezvous, or with a wrong token; a STUN answer; a
    // connection request from someone we are not meeting: all dropped without a report or a connection.
    VodirSTUNTransactionID transaction{};
    auto stun = VodirSTUNMakeBindingRequest(transaction);
    stun[0] = 0x01, stun[1] = 0x01;
    // A connect request with a fresh key pair and connection ID 77; the same struct is sent from
    // the stranger with b's identity, from b with identity 999, and finally from b with b's
    // identity.
    VodirTransportWire::Hello request;
    request.mConnectionID = 77;
    request.mPublicKey = VodirTransportCrypto::MakeKeyPair().mPublic;
    request.mIdentity = p.b.identity;
    const auto forged = VodirTransportWire::WriteHello(VodirTransportWire::kConnectRequest, request);
    // a now has a pending rendezvous with b at b's socket; each injected packet differs from that
    // in one point: the sender, the token, the kind of packet, or the claimed identity.
    p.a.transport.Vodir_ConnectToIPAddress(p.b.socket.Address(), p.a.listen, p.b.identity);
    stranger.SendTo(p.a.socket, {valid.begin(), valid.end()});
    const auto wrongToken = VodirRendezvousMakePacket(1234, token + 1);
    p.b.socket.SendTo(p.a.socket, {wrongToken.begin(), wrongToken.end()});
    p.b.socket.SendTo(p.a.socket, {stun.begin(), stun.end()});
    stranger.SendTo(p.a.socket, forged); // claims b's identity from another address
    request.mIdentity = UserIdentity(999);
    p.b.socket.SendTo(p.a.socket, VodirTransportWire::WriteHello(VodirTransportWire::kConnectRequest, request));
    // A single frame reads all five injected datagrams.
    p.a.transport.RunFrame();
    p.a.Callbacks();
    EXPECT_EQ(p.a.BadPackets(), 0);
    // The two well-formed rendezvous packets sent here give two receipt log lines, yet none of the
    // five packets gives a bad-packet report or a status change.
    EXPECT_EQ(p.a.CountLog("RendezvousPacket received"), 2);
    EXPECT_TRUE(p.a.states.empty());

    // The peer we are meeting, from where we are meeting it, is let through, also shortly after our
    // rendezvous packets ran out (the pending case is the one of every rendezvous above).
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen frames of 0.4 s move the clock 6.4 s, long enough for a's pending rendezvous to
        // end.
        p.now += 400'000;
        p.a.transport.RunFrame();
    }
    EXPECT_EQ(p.a.transport.GetPendingRendezvousCount(p.a.listen), 0);
    request.mIdentity = p.b.identity;
    // The genuine request: b's identity, sent from b's own socket.
    p.b.socket.SendTo(p.a.socket, VodirTransportWire::WriteHello(VodirTransportWire::kConnectRequest, request));
    p.a.transport.RunFrame();
    // The first callback pass delivers Connecting and accepts it; the second delivers Connected.
    p.a.Callbacks(); // accepts
    p.a.Callbacks();
    EXPECT_EQ(p.a.states, std::vector<int>({kVodirConnectionConnecting, kVodirConnectionConnected}));
}

TEST(PeerTransport, ConnectedSocketDropsSTUNAnswersSilently)
{
    Pair p;
    ASSERT_TRUE(p.Connect());
    // 5.5 s lets both rendezvous run out, then a 2 s step lets the report window lapse, so the
    // cleared logs start fresh.
    p.Pump(1100); // the rendezvous are over
    p.Pump(1, 2'000'000);
    p.a.log.clear();
    p.b.log.clear();
    VodirSTUNTransactionID transaction{};
    auto stun = VodirSTUNMakeBindingRequest(transaction);
    stun[0] = 0x01, stun[1] = 0x01;
    // Each side gets the altered STUN packet from its connected peer's address, and neither counts
    // it as bad.
    p.b.socket.SendTo(p.a.socket, {stun.begin(), stun.end()});
    p.a.socket.SendTo(p.b.socket, {stun.begin(), stun.end()});
    p.Pump(2);
    EXPECT_EQ(p.a.BadPackets() + p.b.BadPackets(), 0);
    // An unknown lead byte is reported with its hex value but leaves the connection up.
    p.b.socket.SendTo(p.a.socket, {0x3F, 1, 2});
    p.Pump(1);
    EXPECT_EQ(p.a.CountLog("Lead byte 0x3f not a known message ID"), 1);
    EXPECT_EQ(p.a.states.back(), kVodirConnectionConnected);
}

TEST(PeerTransport, ConnectsOverIPv6)
{
    // Both peers use IPv6 sockets, and b must show a's address in the bracketed form with a's
    // port.
    Pair p(true);
    ASSERT_TRUE(p.Connect());
    VodirConnectionInfo info;
    ASSERT_TRUE(p.b.transport.GetConnectionInfo(p.b.connection, info));
    EXPECT_EQ(info.mRemote.ToString(), NString::Format("[::1]:%u", unsigned(p.a.socket.port)));
    // 3000 bytes sent reliably must arrive within four steps as one message with identical
    // contents.
    const std::vector<uint8_t> bytes = Pattern(3000, 6);
    p.b.transport.SendMessageToConnection(p.b.connection, bytes.data(), uint32_t(bytes.size()), kVodirSendReliable);
    p.Pump(4);
    const auto got = p.a.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mData, NData(bytes.size(), bytes.data()));
}

TEST(PeerTransport, RefusesMisuse)
{
    int64_t now = 0;
    // A lone peer on a clock at zero; no frames run, so every refusal here happens inside the
    // call.
    Peer peer(now, 5);
    VodirTransportIdentity other = UserIdentity(6);
    // With mType changed the identity is no longer a plain ID, so the connect call refuses it and
    // logs why.
    other.mType = 1;
    EXPECT_FALSE(peer.transport.Vodir_ConnectToIPAddress(VodirTransportAddress::Parse("127.0.0.1:9"), peer.listen,
                                                         other));
    EXPECT_EQ(peer.CountLog("Identity wasn't an ID"), 1);
    // No listen socket with handle 999 was created on this transport, so the call fails.
    EXPECT_FALSE(peer.transport.Vodir_ConnectToIPAddress(VodirTransportAddress::Parse("127.0.0.1:9"), 999,
                                                         UserIdentity(6)));
    // A listen address with port 0 is refused; the call returns handle 0 and logs the reason.
    EXPECT_EQ(peer.transport.Vodir_CreateListenSocket(VodirTransportAddress::Parse("127.0.0.1:0"), peer.socket.fd),
              0u);
    EXPECT_EQ(peer.CountLog("Cannot create listen socket.  Must specify local port."), 1);
    EXPECT_EQ(peer.transport.ConnectByIPAddress(VodirTransportAddress::Parse("127.0.0.1:9")), 0u);
}

TEST(PeerTransport, RendezvousBodyCarriesTheToken)
{
    // Tokens with all bits clear, all bits set, a derived value, and only the top and bottom bits
    // set, each checked under every key.
    const uint64_t tokens[] = {0, ~uint64_t(0), VodirRendezvousToken(0x11223344, 0xA5A5A5A5), 0x8000000000000001};
    for (const uint32_t key : {0u, 250u, 251u, 0xDEADBEEFu})
    {
        for (const uint64_t token : tokens)
        {
            const auto packet = VodirRendezvousMakePacket(key, token);
            ASSERT_TRUE(VodirRendezvousIsWellFormed(packet.data(), packet.size()));
            // The token reads back from the body starting at offset 3, whatever the key.
            EXPECT_EQ(VodirRendezvousReadToken(packet.data() + 3), token);
            // For k from 32 to 35 the test reads the two-bit field of byte 3 + k at shift 2k mod 8
            // (0, 2, 4, 6) and requires it to be zero.
            for (size_t k = 32; k < 36; ++k)
                EXPECT_EQ((packet[3 + k] >> ((2 * k) % 8)) & 3, 0) << k;
            // Exactly five zero bytes from offset 44 to the end, so each packet is 49 bytes long.
            EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 44, packet.end()), std::vector<uint8_t>(5, 0));
        }
    }
    // The same token under two keys: the bodies differ outside the token bits, so their order decides.
    const auto one = VodirRendezvousMakeBody(1, tokens[2]);
    const auto two = VodirRendezvousMakeBody(2, tokens[2]);
    EXPECT_NE(one, two);
}

TEST(PeerTransport, ServiceThreadWakesTheWaiter)
{
    // Real clock and service threads: the receiver blocks in the wait until the message is queued.
    LoopbackSocket socketA;
    LoopbackSocket socketB;
    // Default-constructed transports, so they run on their own clock rather than a fake one.
    CVodirNetTransport a;
    CVodirNetTransport b;
    a.Init(UserIdentity(1));
    b.Init(UserIdentity(2));
    const HVodirListenSocket listenA = a.Vodir_CreateListenSocket(socketA.Address(), socketA.fd);
    const HVodirListenSocket listenB = b.Vodir_CreateListenSocket(socketB.Address(), socketB.fd);
    // The service threads run the frames; the test thread only runs callbacks and reads messages.
    a.StartServiceThread();
    b.StartServiceThread();
    ASSERT_TRUE(a.Vodir_ConnectToIPAddress(socketB.Address(), listenA, UserIdentity(2)));
    ASSERT_TRUE(b.Vodir_ConnectToIPAddress(socketA.Address(), listenB, UserIdentity(1)));

    HVodirConnection connectionA = 0;
    HVodirConnection connectionB = 0;
    // Remembers the last connection handle, accepts incoming ones, and sets connected from the
    // latest change only.
    const auto callbacks = [](CVodirNetTransport& t, HVodirConnection& connection, bool& connected) {
        t.RunCallbacks([&](const VodirConnectionStatusChanged& change) {
            connection = change.mConnection;
            if (change.mInfo.mIncoming && change.mInfo.mState == kVodirConnectionConnecting)
                t.AcceptConnection(change.mConnection);
            connected = change.mInfo.mState == kVodirConnectionConnected;
        });
    };
    bool connectedA = false;
    bool connectedB = false;
    // The state is waited for; the deadline is only a safety net for a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(connectedA && connectedB) && std::chrono::steady_clock::now() < deadline)
    {
        callbacks(a, connectionA, connectedA);
        callbacks(b, connectionB, connectedB);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(connectedA && connectedB);

    // Clears any arrival signal left by the handshake, so the waits below end early only once ping
    // is queued.
    Vodir_WaitForMessage(0);
    ASSERT_EQ(a.SendMessageToConnection(connectionA, "ping", 4, kVodirSendReliable | kVodirSendNoNagle),
              kVodirResultOK);
    std::vector<VodirTransportMessage> got;
    while (got.empty() && std::chrono::steady_clock::now() < deadline)
    {
        // Each wait is bounded; then up to ten messages are drained, and the loop repeats until
        // ping arrives or the deadline passes.
        Vodir_WaitForMessage(50'000);
        b.ReceiveMessagesOnConnection(connectionB, got, 10);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mData, NData(4, "ping"));
    // The threads are stopped before the transports and sockets go out of scope.
    a.StopServiceThread();
    b.StopServiceThread();
}

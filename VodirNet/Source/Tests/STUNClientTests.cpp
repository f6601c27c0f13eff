/*
 * Tests the STUN client against Binding responders on loopback addresses. Each `BindingResponder`
 * answers on its own thread, so the tests read its request count through atomics and wait with
 * `WaitFor`. `FakeClockClient` swaps the client's clock and wait for a fake pair, so timeouts pass
 * after a short real poll. The tests cover port selection around a held port, the endpoints
 * learned, the NAT type from the probe servers, keep-alive refresh, failures of `Open`, and that
 * `Close` clears the state.
 */
#include "Network/CVodirSTUNClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace STUNClientTests
{
// A Binding responder on a loopback address: answers each request with the sender's address, its port moved
// by `mPortShift` and its IP replaced by `mMappedIP` when set; a silent one only counts.
class BindingResponder
{
  public:
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname reads
    // back into `mPort` before the thread starts; `mMappedIP` stays all zero unless `mappedIP` is
    // given.
    explicit BindingResponder(const char* ip, bool silent = false, int portShift = 0, const char* mappedIP = nullptr)
        : mSilent(silent), mPortShift(portShift)
    {
        mSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &address.sin_addr);
        bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
        if (mappedIP != nullptr)
            inet_pton(AF_INET, mappedIP, &mMappedIP);
        mThread = std::thread([this] { Run(); });
    }
    // The stop flag is set before the join, and the socket is closed only after it, so the thread
    // never polls a closed descriptor; the flag is seen within one 5 ms poll.
    ~BindingResponder()
    {
        mStop = true;
        mThread.join();
        close(mSocket);
    }
    uint16_t GetPort() const { return mPort; }
    int GetRequests() const { return mRequests; }

  private:
    void Run()
    {
        while (!mStop)
        {
            pollfd entry{mSocket, POLLIN, 0};
            // The short timeout keeps the loop checking `mStop` even when no request arrives.
            if (poll(&entry, 1, 5) <= 0)
                continue;
            uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got = recvfrom(mSocket, in, sizeof(in), 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Only 20-byte messages starting 0x00 0x01, a Binding request header with no
            // attributes, are counted; anything else is dropped uncounted.
            if (got != 20 || in[0] != 0 || in[1] != 1)
                continue;
            ++mRequests;
            if (mSilent)
                continue;
            uint8_t out[32];
            // The reply reuses the request header, so bytes 4–19 (cookie and transaction ID) echo
            // back; the type becomes 0x0101, a success response, and the body length becomes 12, a
            // 4-byte attribute header plus an 8-byte value.
            std::memcpy(out, in, 20);
            out[0] = 0x01, out[1] = 0x01, out[2] = 0, out[3] = 12;
            // The shift wraps in 16 bits (65535 + 1 gives 0); the result is XORed with the top
            // half of the cookie, as XOR-MAPPED-ADDRESS requires.
            const uint16_t port = uint16_t(ntohs(from.sin_port) + mPortShift) ^ 0x2112;
            // An all-zero `mMappedIP` means none was given, so the sender's own address is
            // reflected.
            uint32_t ip = mMappedIP.s_addr != 0 ? mMappedIP.s_addr : from.sin_addr.s_addr;
            // Attribute type 0x0020, length 8, family 1 (IPv4), then the XORed port in network
            // order; only the first 8 bytes are copied, and the address goes in at offset 28.
            const uint8_t attribute[12] = {0x00, 0x20, 0, 8, 0, 1, uint8_t(port >> 8), uint8_t(port)};
            std::memcpy(out + 20, attribute, 8);
            std::memcpy(out + 28, &ip, 4);
            // Both the address and the cookie are in network order, so a bytewise XOR with request
            // bytes 4–7 matches a 32-bit XOR.
            for (int i = 0; i < 4; ++i)
                out[28 + i] ^= out[4 + i];
            sendto(mSocket, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int mSocket;
    uint16_t mPort = 0;
    bool mSilent;
    int mPortShift;
    in_addr mMappedIP{};
    std::atomic<bool> mStop{false};
    // Atomic because the responder thread counts while the test thread reads.
    std::atomic<int> mRequests{0};
    std::thread mThread;
};

// A client whose waits advance a fake clock instead of sleeping through the 3-second timeouts.
struct FakeClockClient
{
    // The clock returns `now`. The wait polls the client's socket for up to 20 real ms and returns
    // true on data without moving the clock. Otherwise it advances `now` by the whole requested
    // wait, so a 3-second timeout costs about 20 ms.
    FakeClockClient()
    {
        client.SetClock([this] { return now; },
                        [this](int fd, int ms) {
                            pollfd entry{fd, POLLIN, 0};
                            if (poll(&entry, 1, 20) > 0)
                                return true;
                            now += uint64_t(ms);
                            return false;
                        });
    }
    // Declared before `client`, so it is built first and destroyed after the client whose lambdas
    // read it.
    uint64_t now = 0;
    CVodirSTUNClient client{CVodirSTUNClient::kIPv4};
};

// Two free neighbouring ports, preferring 27000; the first one held.
int HoldPortWithFreeNext(uint16_t& held)
{
    // Only even ports from 27000 to 27998 are tried, bound on any address; the caller owns the
    // returned socket and must close it, and -1 means no pair was free.
    for (uint16_t port = 27000; port < 28000; port += 2)
    {
        const int a = socket(AF_INET, SOCK_DGRAM, 0);
        const int b = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        const bool first = bind(a, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        address.sin_port = htons(uint16_t(port + 1));
        const bool second = bind(b, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        // The second socket is closed at once, so `port + 1` is free again for the client to find.
        close(b);
        if (first && second)
        {
            held = port;
            return a;
        }
        close(a);
    }
    return -1;
}

// Waits for the state; the deadline is only a safety net.
bool WaitFor(const std::function<bool()>& done)
{
    // `done()` is asked once more after the loop, so a condition met right at the deadline still
    // counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// The port a socket is bound to.
uint16_t BoundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

NString Server(const BindingResponder& responder, const char* ip = "127.0.0.1")
{
    return NString::Format("%s:%u", ip, unsigned(responder.GetPort()));
}
} // namespace STUNClientTests

using namespace STUNClientTests;

TEST(STUNClient, LearnsEndpointsAndKeepsMappingAlive)
{
    uint16_t taken = 0;
    // Holding `taken` forces `Open` to skip it; the holder is closed only after `Open`, so the
    // port stays busy during the scan.
    const int holder = HoldPortWithFreeNext(taken);
    ASSERT_NE(holder, -1);
    BindingResponder primary("127.0.0.1");
    BindingResponder sameIPAsPrimary("127.0.0.1");
    BindingResponder second("127.0.0.2");
    FakeClockClient f;
    f.client.SetServer(Server(primary));
    f.client.SetProbeServers({{"127.0.0.1", sameIPAsPrimary.GetPort()}, {"127.0.0.2", second.GetPort()}});
    ASSERT_EQ(f.client.Open(taken, uint16_t(taken + 10)), 0);
    close(holder);

    // The held port is skipped: the next free one is taken (normally the one after it, unless another
    // process took that meanwhile).
    const uint16_t bound = BoundPort(f.client.GetSocket());
    EXPECT_GT(bound, taken);
    EXPECT_LE(bound, taken + 10);
    const NString expected = NString::Format("127.0.0.1:%u", unsigned(bound));
    EXPECT_TRUE(f.client.IsOpen());
    EXPECT_EQ(f.client.GetEndpointLocal(), expected);
    EXPECT_EQ(f.client.GetEndpointPublic(), expected);
    // A probe server on another IP reporting the same endpoint as the primary gives NAT type 2
    // here.
    EXPECT_EQ(f.client.GetNATType(), 2);
    // The probe entry sharing the primary's IP is never sent a request.
    EXPECT_EQ(sameIPAsPrimary.GetRequests(), 0);
    EXPECT_GE(f.client.GetKeepAliveInterval(), 7);
    EXPECT_LE(f.client.GetKeepAliveInterval(), 13);

    // Binding, one keep-alive per probe entry, then one more.
    EXPECT_EQ(f.client.RefreshBinding(), 20);
    // The responder counts on its own thread, so the test waits rather than reads once.
    EXPECT_TRUE(WaitFor([&] { return primary.GetRequests() == 4; }));

    // After `Close` every getter is back to empty, zero or -1.
    f.client.Close();
    EXPECT_FALSE(f.client.IsOpen());
    EXPECT_EQ(f.client.GetSocket(), -1);
    EXPECT_TRUE(f.client.GetEndpointLocal().IsEmpty());
    EXPECT_TRUE(f.client.GetEndpointPublic().IsEmpty());
    EXPECT_EQ(f.client.GetNATType(), 0);
    EXPECT_EQ(f.client.GetKeepAliveInterval(), 0);
}

TEST(STUNClient, NATTypeFromTheProbes)
{
    BindingResponder primary("127.0.0.1");
    BindingResponder otherPublicIP("127.0.0.2", false, 0, "10.9.9.9");
    BindingResponder otherPort("127.0.0.2", false, 1);
    BindingResponder silent("127.0.0.2", true);
    struct Case
    {
        std::vector<CVodirSTUNClient::Server> probes;
        int natType;
    };
    // A probe reporting a different public IP or port gives type 1; a silent probe plus an IPv6
    // address, which the IPv4 client cannot use, leaves type 0 while `Open` still succeeds.
    const Case cases[] = {
        {{{"127.0.0.2", otherPublicIP.GetPort()}, {"127.0.0.2", otherPort.GetPort()}}, 1},
        {{{"127.0.0.2", silent.GetPort()}, {"::2", 3478}}, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh client per case, so each fake clock starts at 0.
        FakeClockClient f;
        f.client.SetServer(Server(primary));
        f.client.SetProbeServers(c.probes);
        ASSERT_EQ(f.client.Open(27000, 28000), 0);
        EXPECT_EQ(f.client.GetNATType(), c.natType);
        EXPECT_FALSE(f.client.GetEndpointPublic().IsEmpty());
    }
    // Only the second case uses the silent responder, so both requests come from it; the 3-second
    // wait passes on the fake clock.
    EXPECT_EQ(silent.GetRequests(), 2); // sent, then resent once after 3 s
}

TEST(STUNClient, OpenFailures)
{
    BindingResponder silent("127.0.0.1", true);
    FakeClockClient f;
    f.client.SetServer(Server(silent));
    // With a silent primary, `Open` returns -8 once its timeouts have run out on the fake clock.
    EXPECT_EQ(f.client.Open(27000, 28000), -8);
    EXPECT_TRUE(f.client.IsOpen()); // the caller closes
    f.client.Close();

    f.client.SetServer("::1:3478"); // several ':' make it a host name, which IPv4 cannot resolve
    EXPECT_LT(f.client.Open(27000, 28000), 0);
    f.client.Close();
}

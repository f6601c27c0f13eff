/*
 * Opens one UDP socket on the first free port of a range, sends STUN Binding Requests to a
 * configured server to learn the socket's local and public endpoints, and then repeats the request
 * against a list of probe servers to tell whether the NAT keeps the same public port for different
 * destinations. Open drives the whole sequence: SocketBind, GetServerAddress/ResolveHost,
 * RequestBinding (which uses SocketRead and Now), and finally a repeating keep-alive timer that
 * calls RefreshBinding. All results live in member fields until Close resets them, and Close also
 * clears the server text, so SetServer must be called again before the next Open.
 */
#include "Network/CVodirSTUNClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace
{
// Timings are in Now() milliseconds. A request is resent once after 3000 ms without a matching
// reply and abandoned 3000 ms after the resend, 6000 ms in all. Each wait on the socket lasts at
// most 500 ms, so the timers are checked at least twice a second.
constexpr uint16_t kDefaultSTUNPort = 3478;
constexpr uint64_t kResendAfterMs = 3000;
constexpr uint64_t kGiveUpAfterMs = 3000;
constexpr int kWaitSliceMs = 500;

// The system error of a failed socket call, in the client's negative codes.
int SocketErrorCode(int error)
{
    // Several errno values map to one code. Would-block and in-progress become -1, and any value
    // not listed becomes -5, so callers cannot recover the exact errno.
    switch (error)
    {
    case EAGAIN:
    case EINPROGRESS:
        return -1;
    case EACCES:
    case EPERM:
        return -16;
    case ENOMEM:
    case ENOBUFS:
        return -11;
    case EINVAL:
    case EAFNOSUPPORT:
        return -15;
    case EBADF:
    case ENOTSOCK:
    case EFAULT:
        return -8;
    default:
        return -5;
    }
}

// Any family other than AF_INET6 gets the IPv4 length, so the family must already be set before
// this is used for sendto or bind.
socklen_t AddressLength(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t AddressPort(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// Writes the port in network byte order into the structure the family selects. With the family
// unset, the IPv4 field is the one written, so set ss_family first.
void SetAddressPort(sockaddr_storage& address, uint16_t port)
{
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
}

// A decimal u16; false for anything else.
bool ParsePort(const std::string& text, uint16_t& port)
{
    // Five digits at most keeps the accumulated value small before the range check. For example,
    // "65536" passes the length test but fails the 65535 limit, and "08080" gives 8080.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}
} // namespace

// Only AF_INET and AF_INET6 can compare equal, so two zeroed addresses (AF_UNSPEC) are unequal.
// Ports are compared in network byte order, which is enough for equality.
bool VodirSocketAddressEqual(const sockaddr_storage& a, const sockaddr_storage& b, bool withPort)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET)
    {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_addr.s_addr == y.sin_addr.s_addr && (!withPort || x.sin_port == y.sin_port);
    }
    if (a.ss_family == AF_INET6)
    {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0 && (!withPort || x.sin6_port == y.sin6_port);
    }
    return false;
}

// The generator is seeded with two cryptographic draws joined into 64 bits. Any family value other
// than kIPv4 selects AF_INET6.
CVodirSTUNClient::CVodirSTUNClient(int family, NRunLoop* keepAliveLoop)
    : mTimer(keepAliveLoop), mRandom(uint64_t(NRandomCryptographicGenerator()()) << 32 |
                                     NRandomCryptographicGenerator()()),
      mAddressFamily(family == kIPv4 ? AF_INET : AF_INET6), mProbeServers(GetDefaultProbeServers())
{
}

// Close stops the keep-alive timer before the socket is closed, so the timer can no longer send on
// a dead descriptor.
CVodirSTUNClient::~CVodirSTUNClient()
{
    Close();
}

std::vector<CVodirSTUNClient::Server> CVodirSTUNClient::GetDefaultProbeServers()
{
    return {
        {"stun.cloudflare.com", 3478},   {"stun.l.google.com", 19302}, {"stun1.l.google.com", 19302},
        {"stun2.l.google.com", 19302},   {"stun3.l.google.com", 19302}, {"stun4.l.google.com", 19302},
        {"stun.nextcloud.com", 3478},    {"stun.sipgate.net", 3478},    {"stun.ekiga.net", 3478},
    };
}

// The text is stored as given and only parsed and resolved inside Open.
void CVodirSTUNClient::SetServer(const NString& server)
{
    mServer = server;
}

void CVodirSTUNClient::SetClock(Clock clock, Wait wait)
{
    mClock = std::move(clock);
    mWait = std::move(wait);
}

// Uses the injected clock when SetClock supplied one, so tests drive the resend and give-up timers
// without real waiting.
uint64_t CVodirSTUNClient::Now() const
{
    if (mClock)
        return mClock();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int CVodirSTUNClient::SocketBind(unsigned short port)
{
    // Close-on-exec keeps the descriptor out of child processes. Failures return the mapped
    // negative code and leave mSocket unchanged.
    const int fd = socket(mAddressFamily, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd == -1)
        return SocketErrorCode(errno);
    sockaddr_storage local{};
    local.ss_family = sa_family_t(mAddressFamily);
    if (mAddressFamily == AF_INET6)
    {
        const int only = 1;
        // Restricting an IPv6 socket to IPv6 stops it from also taking IPv4-mapped traffic on the
        // same port.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
        reinterpret_cast<sockaddr_in6&>(local).sin6_addr = in6addr_any;
    }
    else
        reinterpret_cast<sockaddr_in&>(local).sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 here would let the kernel choose a port, but mBoundPort would then record 0 rather
    // than the real port.
    SetAddressPort(local, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), AddressLength(local)) != 0)
    {
        const int code = SocketErrorCode(errno);
        ::close(fd);
        return code;
    }
    // Packet info makes recvmsg report the local address each datagram arrived on. SocketRead
    // turns it into the local endpoint.
    const int on = 1;
    if (mAddressFamily == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on));
    else
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
    // The members change only after bind succeeded, so a failed attempt leaves the client closed
    // and the next port can be tried.
    mSocket = fd;
    mBoundPort = port;
    return 0;
}

int CVodirSTUNClient::ResolveHost(const NString& host, uint16_t port, sockaddr_storage& out) const
{
    addrinfo hints{};
    hints.ai_family = mAddressFamily;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Asking with the client's family means an IPv4 client never gets an IPv6 answer. A negative
    // getaddrinfo error is passed through, and any other failure becomes -5.
    const int result = getaddrinfo(host.GetUTF8(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr)
        return result < 0 ? result : -5;
    std::memset(&out, 0, sizeof(out));
    // Only the first result is used, and the copy is capped at the storage size. The port is
    // written afterwards because no service was requested.
    std::memcpy(&out, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof(out)));
    freeaddrinfo(found);
    SetAddressPort(out, port);
    return 0;
}

int CVodirSTUNClient::GetServerAddress(const NString& server, sockaddr_storage& out) const
{
    const std::string& text = server.GetStdString();
    // The text is split only if it has exactly one colon followed by a valid port. "host:5349"
    // resolves "host" on 5349, while "host:x" or an IPv6 literal with many colons is resolved
    // whole on 3478.
    const size_t colon = text.find(':');
    uint16_t port = kDefaultSTUNPort;
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos &&
        ParsePort(text.substr(colon + 1), port))
        return ResolveHost(NString(text.substr(0, colon)), port, out);
    return ResolveHost(server, kDefaultSTUNPort, out);
}

int CVodirSTUNClient::SocketRead(size_t capacity, uint8_t* buffer, sockaddr_storage& outFrom,
                                 sockaddr_storage& outLocal)
{
    // One datagram is read into the caller's buffer without blocking. A datagram longer than the
    // capacity is cut short, and the returned length is that of the copy.
    iovec io{buffer, capacity};
    alignas(cmsghdr) uint8_t control[256];
    msghdr message{};
    message.msg_name = &outFrom;
    message.msg_namelen = sizeof(outFrom);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(mSocket, &message, MSG_DONTWAIT);
    if (got < 0)
        return -1;
    // Cleared first so that, without a packet-info message, the local address keeps family
    // AF_UNSPEC and never compares equal to anything.
    std::memset(&outLocal, 0, sizeof(outLocal));
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
    {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof(info));
            auto& v4 = reinterpret_cast<sockaddr_in&>(outLocal);
            v4.sin_family = AF_INET;
            v4.sin_addr = info.ipi_addr;
        }
        else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
        {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof(info));
            auto& v6 = reinterpret_cast<sockaddr_in6&>(outLocal);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = info.ipi6_addr;
            v6.sin6_scope_id = info.ipi6_ifindex;
        }
    }
    return int(got);
}

int CVodirSTUNClient::RequestBinding(const sockaddr_storage& server, sockaddr_storage& outLocal,
                                     sockaddr_storage& outMapped)
{
    // The transaction ID is filled with random words four bytes at a time. A reply is accepted
    // only if it carries the same ID.
    VodirSTUNTransactionID transaction;
    for (size_t i = 0; i < transaction.size(); i += 4)
    {
        const uint32_t value = mRandom.NextUInt32();
        std::memcpy(transaction.data() + i, &value, 4);
    }
    const auto request = VodirSTUNMakeBindingRequest(transaction);
    const auto send = [&] {
        sendto(mSocket, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&server),
               AddressLength(server));
    };

    // Trace: send at t=0, resend at t≥3000, and return -8 at t≥6000 if no reply has matched. Each
    // timer check happens at least every 500 ms.
    send();
    uint64_t lastSend = Now();
    int sends = 1;
    uint8_t buffer[800];
    for (;;)
    {
        const uint64_t now = Now();
        if (now - lastSend >= (sends == 1 ? kResendAfterMs : kGiveUpAfterMs))
        {
            if (sends == 2)
                return -8;
            send();
            lastSend = now;
            sends = 2;
        }
        // When readable is false, the loop goes back to the timer check without reading.
        const bool readable = mWait ? mWait(mSocket, kWaitSliceMs) : [&] {
            pollfd entry{mSocket, POLLIN, 0};
            return poll(&entry, 1, kWaitSliceMs) > 0;
        }();
        if (!readable)
            continue;
        sockaddr_storage from{};
        sockaddr_storage local{};
        int got;
        // The socket is drained completely after each wakeup. Datagrams from any address or port
        // other than the server are skipped, and replies for other transactions are ignored.
        while ((got = SocketRead(sizeof(buffer), buffer, from, local)) >= 0)
        {
            if (!VodirSocketAddressEqual(from, server, true))
                continue;
            switch (VodirSTUNReadBindingResponse(buffer, size_t(got), transaction, outMapped))
            {
            case kVodirSTUNSuccess:
                // The local address carries only the IP from packet info, so the bound port is
                // added to make a full endpoint.
                outLocal = local;
                SetAddressPort(outLocal, mBoundPort);
                return 0;
            case kVodirSTUNErrorReply:
                // An error reply from the server ends the request at once, with the same code as a
                // timeout.
                return -8;
            case kVodirSTUNNotForUs:
                break;
            }
        }
    }
}

int CVodirSTUNClient::RefreshBinding()
{
    // Fails with -8 until Open has bound a socket and created the server address. The request is
    // sent without waiting, and any reply is left on the socket for its reader.
    if (mSocket == -1 || mServerAddress == nullptr)
        return -8;
    VodirSTUNTransactionID transaction;
    for (size_t i = 0; i < transaction.size(); i += 4)
    {
        const uint32_t value = mRandom.NextUInt32();
        std::memcpy(transaction.data() + i, &value, 4);
    }
    const auto request = VodirSTUNMakeBindingRequest(transaction);
    const ssize_t sent = sendto(mSocket, request.data(), request.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(mServerAddress.get()),
                                AddressLength(*mServerAddress));
    return sent < 0 ? SocketErrorCode(errno) : int(sent);
}

NString CVodirSTUNClient::EndpointText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
    {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof(text));
        return NString::Format("%s:%u", text, unsigned(AddressPort(address)));
    }
    if (address.ss_family == AF_INET6)
    {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof(text));
        return NString::Format("[%s]:%u", text, unsigned(AddressPort(address)));
    }
    return NString();
}

int CVodirSTUNClient::Open(unsigned short firstPort, unsigned short lastPort)
{
    // Reopening requires Close first, so the old socket and timer are never lost.
    if (IsOpen())
        return -12; // the caller closes first
    mServerAddress = std::make_unique<sockaddr_storage>();
    int result = -5;
    // The counter is unsigned, so lastPort 65535 ends the loop at 65536 instead of wrapping. If
    // firstPort > lastPort, nothing is bound and -5 is returned.
    for (unsigned port = firstPort; port <= lastPort; ++port)
    {
        result = SocketBind(uint16_t(port));
        if (result == 0)
            break;
    }
    if (result != 0)
        return result;

    if ((result = GetServerAddress(mServer, *mServerAddress)) != 0)
        return result;
    sockaddr_storage local{};
    sockaddr_storage mapped{};
    if ((result = RequestBinding(*mServerAddress, local, mapped)) != 0)
        return result;

    // Every probe failure is skipped, and the NAT type stays 0 when no probe qualifies.
    // RefreshBinding before each probe keeps the primary mapping fresh while probes may take up to
    // 6 s each.
    for (const Server& entry : mProbeServers)
    {
        RefreshBinding();
        sockaddr_storage probe{};
        // A probe that resolves to the same IP as the server, whatever its port, cannot show
        // destination-dependent mapping, so it is skipped.
        if (ResolveHost(entry.mHost, entry.mPort, probe) != 0 || VodirSocketAddressEqual(probe, *mServerAddress, false))
            continue;
        sockaddr_storage local2{};
        sockaddr_storage mapped2{};
        if (RequestBinding(probe, local2, mapped2) != 0)
            continue;
        // The probe counts only if the reply arrived on the same local endpoint and shows the same
        // public IP. Then the public port decides: equal ports give 2 (non-symmetric), different
        // ports give 1 (symmetric).
        if (VodirSocketAddressEqual(local2, local, true) && VodirSocketAddressEqual(mapped2, mapped, false))
        {
            mNATType = AddressPort(mapped2) == AddressPort(mapped) ? 2 : 1;
            break;
        }
    }

    mEndpointLocal = EndpointText(local);
    mEndpointPublic = EndpointText(mapped);

    // The keep-alive interval is drawn from 7 to 13 seconds. The timer repeats at that interval on
    // the run loop given to the constructor.
    mKeepAliveSeconds = 7 + int(NRandomCryptographicGenerator()() % 7);
    mKeepAlive = mTimer.AddTimer([this] { RefreshBinding(); }, double(mKeepAliveSeconds), double(mKeepAliveSeconds));
    return 0;
}

void CVodirSTUNClient::Close()
{
    if (mKeepAlive != kNTimerNone)
        mTimer.RemoveTimer(mKeepAlive);
    mKeepAlive = kNTimerNone;
    mKeepAliveSeconds = 0;
    if (mSocket != -1)
        ::close(mSocket);
    mSocket = -1;
    mBoundPort = 0;
    // Clearing the server text means the next Open uses an empty server unless SetServer is called
    // again.
    mServer.Clear();
    mEndpointLocal.Clear();
    mEndpointPublic.Clear();
    mNATType = 0;
    mServerAddress.reset();
}

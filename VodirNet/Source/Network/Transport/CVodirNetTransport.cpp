/*
 * Carries peer connections over UDP listen sockets that are normally handed in from outside,
 * shares them with STUN traffic, and sets up each peer path by rendezvous: both sides repeatedly
 * send token packets, and a tie-break picks which one opens the connection. Incoming connection
 * requests are accepted only from a peer that a pending or recent rendezvous expects. RunFrame is
 * the single pump: it drains each socket, routes datagrams through OnDatagram or OnListenDatagram,
 * sends rendezvous packets, and lets every connection run its timers. Connection state changes are
 * queued and handed out by RunCallbacks. All state is guarded by one recursive mutex, and RunFrame
 * runs either from the caller or from the service thread.
 */
#include "Network/Transport/CVodirNetTransport.h"

#include "Network/VodirSTUNMessage.h"

#include "NRandom.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
// Times are in Now() microseconds. Rendezvous packets go out about three times a second, 15 in
// all, so the last one leaves about 4.67 s after the first. A finished rendezvous still admits its
// peer for 30 s, and bad packets are logged at most once every 2 s.
constexpr int64_t kRendezvousInterval = 333'333;
constexpr int kRendezvousPackets = 15;
constexpr int64_t kRecentRendezvousTime = 30'000'000;
constexpr int64_t kBadPacketReportInterval = 2'000'000;
constexpr int kSocketBufferSize = 256 * 1024;
// This caps how many datagrams one socket may supply per frame, so one busy socket cannot starve
// the others or the timers.
constexpr int kDatagramsPerFrame = 512;

uint32_t SecureRandom32()
{
    uint32_t value = 0;
    NRandomCryptographicGenerator::GetData(sizeof(value), &value);
    return value;
}

// The bytes are laid out least significant first. For example, 0x11223344 becomes 44 33 22 11.
VodirTransportIdentity IdentityFromUInt32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return VodirTransportIdentity::FromBytes(bytes, 4);
}
} // namespace

CVodirNetTransport::CVodirNetTransport(Clock clock) : mClock(std::move(clock)) {}

CVodirNetTransport::~CVodirNetTransport()
{
    // The service thread is stopped before taking the lock, so no RunFrame runs during teardown.
    // Closing listen sockets also closes their connections, and any that remain are ended with
    // kVodirEndApp.
    StopServiceThread();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    while (!mListenSockets.empty())
        CloseListenSocket(mListenSockets.begin()->first);
    for (auto& [handle, connection] : mConnections)
        connection->Close(kVodirEndApp);
}

int64_t CVodirNetTransport::Now() const
{
    if (mClock)
        return mClock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CVodirNetTransport::Log(int level, const NString& text) const
{
    // Without a log function, only messages at kLogWarning or more severe are written to stderr,
    // and the rest are dropped.
    if (mLog)
        mLog(level, text);
    else if (level <= kLogWarning)
        std::fprintf(stderr, "peer transport: %s\n", text.GetUTF8());
}

void CVodirNetTransport::ReportBadPacket(const NString& text, int64_t now)
{
    // One shared limit covers every kind of bad packet, and the first is always logged. Reports at
    // 0 s, 1.5 s and 2.0 s log the first and the third.
    if (mReportedBadPacket && now - mLastBadPacketReport < kBadPacketReportInterval)
        return;
    mReportedBadPacket = true;
    mLastBadPacketReport = now;
    Log(kLogBadPacket, text);
}

bool CVodirNetTransport::Init(const VodirTransportIdentity& identity)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mIdentity = identity;
    mInitialised = true;
    return true;
}

void CVodirNetTransport::SetLogFunction(LogFunction log)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mLog = std::move(log);
}

void CVodirNetTransport::SetSendFilter(SendFilter filter)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mSendFilter = std::move(filter);
}

void CVodirNetTransport::SetConnectionTiming(const CVodirTransportConnection::Timing& timing)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mTiming = timing;
}

bool CVodirNetTransport::SetConfigValue(int key, int32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Only the Nagle time is accepted, and only when it is not negative. It is applied to every
    // existing connection and stored for new ones.
    if (key != kVodirConfigNagleTime || value < 0)
        return false;
    mNagleTime = value;
    for (auto& [handle, connection] : mConnections)
        connection->SetNagleTime(value);
    return true;
}

void CVodirNetTransport::SendDatagram(const ListenSocket& listen, const VodirTransportAddress& to,
                                      const uint8_t* data, size_t size)
{
    // When a send filter returns false, the datagram is dropped without any report. Send errors
    // are also ignored, and the connections' own timers cover the loss.
    if (mSendFilter && !mSendFilter(data, size))
        return;
    sockaddr_storage address{};
    const socklen_t length = to.ToSocket(listen.mFamily, address);
    sendto(listen.mSocket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
           length);
}

bool CVodirNetTransport::BInitShared(ListenSocket& listen, const VodirTransportAddress& local, int externalSocket,
                                     NString& error)
{
    // An external socket is used as it is and never closed here. Only a socket created in this
    // method is marked owned and closed with the listen socket.
    int fd = externalSocket;
    if (fd == -1)
    {
        Log(kLogBug, "For now we treat this as a bug as we need an external socket for NAT punching");
        sockaddr_storage address{};
        const socklen_t length = local.ToSocket(local.IsIPv4() ? AF_INET : AF_INET6, address);
        fd = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd == -1 || bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        {
            error = NString::Format("Failed to bind socket.  Error code 0x%08x.", unsigned(errno));
            if (fd != -1)
                ::close(fd);
            return false;
        }
        listen.mOwned = true;
    }
    // On any later failure, the descriptor is closed only if it is owned, so an external socket
    // stays open for its owner.
    const auto fail = [&](const char* format, unsigned code) {
        error = NString::Format(format, code);
        if (listen.mOwned)
            ::close(fd);
        return false;
    };
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
        return fail("Failed to set socket nonblocking mode.  Error code 0x%08x.", unsigned(errno));
    const int size = kSocketBufferSize;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0)
        return fail("Failed to set socket send buffer size.  Error code 0x%08x.", unsigned(errno));
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
        return fail("Failed to set socket recv buffer size.  Error code 0x%08x.", unsigned(errno));
    // The actual bound address is read back, so mLocal holds the real family and port, including
    // for an external socket bound elsewhere.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        return fail("getsockname failed.  Error code 0x%08X.", unsigned(errno));
    if (bound.ss_family != AF_INET && bound.ss_family != AF_INET6)
        return fail("getsockname returned address with unexpected family %d", unsigned(bound.ss_family));
    listen.mSocket = fd;
    listen.mFamily = bound.ss_family;
    listen.mLocal = VodirTransportAddress(bound);
    return true;
}

HVodirListenSocket CVodirNetTransport::CreateListenSocketIP(const VodirTransportAddress& local)
{
    return Vodir_CreateListenSocket(local, -1);
}

HVodirListenSocket CVodirNetTransport::Vodir_CreateListenSocket(const VodirTransportAddress& local,
                                                                int externalSocket)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    NString error;
    auto listen = std::make_unique<ListenSocket>();
    // Port 0 is rejected, and 0 is returned for every failure, so 0 is never a valid listen handle
    // here.
    if (!local.IsValid() || local.GetPort() == 0)
        error = "Must specify local port.";
    else if (BInitShared(*listen, local, externalSocket, error))
    {
        // Each listen socket gets its own random challenge secret. The listen socket and its
        // connections take their handles from the same counter.
        NRandomCryptographicGenerator::GetData(sizeof(listen->mChallengeSecret), listen->mChallengeSecret);
        listen->mHandle = mNextHandle++;
        const HVodirListenSocket handle = listen->mHandle;
        mListenSockets.emplace(handle, std::move(listen));
        return handle;
    }
    Log(kLogWarning, NString::Format("Cannot create listen socket.  %@", error));
    return 0;
}

bool CVodirNetTransport::CloseListenSocket(HVodirListenSocket handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mListenSockets.find(handle);
    if (found == mListenSockets.end())
        return false;
    // The handles are copied first because CloseConnection erases entries from the very map being
    // walked.
    std::vector<HVodirConnection> connections;
    for (const auto& [remote, connection] : found->second->mConnections)
        connections.push_back(connection);
    for (const HVodirConnection connection : connections)
        CloseConnection(connection);
    if (found->second->mOwned)
        ::close(found->second->mSocket);
    mListenSockets.erase(found);
    return true;
}

bool CVodirNetTransport::Vodir_ConnectToIPAddress(const VodirTransportAddress& remote, HVodirListenSocket handle,
                                                  const VodirTransportIdentity& remoteIdentity)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mListenSockets.find(handle);
    if (found == mListenSockets.end() || !remote.IsValid())
        return false;
    // Both identities must be four generic bytes, because the rendezvous tokens are built from the
    // two 32-bit IDs.
    if (!remoteIdentity.IsGenericBytes(4) || !mIdentity.IsGenericBytes(4))
    {
        Log(kLogBug, "Identity wasn't an ID");
        return false;
    }
    const uint32_t local = mIdentity.GetUInt32();
    const uint32_t peer = remoteIdentity.GetUInt32();
    // The arguments are swapped between the two tokens, so each side's send token is the other
    // side's expected token. Only a rendezvous starts here; the connection comes later from
    // Received_Rendezvous.
    StartRendezvous(*found->second, remote, VodirRendezvousToken(local, peer), VodirRendezvousToken(peer, local),
                    Now());
    return true;
}

void CVodirNetTransport::StartRendezvous(ListenSocket& listen, const VodirTransportAddress& remote,
                                         uint64_t sendToken, uint64_t expectedToken, int64_t now)
{
    auto rendezvous = std::make_unique<RendezvousConnection>();
    rendezvous->mRemote = remote;
    rendezvous->mKey = SecureRandom32();
    rendezvous->mSendToken = sendToken;
    rendezvous->mExpectedToken = expectedToken;
    // Scheduling for now makes the first packet go out on the next RunFrame.
    rendezvous->mNextRun = now;
    listen.mRendezvousConnections.push_back(std::move(rendezvous));
}

void CVodirNetTransport::RunRendezvous(ListenSocket& listen, int64_t now)
{
    auto& list = listen.mRendezvousConnections;
    // The index advances only when an entry stays, because finished entries are erased in place.
    for (size_t i = 0; i < list.size();)
    {
        RendezvousConnection& r = *list[i];
        if (now < r.mNextRun)
        {
            ++i;
            continue;
        }
        const auto packet = VodirRendezvousMakePacket(r.mKey, r.mSendToken);
        SendDatagram(listen, r.mRemote, packet.data(), packet.size());
        ++mRendezvousPacketsSent;
        if (++r.mSendCount < kRendezvousPackets)
        {
            r.mNextRun = now + kRendezvousInterval;
            ++i;
            continue;
        }
        // After its last packet, the rendezvous is kept as recent, so the peer's connection
        // request is still accepted for 30 s.
        listen.mRecent.push_back({r.mRemote, r.mExpectedToken, now + kRecentRendezvousTime});
        list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void CVodirNetTransport::Received_Rendezvous(ListenSocket& listen, const uint8_t* body,
                                             const VodirTransportAddress& from, int64_t now)
{
    const uint64_t token = VodirRendezvousReadToken(body);
    for (const auto& pending : listen.mRendezvousConnections)
    {
        if (!(pending->mRemote == from) || token != pending->mExpectedToken)
            continue;
        const VodirRendezvousBody ours = VodirRendezvousMakeBody(pending->mKey, token);
        // The tie-break compares a body built from our own key with the body we received. Only
        // when ours sorts higher do we open the connection. Otherwise the pending entry stays,
        // keeps sending, and waits for the peer's request.
        if (std::memcmp(ours.data(), body, ours.size()) <= 0)
            continue;

        // Every pending entry with this token is retired, including any for other addresses of the
        // same peer, so no second connection starts.
        auto& list = listen.mRendezvousConnections;
        for (auto it = list.begin(); it != list.end();)
        {
            if ((*it)->mExpectedToken == token)
            {
                listen.mRecent.push_back({(*it)->mRemote, token, now + kRecentRendezvousTime});
                it = list.erase(it);
            }
            else
                ++it;
        }
        Log(kLogVerbose, NString::Format("Found a match. Initiating connection to %@", from.ToString()));
        // The peer's identity is taken from the upper 32 bits of the token and handed to the
        // connection as the identity it must present.
        const VodirTransportIdentity expected = IdentityFromUInt32(uint32_t(token >> 32));
        Vodir_ActuallyConnectToIPAddress(from, listen.mHandle, &expected);
        return;
    }
}

bool CVodirNetTransport::IsExpectedPeer(ListenSocket& listen, const VodirTransportAddress& from,
                                        const VodirTransportIdentity& identity, int64_t now) const
{
    if (!identity.IsGenericBytes(4))
        return false;
    const uint32_t claimed = identity.GetUInt32();
    // A peer is admitted when it comes from the rendezvous address and its four-byte identity
    // equals the upper 32 bits of the expected token, either for a pending entry or for an
    // unexpired recent one.
    for (const auto& pending : listen.mRendezvousConnections)
        if (pending->mRemote == from && uint32_t(pending->mExpectedToken >> 32) == claimed)
            return true;
    for (const RecentRendezvous& recent : listen.mRecent)
        if (recent.mRemote == from && now < recent.mUntil && uint32_t(recent.mExpectedToken >> 32) == claimed)
            return true;
    return false;
}

HVodirConnection CVodirNetTransport::ConnectByIPAddress(const VodirTransportAddress& remote)
{
    return Vodir_ActuallyConnectToIPAddress(remote, 0);
}

CVodirTransportConnection* CVodirNetTransport::NewConnection(ListenSocket& listen,
                                                             const VodirTransportAddress& remote)
{
    uint32_t localID = 0;
    // Random IDs are drawn until one is non-zero and unused, so 0 never names a connection.
    while (localID == 0 || mByLocalID.count(localID) != 0)
        localID = SecureRandom32();
    const HVodirConnection handle = mNextHandle++;
    // The send lambda keeps a raw pointer to the listen socket. This relies on CloseListenSocket
    // closing its connections before the listen socket is erased.
    ListenSocket* shared = &listen;
    auto connection = std::make_unique<CVodirTransportConnection>(
        handle, localID, remote, listen.mHandle, mIdentity,
        [this, shared, remote](const std::vector<uint8_t>& datagram) {
            SendDatagram(*shared, remote, datagram.data(), datagram.size());
        },
        [this, handle](int oldState) {
            // The status callback looks the connection up again by handle, so nothing is queued
            // once the connection has been removed.
            if (const CVodirTransportConnection* changed = Find(handle))
                mStatusQueue.push_back({handle, InfoOf(*changed), oldState});
        });
    connection->SetTiming(mTiming);
    connection->SetNagleTime(mNagleTime);
    CVodirTransportConnection* raw = connection.get();
    mConnections.emplace(handle, std::move(connection));
    mByLocalID.emplace(localID, handle);
    listen.mConnections.emplace(remote, handle);
    return raw;
}

HVodirConnection CVodirNetTransport::Vodir_ActuallyConnectToIPAddress(const VodirTransportAddress& remote,
                                                                      HVodirListenSocket handle,
                                                                      const VodirTransportIdentity* expected)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Handle 0 means no listen socket, which this transport does not support, so 0 is returned as
    // the failure handle.
    if (handle == 0)
    {
        // Every connection of the online client leaves from a STUN socket.
        Log(kLogBug, "This shouldn't be hit on our path");
        return 0;
    }
    const auto found = mListenSockets.find(handle);
    if (found == mListenSockets.end() || !remote.IsValid())
    {
        Log(kLogBug, "Currently treating this as an error");
        return 0;
    }
    // Only one connection per remote address is allowed on a listen socket, because incoming
    // datagrams are routed by source address.
    if (found->second->mConnections.count(remote) != 0)
    {
        Log(kLogWarning, "Cannot create IPv4 connection.  Already have a connection to remote");
        return 0;
    }
    CVodirTransportConnection* connection = NewConnection(*found->second, remote);
    connection->StartConnect(Now(), expected);
    return connection->GetHandle();
}

CVodirTransportConnection* CVodirNetTransport::Find(HVodirConnection connection) const
{
    const auto found = mConnections.find(connection);
    return found == mConnections.end() ? nullptr : found->second.get();
}

VodirConnectionInfo CVodirNetTransport::InfoOf(const CVodirTransportConnection& connection) const
{
    VodirConnectionInfo info;
    info.mRemote = connection.GetRemote();
    info.mIdentity = connection.GetPeerIdentity();
    info.mListenSocket = connection.GetListenSocket();
    info.mState = connection.GetState();
    info.mEndReason = connection.GetEndReason();
    info.mIncoming = connection.IsIncoming();
    return info;
}

int CVodirNetTransport::AcceptConnection(HVodirConnection handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    CVodirTransportConnection* connection = Find(handle);
    return connection == nullptr ? kVodirResultInvalidParam : connection->Accept(Now());
}

bool CVodirNetTransport::CloseConnection(HVodirConnection handle, int reason)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mConnections.find(handle);
    if (found == mConnections.end())
        return false;
    CVodirTransportConnection& connection = *found->second;
    connection.Close(reason);
    const auto listen = mListenSockets.find(connection.GetListenSocket());
    if (listen != mListenSockets.end())
        listen->second->mConnections.erase(connection.GetRemote());
    mByLocalID.erase(connection.GetLocalID());
    // Status changes still queued for this connection are dropped, so RunCallbacks never reports a
    // handle that no longer exists.
    std::erase_if(mStatusQueue, [handle](const VodirConnectionStatusChanged& c) { return c.mConnection == handle; });
    mConnections.erase(found);
    return true;
}

int CVodirNetTransport::SendMessageToConnection(HVodirConnection handle, const void* data, uint32_t size, int flags,
                                                int64_t* outMessageNumber)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    CVodirTransportConnection* connection = Find(handle);
    return connection == nullptr ? kVodirResultInvalidParam
                                 : connection->Send(data, size, flags, Now(), outMessageNumber);
}

int CVodirNetTransport::FlushMessagesOnConnection(HVodirConnection handle)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    CVodirTransportConnection* connection = Find(handle);
    return connection == nullptr ? kVodirResultInvalidParam : connection->Flush(Now());
}

int CVodirNetTransport::ReceiveMessagesOnConnection(HVodirConnection handle, std::vector<VodirTransportMessage>& out,
                                                    int max)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    CVodirTransportConnection* connection = Find(handle);
    return connection == nullptr ? -1 : connection->Receive(out, max);
}

bool CVodirNetTransport::GetConnectionInfo(HVodirConnection handle, VodirConnectionInfo& out) const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const CVodirTransportConnection* connection = Find(handle);
    if (connection == nullptr)
        return false;
    out = InfoOf(*connection);
    return true;
}

void CVodirNetTransport::RunCallbacks(const StatusCallback& callback)
{
    std::vector<VodirConnectionStatusChanged> changes;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // The queue is swapped out under the lock and the callbacks run after the lock is
        // released, so a callback may call back into the transport. With no callback, the changes
        // are discarded.
        changes.swap(mStatusQueue);
    }
    if (callback)
        for (const VodirConnectionStatusChanged& change : changes)
            callback(change);
}

void CVodirNetTransport::OnDatagram(ListenSocket& listen, const VodirTransportAddress& from, const uint8_t* data,
                                    size_t size, int64_t now)
{
    if (size == 0)
        return;
    // Datagrams from addresses with no connection go to the listen path, which handles rendezvous
    // and new connection requests.
    const auto registered = listen.mConnections.find(from);
    if (registered == listen.mConnections.end())
    {
        OnListenDatagram(listen, from, data, size, now);
        return;
    }
    CVodirTransportConnection* connection = Find(registered->second);
    if (connection == nullptr)
        return;
    const uint8_t lead = data[0];
    // A rendezvous packet from a connected address is only logged. STUN messages are left alone,
    // since the STUN client shares the socket.
    if (lead == kVodirRendezvousLeadByte)
        ReportBadPacket("Ignoring rendezvous packet on connected socket", now);
    else if (VodirSTUNIsMessage(data, size))
        return;
    else if (lead == VodirTransportWire::kConnectRequest || lead == VodirTransportWire::kConnectAccept)
    {
        VodirTransportWire::Hello hello;
        if (VodirTransportWire::ReadHello(lead, data, size, hello))
            connection->ReceiveHello(lead, hello, now);
        else
            ReportBadPacket("Malformed connection handshake", now);
    }
    else if (lead == VodirTransportWire::kSealed)
        connection->ReceiveSealed(data, size, now);
    else
        ReportBadPacket(NString::Format("Lead byte 0x%02x not a known message ID", unsigned(lead)), now);
}

void CVodirNetTransport::OnListenDatagram(ListenSocket& listen, const VodirTransportAddress& from,
                                          const uint8_t* data, size_t size, int64_t now)
{
    const uint8_t lead = data[0];
    if (lead == kVodirRendezvousLeadByte)
    {
        if (!VodirRendezvousIsWellFormed(data, size))
        {
            ReportBadPacket("Invalid rendezvous packet", now);
            return;
        }
        Log(kLogVerbose, "RendezvousPacket received");
        Received_Rendezvous(listen, data + 3, from, now);
        return;
    }
    // STUN traffic shares this socket and is ignored here.
    if (VodirSTUNIsMessage(data, size))
        return;
    if (lead == VodirTransportWire::kConnectRequest)
    {
        VodirTransportWire::Hello request;
        if (!VodirTransportWire::ReadHello(lead, data, size, request))
        {
            ReportBadPacket("Malformed connection handshake", now);
            return;
        }
        // Only the peer we are meeting may connect, and only from where we are meeting it.
        if (!IsExpectedPeer(listen, from, request.mIdentity, now))
            return;
        NewConnection(listen, from)->StartIncoming(request, now);
        return;
    }
    // Accept and sealed packets from an unknown address are dropped without a report.
    if (lead == VodirTransportWire::kConnectAccept || lead == VodirTransportWire::kSealed)
        return; // for a connection that is gone
    ReportBadPacket(NString::Format("Invalid lead byte 0x%02x", unsigned(lead)), now);
}

void CVodirNetTransport::RunFrame()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // One timestamp serves the whole frame, so every datagram and timer in it sees the same time.
    const int64_t now = Now();
    uint8_t buffer[2048];
    // The handles are copied, and each one is looked up again before every read, because handling
    // a datagram can close a listen socket.
    std::vector<HVodirListenSocket> handles;
    for (const auto& [handle, listen] : mListenSockets)
        handles.push_back(handle);
    for (const HVodirListenSocket handle : handles)
    {
        for (int i = 0; i < kDatagramsPerFrame; ++i)
        {
            const auto found = mListenSockets.find(handle);
            if (found == mListenSockets.end())
                break;
            sockaddr_storage from{};
            socklen_t length = sizeof(from);
            const ssize_t got = recvfrom(found->second->mSocket, buffer, sizeof(buffer), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0)
                break;
            OnDatagram(*found->second, VodirTransportAddress(from), buffer, size_t(got), now);
        }
    }
    // Rendezvous sending and the expiry of recent rendezvous entries happen after all datagrams
    // are read. Then every connection runs its timers.
    for (const auto& [handle, listen] : mListenSockets)
    {
        RunRendezvous(*listen, now);
        std::erase_if(listen->mRecent, [now](const RecentRendezvous& r) { return now >= r.mUntil; });
    }
    for (const auto& [handle, connection] : mConnections)
        connection->Think(now);
}

void CVodirNetTransport::StartServiceThread()
{
    // A thread that is already running is kept. Each loop waits at most 5 ms for a readable
    // socket, or sleeps 5 ms when there are none, then runs a frame either way so the timers keep
    // advancing.
    if (mServiceThread.joinable())
        return;
    mServiceStop = false;
    mServiceThread = std::thread([this] {
        while (!mServiceStop)
        {
            std::vector<pollfd> sockets;
            {
                std::lock_guard<std::recursive_mutex> lock(mLock);
                for (const auto& [handle, listen] : mListenSockets)
                    sockets.push_back({listen->mSocket, POLLIN, 0});
            }
            if (sockets.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            else
                poll(sockets.data(), sockets.size(), 5);
            RunFrame();
        }
    });
}

void CVodirNetTransport::StopServiceThread()
{
    if (!mServiceThread.joinable())
        return;
    // The flag is seen at the top of the next loop, so join waits for at most one wait of up to 5
    // ms plus one frame.
    mServiceStop = true;
    mServiceThread.join();
}

int CVodirNetTransport::GetRendezvousPacketsSent() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRendezvousPacketsSent;
}

int CVodirNetTransport::GetPendingRendezvousCount(HVodirListenSocket handle) const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const auto found = mListenSockets.find(handle);
    // Returns 0 both for an unknown handle and for a listen socket with no rendezvous pending.
    return found == mListenSockets.end() ? 0 : int(found->second->mRendezvousConnections.size());
}

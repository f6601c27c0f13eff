/*
 * Tests the WinSock layer built on POSIX sockets by mixing brixwin_ wrappers and WinSock calls
 * with native calls such as fcntl and getsockopt. This shows that options, ioctls and error codes
 * are translated to their POSIX forms. LoopbackListener supplies a bound, listening loopback
 * socket for the connect test. A failing call leaves a pending error for its own thread, and
 * WSAGetLastError returns that once before falling back to translating errno. The
 * NetworkListManager test checks a COM object that answers from the same network-status answers
 * the WinINet layer uses.
 */
#include "Internet/BrixNetworkStatus.h"
#include "Sockets/INetworkListManager_Mac.h"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace WinSockTests
{
// A listening TCP socket on an ephemeral port of 127.0.0.1.
struct LoopbackListener
{
    // The address is zeroed, so its port is 0 and bind picks a free one. getsockname reads back
    // the actual port so clients can connect to address.
    LoopbackListener()
    {
        socket = brixwin_socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(socket, 4);
        socklen_t length = sizeof(address);
        getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        this->address = address;
    }
    ~LoopbackListener() { closesocket(socket); }

    SOCKET socket = -1;
    sockaddr_in address{};
};

TEST(WinSock, StartupVersions)
{
    WSADATA data{};
    // Asking for 0x0101 is granted as asked, while wHighVersion reports 0x0202. A request for
    // 0x0203 is refused.
    EXPECT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_EQ(data.iMaxSockets, 1024);
    EXPECT_STREQ(data.szDescription, "Vodir WinSock");
    EXPECT_STREQ(data.szSystemStatus, "Active");
    EXPECT_NE(data.lpVendorInfo, nullptr);
    EXPECT_EQ(WSAStartup(0x0203, &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(WinSock, NonBlockingConnectAndTransfer)
{
    LoopbackListener listener;
    SOCKET client = brixwin_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    ULONG on = 1;
    // WS_FIONBIO is passed on as O_NONBLOCK on the underlying descriptor, which fcntl confirms.
    ASSERT_EQ(ioctlsocket(client, LONG(WS_FIONBIO), &on), 0);
    EXPECT_NE(fcntl(client, F_GETFL) & O_NONBLOCK, 0);

    const int connected =
        brixwin_connect(client, reinterpret_cast<const sockaddr*>(&listener.address), sizeof(listener.address));
    // A loopback connect can finish at once. Only when it does not are the in-progress errors and
    // select checked.
    if (connected != 0)
    {
        // In progress: the pending error once, then the thread's errno.
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        errno = EINPROGRESS;
        EXPECT_EQ(WSAGetLastError(), WSAEINPROGRESS);
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(client, &writable);
        timeval wait{5, 0};
        // nfds is 0, and the wrapper still reports the one writable socket.
        ASSERT_EQ(brixwin_select(0, nullptr, &writable, nullptr, &wait), 1);
    }
    int length = sizeof(sockaddr_in);
    sockaddr_in peer{};
    SOCKET server = brixwin_accept(listener.socket, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_GE(server, 0);
    EXPECT_EQ(brixwin_send(client, "ping", 4, 0), 4);
    char buffer[8] = {};
    EXPECT_EQ(brixwin_recv(server, buffer, sizeof(buffer), 0), 4);
    EXPECT_STREQ(buffer, "ping");

    ULONG pending = 0;
    EXPECT_EQ(ioctlsocket(server, LONG(WS_FIONREAD), &pending), 0);
    // The 4 bytes were already read, so nothing is left pending.
    EXPECT_EQ(pending, 0u);
    // A null length pointer fails with WSAEFAULT.
    EXPECT_EQ(brixwin_getpeername(server, reinterpret_cast<sockaddr*>(&peer), nullptr), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(brixwin_getpeername(server, reinterpret_cast<sockaddr*>(&peer), &length), 0);

    // A write to a closed peer reports an error instead of raising a signal.
    closesocket(server);
    // Sends can succeed for a while after the peer closes, so the loop retries for up to 100
    // attempts, 1 ms apart, until one fails.
    for (int attempt = 0; attempt < 100 && brixwin_send(client, "x", 1, 0) == 1; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(brixwin_send(client, "x", 1, 0), -1);
    closesocket(client);
}

TEST(WinSock, SocketOptionTranslation)
{
    SOCKET s = brixwin_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    // WinSock gives the receive timeout in milliseconds; it is turned into a timeval, so 2500 ms
    // reads back as 2 s and 500000 µs.
    const uint32_t milliseconds = 2500;
    ASSERT_EQ(brixwin_setsockopt(s, WS_SOL_SOCKET, WS_SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
                                 sizeof(milliseconds)),
              0);
    timeval time{};
    socklen_t size = sizeof(time);
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &time, &size), 0);
    EXPECT_EQ(time.tv_sec, 2);
    EXPECT_EQ(time.tv_usec, 500000);

    const char exclusive = 0;
    // Setting WS_SO_EXCLUSIVEADDRUSE to 0 turns on SO_REUSEADDR on the native socket.
    ASSERT_EQ(brixwin_setsockopt(s, WS_SOL_SOCKET, WS_SO_EXCLUSIVEADDRUSE, &exclusive, 1), 0);
    int reuse = 0;
    size = sizeof(reuse);
    getsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, &size);
    EXPECT_EQ(reuse, 1);

    const int on = 1;
    // This option is given at IPPROTO_IP level yet comes out as the socket-level SO_BROADCAST.
    EXPECT_EQ(brixwin_setsockopt(s, IPPROTO_IP, WS_IP_RECEIVE_BROADCAST, reinterpret_cast<const char*>(&on),
                                 sizeof(on)),
              0);
    int broadcast = 0;
    size = sizeof(broadcast);
    getsockopt(s, SOL_SOCKET, SO_BROADCAST, &broadcast, &size);
    EXPECT_EQ(broadcast, 1);

    EXPECT_EQ(brixwin_setsockopt(s, IPPROTO_IP, WS_IP_DONTFRAGMENT, reinterpret_cast<const char*>(&on), sizeof(on)),
              -1);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    // A socket of -1 fails and leaves WSAENOTSOCK pending; the check below relies on that.
    EXPECT_EQ(brixwin_setsockopt(-1, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<const char*>(&on), 4), -1);
    // An unknown command leaves the pending error alone.
    ULONG argument = 0;
    // After the failed command, WSAGetLastError still returns the WSAENOTSOCK left pending by the
    // setsockopt above.
    EXPECT_EQ(ioctlsocket(s, 0x12345678, &argument), -1);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    closesocket(s);
}

TEST(WinSock, PendingErrorBelongsToItsThread)
{
    const int on = 1;
    EXPECT_EQ(brixwin_setsockopt(-1, WS_SOL_SOCKET, WS_SO_BROADCAST, reinterpret_cast<const char*>(&on), 4), -1);
    int seenElsewhere = -1;
    // The other thread sees no pending error and, with errno 0, gets 0. This thread's pending
    // error survives the join.
    std::thread other([&] {
        errno = 0;
        seenElsewhere = WSAGetLastError();
    });
    other.join();
    EXPECT_EQ(seenElsewhere, 0);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(WinSock, ErrnoTranslation)
{
    // Each pair maps an errno value to the WinSock code expected for it. EDOM has no entry of its
    // own, so it comes out as WSABASEERR plus the errno value.
    const std::pair<int, int> cases[] = {{0, 0},
                                         {EACCES, WSAEACCES},
                                         {ENOENT, WSATYPE_NOT_FOUND},
                                         {EPIPE, WSAECONNRESET},
                                         {ECONNREFUSED, WSAECONNREFUSED},
                                         {EAGAIN, WSAEWOULDBLOCK},
                                         {EDOM, WSABASEERR + EDOM}};
    for (const auto& [error, expected] : cases)
    {
        errno = error;
        EXPECT_EQ(WSAGetLastError(), expected) << error;
    }
}

TEST(NetworkListManager, AnswersFromTheNetworkStatus)
{
    void* object = nullptr;
    ASSERT_EQ(Brixwin::CreateNetworkListManager(IID_INetworkListManager, &object), S_OK);
    auto* manager = static_cast<INetworkListManager*>(object);
    const Brixwin::BrixNetworkStatusAnswers answers{true, false, false};
    Brixwin::SetBrixNetworkStatusAnswers(&answers);
    // The value starts at 7 so each getter is seen to overwrite it.
    VARIANT_BOOL value = 7;
    EXPECT_EQ(manager->get_IsConnected(&value), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(manager->get_IsConnectedToInternet(&value), S_OK);
    EXPECT_EQ(value, 0);
    Brixwin::SetBrixNetworkStatusAnswers(nullptr);

    void* other = nullptr;
    // Asking for INetworkListManager itself returns E_NOINTERFACE and nulls the out pointer. The
    // other GUID succeeds and adds a reference, so the count goes from 1 to 2 and the two Releases
    // bring it to 1 and then 0.
    EXPECT_EQ(manager->QueryInterface(IID_INetworkListManager, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    const GUID unknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(manager->QueryInterface(unknown, &other), S_OK);
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(manager->Release(), 0u);
    // A null out pointer gives E_POINTER.
    EXPECT_EQ(Brixwin::CreateNetworkListManager(IID_INetworkListManager, nullptr), E_POINTER);
}
} // namespace WinSockTests

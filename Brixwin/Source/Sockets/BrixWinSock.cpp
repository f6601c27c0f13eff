// WinSock over the host's sockets, for the script socket library.

#include <windows.h>
#include <winsock2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// The error a WinSock call left for this thread's next WSAGetLastError; 0 when none.
thread_local uint32_t tPendingError = 0;

// Handed out as lpVendorInfo. A static array keeps the pointer valid for the whole program.
char gVendorInformation[] = "Vodir";

// Zero-fills first, so the field is always terminated, and text longer than size - 1 is cut. size
// must be at least 1.
void CopyField(char* field, size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

int TranslateErrno(int error)
{
    switch (error)
    {
    case 0:
        return 0;
    case EPERM:
    case EACCES:
        return WSAEACCES;
    case ENOENT:
        return WSATYPE_NOT_FOUND;
    case ENOTTY:
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EPIPE:
    case ECONNRESET:
        return WSAECONNRESET;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default:
        // Unlisted host numbers are offset by WSABASEERR, so they stay distinct from success and
        // from the mapped codes.
        return WSABASEERR + error;
    }
}

// Windows socket-level option numbers to the host's.
int TranslateSocketOption(int option)
{
    switch (option)
    {
    case 0x0001: return SO_DEBUG;
    case WS_SO_REUSEADDR: return SO_REUSEADDR;
    case WS_SO_KEEPALIVE: return SO_KEEPALIVE;
    case 0x0010: return SO_DONTROUTE;
    case WS_SO_BROADCAST: return SO_BROADCAST;
    case WS_SO_LINGER: return SO_LINGER;
    case 0x0100: return SO_OOBINLINE;
    case WS_SO_SNDBUF: return SO_SNDBUF;
    case WS_SO_RCVBUF: return SO_RCVBUF;
    case 0x1003: return SO_SNDLOWAT;
    case 0x1004: return SO_RCVLOWAT;
    case 0x1007: return SO_ERROR;
    case 0x1008: return SO_TYPE;
    // Unlisted numbers pass through unchanged, as do those in TranslateIPOption.
    default: return option;
    }
}

int TranslateIPOption(int option)
{
    switch (option)
    {
    case 1: return IP_OPTIONS;
    case 2: return IP_HDRINCL;
    case 3: return IP_TOS;
    case 4: return IP_TTL;
    case 9: return IP_MULTICAST_IF;
    case 10: return IP_MULTICAST_TTL;
    case 11: return IP_MULTICAST_LOOP;
    case 12: return IP_ADD_MEMBERSHIP;
    case 13: return IP_DROP_MEMBERSHIP;
    default: return option;
    }
}
} // namespace

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The requested word is compared as a whole with 0x0202, then echoed back as wVersion.
    if (wVersionRequested > 0x0202)
        return WSAVERNOTSUPPORTED;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    lpWSAData->wVersion = wVersionRequested;
    lpWSAData->wHighVersion = 0x0202;
    lpWSAData->iMaxSockets = 1024;
    lpWSAData->iMaxUdpDg = 65535;
    lpWSAData->lpVendorInfo = gVendorInformation;
    CopyField(lpWSAData->szDescription, sizeof(lpWSAData->szDescription), "Vodir WinSock");
    CopyField(lpWSAData->szSystemStatus, sizeof(lpWSAData->szSystemStatus), "Active");
    return 0;
}

int WINAPI WSACleanup(void)
{
    // WSAStartup keeps no state, so cleanup has nothing to undo and calls need not pair.
    return 0;
}

int WINAPI WSAGetLastError(void)
{
    // A pending error wins and is cleared on read, so it is reported once. A non-blocking connect
    // leaves WSAEWOULDBLOCK here, instead of the translated EINPROGRESS.
    if (tPendingError != 0)
    {
        const uint32_t pending = tPendingError;
        tPendingError = 0;
        return int(pending);
    }
    return TranslateErrno(errno);
}

int WINAPI closesocket(SOCKET s)
{
    return close(s);
}

int WINAPI ioctlsocket(SOCKET s, LONG cmd, ULONG* argp)
{
    switch (uint32_t(cmd))
    {
    case WS_SIOCATMARK:
    case WS_FIONREAD:
    {
        int value = 0;
        // The host writes an int, which is widened into argp only on success.
        const int result = ioctl(s, uint32_t(cmd) == WS_FIONREAD ? FIONREAD : SIOCATMARK, &value);
        if (result == 0 && argp != nullptr)
            *argp = ULONG(value);
        return result;
    }
    case WS_FIONBIO:
    {
        const int flags = fcntl(s, F_GETFL, 0);
        if (flags == -1)
            return -1;
        // A null argp sets blocking mode.
        const bool nonBlocking = argp != nullptr && *argp != 0;
        return fcntl(s, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
    }
    default:
        // Unknown commands fail without setting a pending error, so WSAGetLastError reports
        // whatever errno holds.
        return -1;
    }
}

// This host has no per-socket "no SIGPIPE" option: the send calls pass MSG_NOSIGNAL instead.
SOCKET brixwin_socket(int af, int type, int protocol)
{
    const int s = socket(af, type, protocol);
    return s < 0 ? -1 : s;
}

SOCKET brixwin_accept(SOCKET s, sockaddr* addr, int* addrlen)
{
    socklen_t length = addrlen != nullptr ? socklen_t(*addrlen) : 0;
    // The length is passed as a socklen_t copy and written back only when accept succeeds.
    const int accepted = accept(s, addr, addrlen != nullptr ? &length : nullptr);
    if (addrlen != nullptr && accepted >= 0)
        *addrlen = int(length);
    return accepted < 0 ? -1 : accepted;
}

int brixwin_connect(SOCKET s, const sockaddr* name, int namelen)
{
    const int result = connect(s, name, socklen_t(namelen));
    // errno is read right after connect, before any other call can change it.
    if (result != 0 && errno == EINPROGRESS)
        tPendingError = WSAEWOULDBLOCK;
    return result;
}

int brixwin_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    if (s == -1)
    {
        tPendingError = WSAENOTSOCK;
        return -1;
    }
    if (level == IPPROTO_IP)
    {
        // Don't-fragment is refused with a no-protocol-option error and never reaches the host.
        if (optname == WS_IP_DONTFRAGMENT)
        {
            tPendingError = WSAENOPROTOOPT;
            return -1;
        }
        if (optname == WS_IP_RECEIVE_BROADCAST)
            return setsockopt(s, SOL_SOCKET, SO_BROADCAST, optval, socklen_t(optlen));
        return setsockopt(s, IPPROTO_IP, TranslateIPOption(optname), optval, socklen_t(optlen));
    }
    if (level == WS_SOL_SOCKET)
    {
        if (optname == WS_SO_SNDTIMEO || optname == WS_SO_RCVTIMEO)
        {
            if (optval == nullptr || optlen < int(sizeof(uint32_t)))
            {
                tPendingError = WSAEFAULT;
                return -1;
            }
            uint32_t milliseconds = 0;
            std::memcpy(&milliseconds, optval, sizeof(milliseconds));
            timeval time{};
            time.tv_sec = milliseconds / 1000;
            // Milliseconds split into seconds and microseconds: 2500 gives 2 s and 500000 µs.
            time.tv_usec = (milliseconds % 1000) * 1000;
            return setsockopt(s, SOL_SOCKET, optname == WS_SO_SNDTIMEO ? SO_SNDTIMEO : SO_RCVTIMEO, &time,
                              sizeof(time));
        }
        if (optname == WS_SO_EXCLUSIVEADDRUSE)
        {
            if (optval == nullptr || optlen < 1)
            {
                tPendingError = WSAEFAULT;
                return -1;
            }
            // The meaning is inverted: a non-zero first byte turns address reuse off, and zero
            // turns it on. Only that byte is read.
            const int reuse = optval[0] == 0 ? 1 : 0;
            return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        }
        // A null or short linger value falls through to the generic path below, with the raw
        // bytes.
        if (optname == WS_SO_LINGER && optval != nullptr && optlen >= 4)
        {
            // Windows keeps two 16-bit fields.
            uint16_t fields[2];
            std::memcpy(fields, optval, sizeof(fields));
            linger value{};
            value.l_onoff = fields[0];
            value.l_linger = fields[1];
            return setsockopt(s, SOL_SOCKET, SO_LINGER, &value, sizeof(value));
        }
        return setsockopt(s, SOL_SOCKET, TranslateSocketOption(optname), optval, socklen_t(optlen));
    }
    if (level == IPPROTO_IPV6 && optname == 27)
        return setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, optval, socklen_t(optlen));
    // Other levels and options pass to the host unchanged.
    return setsockopt(s, level, optname, optval, socklen_t(optlen));
}

int brixwin_send(SOCKET s, const char* buf, int len, int flags)
{
    // MSG_NOSIGNAL means writing to a closed peer fails with EPIPE, which is reported as
    // WSAECONNRESET, instead of raising a signal.
    return int(sendto(s, buf, size_t(len), flags | MSG_NOSIGNAL, nullptr, 0));
}

int brixwin_sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    return int(sendto(s, buf, size_t(len), flags | MSG_NOSIGNAL, to, socklen_t(tolen)));
}

int brixwin_recv(SOCKET s, char* buf, int len, int flags)
{
    return int(recv(s, buf, size_t(len), flags));
}

int brixwin_recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    socklen_t length = fromlen != nullptr ? socklen_t(*fromlen) : 0;
    const ssize_t result = recvfrom(s, buf, size_t(len), flags, from, fromlen != nullptr ? &length : nullptr);
    // fromlen is written back even when recvfrom fails.
    if (fromlen != nullptr)
        *fromlen = int(length);
    return int(result);
}

int brixwin_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout)
{
    // A zero or negative nfds is replaced by FD_SETSIZE, so every descriptor an fd_set can hold is
    // examined.
    return select(nfds <= 0 ? FD_SETSIZE : nfds, readfds, writefds, exceptfds, timeout);
}

int brixwin_getpeername(SOCKET s, sockaddr* name, int* namelen)
{
    // A null namelen fails with WSAEFAULT before the host is called.
    if (namelen == nullptr)
    {
        tPendingError = WSAEFAULT;
        return -1;
    }
    socklen_t length = socklen_t(*namelen);
    const int result = getpeername(s, name, &length);
    *namelen = int(length);
    return result;
}

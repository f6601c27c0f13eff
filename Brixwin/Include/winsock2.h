/*
 * Declares the WinSock entry points and constants on top of the host socket headers included
 * below. Option names, ioctl commands and error codes use Windows numbering and are defined here
 * as macros, while sockaddr, fd_set and timeval are the host types themselves. The plain-named
 * Windows calls (WSAStartup, WSACleanup, WSAGetLastError, closesocket, ioctlsocket) sit beside
 * brixwin_-prefixed forms of the BSD calls, which take Windows-style int lengths.
 */
#pragma once

// WinSock over the host's BSD sockets: socket handles are host descriptors, addresses, descriptor sets and
// time values are the host's records, and errors come back as WinSock numbers from WSAGetLastError.

#include "windef.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace Brixwin
{
using SOCKET = int;

// Both lengths leave out the terminating null, which is why each WSADATA array adds one byte.
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA
{
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
// The asserts pin the layout: the four 16-bit fields and the pointer fill 16 bytes, szDescription
// takes 257 bytes and ends at 273, szSystemStatus ends at 402, and padding to the pointer's 8-byte
// alignment brings the total to 408.
static_assert(sizeof(WSADATA) == 408);
static_assert(offsetof(WSADATA, szDescription) == 16 && offsetof(WSADATA, szSystemStatus) == 273);
using LPWSADATA = WSADATA*;
} // namespace Brixwin

using namespace Brixwin;

// Both are -1, the value the host socket calls return on failure, so a host -1 already reads as
// the WinSock failure value.
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#ifndef MAKEWORD
// Packs two bytes into a version word with the low byte first, so MAKEWORD(2, 2) is 0x0202 and
// MAKEWORD(1, 2) is 0x0201. The guard keeps any earlier definition.
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#endif

// Windows numbering of the options and commands the translation knows.
#define WS_SOL_SOCKET 0xFFFF
#define WS_SO_REUSEADDR 0x0004
#define WS_SO_KEEPALIVE 0x0008
#define WS_SO_BROADCAST 0x0020
#define WS_SO_LINGER 0x0080
#define WS_SO_SNDBUF 0x1001
#define WS_SO_RCVBUF 0x1002
#define WS_SO_SNDTIMEO 0x1005
#define WS_SO_RCVTIMEO 0x1006
// Unlike the rest, this one is negative: -5 is the bitwise complement of WS_SO_REUSEADDR
// (~0x0004), so it cannot clash with a positive option number.
#define WS_SO_EXCLUSIVEADDRUSE (-5)
#define WS_IP_DONTFRAGMENT 14
#define WS_IP_RECEIVE_BROADCAST 22
#define WS_FIONBIO 0x8004667E
#define WS_FIONREAD 0x4004667F
#define WS_SIOCATMARK 0x40047307

// Each error below is WSABASEERR plus a small offset; for example, WSAEWOULDBLOCK is 10000 + 35.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSATYPE_NOT_FOUND 10109

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup(void);
int WINAPI WSAGetLastError(void);
int WINAPI closesocket(SOCKET s);
int WINAPI ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);

// The prefix is needed because the host headers above already declare socket, accept, connect and
// the others under the plain names. These forms take int lengths where the host uses socklen_t,
// and setsockopt's level and option name take the WS_ numbers above.
SOCKET brixwin_socket(int af, int type, int protocol);
SOCKET brixwin_accept(SOCKET s, sockaddr* addr, int* addrlen);
int brixwin_connect(SOCKET s, const sockaddr* name, int namelen);
int brixwin_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int brixwin_send(SOCKET s, const char* buf, int len, int flags);
int brixwin_sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int brixwin_recv(SOCKET s, char* buf, int len, int flags);
int brixwin_recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int brixwin_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);
int brixwin_getpeername(SOCKET s, sockaddr* name, int* namelen);

#pragma once

// Name resolution and the TCP/IP records beside WinSock: the host's own.

#include "winsock2.h"

#include <netdb.h>
#include <netinet/tcp.h>

/*
 * Defines the URL components record in narrow and wide forms with the 64-bit Windows layout,
 * inside namespace Brixwin, then pulls the names into global scope so both internet headers share
 * one definition.
 */
#pragma once

// The URL components record shared by the WinINet and WinHTTP headers (one layout for both).

#include "windef.h"

namespace Brixwin
{
using INTERNET_PORT = WORD;
using HINTERNET = void*;
using LPHINTERNET = HINTERNET*;

struct URL_COMPONENTSA
{
    DWORD dwStructSize;
    LPSTR lpszScheme;
    DWORD dwSchemeLength;
    INT nScheme;
    LPSTR lpszHostName;
    DWORD dwHostNameLength;
    // A WORD, so a port runs from 0 to 65535.
    INTERNET_PORT nPort;
    LPSTR lpszUserName;
    DWORD dwUserNameLength;
    LPSTR lpszPassword;
    DWORD dwPasswordLength;
    LPSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
static_assert(sizeof(URL_COMPONENTSA) == 104);
// The DWORD at 0 and four bytes of padding put each pointer on an 8-byte boundary; after nPort at
// 36, two bytes of padding bring lpszUserName to 40, and the last DWORD is padded to 104.
static_assert(offsetof(URL_COMPONENTSA, nPort) == 36 && offsetof(URL_COMPONENTSA, lpszExtraInfo) == 88);

struct URL_COMPONENTSW
{
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INT nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};
static_assert(sizeof(URL_COMPONENTSW) == 104);

using LPURL_COMPONENTSA = URL_COMPONENTSA*;
using LPURL_COMPONENTSW = URL_COMPONENTSW*;
} // namespace Brixwin

using namespace Brixwin;

/*
 * Declares the WinHTTP interface: records shared with callers, the flag, option, status and error
 * numbers, and the entry points. Handles nest in call order. WinHttpOpen gives a session,
 * WinHttpConnect a connection on it, and WinHttpOpenRequest a request on that. Headers are added,
 * WinHttpSendRequest sends the request and WinHttpWriteData sends any further body.
 * WinHttpReceiveResponse, WinHttpQueryHeaders and WinHttpQueryDataAvailable/WinHttpReadData then
 * read the response, and WinHttpCloseHandle ends each handle. A status callback set on a handle
 * gets the request's context value with every status code.
 */
#pragma once

// WinHTTP: sessions, connections and requests with status callbacks, and URL cracking.

#include "windef.h"
#include "brixwin_urlcomponents.h"

// Defined before the namespace so that wininet.h, if it comes later, sees it and skips its own
// URL_COMPONENTS alias; whichever header is included first picks the alias, which is wide from
// this one.
#define BRIXWIN_WINHTTP_H 1

namespace Brixwin
{
using WINHTTP_STATUS_CALLBACK = void (*)(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                         LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);

// Record that comes with a request error: dwResult names the call that failed (API_SEND_REQUEST is
// one such value) and dwError holds its error code.
struct WINHTTP_ASYNC_RESULT
{
    DWORD_PTR dwResult;
    DWORD dwError;
};
// The 8-byte dwResult plus the 4-byte dwError is padded to 16; the assert fails on a target whose
// DWORD_PTR is not 8 bytes.
static_assert(sizeof(WINHTTP_ASYNC_RESULT) == 16);

struct WINHTTP_PROXY_INFO
{
    DWORD dwAccessType;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
};
// The 4-byte dwAccessType is padded to 8, followed by two 8-byte pointers: 24.
static_assert(sizeof(WINHTTP_PROXY_INFO) == 24);

struct WINHTTP_CURRENT_USER_IE_PROXY_CONFIG
{
    BOOL fAutoDetect;
    LPWSTR lpszAutoConfigUrl;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
};
// The BOOL is padded to 8 ahead of three pointers, so 8 + 24 = 32.
static_assert(sizeof(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG) == 32);

struct WINHTTP_AUTOPROXY_OPTIONS
{
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
};
// No padding falls between fields: 4+4, two 8-byte pointers, then 4+4 for dwReserved and the BOOL.
// Moving dwReserved ahead of lpvReserved would add padding, grow the record to 40 and trip the
// assert.
static_assert(sizeof(WINHTTP_AUTOPROXY_OPTIONS) == 32);

#ifndef BRIXWIN_WININET_H
using URL_COMPONENTS = URL_COMPONENTSW;
using LPURL_COMPONENTS = URL_COMPONENTSW*;
#endif
} // namespace Brixwin

using namespace Brixwin;

// All bits set rather than nullptr, because nullptr is a valid "no previous callback" result;
// WinHttpSetStatusCallback returns this on failure.
#define WINHTTP_INVALID_STATUS_CALLBACK ((WINHTTP_STATUS_CALLBACK)(intptr_t)-1)
// Named nulls for optional pointer arguments, so a call site shows which argument it leaves out.
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_HEADER_NAME_BY_INDEX nullptr
#define WINHTTP_NO_OUTPUT_BUFFER nullptr
#define WINHTTP_NO_HEADER_INDEX nullptr
#define WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH 0

// Same numbers as the INTERNET_OPEN_TYPE values in wininet.h; there is no 2 here.
#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
// These share their values with INTERNET_FLAG_ASYNC and INTERNET_FLAG_SECURE.
#define WINHTTP_FLAG_ASYNC 0x10000000
#define WINHTTP_FLAG_SECURE 0x00800000

// WinHTTP numbers schemes differently from WinINet: 1 is HTTP from WinHttpCrackUrl but
// INTERNET_SCHEME_FTP from InternetCrackUrl. The _WINHTTP suffix keeps the two sets of names
// apart.
#define INTERNET_SCHEME_HTTP_WINHTTP 1
#define INTERNET_SCHEME_HTTPS_WINHTTP 2

// Modifiers for WinHttpAddRequestHeaders, ORed together; COALESCE is the comma form.
#define WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON 0x01000000
#define WINHTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define WINHTTP_ADDREQ_FLAG_ADD 0x20000000
#define WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA 0x40000000
#define WINHTTP_ADDREQ_FLAG_COALESCE WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA
#define WINHTTP_ADDREQ_FLAG_REPLACE 0x80000000

#define WINHTTP_QUERY_CONTENT_LENGTH 5
#define WINHTTP_QUERY_STATUS_CODE 19
#define WINHTTP_QUERY_CONTENT_MD5 52
#define WINHTTP_QUERY_TRANSFER_ENCODING 63
#define WINHTTP_QUERY_CUSTOM 65535
// ORed into an info level to get the header as a DWORD, e.g. STATUS_CODE 19 | 0x20000000 =
// 0x20000013. WINHTTP_QUERY_CUSTOM reads the header named by pwszName.
#define WINHTTP_QUERY_FLAG_NUMBER 0x20000000

// The SECURITY_FLAG bits are ORed into the DWORD passed with WINHTTP_OPTION_SECURITY_FLAGS.
#define WINHTTP_OPTION_SECURITY_FLAGS 31
#define WINHTTP_OPTION_CONTEXT_VALUE 45
#define WINHTTP_OPTION_CLIENT_CERT_CONTEXT 47
#define WINHTTP_OPTION_SERVER_CERT_CONTEXT 78
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000

// Each status is a single bit, so the same numbers make up the dwNotificationFlags mask of
// WinHttpSetStatusCallback, and ALL_NOTIFICATIONS sets every bit.
#define WINHTTP_CALLBACK_STATUS_RESOLVING_NAME 0x00000001
#define WINHTTP_CALLBACK_STATUS_NAME_RESOLVED 0x00000002
#define WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER 0x00000004
#define WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER 0x00000008
#define WINHTTP_CALLBACK_STATUS_SENDING_REQUEST 0x00000010
#define WINHTTP_CALLBACK_STATUS_REQUEST_SENT 0x00000020
#define WINHTTP_CALLBACK_STATUS_HANDLE_CREATED 0x00000400
#define WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING 0x00000800
#define WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE 0x00020000
#define WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE 0x00040000
#define WINHTTP_CALLBACK_STATUS_READ_COMPLETE 0x00080000
#define WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE 0x00100000
#define WINHTTP_CALLBACK_STATUS_REQUEST_ERROR 0x00200000
#define WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE 0x00400000
#define WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS 0xFFFFFFFF
#define API_SEND_REQUEST 5

// These use the same 12000-range numbers as the ERROR_INTERNET codes; 12175 is
// ERROR_INTERNET_DECODING_FAILED there.
#define ERROR_WINHTTP_TIMEOUT 12002
#define ERROR_WINHTTP_INTERNAL_ERROR 12004
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007
#define ERROR_WINHTTP_CANNOT_CONNECT 12029
#define ERROR_WINHTTP_HEADER_NOT_FOUND 12150
#define ERROR_WINHTTP_SECURE_FAILURE 12175

HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                             DWORD dwFlags);
HINTERNET WINAPI WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort,
                                DWORD dwReserved);
HINTERNET WINAPI WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                    LPCWSTR pwszVersion, LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes,
                                    DWORD dwFlags);
BOOL WINAPI WinHttpAddRequestHeaders(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                     DWORD dwModifiers);
// dwContext is passed back to the status callback; dwTotalLength counts every body byte, the
// dwOptionalLength sent here plus any later WinHttpWriteData.
BOOL WINAPI WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                               DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext);
BOOL WINAPI WinHttpWriteData(HINTERNET hRequest, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                             LPDWORD lpdwNumberOfBytesWritten);
BOOL WINAPI WinHttpReceiveResponse(HINTERNET hRequest, LPVOID lpReserved);
// pwszName is used only with WINHTTP_QUERY_CUSTOM; lpdwBufferLength is in bytes.
BOOL WINAPI WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                                LPDWORD lpdwBufferLength, LPDWORD lpdwIndex);
BOOL WINAPI WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable);
BOOL WINAPI WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                            LPDWORD lpdwNumberOfBytesRead);
WINHTTP_STATUS_CALLBACK WINAPI WinHttpSetStatusCallback(HINTERNET hInternet,
                                                        WINHTTP_STATUS_CALLBACK lpfnInternetCallback,
                                                        DWORD dwNotificationFlags, DWORD_PTR dwReserved);
BOOL WINAPI WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                               int nReceiveTimeout);
BOOL WINAPI WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
BOOL WINAPI WinHttpQueryOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength);
BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet);
BOOL WINAPI WinHttpCheckPlatform(void);
BOOL WINAPI WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                                  WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions, WINHTTP_PROXY_INFO* pProxyInfo);
BOOL WINAPI WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* pProxyInfo);
BOOL WINAPI WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig);
// A dwUrlLength of 0 means pwszUrl ends at its null terminator.
BOOL WINAPI WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, URL_COMPONENTSW* lpUrlComponents);

// The WinINet functions: argument checks and conversions in front of the internet handle object.

#include "Internet/BrixNetworkStatus.h"
#include "Internet/BrixURLCracking.h"
#include "Internet/CHInternet.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
using namespace Brixwin;

// Sets ERROR_INVALID_HANDLE when FromHandle does not know the handle, so each caller can simply
// return failure.
CHInternet* ValidInternet(HINTERNET handle)
{
    CHInternet* internet = CHInternet::FromHandle(handle);
    if (internet == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return internet;
}

// A null pointer gives an empty string and a length of 0xFFFFFFFF reads up to the terminator; any
// other length is a count of UTF-16 units.
NString WideCounted(const WCHAR* text, DWORD length)
{
    if (text == nullptr)
        return NString();
    if (length == 0xFFFFFFFFu)
        return WideToString(text);
    return NString(std::u16string_view(text, length));
}


// Narrow header text as UTF-16, read up to its terminator for a length of 0xFFFFFFFF.
std::u16string NarrowHeaders(const char* headers, DWORD length)
{
    if (headers == nullptr)
        return std::u16string();
    // The text is decoded with the multibyte encoding from GetBrixMultiByteEncoding. The A
    // wrappers then pass the converted size, never 0xFFFFFFFF, so they accept a -1 length that the
    // W functions reject.
    const size_t size = length == 0xFFFFFFFFu ? std::strlen(headers) : size_t(length);
    return NString(headers, size, GetBrixMultiByteEncoding()).GetUTF16();
}

const WCHAR* OrNull(const std::u16string& text, bool keepNull)
{
    // Gives null for a null argument rather than a pointer to an empty string, so the W function
    // sees the same null the caller passed. The pointer lives only as long as text, which is why
    // each A wrapper keeps its converted strings in locals for the whole call.
    return keepNull ? nullptr : text.c_str();
}

BOOL QueryInfo(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index)
{
    CHInternet* internet = ValidInternet(request);
    if (internet == nullptr)
        return FALSE;
    // Shared by both HttpQueryInfo forms; no header name is ever passed.
    return internet->QueryHTTPResponse(level, NString(), buffer, length, index) ? TRUE : FALSE;
}

// Writes one cracked component into a wide or narrow record field.
void FillComponent(const NString& component, LPWSTR& pointer, DWORD& length, const WCHAR* url,
                   size_t urlLength)
{
    // A zero length means the component was not asked for, and the field is left untouched.
    if (length == 0)
        return;
    const std::u16string text = component.GetUTF16();
    // With a caller buffer, min(length, size) units are copied and the rest of the buffer
    // zero-filled; e.g. length 8 and host "example" give seven units and one zero. The length
    // field keeps the caller's value.
    if (pointer != nullptr)
    {
        const size_t count = std::min<size_t>(length, text.size());
        std::copy_n(text.begin(), count, pointer);
        std::fill(pointer + count, pointer + length, u'\0');
        return;
    }
    // Without a buffer the pointer goes to the first occurrence of the cracked text in the
    // caller's URL and the length to the text's size. Empty text, or decoded text absent from the
    // URL such as "a b" from "a%20b", gives a null pointer with the decoded length.
    const std::u16string_view whole(url, urlLength);
    const size_t found = text.empty() ? std::u16string_view::npos : whole.find(text);
    pointer = found != std::u16string_view::npos ? const_cast<LPWSTR>(url + found) : nullptr;
    length = DWORD(text.size());
}

void FillComponent(const NString& component, LPSTR& pointer, DWORD& length, const char* url, size_t urlLength)
{
    if (length == 0)
        return;
    // Same rules as the wide form; the component's narrow conversion is both copied and searched
    // for in the narrow URL.
    if (pointer != nullptr)
    {
        const std::string text = StringToNarrow(component);
        const size_t count = std::min<size_t>(length, text.size());
        std::memcpy(pointer, text.data(), count);
        std::memset(pointer + count, 0, length - count);
        return;
    }
    const std::string text = StringToNarrow(component);
    const std::string_view whole(url, urlLength);
    const size_t found = text.empty() ? std::string_view::npos : whole.find(text);
    pointer = found != std::string_view::npos ? const_cast<LPSTR>(url + found) : nullptr;
    length = DWORD(text.size());
}

bool CrackToRecord(const NString& url, DWORD flags, BrixGenericURL& cracked)
{
    // The whole URL is percent-decoded when either ICU_DECODE or ICU_ESCAPE is set. Any scheme
    // number other than 0 counts as known, so ftp passes here as well as http and https.
    cracked = SplitBrixGenericURL(url.GetStdString(), (flags & (ICU_DECODE | ICU_ESCAPE)) != 0);
    return GetBrixWinINetScheme(cracked.scheme) != 0;
}

// Cracks a URL into a wide or narrow record, whose unset fields point into the caller's own URL text.
template <typename Record, typename Char>
BOOL CrackIntoRecord(const NString& url, DWORD flags, const Char* text, size_t length, Record& record)
{
    BrixGenericURL cracked;
    const bool known = CrackToRecord(url, flags, cracked);
    FillComponent(cracked.scheme, record.lpszScheme, record.dwSchemeLength, text, length);
    FillComponent(cracked.host, record.lpszHostName, record.dwHostNameLength, text, length);
    FillComponent(cracked.user, record.lpszUserName, record.dwUserNameLength, text, length);
    FillComponent(cracked.password, record.lpszPassword, record.dwPasswordLength, text, length);
    FillComponent(cracked.path, record.lpszUrlPath, record.dwUrlPathLength, text, length);
    FillComponent(cracked.extra, record.lpszExtraInfo, record.dwExtraInfoLength, text, length);
    record.nPort = cracked.port;
    record.nScheme = GetBrixWinINetScheme(cracked.scheme);
    // Every field is filled before this check, so an unknown scheme still yields its components;
    // the number is then overwritten with INTERNET_SCHEME_UNKNOWN and the call fails.
    if (!known)
    {
        record.nScheme = INTERNET_SCHEME_UNKNOWN;
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    return TRUE;
}
} // namespace

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass,
                               DWORD dwFlags)
{
    // The access type must be 0 or 1 and an agent is required. Flags must be 0 or include
    // INTERNET_FLAG_ASYNC, and with it any other bits pass: ASYNC plus another flag is accepted,
    // that other flag alone is not.
    if ((dwAccessType != 0 && dwAccessType != 1) || lpszAgent == nullptr ||
        (dwFlags != 0 && (dwFlags & INTERNET_FLAG_ASYNC) == 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CHInternet* session = CHInternet::Create(WideToString(lpszAgent), dwAccessType, WideToString(lpszProxy),
                                             WideToString(lpszProxyBypass), dwFlags, kBrixInternetWinINet);
    return session->AsHINTERNET();
}

HINTERNET WINAPI InternetOpenA(LPCSTR lpszAgent, DWORD dwAccessType, LPCSTR lpszProxy, LPCSTR lpszProxyBypass,
                               DWORD dwFlags)
{
    const std::u16string agent = NarrowToWide(lpszAgent);
    const std::u16string proxy = NarrowToWide(lpszProxy);
    const std::u16string bypass = NarrowToWide(lpszProxyBypass);
    // Nulls stay null through OrNull, so a null agent is still rejected by InternetOpenW.
    return InternetOpenW(OrNull(agent, lpszAgent == nullptr), dwAccessType, OrNull(proxy, lpszProxy == nullptr),
                         OrNull(bypass, lpszProxyBypass == nullptr), dwFlags);
}

HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    CHInternet* session = ValidInternet(hInternet);
    if (session == nullptr)
        return nullptr;
    // Only the HTTP service is supported; any other service fails with ERROR_INVALID_PARAMETER.
    if (dwService != INTERNET_SERVICE_HTTP)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CHInternet* connection = session->CreateConnection(WideToString(lpszServerName), WideToString(lpszUserName),
                                                       WideToString(lpszPassword), nServerPort,
                                                       INTERNET_SERVICE_HTTP, dwFlags);
    if (connection == nullptr)
        return nullptr;
    // The caller's context is stored on the new connection, even when it is 0.
    connection->SetStatusContext(dwContext);
    return connection->AsHINTERNET();
}

HINTERNET WINAPI InternetConnectA(HINTERNET hInternet, LPCSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCSTR lpszUserName, LPCSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    const std::u16string server = NarrowToWide(lpszServerName);
    const std::u16string user = NarrowToWide(lpszUserName);
    const std::u16string password = NarrowToWide(lpszPassword);
    return InternetConnectW(hInternet, OrNull(server, lpszServerName == nullptr), nServerPort,
                            OrNull(user, lpszUserName == nullptr), OrNull(password, lpszPassword == nullptr),
                            dwService, dwFlags, dwContext);
}

HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName,
                                  LPCWSTR lpszVersion, LPCWSTR lpszReferrer, LPCWSTR*, DWORD dwFlags,
                                  DWORD_PTR dwContext)
{
    CHInternet* connection = ValidInternet(hConnect);
    if (connection == nullptr)
        return nullptr;
    // An object name is required, while a null verb becomes "GET"; the accept-type array is
    // ignored.
    if (lpszObjectName == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const NString verb = lpszVerb != nullptr ? WideToString(lpszVerb) : NString("GET");
    CHInternet* request = connection->CreateHTTPRequest(verb, WideToString(lpszObjectName),
                                                        WideToString(lpszVersion), WideToString(lpszReferrer),
                                                        std::vector<NString>(), dwFlags);
    if (request == nullptr)
        return nullptr;
    request->SetStatusContext(dwContext);
    return request->AsHINTERNET();
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET hConnect, LPCSTR lpszVerb, LPCSTR lpszObjectName, LPCSTR lpszVersion,
                                  LPCSTR lpszReferrer, LPCSTR*, DWORD dwFlags, DWORD_PTR dwContext)
{
    const std::u16string verb = NarrowToWide(lpszVerb);
    const std::u16string object = NarrowToWide(lpszObjectName);
    const std::u16string version = NarrowToWide(lpszVersion);
    const std::u16string referrer = NarrowToWide(lpszReferrer);
    // The accept types are not converted; null is passed, since HttpOpenRequestW ignores them.
    return HttpOpenRequestW(hConnect, OrNull(verb, lpszVerb == nullptr), OrNull(object, lpszObjectName == nullptr),
                            OrNull(version, lpszVersion == nullptr), OrNull(referrer, lpszReferrer == nullptr),
                            nullptr, dwFlags, dwContext);
}

BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                   DWORD dwModifiers)
{
    CHInternet* request = ValidInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // A 0xFFFFFFFF length is refused for wide headers; null headers reach AddRequestHeaders as an
    // empty string.
    if (lpszHeaders != nullptr && dwHeadersLength == 0xFFFFFFFFu)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return request->AddRequestHeaders(WideCounted(lpszHeaders, dwHeadersLength), dwModifiers) ? TRUE : FALSE;
}

BOOL WINAPI HttpAddRequestHeadersA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, DWORD dwModifiers)
{
    const std::u16string headers = NarrowHeaders(lpszHeaders, dwHeadersLength);
    return HttpAddRequestHeadersW(hRequest, OrNull(headers, lpszHeaders == nullptr), DWORD(headers.size()),
                                  dwModifiers);
}

BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength)
{
    CHInternet* request = ValidInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // The order of checks decides the error: an unknown handle gives ERROR_INVALID_HANDLE, then a
    // -1 header length or a handle that is not a request gives ERROR_INVALID_PARAMETER.
    if (lpszHeaders != nullptr && dwHeadersLength == 0xFFFFFFFFu)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!request->IsRequest())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lpszHeaders != nullptr)
        request->AddRequestHeaders(WideCounted(lpszHeaders, dwHeadersLength), 0xA0000000u);
    // The body is always replaced, by an empty one when lpOptional is null, and the request is
    // sent at once; the optional length is used only with a pointer.
    request->SetHTTPBody(lpOptional != nullptr ? NData(dwOptionalLength, lpOptional) : NData());
    return request->SendHTTPRequest() ? TRUE : FALSE;
}

BOOL WINAPI HttpSendRequestA(HINTERNET hRequest, LPCSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength)
{
    const std::u16string headers = NarrowHeaders(lpszHeaders, dwHeadersLength);
    return HttpSendRequestW(hRequest, OrNull(headers, lpszHeaders == nullptr), DWORD(headers.size()), lpOptional,
                            dwOptionalLength);
}

BOOL WINAPI HttpSendRequestExW(HINTERNET hRequest, LPINTERNET_BUFFERSW lpBuffersIn, LPINTERNET_BUFFERSW, DWORD,
                               DWORD_PTR)
{
    CHInternet* request = ValidInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // Begins a streamed upload with the total from the input buffers, or 0 without them; output
    // buffers, flags and context are ignored, and the handle is not checked to be a request.
    request->BeginRequest(lpBuffersIn != nullptr ? lpBuffersIn->dwBufferTotal : 0);
    return TRUE;
}

BOOL WINAPI InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                              LPDWORD lpdwNumberOfBytesWritten)
{
    CHInternet* request = ValidInternet(hFile);
    if (request == nullptr)
        return FALSE;
    if (!request->IsRequest() || (lpBuffer == nullptr && dwNumberOfBytesToWrite != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each write is reported as fully written. Unlike WinHttpWriteData, no write ends the upload
    // here; that takes HttpEndRequestW.
    request->WriteRequest(lpBuffer, dwNumberOfBytesToWrite);
    if (lpdwNumberOfBytesWritten != nullptr)
        *lpdwNumberOfBytesWritten = dwNumberOfBytesToWrite;
    return TRUE;
}

BOOL WINAPI HttpEndRequestW(HINTERNET hRequest, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR)
{
    CHInternet* request = ValidInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    if (!request->IsRequest())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // EndRequest's result is not checked: the call always returns FALSE with ERROR_IO_PENDING, so
    // the caller sees the end as still in progress.
    request->EndRequest();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead)
{
    CHInternet* request = ValidInternet(hFile);
    if (request == nullptr)
        return FALSE;
    return request->ReadHTTPRequest(lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead) ? TRUE : FALSE;
}

BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD, DWORD_PTR)
{
    CHInternet* request = ValidInternet(hFile);
    if (request == nullptr)
        return FALSE;
    return request->QueryDataAvailable(lpdwNumberOfBytesAvailable) ? TRUE : FALSE;
}

BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex)
{
    return QueryInfo(hRequest, dwInfoLevel, lpBuffer, lpdwBufferLength, lpdwIndex);
}

BOOL WINAPI HttpQueryInfoA(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex)
{
    // Numeric queries need no text conversion and go straight through.
    if ((dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0)
        return QueryInfo(hRequest, dwInfoLevel, lpBuffer, lpdwBufferLength, lpdwIndex);
    CHInternet* request = ValidInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    if (lpdwBufferLength == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Learn the text through a wide buffer of our own, then hand it over in the narrow encoding.
    DWORD wideLength = 0;
    // The first query passes no buffer to learn the size in bytes, and only
    // ERROR_INSUFFICIENT_BUFFER is tolerated; the second fills a buffer of that size and reports
    // the bytes used, which the resize below keeps.
    if (!request->QueryHTTPResponse(dwInfoLevel, NString(), nullptr, &wideLength, lpdwIndex) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return FALSE;
    std::u16string wide(wideLength / sizeof(WCHAR), u'\0');
    if (!request->QueryHTTPResponse(dwInfoLevel, NString(), wide.data(), &wideLength, lpdwIndex))
        return FALSE;
    wide.resize(wideLength / sizeof(WCHAR));
    const std::string narrow = StringToNarrow(NString(std::u16string_view(wide)));
    // The caller needs room for the narrow text plus a terminator, but success reports the length
    // without it: "OK" with a 2-byte buffer fails and reports 3, while 3 bytes receive "OK" and a
    // zero and report 2.
    if (lpBuffer == nullptr || *lpdwBufferLength < narrow.size() + 1)
    {
        *lpdwBufferLength = DWORD(narrow.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, narrow.c_str(), narrow.size() + 1);
    *lpdwBufferLength = DWORD(narrow.size());
    return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    CHInternet* internet = ValidInternet(hInternet);
    if (internet == nullptr)
        return FALSE;
    internet->CloseHandle();
    return TRUE;
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallback(HINTERNET hInternet,
                                                          INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    // FromHandle is used directly, so an unknown handle sets no error; notification flags are
    // always 0. The A and W forms below only forward here.
    CHInternet* internet = CHInternet::FromHandle(hInternet);
    if (internet == nullptr)
        return INTERNET_INVALID_STATUS_CALLBACK;
    const INTERNET_STATUS_CALLBACK previous = internet->GetStatusCallback();
    internet->SetStatusCallback(lpfnInternetCallback, 0);
    return previous;
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackA(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    return InternetSetStatusCallback(hInternet, lpfnInternetCallback);
}

INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallbackW(HINTERNET hInternet,
                                                           INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    return InternetSetStatusCallback(hInternet, lpfnInternetCallback);
}

BOOL WINAPI InternetGetConnectedState(LPDWORD lpdwFlags, DWORD)
{
    if (lpdwFlags == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool local = IsBrixLocalNetworkAvailable();
    const bool internet = IsBrixInternetAvailable();
    // LAN when a local network is present, OFFLINE otherwise, with CONFIGURED added when the
    // internet is reachable; e.g. no local network but internet gives OFFLINE | CONFIGURED and
    // TRUE. FALSE comes only when neither is available.
    DWORD flags = local ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    if (internet)
        flags |= INTERNET_CONNECTION_CONFIGURED;
    *lpdwFlags = flags;
    return local || internet ? TRUE : FALSE;
}

DWORD WINAPI InternetAttemptConnect(DWORD)
{
    // Returns 0 when the internet is reachable, else ERROR_INTERNET_CANNOT_CONNECT.
    return IsBrixInternetAvailable() ? 0 : ERROR_INTERNET_CANNOT_CONNECT;
}

BOOL WINAPI InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD, DWORD)
{
    // Without a URL only general availability is checked; with one, the whole URL text goes to
    // IsBrixHostReachable. Flags and the reserved value are ignored.
    if (lpszUrl == nullptr)
        return IsBrixInternetAvailable() ? TRUE : FALSE;
    return IsBrixHostReachable(WideToString(lpszUrl)) ? TRUE : FALSE;
}

BOOL WINAPI InternetCheckConnectionA(LPCSTR lpszUrl, DWORD, DWORD)
{
    if (lpszUrl == nullptr)
        return IsBrixInternetAvailable() ? TRUE : FALSE;
    return IsBrixHostReachable(NString(lpszUrl)) ? TRUE : FALSE; // read as UTF-8
}

BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW lpUrlComponents)
{
    if (lpszUrl == nullptr || lpUrlComponents == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A length of 0 means up to the terminator. Cracking reads a converted copy, while components
    // without buffers point into lpszUrl itself.
    const size_t length = dwUrlLength == 0 ? WideLength(lpszUrl) : dwUrlLength;
    return CrackIntoRecord(NString(std::u16string_view(lpszUrl, length)), dwFlags, lpszUrl, length,
                           *lpUrlComponents);
}

BOOL WINAPI InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSA lpUrlComponents)
{
    if (lpszUrl == nullptr || lpUrlComponents == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const size_t length = dwUrlLength == 0 ? std::strlen(lpszUrl) : dwUrlLength;
    // Cracking works on text decoded with the multibyte encoding, but unset fields are located in
    // the caller's original narrow bytes.
    return CrackIntoRecord(NString(lpszUrl, length, GetBrixMultiByteEncoding()), dwFlags, lpszUrl, length,
                           *lpUrlComponents);
}

HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext)
{
    if (ValidInternet(hInternet) == nullptr)
        return nullptr;
    if (lpszUrl == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BrixGenericURL cracked;
    // Always decoded, whatever dwFlags holds. ftp counts as known when cracking but is refused
    // here with ERROR_INTERNET_UNRECOGNIZED_SCHEME.
    const bool known = CrackToRecord(WideToString(lpszUrl), ICU_DECODE, cracked);
    const int scheme = GetBrixWinINetScheme(cracked.scheme);
    if (!known || (scheme != INTERNET_SCHEME_HTTP && scheme != INTERNET_SCHEME_HTTPS))
    {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }
    const std::u16string host = cracked.host.GetUTF16();
    const std::u16string user = cracked.user.GetUTF16();
    const std::u16string password = cracked.password.GetUTF16();
    // The request object is path and query joined; an empty user or password goes as null, so the
    // connection gets none.
    const std::u16string object = (cracked.path + cracked.extra).GetUTF16();
    HINTERNET connection = InternetConnectW(hInternet, host.c_str(), cracked.port, OrNull(user, user.empty()),
                                            OrNull(password, password.empty()), INTERNET_SERVICE_HTTP, 0,
                                            dwContext);
    if (connection == nullptr)
        return nullptr;
    // https adds INTERNET_FLAG_SECURE to the caller's flags; the request is always GET, with no
    // version or referrer.
    const DWORD flags = dwFlags | (scheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    HINTERNET request = HttpOpenRequestW(connection, u"GET", object.c_str(), nullptr, nullptr, nullptr, flags,
                                         dwContext);
    if (request == nullptr)
    {
        // The error code is saved before closing handles, so the closing calls cannot change what
        // the caller sees.
        const DWORD error = GetLastError();
        InternetCloseHandle(connection);
        SetLastError(error);
        return nullptr;
    }
    if (!HttpSendRequestW(request, lpszHeaders, dwHeadersLength, nullptr, 0))
    {
        const DWORD error = GetLastError();
        InternetCloseHandle(request);
        InternetCloseHandle(connection);
        SetLastError(error);
        return nullptr;
    }
    // On success only the request handle is returned; the connection handle is closed first.
    InternetCloseHandle(connection);
    return request;
}

HINTERNET WINAPI InternetOpenUrlA(HINTERNET hInternet, LPCSTR lpszUrl, LPCSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR dwContext)
{
    const std::u16string url = NarrowToWide(lpszUrl);
    // NarrowHeaders turns a -1 length into a real count, which InternetOpenUrlW then passes to
    // HttpSendRequestW.
    const std::u16string headers = NarrowHeaders(lpszHeaders, dwHeadersLength);
    return InternetOpenUrlW(hInternet, OrNull(url, lpszUrl == nullptr), OrNull(headers, lpszHeaders == nullptr),
                            DWORD(headers.size()), dwFlags, dwContext);
}

// Facilities that do not exist here: FALSE without an error.
BOOL WINAPI InternetGetLastResponseInfoA(LPDWORD, LPSTR, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI InternetGetLastResponseInfoW(LPDWORD, LPWSTR, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI HttpSendRequestExA(HINTERNET, LPINTERNET_BUFFERSA, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR)
{
    // Unlike HttpSendRequestExW, the narrow form begins no upload.
    return FALSE;
}

BOOL WINAPI HttpEndRequestA(HINTERNET, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR)
{
    return FALSE;
}

BOOL WINAPI InternetReadFileExA(HINTERNET, LPINTERNET_BUFFERSA, DWORD, DWORD_PTR)
{
    return FALSE;
}

BOOL WINAPI InternetGetCookieW(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI InternetSetCookieA(LPCSTR, LPCSTR, LPCSTR)
{
    return FALSE;
}

BOOL WINAPI InternetSetCookieW(LPCWSTR, LPCWSTR, LPCWSTR)
{
    return FALSE;
}

BOOL WINAPI InternetQueryOptionA(HINTERNET, DWORD, LPVOID, LPDWORD)
{
    // Options can be neither read nor set in either encoding; buffers and lengths are left
    // untouched.
    return FALSE;
}

BOOL WINAPI InternetQueryOptionW(HINTERNET, DWORD, LPVOID, LPDWORD)
{
    return FALSE;
}

BOOL WINAPI InternetSetOptionA(HINTERNET, DWORD, LPVOID, DWORD)
{
    return FALSE;
}

BOOL WINAPI InternetSetOptionW(HINTERNET, DWORD, LPVOID, DWORD)
{
    return FALSE;
}

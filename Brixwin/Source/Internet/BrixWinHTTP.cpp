// The WinHTTP functions: argument checks, upload-length rules and options in front of the internet handle
// object, and a URL cracker that reads the caller's UTF-16 text directly.

#include "Internet/CHInternet.h"
#include "Text/BrixNarrowText.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{
using namespace Brixwin;

// Status values passed to DispatchCallback: the first once WinHttpReceiveResponse has read a
// status code, the second after each WinHttpWriteData call, together with the number of bytes
// written.
constexpr uint32_t kStatusHeadersAvailable = 0x20000;
constexpr uint32_t kStatusWriteComplete = 0x100000;

// The certificate context record of the certificate layer: encoding type, encoded bytes and their size.
struct CertificateContextRecord
{
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    // Only pbCertEncoded and cbCertEncoded are read; the last two pointers keep the record at the
    // full size and field offsets of the caller's structure.
    void* pCertInfo;
    void* hCertStore;
};
// With 8-byte pointers the layout is a 4-byte DWORD, 4 bytes of padding, an 8-byte pointer,
// another DWORD with padding and two more pointers: 4+4+8+4+4+8+8 = 40. WinHttpSetOption accepts a
// certificate record only when the buffer length equals this size.
static_assert(sizeof(CertificateContextRecord) == 40);

// Returns null when FromHandle does not know the handle; the WinHTTP functions then return failure
// without setting a last error of their own.
CHInternet* GetInternet(HINTERNET handle)
{
    return CHInternet::FromHandle(handle);
}

// Accepts only a non-empty run of ASCII digits, with no sign or spaces, and fails on overflow:
// dividing the new total by 10 must give back the old one. With value 1844674407370955161, a next
// digit 5 gives 18446744073709551615 and passes, while 6 wraps to 0, 0/10 is 0, and parsing fails.
bool ParseUnsigned64(const NString& text, uint64_t& value)
{
    const std::string& bytes = text.GetStdString();
    if (bytes.empty())
        return false;
    value = 0;
    for (char c : bytes)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t next = value * 10 + uint64_t(c - '0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    return true;
}

// Step 7 of the send rules: a body still to come starts a streamed upload, else the request goes now.
BOOL SendOrBegin(CHInternet& request, uint64_t total, DWORD optionalLength)
{
    // A total larger than the bytes supplied now means more body follows through WinHttpWriteData,
    // so the request begins in streaming mode; e.g. total 100 with 40 optional bytes begins, while
    // total 40 with 40 bytes, or total 0, sends at once.
    if (total > optionalLength)
    {
        request.BeginRequest(0);
        return TRUE;
    }
    return request.SendHTTPRequest() ? TRUE : FALSE;
}

// Case is folded only for ASCII uppercase in text; ascii is compared as given, so it must be
// lowercase to match: "HTTPS" equals "https" but not "HTTPS". The lengths must be equal.
bool EqualsNoCase(std::u16string_view text, const char* ascii)
{
    const size_t length = std::strlen(ascii);
    if (text.size() != length)
        return false;
    for (size_t at = 0; at < length; ++at)
    {
        char16_t c = text[at];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(ascii[at]))
            return false;
    }
    return true;
}

// One component of a cracked URL into its record fields; false when the caller's buffer is too small.
bool FillHTTPComponent(const WCHAR* url, std::u16string_view component, LPWSTR& pointer, DWORD& length)
{
    // A zero length means the caller did not ask for this component; the field is left alone and
    // this counts as success.
    if (length == 0)
        return true;
    // With a caller buffer the component is copied with a terminating zero, so the buffer needs
    // size + 1 units; a 5-unit host such as "a.com" needs a length of at least 6, else
    // ERROR_INSUFFICIENT_BUFFER. The length field is not rewritten on this path.
    if (pointer != nullptr)
    {
        if (length < component.size() + 1)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        std::copy(component.begin(), component.end(), pointer);
        pointer[component.size()] = 0;
        return true;
    }
    if (component.size() > 0xFFFFFFFFu)
    {
        SetLastError(ERROR_WINHTTP_INTERNAL_ERROR);
        return false;
    }
    // Without a buffer the field points into the caller's text, since every component is a view of
    // it; a default-constructed view, such as an absent user, has no data and is pointed at the
    // URL start with length 0.
    pointer = const_cast<LPWSTR>(component.data() != nullptr ? component.data() : url);
    length = DWORD(component.size());
    return true;
}
} // namespace

HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                             DWORD dwFlags)
{
    // The session is tagged kBrixInternetWinHTTP; unlike InternetOpenW, no argument is checked
    // here.
    CHInternet* session = CHInternet::Create(WideToString(pszAgentW), dwAccessType, WideToString(pszProxyW),
                                             WideToString(pszProxyBypassW), dwFlags, kBrixInternetWinHTTP);
    return session->AsHINTERNET();
}

HINTERNET WINAPI WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD)
{
    CHInternet* session = GetInternet(hSession);
    if (session == nullptr)
        return nullptr;
    // The connection has no user name or password and always uses the HTTP service with flags 0,
    // whatever the port; the reserved last parameter is ignored.
    CHInternet* connection = session->CreateConnection(WideToString(pswzServerName), NString(), NString(),
                                                       nServerPort, CHInternet::kServiceHTTP, 0);
    return connection != nullptr ? connection->AsHINTERNET() : nullptr;
}

HINTERNET WINAPI WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                    LPCWSTR pwszVersion, LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes,
                                    DWORD dwFlags)
{
    CHInternet* connection = GetInternet(hConnect);
    if (connection == nullptr)
        return nullptr;
    std::vector<NString> acceptTypes;
    // The accept types form a null-terminated array: a null array gives an empty list, and the
    // first null entry ends it.
    for (LPCWSTR* type = ppwszAcceptTypes; type != nullptr && *type != nullptr; ++type)
        acceptTypes.push_back(WideToString(*type));
    CHInternet* request = connection->CreateHTTPRequest(WideToString(pwszVerb), WideToString(pwszObjectName),
                                                        WideToString(pwszVersion), WideToString(pwszReferrer),
                                                        acceptTypes, dwFlags);
    return request != nullptr ? request->AsHINTERNET() : nullptr;
}

BOOL WINAPI WinHttpAddRequestHeaders(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD, DWORD dwModifiers)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // The header length is ignored; WideToString reads the text up to its terminator.
    return request->AddRequestHeaders(WideToString(lpszHeaders), dwModifiers) ? TRUE : FALSE;
}

// Checks the declared body size against Content-Length and Transfer-Encoding, then either sends at
// once or begins a streamed upload. Headers passed in this call are added before the checks, so
// they count too.
BOOL WINAPI WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                               DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr || !request->IsRequest())
        return FALSE;
    if (lpszHeaders != nullptr)
    {
        // A header length of 0xFFFFFFFF means the text runs to its terminator; any other value is
        // a count of UTF-16 units.
        const NString headers = dwHeadersLength == 0xFFFFFFFFu
                                    ? WideToString(lpszHeaders)
                                    : NString(std::u16string_view(lpszHeaders, dwHeadersLength));
        request->AddRequestHeaders(headers, 0x20000000u);
    }
    const NString contentLength = request->GetRequestHeader("Content-Length");
    const NString transferEncoding = request->GetRequestHeader("Transfer-Encoding");
    if (contentLength.IsNotEmpty() && transferEncoding.IsNotEmpty())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The body and context are stored before the remaining checks, so they stay set on the request
    // even when a later check fails.
    if (lpOptional != nullptr)
        request->SetHTTPBody(NData(dwOptionalLength, lpOptional));
    if (dwContext != 0)
        request->SetStatusContext(dwContext);

    if (transferEncoding.IsNotEmpty())
    {
        // With Transfer-Encoding the whole body must come through WinHttpWriteData: any optional
        // pointer or length fails; otherwise the upload begins with a total of 0.
        if (lpOptional == nullptr && dwOptionalLength == 0)
        {
            request->BeginRequest(0);
            return TRUE;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (contentLength.IsEmpty())
        return SendOrBegin(*request, dwTotalLength, dwOptionalLength);

    uint64_t declared = 0;
    // A value that is not digits, or is too large for 64 bits, follows the unknown-length path
    // below; e.g. "abc" is handled like "4294967295".
    if (!ParseUnsigned64(contentLength, declared))
        declared = 0xFFFFFFFFu; // not a number: treated as unknown
    // A declared length of zero sends at once, ignoring the total and any optional bytes.
    if (declared == 0)
        return request->SendHTTPRequest() ? TRUE : FALSE;
    // An unknown or over-large length requires a total of 0. The request then streams, unless
    // exactly 0xFFFFFFFF optional bytes were given, since SendOrBegin begins only when the
    // declared size exceeds them.
    if (declared >= 0xFFFFFFFFu)
    {
        if (dwTotalLength != 0)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return SendOrBegin(*request, declared, dwOptionalLength);
    }
    // A finite length must equal the total: Content-Length 100 with total 100 and 30 optional
    // bytes begins a stream, while total 90 fails with ERROR_INVALID_PARAMETER.
    if (declared != dwTotalLength)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return SendOrBegin(*request, dwTotalLength, dwOptionalLength);
}

BOOL WINAPI WinHttpWriteData(HINTERNET hRequest, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite, LPDWORD)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr || !request->IsRequest())
        return FALSE;
    // A null buffer is accepted only for a zero-byte write, which is how a non-chunked upload
    // ends.
    if (lpBuffer == nullptr && dwNumberOfBytesToWrite != 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    request->WriteRequest(lpBuffer, dwNumberOfBytesToWrite);
    // A chunked upload ends with its last chunk; any other ends with a write of no bytes.
    bool ends = dwNumberOfBytesToWrite == 0;
    // "chunked" is matched ignoring case, and the last-chunk marker is searched only within this
    // write's bytes; e.g. a write of "5\r\nhello\r\n0\r\n\r\n" ends the request.
    if (!ends && request->GetRequestHeader("Transfer-Encoding").Contains("chunked", kNStringNoCase))
    {
        const std::string_view bytes(static_cast<const char*>(lpBuffer), dwNumberOfBytesToWrite);
        ends = bytes.find(std::string_view("0\r\n\r\n", 5)) != std::string_view::npos;
    }
    // The bytes are written before EndRequest, so the final data belongs to the body; if ending
    // fails, FALSE comes back before the write-complete notice is sent.
    if (ends && !request->EndRequest())
        return FALSE;
    request->DispatchCallback(kStatusWriteComplete, dwNumberOfBytesToWrite);
    return TRUE;
}

BOOL WINAPI WinHttpReceiveResponse(HINTERNET hRequest, LPVOID)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // The status code is queried only to learn whether a response exists; its value is discarded,
    // and only a successful query lets the headers-available notice go out.
    DWORD status = 0;
    DWORD length = sizeof(status);
    if (!request->QueryHTTPResponse(WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, NString(), &status,
                                    &length, nullptr))
        return FALSE;
    request->DispatchCallback(kStatusHeadersAvailable);
    return TRUE;
}

BOOL WINAPI WinHttpQueryHeaders(HINTERNET hRequest, DWORD dwInfoLevel, LPCWSTR pwszName, LPVOID lpBuffer,
                                LPDWORD lpdwBufferLength, LPDWORD lpdwIndex)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    // The name is converted for custom-header queries; buffer sizing and error codes come from
    // QueryHTTPResponse.
    return request->QueryHTTPResponse(dwInfoLevel, WideToString(pwszName), lpBuffer, lpdwBufferLength, lpdwIndex)
               ? TRUE
               : FALSE;
}

BOOL WINAPI WinHttpQueryDataAvailable(HINTERNET hRequest, LPDWORD lpdwNumberOfBytesAvailable)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    return request->QueryDataAvailable(lpdwNumberOfBytesAvailable) ? TRUE : FALSE;
}

BOOL WINAPI WinHttpReadData(HINTERNET hRequest, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                            LPDWORD lpdwNumberOfBytesRead)
{
    CHInternet* request = GetInternet(hRequest);
    if (request == nullptr)
        return FALSE;
    return request->ReadHTTPRequest(lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead) ? TRUE : FALSE;
}

WINHTTP_STATUS_CALLBACK WINAPI WinHttpSetStatusCallback(HINTERNET hInternet,
                                                        WINHTTP_STATUS_CALLBACK lpfnInternetCallback,
                                                        DWORD dwNotificationFlags, DWORD_PTR)
{
    CHInternet* internet = GetInternet(hInternet);
    if (internet == nullptr)
        return WINHTTP_INVALID_STATUS_CALLBACK;
    // Returns the callback that was in place before the replacement; the reserved argument is
    // ignored.
    const WINHTTP_STATUS_CALLBACK previous = internet->GetStatusCallback();
    internet->SetStatusCallback(lpfnInternetCallback, dwNotificationFlags);
    return previous;
}

BOOL WINAPI WinHttpSetTimeouts(HINTERNET hInternet, int nResolveTimeout, int nConnectTimeout, int nSendTimeout,
                               int nReceiveTimeout)
{
    // The range check comes before the handle lookup, so a value below -1 reports
    // ERROR_INVALID_PARAMETER even for an unknown handle.
    if (nResolveTimeout < -1 || nConnectTimeout < -1 || nSendTimeout < -1 || nReceiveTimeout < -1)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CHInternet* internet = GetInternet(hInternet);
    if (internet == nullptr)
        return FALSE;
    // -1 is passed on as 0 and every other value unchanged; e.g. (-1, 60000, 30000, -1) becomes
    // (0, 60000, 30000, 0).
    auto milliseconds = [](int value) { return value == -1 ? 0u : uint32_t(value); };
    return internet->SetTimeouts(milliseconds(nResolveTimeout), milliseconds(nConnectTimeout),
                                 milliseconds(nSendTimeout), milliseconds(nReceiveTimeout))
               ? TRUE
               : FALSE;
}

BOOL WINAPI WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength)
{
    CHInternet* internet = GetInternet(hInternet);
    if (internet == nullptr)
        return FALSE;
    switch (dwOption)
    {
    case WINHTTP_OPTION_SECURITY_FLAGS:
    {
        if (lpBuffer == nullptr || dwBufferLength < sizeof(DWORD))
            return FALSE;
        DWORD flags = 0;
        std::memcpy(&flags, lpBuffer, sizeof(flags));
        // Any one of the three ignore flags turns certificate validation off as a whole; flags
        // holding none of them return FALSE and leave validation as it was.
        if ((flags & (SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                      SECURITY_FLAG_IGNORE_CERT_DATE_INVALID)) == 0)
            return FALSE;
        return internet->DisableCertValidation(true) ? TRUE : FALSE;
    }
    case WINHTTP_OPTION_CONTEXT_VALUE:
    {
        // The context is read as a full DWORD_PTR, so the buffer must hold at least that many
        // bytes.
        if (lpBuffer == nullptr || dwBufferLength < sizeof(DWORD_PTR))
            return FALSE;
        DWORD_PTR context = 0;
        std::memcpy(&context, lpBuffer, sizeof(context));
        internet->SetStatusContext(context);
        return TRUE;
    }
    case WINHTTP_OPTION_CLIENT_CERT_CONTEXT:
    {
        // A null buffer returns success and leaves the stored certificate as it was.
        if (lpBuffer == nullptr)
            return TRUE;
        if (dwBufferLength != sizeof(CertificateContextRecord))
            return FALSE;
        const auto* record = static_cast<const CertificateContextRecord*>(lpBuffer);
        // The password is cleared and the encoded bytes are taken from the record; a record
        // without encoded bytes stores empty certificate data.
        internet->SetCertificatePassword(NString());
        internet->SetCertificateData(record->pbCertEncoded != nullptr
                                         ? NData(record->cbCertEncoded, record->pbCertEncoded)
                                         : NData());
        return TRUE;
    }
    default:
        // Any other option returns FALSE without setting a last error.
        return FALSE;
    }
}

BOOL WINAPI WinHttpQueryOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    CHInternet* internet = GetInternet(hInternet);
    if (internet == nullptr || lpdwBufferLength == nullptr)
        return FALSE;
    // Only the context value and the server certificate can be read; any other option reports a
    // length of 0.
    if (dwOption != WINHTTP_OPTION_CONTEXT_VALUE && dwOption != WINHTTP_OPTION_SERVER_CERT_CONTEXT)
    {
        *lpdwBufferLength = 0;
        return FALSE;
    }
    // Both answers take 8 bytes, a DWORD_PTR or a pointer; a smaller or missing buffer gets the
    // needed size back with ERROR_INSUFFICIENT_BUFFER.
    if (*lpdwBufferLength < 8 || lpBuffer == nullptr)
    {
        *lpdwBufferLength = 8;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (dwOption == WINHTTP_OPTION_CONTEXT_VALUE)
    {
        const DWORD_PTR context = internet->GetStatusContext();
        std::memcpy(lpBuffer, &context, sizeof(context));
        *lpdwBufferLength = 8;
        return TRUE;
    }
    // The certificate arrives with the reply: wait for it up to 20 seconds.
    *lpdwBufferLength = 8;
    // 400 attempts 50 ms apart, with no sleep after the last, wait 399 × 50 ms, just under 20
    // seconds. On success the buffer holds the context pointer itself; running out of attempts
    // returns FALSE with no error set.
    for (int attempt = 0; attempt < 400; ++attempt)
    {
        const void* context = nullptr;
        if (internet->GetCertificateContext(&context))
        {
            std::memcpy(lpBuffer, &context, sizeof(context));
            return TRUE;
        }
        if (attempt + 1 < 400)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return FALSE;
}

BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet)
{
    CHInternet* internet = GetInternet(hInternet);
    if (internet == nullptr)
        return FALSE;
    internet->CloseHandle();
    return TRUE;
}

BOOL WINAPI WinHttpCheckPlatform(void)
{
    return TRUE;
}

BOOL WINAPI WinHttpGetProxyForUrl(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS*, WINHTTP_PROXY_INFO* pProxyInfo)
{
    // The proxy functions leave every field of the caller's record zero or null and return FALSE
    // without setting an error.
    if (pProxyInfo != nullptr)
        std::memset(pProxyInfo, 0, sizeof(*pProxyInfo));
    return FALSE;
}

BOOL WINAPI WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO* pProxyInfo)
{
    if (pProxyInfo != nullptr)
        std::memset(pProxyInfo, 0, sizeof(*pProxyInfo));
    return FALSE;
}

BOOL WINAPI WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG* pProxyConfig)
{
    if (pProxyConfig != nullptr)
        std::memset(pProxyConfig, 0, sizeof(*pProxyConfig));
    return FALSE;
}

// Splits the URL itself, without SplitBrixGenericURL, so components are not percent-decoded and,
// without buffers, point straight into pwszUrl. Any non-zero flag fails the call without an error.
BOOL WINAPI WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD dwFlags, URL_COMPONENTSW* lpUrlComponents)
{
    if (dwFlags != 0)
        return FALSE;
    if (pwszUrl == nullptr || lpUrlComponents == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A length of 0 means the URL runs to its terminator.
    const std::u16string_view url(pwszUrl, dwUrlLength == 0 ? WideLength(pwszUrl) : dwUrlLength);

    std::u16string_view scheme;
    std::u16string_view rest = url;
    const size_t colon = url.find(u':');
    if (colon != std::u16string_view::npos)
    {
        scheme = url.substr(0, colon);
        rest = url.substr(colon + 1);
        if (rest.starts_with(u"//"))
            rest.remove_prefix(2);
    }

    std::u16string_view user, password;
    // User information ends at the first '@' in the rest and splits at its first colon, giving
    // user "u" and password "p" in the example; without a colon the password stays empty.
    const size_t at = rest.find(u'@');
    if (at != std::u16string_view::npos)
    {
        const std::u16string_view info = rest.substr(0, at);
        const size_t split = info.find(u':');
        user = info.substr(0, split);
        if (split != std::u16string_view::npos)
            password = info.substr(split + 1);
        rest.remove_prefix(at + 1);
    }

    std::u16string_view host;
    // A bracketed host loses its brackets: "[::1]:8443/..." gives host "::1" and leaves
    // ":8443/...". Without a closing bracket the host runs to the end; an unbracketed host ends at
    // the first '/', '?', '#' or ':'.
    if (rest.starts_with(u"["))
    {
        const size_t close = rest.find(u']');
        const size_t end = close != std::u16string_view::npos ? close : rest.size();
        host = rest.substr(1, end - 1);
        rest.remove_prefix(std::min(rest.size(), end + 1));
    }
    else
    {
        const size_t end = std::min(rest.find_first_of(u"/?#:"), rest.size());
        host = rest.substr(0, end);
        rest.remove_prefix(end);
    }

    // The default port is 443 for https and 80 for every other scheme, unknown ones included.
    uint16_t port = EqualsNoCase(scheme, "https") ? 443 : 80;
    if (rest.starts_with(u":"))
    {
        rest.remove_prefix(1);
        const size_t end = std::min(rest.find_first_of(u"/?#"), rest.size());
        const std::u16string_view digits = rest.substr(0, end);
        rest.remove_prefix(end);
        uint32_t value = 0;
        bool valid = true;
        // The bound is checked before each multiply, so the 32-bit value stays below 655360. An
        // empty port gives 0, and a non-digit or a value of 65536 or more gives 65535: ":8443"
        // gives 8443, while ":99999" and ":8a" give 65535.
        for (char16_t c : digits)
        {
            if (c < u'0' || c > u'9' || value > 65535)
            {
                valid = false;
                break;
            }
            value = value * 10 + uint32_t(c - u'0');
        }
        port = digits.empty() ? 0 : (valid && value < 65536 ? uint16_t(value) : 65535);
    }

    // The path ends at the first '?' or '#', and the rest, fragment included, is the extra info:
    // "/a/b?x=1#f" gives path "/a/b" and extra "?x=1#f".
    const size_t pathEnd = std::min(rest.find_first_of(u"?#"), rest.size());
    const std::u16string_view path = rest.substr(0, pathEnd);
    const std::u16string_view extra = rest.substr(pathEnd);

    URL_COMPONENTSW& record = *lpUrlComponents;
    bool succeeded = true;
    // &= rather than && lets every component be filled even after one buffer proves too small.
    succeeded &= FillHTTPComponent(pwszUrl, scheme, record.lpszScheme, record.dwSchemeLength);
    succeeded &= FillHTTPComponent(pwszUrl, host, record.lpszHostName, record.dwHostNameLength);
    succeeded &= FillHTTPComponent(pwszUrl, user, record.lpszUserName, record.dwUserNameLength);
    succeeded &= FillHTTPComponent(pwszUrl, password, record.lpszPassword, record.dwPasswordLength);
    succeeded &= FillHTTPComponent(pwszUrl, path, record.lpszUrlPath, record.dwUrlPathLength);
    succeeded &= FillHTTPComponent(pwszUrl, extra, record.lpszExtraInfo, record.dwExtraInfoLength);
    record.nPort = port;
    if (EqualsNoCase(scheme, "http"))
        record.nScheme = INTERNET_SCHEME_HTTP_WINHTTP;
    else if (EqualsNoCase(scheme, "https"))
        record.nScheme = INTERNET_SCHEME_HTTPS_WINHTTP;
    else
    {
        // An unknown scheme, ftp included, fails the call, but ERROR_WINHTTP_UNRECOGNIZED_SCHEME
        // is set only when no buffer error came first, so ERROR_INSUFFICIENT_BUFFER wins; nPort
        // and the filled fields are written either way.
        record.nScheme = 0;
        if (succeeded)
            SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        succeeded = false;
    }
    return succeeded ? TRUE : FALSE;
}

/*
 * Runs one HTTP GET or POST on a worker thread and builds form bodies for it. Restart stops any
 * earlier transfer, resets the flags under m_cs and starts ThreadMain, which calls Run. Run splits
 * the URL, then opens the session, connection and request handles through Keep so that Stop can
 * close them mid-transfer, sends the body and accepts status 200 or 302. The caller polls
 * IsThreadRunning and IsError, and Stop or the destructor closes the handles and joins the thread.
 * CreatePostFormRequest builds either a urlencoded body or a multipart body whose boundary occurs
 * in none of the parts, and MantisPostBugBeta wraps it for one file and starts the request.
 */
#include "webHttpRequest.h"

#include "FileSystems/fsFacade.h"
#include "crError.h"
#include "webInternal.h"

#include <cstdio>
#include <cstring>

namespace YOK
{

namespace
{
constexpr DWORD kFlagNoUI = 0x00000200;
// Cap in bytes on a built form body; each builder returns null rather than pass it.
constexpr size_t kMaxFormBody = 3999999;
// Starting boundary; CreatePostFormRequest appends a counter to it until the result occurs nowhere
// in the form.
const char kBoundary[] = "-=-=-=-834hvn4j438-=-=-=-=-";

// Rejects text that could end a quoted header parameter or begin a new header line. Empty text
// passes.
bool SafeHeaderParameter(const std::string& text)
{
    return text.find_first_of("\"\r\n") == std::string::npos;
}
} // namespace

// A null url or agent becomes an empty string. The body is copied only when both bodyLength and
// body are given, and the boundary only together with a body; an empty body later makes Run send a
// GET, a non-empty one a POST.
HttpRequest::HttpRequest(const char* url, unsigned replyBufferSize, const char* agent, unsigned bodyLength,
                         const char* body, const char* boundary)
    : m_url(url != nullptr ? url : ""), m_agent(agent != nullptr ? agent : ""), m_replyBuffer(replyBufferSize)
{
    if (bodyLength != 0 && body != nullptr)
    {
        m_body.assign(body, bodyLength);
        if (boundary != nullptr)
            m_boundary = boundary;
    }
}

HttpRequest::~HttpRequest()
{
    // Joins the worker before the members go away, because Run uses this object's fields and
    // handles.
    Stop();
}

void HttpRequest::Restart()
{
    // The earlier worker has ended and its handles are closed before the flags are reset.
    Stop();
    {
        // Set before the thread exists, so a poll right after Restart sees it running; clearing
        // m_stop lets Keep store the new handles.
        CCriticalSectionGuard guard(m_cs);
        m_running = true;
        m_error = false;
        m_stop = false;
    }
    HANDLE thread = CreateThread(nullptr, 4096, &HttpRequest::ThreadMain, this, 0, nullptr);
    CCriticalSectionGuard guard(m_cs);
    // If creation fails, the request reports an error and keeps no thread.
    if (thread == nullptr)
    {
        m_running = false;
        m_error = true;
        return;
    }
    m_thread = thread;
}

void HttpRequest::CloseHandles()
{
    CCriticalSectionGuard guard(m_cs);
    // Closes the request, then the connection, then the session, children before their parent.
    // Each slot is nulled, so a later call (Fail and then Stop) closes nothing twice.
    for (HINTERNET* slot : {&m_request, &m_connection, &m_internet})
    {
        if (*slot != nullptr)
            InternetCloseHandle(*slot);
        *slot = nullptr;
    }
}

void HttpRequest::Stop()
{
    HANDLE thread = nullptr;
    {
        CCriticalSectionGuard guard(m_cs);
        // Set before the thread is taken, so any handle the worker opens from now on is closed by
        // Keep instead of being stored where CloseHandles would miss it.
        m_stop = true;
        thread = m_thread;
        m_thread = nullptr;
    }
    // Closing the handles ends a blocked send; the thread is then waited for without a limit.
    CloseHandles();
    if (thread != nullptr)
    {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    // Cleared after the join, so a stopped request reports neither running nor error, whatever the
    // worker set.
    CCriticalSectionGuard guard(m_cs);
    m_running = false;
    m_error = false;
}

bool HttpRequest::IsThreadRunning()
{
    CCriticalSectionGuard guard(m_cs);
    return m_running;
}

bool HttpRequest::IsError()
{
    CCriticalSectionGuard guard(m_cs);
    return m_error;
}

DWORD WINAPI HttpRequest::ThreadMain(LPVOID self)
{
    static_cast<HttpRequest*>(self)->Run();
    return 0;
}

// Common exit for every failed step. The error flag is raised only when the failure was not caused
// by Stop closing the handles under the worker.
void HttpRequest::Fail()
{
    CloseHandles();
    CCriticalSectionGuard guard(m_cs);
    m_running = false;
    m_error = !m_stop;
}

HINTERNET HttpRequest::Keep(HINTERNET handle, HINTERNET& slot)
{
    CCriticalSectionGuard guard(m_cs);
    // m_stop is read under the same lock Stop holds while setting it, so each handle is either
    // stored before Stop's CloseHandles runs or closed here.
    if (m_stop)
    {
        if (handle != nullptr)
            InternetCloseHandle(handle);
        return nullptr;
    }
    slot = handle;
    return handle;
}

void HttpRequest::Run()
{
    DWORD connection = 0;
    // With no connection reported, it fails before opening any handle.
    if (!InternetGetConnectedState(&connection, 0))
        return Fail();
    // Each buffer's length field tells InternetCrackUrlA how much room it has; ICU_DECODE turns
    // escape sequences in the parts back into plain characters.
    char host[1024] = {};
    char path[1024] = {};
    char extra[1024] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof(host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof(path);
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof(extra);
    if (!InternetCrackUrlA(m_url.c_str(), 0, ICU_DECODE, &parts))
        return Fail();
    std::string object = std::string(path) + extra;
    if (object.size() >= 1024)
        return Fail();

    // Each handle passes through Keep; null means either the open failed or Stop came first.
    HINTERNET internet = Keep(InternetOpenA(m_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0),
                              m_internet);
    if (internet == nullptr)
        return Fail();
    HINTERNET session = Keep(InternetConnectA(internet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                              0, 0),
                             m_connection);
    if (session == nullptr)
        return Fail();
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                        kFlagNoCookies | kFlagNoUI | INTERNET_FLAG_PRAGMA_NOCACHE;
    HINTERNET request = Keep(HttpOpenRequestA(session, m_body.empty() ? "GET" : "POST", object.c_str(), nullptr,
                                              nullptr, nullptr, flags, 0),
                             m_request);
    if (request == nullptr)
        return Fail();
    // Header lines are separated by CR LF, which every HTTP peer reads.
    char headers[256];
    // A multipart body carries its boundary and length; any other body, the empty GET one
    // included, is labelled urlencoded. DWORD(-1) tells HttpSendRequestA that the header string is
    // null-terminated.
    if (!m_boundary.empty())
        std::snprintf(headers, sizeof(headers), "Content-type: multipart/form-data, boundary=%s\r\nContent-Length: %u",
                      m_boundary.c_str(), unsigned(m_body.size()));
    else
        std::snprintf(headers, sizeof(headers), "Content-Type: application/x-www-form-urlencoded");
    if (!HttpSendRequestA(request, headers, DWORD(-1), m_body.empty() ? nullptr : m_body.data(),
                          DWORD(m_body.size())))
        return Fail();
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    // Only 200 and 302 count as success; the reply body is never read.
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) ||
        (status != 200 && status != 302))
        return Fail();
    // On success the handles are closed first, so IsThreadRunning turns false only after they are
    // gone.
    CloseHandles();
    CCriticalSectionGuard guard(m_cs);
    m_running = false;
    m_error = false;
}

// Space becomes %20, not "+". Bytes of 0x80 and above are escaped one at a time, so UTF-8 "é" (C3
// A9) becomes "%C3%A9". Example: "a b&c" gives "a%20b%26c".
std::string UrlEncodeFormValue(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += char(c);
        else
        {
            out += '%';
            // High nibble, then low nibble, as upper-case hex digits.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// With no files, the body is name=value pairs joined by "&", each side percent-encoded: {a:"1 2",
// b:"x"} gives "a=1%202&b=x". The agent is always "YOK".
HttpRequest* CreatePostFormRequest(const char* url, std::vector<THttpVar> vars, std::vector<THttpFile> files)
{
    if (files.empty())
    {
        std::string body;
        for (const THttpVar& var : vars)
        {
            if (!body.empty())
                body += '&';
            body += UrlEncodeFormValue(var.name) + "=" + UrlEncodeFormValue(var.value);
            if (body.size() > kMaxFormBody)
                return nullptr;
        }
        return new HttpRequest(url, 0, "YOK", unsigned(body.size()), body.data(), nullptr);
    }

    std::vector<std::string> contents;
    for (const THttpFile& file : files)
    {
        // Names, file names and content types go inside quoted header parameters, so each is
        // checked. A var's value is not checked, because it sits in its part's body.
        if (!SafeHeaderParameter(file.name) || !SafeHeaderParameter(file.fileName) ||
            !SafeHeaderParameter(file.contentType))
            return nullptr;
        std::string bytes;
        // A file with null contents is sent with no bytes.
        if (file.contents != nullptr)
        {
            // Each file is rejected if it alone passes the cap; the whole body is checked again
            // while it is assembled.
            const uint32_t size = file.contents->GetSize();
            if (size > kMaxFormBody)
                return nullptr;
            bytes.resize(size);
            if (size != 0 && file.contents->Read(0, bytes.data(), size) != nullptr)
                bytes.clear(); // an unreadable file goes with no bytes
        }
        // contents[i] pairs with files[i]; both the boundary search and the assembly index them
        // together.
        contents.push_back(std::move(bytes));
    }
    for (const THttpVar& var : vars)
        if (!SafeHeaderParameter(var.name))
            return nullptr;

    // The boundary must not occur in anything it separates.
    std::string boundary = kBoundary;
    // Scans every var name and value, and every file's bytes, name, file name and content type.
    auto occurs = [&](const std::string& b) {
        for (const THttpVar& var : vars)
            if (var.value.find(b) != std::string::npos || var.name.find(b) != std::string::npos)
                return true;
        for (size_t i = 0; i < files.size(); ++i)
            if (contents[i].find(b) != std::string::npos || files[i].fileName.find(b) != std::string::npos ||
                files[i].name.find(b) != std::string::npos || files[i].contentType.find(b) != std::string::npos)
                return true;
        return false;
    };
    // Tries the base, then base+"1", base+"2" and so on, until a candidate occurs nowhere.
    for (unsigned n = 1; occurs(boundary); ++n)
    {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%u", n);
        boundary = std::string(kBoundary) + suffix;
    }

    std::string body;
    // Refuses any part that would take the body past kMaxFormBody, and leaves the body unchanged
    // when it does.
    auto append = [&](const std::string& part) {
        if (body.size() + part.size() > kMaxFormBody)
            return false;
        body += part;
        return true;
    };
    // Each field is a "--boundary" line, a Content-disposition line, a blank line and then the
    // value. Lines end in LF.
    for (const THttpVar& var : vars)
        if (!append("--" + boundary + "\n") ||
            !append("Content-disposition: form-data; name=\"" + var.name + "\"\n\n") || !append(var.value) ||
            !append("\n"))
            return nullptr;
    for (size_t i = 0; i < files.size(); ++i)
        if (!append("--" + boundary + "\n") ||
            !append("Content-disposition: form-data; name=\"" + files[i].name + "\"; filename=\"" +
                    files[i].fileName + "\"\n") ||
            !append("Content-type: " + files[i].contentType + "\n") ||
            !append("Content-Transfer-Encoding: binary\n\n") || !append(contents[i]) || !append("\n"))
            return nullptr;
    // The closing delimiter has "--" on both sides of the boundary.
    if (!append("--" + boundary + "--\n"))
        return nullptr;
    // The bare boundary, without leading dashes, is passed on; Run puts it into the Content-type
    // header.
    return new HttpRequest(url, 0, "YOK", unsigned(body.size()), body.data(), boundary.c_str());
}

// If the open fails, it is reported through ErrorReport and the post still goes ahead. The file is
// sent as field "file", with its path as the file name and "binary" as the content type. The
// request is started only when it could be built, and the caller owns the returned pointer.
HttpRequest* MantisPostBugBeta(std::string url, std::string summary, std::string description, std::string path)
{
    RCPtr<IBlock> block;
    if (FS::Open(block, path.c_str(), 0x11) != nullptr)
        ErrorReport(__FILE__, __LINE__);
    std::vector<THttpVar> vars = {{"summary", summary}, {"description", description}};
    std::vector<THttpFile> files = {{"file", path, "binary", block}};
    HttpRequest* request = CreatePostFormRequest(url.c_str(), std::move(vars), std::move(files));
    if (request != nullptr)
        request->Restart();
    return request;
}

HttpRequest* MantisPostBug(std::string, std::string, std::string, std::string, std::string, std::string, std::string,
                           std::string)
{
    return nullptr;
}

HttpRequest* MantisPostBug(std::string, std::string, std::string, std::string, std::string, std::string, std::string)
{
    return nullptr;
}

} // namespace YOK

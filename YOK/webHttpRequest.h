#pragma once

// One HTTP GET or POST with a prepared body on a thread of its own; the caller polls and deletes it. The form
// builders make urlencoded and multipart bodies.

#include "blkBlock.h"
#include "crSync.h"

#include <wininet.h>

#include <string>
#include <vector>

namespace YOK
{

class HttpRequest
{
  public:
    HttpRequest(const char* url, unsigned replyBufferSize, const char* agent, unsigned bodyLength, const char* body,
                const char* boundary);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void Restart();
    // Closes the transfer's handles and returns once the thread has ended.
    void Stop();
    bool IsThreadRunning();
    bool IsError();

    const std::string& GetBody() const { return m_body; }
    const std::string& GetBoundary() const { return m_boundary; }

  private:
    static DWORD WINAPI ThreadMain(LPVOID self);
    void Run();
    void Fail();
    void CloseHandles();
    // Keeps a handle the thread opened, unless Stop came first (then it is closed and null is returned).
    HINTERNET Keep(HINTERNET handle, HINTERNET& slot);

    std::string m_url;
    std::string m_agent;
    std::vector<char> m_replyBuffer;
    std::string m_body;
    std::string m_boundary;
    HANDLE m_thread = nullptr;
    HINTERNET m_internet = nullptr;
    HINTERNET m_connection = nullptr;
    HINTERNET m_request = nullptr;
    CCriticalSection m_cs{"HTTP Request"};
    bool m_running = false;
    bool m_error = false;
    bool m_stop = false;
};

struct THttpVar
{
    std::string name;
    std::string value;
};

struct THttpFile
{
    std::string name;
    std::string fileName;
    std::string contentType;
    RCPtr<IBlock> contents;
};

// A request not yet started (owned by the caller); null when the body would pass 3999999 bytes or a name, file
// name or content type holds a quote, CR or LF.
HttpRequest* CreatePostFormRequest(const char* url, std::vector<THttpVar> vars, std::vector<THttpFile> files);
// Posts summary, description and the file at path; the started request, or null.
HttpRequest* MantisPostBugBeta(std::string url, std::string summary, std::string description, std::string path);
HttpRequest* MantisPostBug(std::string, std::string, std::string, std::string, std::string, std::string, std::string,
                           std::string);
HttpRequest* MantisPostBug(std::string, std::string, std::string, std::string, std::string, std::string, std::string);

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
std::string UrlEncodeFormValue(const std::string& text);

} // namespace YOK

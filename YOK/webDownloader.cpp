/*
 * Downloads a URL through WinINet on a worker thread into a block. Restart stops any earlier run
 * and starts a new thread; Run opens a session and a URL handle, requires status 200, and appends
 * chunks to the block until the byte limit, the end of the data or a stop request. The handles,
 * the byte count and the running and error flags are shared with the thread under m_cs. Stop sets
 * m_stop, closes the handles to break a blocking read, and waits for the thread.
 */
#include "webDownloader.h"

#include "webInternal.h"

#include <algorithm>

namespace YOK
{

CDownloader::CDownloader(const char* url, unsigned maxBytes, const char* agent, RCPtr<IBlock> block,
                         unsigned chunkSize)
    : m_url(url != nullptr ? url : ""), m_agent(agent != nullptr ? agent : ""), m_maxBytes(maxBytes),
      m_chunkSize(std::max(chunkSize, 1u)), m_block(std::move(block)), m_chunk(m_chunkSize)
{
}

CDownloader::~CDownloader()
{
    Stop();
}

void CDownloader::Restart()
{
    Stop();
    {
        CCriticalSectionGuard guard(m_cs);
        m_running = false;
        m_error = true;
        m_stop = false;
        m_read = 0;
    }
    // The thread starts suspended so m_thread and the running flag are stored before Run can reach
    // Finish and clear them; if creation fails, the error flag set above stays.
    HANDLE thread = CreateThread(nullptr, 4096, &CDownloader::ThreadMain, this, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr)
        return;
    {
        CCriticalSectionGuard guard(m_cs);
        m_thread = thread;
        m_running = true;
        m_error = false;
    }
    ResumeThread(thread);
}

void CDownloader::CloseHandles()
{
    CCriticalSectionGuard guard(m_cs);
    if (m_urlHandle != nullptr)
        InternetCloseHandle(m_urlHandle);
    if (m_internet != nullptr)
        InternetCloseHandle(m_internet);
    m_urlHandle = m_internet = nullptr;
}

void CDownloader::Stop()
{
    HANDLE thread = nullptr;
    {
        CCriticalSectionGuard guard(m_cs);
        m_stop = true;
        thread = m_thread;
        m_thread = nullptr;
    }
    // A blocking read fails once its handle is closed; the thread then ends and is waited for without a limit,
    // so nothing it uses is freed under it.
    CloseHandles();
    if (thread != nullptr)
    {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CCriticalSectionGuard guard(m_cs);
    m_running = false;
    m_error = false;
}

unsigned int CDownloader::GetRead()
{
    CCriticalSectionGuard guard(m_cs);
    return m_read;
}

bool CDownloader::IsThreadRunning()
{
    CCriticalSectionGuard guard(m_cs);
    return m_running;
}

bool CDownloader::IsError()
{
    CCriticalSectionGuard guard(m_cs);
    return m_error;
}

DWORD WINAPI CDownloader::ThreadMain(LPVOID self)
{
    static_cast<CDownloader*>(self)->Run();
    return 0;
}

void CDownloader::Finish(bool error, bool resetRead)
{
    CloseHandles();
    CCriticalSectionGuard guard(m_cs);
    if (resetRead)
        m_read = 0;
    // A stop request turns any failure into a plain end, so a stopped download reports no error.
    if (m_stop)
        error = false;
    m_running = false;
    m_error = error;
}

void CDownloader::Run()
{
    {
        CCriticalSectionGuard guard(m_cs);
        m_read = 0;
        // A Stop that came before the thread ran leaves nothing to open; the flags stay as Stop
        // set them.
        if (m_stop)
            return;
    }
    DWORD connection = 0;
    if (!InternetGetConnectedState(&connection, 0))
        return Finish(true, false);
    HINTERNET internet = InternetOpenA(m_agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    {
        CCriticalSectionGuard guard(m_cs);
        // The session handle is stored before the stop check: a later Stop closes it through
        // CloseHandles, and a stop already seen here closes it through Finish.
        m_internet = internet;
        if (m_stop)
            return Finish(false, false);
    }
    if (internet == nullptr)
        return Finish(true, false);
    HINTERNET urlHandle = InternetOpenUrlA(internet, m_url.c_str(), nullptr, 0,
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                               kFlagNoCookies | INTERNET_FLAG_PRAGMA_NOCACHE,
                                           DWORD_PTR(connection));
    {
        CCriticalSectionGuard guard(m_cs);
        if (m_internet == nullptr)
        {
            // Stop closed the session meanwhile.
            if (urlHandle != nullptr)
                InternetCloseHandle(urlHandle);
            urlHandle = nullptr;
        }
        m_urlHandle = urlHandle;
    }
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (urlHandle == nullptr ||
        !HttpQueryInfoA(urlHandle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) ||
        status != 200)
        return Finish(true, false);

    // Example: with maxBytes 10 and chunkSize 4 the reads ask for 4, 4 and 2 bytes, and the loop
    // ends when the third read returns all 2 remaining bytes.
    uint32_t remaining = m_maxBytes;
    while (remaining > 0)
    {
        DWORD n = 0;
        // A failed read, including one broken by Stop closing the handle, ends with the byte count
        // reset to 0.
        if (!InternetReadFile(urlHandle, m_chunk.data(), std::min(m_chunkSize, remaining), &n))
            return Finish(true, true);
        if (n == 0)
            break;
        n = std::min<DWORD>(n, std::min(m_chunkSize, remaining));
        CCriticalSectionGuard guard(m_cs);
        // The block grows to exactly the bytes received so far before each write at offset m_read.
        if (m_block == nullptr || m_block->SetSize(m_read + n) != nullptr ||
            m_block->Write(m_read, m_chunk.data(), n) != nullptr)
        {
            m_read = 0;
            m_running = false;
            m_error = true;
            // A block failure sets the flags itself and clears urlHandle, so the code after the
            // loop only closes the handles instead of flushing and calling Finish.
            urlHandle = nullptr;
            break;
        }
        m_read += n;
        if (n == remaining || m_stop)
            break;
        remaining -= n;
    }
    if (urlHandle == nullptr)
        return CloseHandles();
    {
        CCriticalSectionGuard guard(m_cs);
        // A stopped download keeps what it received in the block but skips the flush.
        if (!m_stop && m_block != nullptr)
            m_block->Flush();
    }
    Finish(false, false);
}

RCPtr<IDownloader> CreateDownloader(const char* url, unsigned maxBytes, const char* agent, RCPtr<IBlock> block,
                                    unsigned chunkSize)
{
    return RCPtr<IDownloader>(new CDownloader(url, maxBytes, agent, std::move(block), chunkSize));
}

} // namespace YOK

#pragma once

// Fetches a URL into a byte block in chunks on a thread of its own; the caller polls.

#include "blkBlock.h"
#include "crRefCounted.h"
#include "crSync.h"

#include <wininet.h>

#include <string>
#include <vector>

namespace YOK
{

class IDownloader : public virtual IRefCounted
{
  public:
    ~IDownloader() override = default;
    // Stops a running transfer and starts a new one.
    virtual void Restart() = 0;
    // Ends the transfer; returns once its thread has ended.
    virtual void Stop() = 0;
    virtual unsigned int GetRead() = 0;
    virtual bool IsThreadRunning() = 0;
    virtual bool IsError() = 0;
    virtual RCPtr<IBlock> GetBlock() = 0;
};

class CDownloader : public IDownloader, public CRefCounted
{
  public:
    CDownloader(const char* url, unsigned maxBytes, const char* agent, RCPtr<IBlock> block, unsigned chunkSize);
    ~CDownloader() override;

    void Restart() override;
    void Stop() override;
    unsigned int GetRead() override;
    bool IsThreadRunning() override;
    bool IsError() override;
    RCPtr<IBlock> GetBlock() override { return m_block; }

  private:
    static DWORD WINAPI ThreadMain(LPVOID self);
    void Run();
    void Finish(bool error, bool resetRead);
    // Closes the transfer's handles that are still open, each once.
    void CloseHandles();

    std::string m_url;
    std::string m_agent;
    uint32_t m_maxBytes;
    HANDLE m_thread = nullptr;
    HINTERNET m_internet = nullptr;
    HINTERNET m_urlHandle = nullptr;
    CCriticalSection m_cs{"web downloader"};
    uint32_t m_chunkSize;
    uint32_t m_read = 0;
    RCPtr<IBlock> m_block;
    std::vector<uint8_t> m_chunk;
    bool m_running = false;
    bool m_error = false;
    bool m_stop = false;
};

RCPtr<IDownloader> CreateDownloader(const char* url, unsigned maxBytes, const char* agent, RCPtr<IBlock> block,
                                    unsigned chunkSize);

} // namespace YOK

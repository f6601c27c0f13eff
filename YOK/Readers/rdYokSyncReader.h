#pragma once

// The reader interface done at once on the caller's thread: a successful read answers a new id that reports
// "done" once; a failed one answers 0.

#include "Readers/rdAsyncReader.h"

#include <string>
#include <unordered_set>

namespace YOK
{

class CYokSyncReader : public IAsyncReader
{
  public:
    explicit CYokSyncReader(const char* basePath);

    ReadOpStatus GetOpStatus(unsigned long op) override;
    void CancelOp(unsigned long) override {}
    unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                            int priority) override;
    // The callback is not called.
    unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                            Callback callback, void* userData, int priority) override;
    // Unsupported: answers the id with all bits set and reads nothing.
    unsigned long ReadAsync(const char* path, Buffer* buffer, int priority) override;
    ReadOpStatus ReadSync(const char* path, unsigned long offset, unsigned long size, void* buffer) override;
    int GetNumPendingOps() override { return 0; }

  private:
    std::unordered_set<unsigned long> m_finished;
    std::string m_basePath;
    unsigned long m_nextOp = 1;
};

} // namespace YOK

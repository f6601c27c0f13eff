#pragma once

// The facade: every engine path is opened, listed and changed through these calls, which forward to the one
// root file system installed at start-up. Each call that touches the root holds the facade lock "FS"
// (re-entrant) for its length.

#include "FileSystems/fsFileSystem.h"
#include "crSync.h"

#include <atomic>
#include <string>

namespace YOK
{

namespace FS
{

// The facade lock, null before Init and after Done.
extern std::atomic<CCriticalSection*> g_pCS;

// Installs the root (a later Init replaces it) and creates the lock.
void Init(RCPtr<IFileSystem> root);
// Deletes the lock, then releases the root.
void Done();
RCPtr<IFileSystem> GetFileSystem();

// Leaves block null on error.
const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags);
// False for a null or empty path and before Init.
bool Exists(const char* path);
// Leaves e null on error.
const char* FindFirst(RCPtr<IEnum>& e, const char* folder);
const char* Delete(const char* path);
const char* Rename(const char* from, const char* to);
const char* GetAttributes(unsigned& attributes, const char* path);
const char* CreatePath(const char* path);
const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block);
// The metadata as text; an unknown id gives an empty text. On error the text is left as it was. Before Init
// "OSPath" gives the path itself.
const char* GetMetadata(const char* path, const StrID& id, std::string& text);
const char* Flush();
unsigned GetSize(const char* path);

} // namespace FS

// Holds the facade lock, when there is one, for the guard's lifetime.
class CFSLockGuard
{
  public:
    CFSLockGuard();
    ~CFSLockGuard();
    CFSLockGuard(const CFSLockGuard&) = delete;
    CFSLockGuard& operator=(const CFSLockGuard&) = delete;

  private:
    CCriticalSection* m_cs;
};

} // namespace YOK

#pragma once

// The host file systems: engine paths on the emulation's Win32 file API. CWinFS calls the wide functions and is
// the one the engine runs on; CWin9xFS calls the ANSI functions where the wide ones are missing. Files are
// limited to 32-bit offsets; writes never grow a file (grow it with SetSize first).

#include "FileSystems/fsFileSystem.h"
#include "crSync.h"

#include <cstdint>

namespace YOK
{

// Serialises the physical reads of the wide file system and of paged compressed blocks.
extern CCriticalSection g_csDVD;
// The lock all blocks of the ANSI host file system share ("winblock").
extern CCriticalSection s_WinBlockCS9x;

class CWinFS : public IFileSystem, public virtual CFSRefCounted
{
  public:
    // The last host error as a file-system error text (null for 997).
    static const char* CheckWinErr();

    const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags) override;
    const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) override;
    bool Exists(const char* path) override;
    unsigned GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* from, const char* to) override;
    const char* GetAttributes(unsigned& attributes, const char* path) override;
    const char* ChangeAttributes(const char* path, unsigned set, unsigned clear) override;
    const char* CreatePath(const char* path) override;
    const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block) override;
    const char* SetMetadata(const char*, const StrID&, RCPtr<IBlock>) override { return nullptr; }
    const char* GetMetadata(const char*, const StrID&, int&) override { return nullptr; }
    const char* SetMetadata(const char*, const StrID&, int) override { return nullptr; }
    const char* Flush() override { return nullptr; }
    RCPtr<IFileSystem> GetParentFS() override { return nullptr; }
    virtual uint64_t GetSize64(const char* path);
};

class CWin9xFS : public IFileSystem, public virtual CFSRefCounted
{
  public:
    // The last host error as a file-system error text (null for 0, 80 and 183).
    static const char* CheckWinErr();

    const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags) override;
    const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) override;
    bool Exists(const char* path) override;
    // Always 0.
    unsigned GetSize(const char*) override { return 0; }
    const char* Delete(const char* path) override;
    const char* Rename(const char* from, const char* to) override;
    const char* GetAttributes(unsigned& attributes, const char* path) override;
    const char* ChangeAttributes(const char* path, unsigned set, unsigned clear) override;
    const char* CreatePath(const char* path) override;
    const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block) override;
    const char* SetMetadata(const char*, const StrID&, RCPtr<IBlock>) override { return nullptr; }
    const char* GetMetadata(const char*, const StrID&, int&) override { return nullptr; }
    const char* SetMetadata(const char*, const StrID&, int) override { return nullptr; }
    const char* Flush() override { return nullptr; }
    RCPtr<IFileSystem> GetParentFS() override { return nullptr; }
};

// A wide host file system, or an ANSI one when the emulation lacks the wide functions.
const char* CreateWinFS(RCPtr<IFileSystem>& fs);

// Host attribute bits as engine bits: directory, read-only and hidden.
inline unsigned WinAttributesToFS(uint32_t host)
{
    return ((host << 1) & 7) | ((host >> 4) & 1);
}

} // namespace YOK

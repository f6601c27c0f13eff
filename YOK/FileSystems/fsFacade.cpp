/*
 * Holds the shared error texts, metadata ids, the facade lock pointer and the root, and the facade
 * calls that forward to that root. Each call builds a CFSLockGuard, which holds the lock only when
 * g_pCS is set, so calls made before Init or after Done run unlocked and, with no root, give
 * ErrFS, false or 0. Reference counts of file systems, blocks and listings go through the same
 * guard, so counting and facade calls share one lock.
 */
#include "FileSystems/fsFacade.h"

#include <vector>

namespace YOK
{

const char* const ErrFS = "File Sytem Error";
const char* const ErrFileNotFound = "File Not Found";
const char* const ErrPathNotFound = "Path Not Found";
const char* const ErrVolumeNotFound = "Volume Not Found";
const char* const ErrAccessDenied = "Access Denied";
const char* const ErrNoMoreFiles = "No More Files";
const char* const ErrNotReady = "Not Ready";
const char* const ErrTooManyOpenFiles = "Too Many Open Files";
const char* const ErrWriteProtect = "Write Protect";
const char* const ErrDiskFull = "Disk Full";
const char* const ErrSharingViolation = "Sharing Violation";
const char* const ErrNoUnicodeTranslation = "No Unicode Translation";
const char* const ErrRenameCrossFSs = "Rename Cross FSs";
const char* const ErrInvalidChar = "Invalid Char";
const char* const ErrEndsWithDot = "Ends With Dot";
const char* const ErrBeginsWithSpace = "Begins With Space";
const char* const ErrReservedWinName = "Reserved Win Name";

namespace FS
{
const StrID idOSPath("OSPath");
const StrID idCreationTime("CreationTime");
const StrID idModificationTime("ModificationTime");

// Atomic so that CFSLockGuard can read it without holding any lock; a null value means there is
// nothing to lock.
std::atomic<CCriticalSection*> g_pCS{nullptr};
} // namespace FS

// The root of the facade; released at exit when still installed.
RCPtr<IFileSystem> g_pGlobal;

// The acquire load pairs with the release store in Init, so a guard that sees the pointer also
// sees a fully constructed section.
CFSLockGuard::CFSLockGuard() : m_cs(FS::g_pCS.load(std::memory_order_acquire))
{
    if (m_cs != nullptr)
        m_cs->Enter();
}

CFSLockGuard::~CFSLockGuard()
{
    if (m_cs != nullptr)
        m_cs->Leave();
}

// The re-entrant lock lets a count change inside a facade call that already holds it go ahead
// without blocking.
uint32_t CFSRefCounted::AddRef()
{
    CFSLockGuard guard;
    return CRefCounted::AddRef();
}

uint32_t CFSRefCounted::Release()
{
    CFSLockGuard guard;
    return CRefCounted::Release();
}

namespace FS
{

// Installs the new root first and only then the lock.
void Init(RCPtr<IFileSystem> root)
{
    RCPtr<IFileSystem> previous;
    {
        // On the first Init, g_pCS is still null, so this guard takes no lock and the swap runs
        // unlocked.
        CFSLockGuard guard;
        previous = g_pGlobal;
        g_pGlobal = root;
    }
    // The old root is dropped after the guard's scope has ended, so the lock is held only for the
    // two assignments.
    previous.Reset();
    // A second Init keeps the lock that is there.
    if (g_pCS.load() == nullptr)
        g_pCS.store(new CCriticalSection("FS"), std::memory_order_release);
}

// exchange clears the pointer before the delete, so guards built afterwards find no lock. The root
// is then released unlocked, together with anything that its release frees.
void Done()
{
    delete g_pCS.exchange(nullptr);
    g_pGlobal.Reset();
}

RCPtr<IFileSystem> GetFileSystem()
{
    CFSLockGuard guard;
    return g_pGlobal;
}

const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    CFSLockGuard guard;
    // The block is reset on any error, so a caller never keeps a partly opened block.
    const char* err = g_pGlobal ? g_pGlobal->Open(block, path, flags) : ErrFS;
    if (err != nullptr)
        block.Reset();
    return err;
}

bool Exists(const char* path)
{
    // Checked before the lock is taken, so a null or empty path never reaches the root.
    if (path == nullptr || *path == 0)
        return false;
    CFSLockGuard guard;
    return g_pGlobal && g_pGlobal->Exists(path);
}

const char* FindFirst(RCPtr<IEnum>& e, const char* folder)
{
    CFSLockGuard guard;
    const char* err = g_pGlobal ? g_pGlobal->FindFirst(e, folder) : ErrFS;
    if (err != nullptr)
        e.Reset();
    return err;
}

const char* Delete(const char* path)
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->Delete(path) : ErrFS;
}

const char* Rename(const char* from, const char* to)
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->Rename(from, to) : ErrFS;
}

const char* GetAttributes(unsigned& attributes, const char* path)
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->GetAttributes(attributes, path) : ErrFS;
}

const char* CreatePath(const char* path)
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->CreatePath(path) : ErrFS;
}

const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->GetMetadata(path, id, block) : ErrFS;
}

// Reads the block overload's result as raw bytes into a string. For example, a block of 5 bytes
// gives a text of 5 characters, with no terminator expected in the data.
const char* GetMetadata(const char* path, const StrID& id, std::string& text)
{
    CFSLockGuard guard;
    if (!g_pGlobal)
    {
        // With no root, only OSPath can be answered, and it is answered with the path unchanged
        // (null becomes empty).
        if (id != idOSPath)
            return ErrFS;
        text = path != nullptr ? path : "";
        return nullptr;
    }
    RCPtr<IBlock> block;
    // This calls the block overload, which takes the guard again while this guard is still held.
    if (const char* err = GetMetadata(path, id, block))
        return err;
    // A null block means the id is unknown, and that gives empty text rather than an error.
    if (!block)
    {
        text.clear();
        return nullptr;
    }
    std::vector<char> buffer(block->GetSize());
    // On a read error this returns before text is assigned, so text keeps its old value.
    if (const char* err = block->Read(0, buffer.data(), uint32_t(buffer.size())))
        return err;
    text.assign(buffer.begin(), buffer.end());
    return nullptr;
}

const char* Flush()
{
    CFSLockGuard guard;
    return g_pGlobal ? g_pGlobal->Flush() : ErrFS;
}

unsigned GetSize(const char* path)
{
    CFSLockGuard guard;
    // With no root the result is 0, the same value a file system gives when it cannot tell the
    // size.
    return g_pGlobal ? g_pGlobal->GetSize(path) : 0;
}

} // namespace FS
} // namespace YOK

/*
 * Implements the host file system on the wide Win32 functions. Each engine path is converted to
 * UTF-16 by PathYOKToWin and then StrToFSStr. Open returns a CWinBlock that caches the file size,
 * locks its own transfers and also takes g_csDVD for reads. FindFirst returns a CWinEnum that
 * skips entries whose names start with a dot and converts names back to engine strings.
 * GetMetadata gives the full host path as text or a file time as a local DateTime. CreateWinFS
 * probes the host once and picks this system or the ANSI one.
 */
#include "FileSystems/fsWinFS.h"

#include "FileSystems/fsWinPath.h"
#include "blkMemBlock.h"
#include "crDateTime.h"
#include "crError.h"

#include <windows.h>

#include <string>

namespace YOK
{

CCriticalSection g_csDVD("physical file access");

namespace
{

// Reinterprets the char16_t data as WCHAR. The pointer is valid only while the string lives and is
// not changed.
LPCWSTR W(const std::u16string& text)
{
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

// The host error, or ErrFS where the host's code maps to none.
const char* HostErr()
{
    const char* err = CWinFS::CheckWinErr();
    return err != nullptr ? err : ErrFS;
}

// The engine path as the wide API's path.
std::u16string WidePath(const char* path, const char*& error)
{
    const std::string win = PathYOKToWin(path, error);
    // Both steps report through the same error reference, which the caller checks once afterwards.
    return StrToFSStr(win, error);
}

// Seeks from the start with a zero high part; a failure counts only when the host's code is an error.
const char* Seek(HANDLE file, uint32_t offset)
{
    LONG high = 0;
    if (SetFilePointer(file, LONG(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return CWinFS::CheckWinErr();
    return nullptr;
}

class CWinBlock : public IBlock, public virtual CFSRefCounted
{
  public:
    // The size is cached when the block is built. Read checks against the cached value, while
    // Write and GetSize query it again.
    CWinBlock(HANDLE file, unsigned flags) : m_file(file), m_flags(flags) { m_size = QuerySize(); }
    ~CWinBlock() override { CloseHandle(m_file); }

    const char* Read(uint32_t offset, void* dst, uint32_t len) const override
    {
        // g_csDVD is taken before the block's own lock, so physical reads are serialised with
        // every other holder of that lock.
        CCriticalSectionGuard dvd(g_csDVD);
        CCriticalSectionGuard guard(m_cs);
        // All ones marks a failed size query and refuses every read. Otherwise the range must lie
        // within the cached size.
        if (m_size == 0xFFFFFFFFu || !BlockRangeInside(offset, len, m_size))
            return ErrFS;
        if (const char* err = Seek(m_file, offset))
            return err;
        DWORD done = 0;
        if (!ReadFile(m_file, dst, len, &done, nullptr))
            return HostErr();
        if (done != len)
            return ErrorRaise(ErrFS, "trying to read %d bytes, readed %d bytes", int(len), int(done));
        return nullptr;
    }

    const char* Write(uint32_t offset, const void* src, uint32_t len) override
    {
        // Re-queried so that the range check uses the file's current size.
        m_size = QuerySize();
        if (m_size == 0xFFFFFFFFu || !BlockRangeInside(offset, len, m_size))
            return ErrFS;
        if (!Writable())
            return ErrWriteProtect;
        CCriticalSectionGuard guard(m_cs);
        if (const char* err = Seek(m_file, offset))
            return err;
        DWORD done = 0;
        if (!WriteFile(m_file, src, len, &done, nullptr))
            return HostErr();
        // A short write, for example 100 bytes asked and 60 done, is an error.
        if (done != len)
            return ErrorRaise(ErrFS, "trying to write %d bytes, written %d bytes", int(len), int(done));
        return nullptr;
    }

    uint32_t GetSize() const override
    {
        // Also refreshes the mutable cache that Read checks against. A failed query reads as 0
        // here.
        m_size = QuerySize();
        return m_size == 0xFFFFFFFFu ? 0 : m_size;
    }

    const char* SetSize(uint32_t size) override
    {
        if (!Writable())
            return ErrWriteProtect;
        CCriticalSectionGuard guard(m_cs);
        // Seeking to size and then SetEndOfFile sets the length whether it grows or shrinks the
        // file.
        if (const char* err = Seek(m_file, size))
            return err;
        if (!SetEndOfFile(m_file))
            return HostErr();
        // Refreshed so that a read right after growing sees the new size.
        m_size = QuerySize();
        return nullptr;
    }

    const char* Flush() override
    {
        // A read-only block has nothing to flush and reports success.
        if (!Writable())
            return nullptr;
        CCriticalSectionGuard guard(m_cs);
        return FlushFileBuffers(m_file) ? nullptr : HostErr();
    }

  private:
    bool Writable() const { return (m_flags & (FS::OpenWrite | FS::OpenShareWrite)) != 0; }
    // Only the low 32 bits are kept. All ones means failure only when the last host error is
    // non-zero.
    uint32_t QuerySize() const
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(m_file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != 0)
            return 0xFFFFFFFFu;
        return low;
    }

    HANDLE m_file;
    mutable uint32_t m_size; // all ones when the last query failed
    unsigned m_flags;
    CCriticalSection m_cs{"winfs"};
};

class CWinEnum : public FS::IEnum, public virtual CFSRefCounted
{
  public:
    // A non-empty folder gets a trailing slash, so "a" becomes "a/" and m_prefixLength is 2.
    explicit CWinEnum(const char* folder) : m_folder(folder != nullptr ? folder : "")
    {
        if (!m_folder.empty() && m_folder.back() != '/')
            m_folder += '/';
        m_prefixLength = m_folder.size();
    }
    ~CWinEnum() override
    {
        if (m_find != INVALID_HANDLE_VALUE)
            FindClose(m_find);
    }

    // folder is used only in the error text. The search pattern comes from the normalised
    // m_folder.
    const char* Start(const char* folder)
    {
        const char* err = nullptr;
        const std::string search = PathYOKToWin(m_folder.c_str(), err) + "*.*";
        const std::u16string wide = StrToFSStr(search, err);
        if (err != nullptr)
            return err;
        m_find = FindFirstFileW(W(wide), &m_data);
        if (m_find == INVALID_HANDLE_VALUE)
            return ErrorRaise(HostErr(), "FindFirstFileW failed for %s", folder != nullptr ? folder : "");
        m_valid = true;
        // An entry whose name starts with '.', such as "." and "..", is skipped by stepping to the
        // next one.
        if (m_data.cFileName[0] == u'.')
            return Next();
        return nullptr;
    }

    bool IsValid() override { return m_valid; }

    const char* Next() override
    {
        if (!m_valid)
            return ErrFS;
        do
        {
            if (!FindNextFileW(m_find, &m_data))
            {
                m_valid = false;
                break;
            }
        } while (m_data.cFileName[0] == u'.');
        // Clears the cached path and name, so that GetFilepath and GetFilename rebuild them for
        // the new entry.
        m_folder.resize(m_prefixLength);
        m_name.clear();
        return nullptr;
    }

    const char* GetFilename() override
    {
        if (!m_valid)
            return "";
        const char* err = nullptr;
        // Converted again on each call into m_name. The returned pointer stays valid until the
        // next call or Next. After the end it returns an empty string, not null.
        m_name = FSStrToStr(m_data.cFileName, err);
        return err != nullptr ? err : m_name.c_str();
    }

    const char* GetFilepath() override
    {
        if (!m_valid)
            return nullptr;
        // The name is appended only once per entry: the size equals the prefix length only right
        // after Start or Next.
        if (m_folder.size() == m_prefixLength)
        {
            const char* err = nullptr;
            m_folder += FSStrToStr(m_data.cFileName, err);
        }
        return m_folder.c_str();
    }

    unsigned GetAttributes() override { return m_valid ? WinAttributesToFS(m_data.dwFileAttributes) : 0; }

  private:
    bool m_valid = false;
    HANDLE m_find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW m_data = {};
    std::string m_folder;
    size_t m_prefixLength = 0;
    std::string m_name;
};

// A memory block holding exactly the text's bytes, with no terminator.
RCPtr<IBlock> TextBlock(const std::string& text)
{
    RCPtr<IBlock> block = CreateDynamicMemBlock(256);
    block->SetSize(uint32_t(text.size()));
    block->Write(0, text.data(), uint32_t(text.size()));
    return block;
}

} // namespace

const char* CWinFS::CheckWinErr()
{
    return WinErrToFSErr(GetLastError());
}

const char* CWinFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    const WinOpenMode mode = WinOpenModeOf(flags);
    // Opening a file is serialised with block reads through g_csDVD.
    CCriticalSectionGuard dvd(g_csDVD);
    const HANDLE file = CreateFileW(W(wide), mode.access, mode.share, nullptr, mode.disposition,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorRaise(HostErr(), "CreateFile failed with file %s", path);
    block = new CWinBlock(file, flags);
    return nullptr;
}

const char* CWinFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    RCPtr<CWinEnum> listing(new CWinEnum(folder));
    const char* err = listing->Start(folder);
    // e is set even when Start fails, so the caller gets an invalid enum together with the error.
    e = listing.Get();
    return err;
}

bool CWinFS::Exists(const char* path)
{
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return false;
    CCriticalSectionGuard dvd(g_csDVD);
    return GetFileAttributesW(W(wide)) != INVALID_FILE_ATTRIBUTES;
}

uint64_t CWinFS::GetSize64(const char* path)
{
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return 0;
    WIN32_FIND_DATAA data = {};
    // Looks the path up as a search, so the size comes from the directory entry with both 32-bit
    // halves joined.
    const HANDLE find = FindFirstFileA(win.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

unsigned CWinFS::GetSize(const char* path)
{
    // Keeps only the low 32 bits: a 5 GiB file, 0x140000000 bytes, reports 0x40000000, which is 1
    // GiB.
    return unsigned(GetSize64(path));
}

const char* CWinFS::GetAttributes(unsigned& attributes, const char* path)
{
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    const DWORD host = GetFileAttributesW(W(wide));
    if (host == INVALID_FILE_ATTRIBUTES)
        return ErrorRaise(HostErr(), "GetFileAttributes failed for %s", path);
    attributes = WinAttributesToFS(host);
    return nullptr;
}

const char* CWinFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    const unsigned allowed = FS::AttrReadOnly | FS::AttrHidden;
    // Only the read-only and hidden bits may change. Any other bit returns ErrFS before the host
    // is touched.
    if (((set | clear) & ~allowed) != 0)
        return ErrFS;
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    const DWORD host = GetFileAttributesW(W(wide));
    if (host == INVALID_FILE_ATTRIBUTES)
        return ErrorRaise(HostErr(), "GetFileAttributes failed for %s", path);
    // The current host bits are read first, so bits named in neither set nor clear keep their
    // values.
    if (!SetFileAttributesW(W(wide), WinAttributesChanged(host, set, clear)))
        return ErrorRaise(HostErr(), "SetFileAttributes failed for %s", path);
    return nullptr;
}

const char* CWinFS::Delete(const char* path)
{
    unsigned attributes = 0;
    // The attributes choose between RemoveDirectoryW and DeleteFileW. A path that does not exist
    // returns the error from this step.
    if (const char* err = GetAttributes(attributes, path))
        return err;
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    if (attributes & FS::AttrFolder)
        return RemoveDirectoryW(W(wide)) ? nullptr
                                         : ErrorRaise(HostErr(), "RemoveDirectory failed for %s", path);
    return DeleteFileW(W(wide)) ? nullptr : ErrorRaise(HostErr(), "DeleteFile failed for %s", path);
}

const char* CWinFS::Rename(const char* from, const char* to)
{
    const char* err = nullptr;
    // The target is converted first, so its error is the one reported when both paths are bad.
    const std::u16string target = WidePath(to, err);
    if (err != nullptr)
        return err;
    const std::u16string source = WidePath(from, err);
    if (err != nullptr)
        return err;
    if (!MoveFileW(W(source), W(target)))
        return ErrorRaise(HostErr(), "MoveFile failed to move %s to %s", from, to);
    return nullptr;
}

const char* CWinFS::CreatePath(const char* path)
{
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    if (CreateDirectoryW(W(wide), nullptr))
        return nullptr;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS)
        return nullptr;
    if (code == ERROR_PATH_NOT_FOUND)
    {
        // The parent is the path up to its last separator, trailing separators not counted.
        std::string text = path;
        // With "a/b/c/", the parent "a/b" is created first, and then the retry makes "a/b/c". The
        // recursion uses the engine path, not the wide one.
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
            text.pop_back();
        const size_t slash = text.find_last_of("/\\");
        if (slash != std::string::npos && slash > 0)
            if (const char* parentErr = CreatePath(text.substr(0, slash).c_str()))
                return parentErr;
        if (CreateDirectoryW(W(wide), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return ErrorRaise(HostErr(), "CreateDirectory failed for %s", path);
}

const char* CWinFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    const bool creation = id == FS::idCreationTime;
    // Any other id gives an empty block pointer and success.
    if (id != FS::idOSPath && !creation && id != FS::idModificationTime)
    {
        block.Reset();
        return nullptr;
    }
    const char* err = nullptr;
    const std::u16string wide = WidePath(path, err);
    if (err != nullptr)
        return err;
    if (id == FS::idOSPath)
    {
        WCHAR full[MAX_PATH];
        const DWORD n = GetFullPathNameW(W(wide), MAX_PATH, full, nullptr);
        // A result of MAX_PATH or more means the buffer was too small.
        if (n == 0 || n >= MAX_PATH)
            return ErrorRaise(HostErr(), "GetFullPathNameW failed for %s", path);
        const std::string text = FSStrToStr(full, err);
        if (err != nullptr)
            return err;
        block = TextBlock(text);
        return nullptr;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Backup semantics lets a folder be opened. If that open fails, it tries once more without the
    // flag.
    HANDLE file = CreateFileW(W(wide), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileW(W(wide), 0, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorRaise(HostErr(), "CreateFileW failed for %s", path);
    FILETIME created = {}, written = {};
    const BOOL timed = GetFileTime(file, &created, nullptr, &written);
    // The error is taken before CloseHandle can change the last host error.
    const char* timeErr = timed ? nullptr : HostErr();
    CloseHandle(file);
    if (!timed)
        return ErrorRaise(timeErr, "GetFileTime failed for %s", path);
    SYSTEMTIME utc = {}, local = {};
    if (!FileTimeToSystemTime(creation ? &created : &written, &utc))
        return ErrorRaise(HostErr(), "FileTimeToSystemTime failed for %s", path);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return ErrorRaise(HostErr(), "SystemTimeToTzSpecificLocalTime failed for %s", path);
    // The block holds the raw bytes of the DateTime in local time.
    const DateTime time(local);
    block = CreateDynamicMemBlock(256);
    block->SetSize(sizeof(time));
    block->Write(0, &time, sizeof(time));
    return nullptr;
}

const char* CreateWinFS(RCPtr<IFileSystem>& fs)
{
    const char* err = nullptr;
    // Probes a path with the wide attribute call. Only ERROR_CALL_NOT_IMPLEMENTED selects the ANSI
    // system, so a missing "config.lua" still gives the wide one.
    const std::u16string probe = WidePath("config.lua", err);
    if (err != nullptr)
        return err;
    if (GetFileAttributesW(W(probe)) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
        fs = new CWin9xFS();
    else
        fs = new CWinFS();
    // Once the probe path converts, this always succeeds.
    return nullptr;
}

} // namespace YOK

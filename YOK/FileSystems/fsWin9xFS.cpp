/*
 * Implements the host file system on the ANSI Win32 functions. Each engine path goes through
 * PathYOKToWin, and host failures become file-system error texts through CheckWinErr. Open hands
 * back a CWin9xBlock that owns its handle. FindFirst hands back a CWin9xEnum that skips entries
 * whose names start with a dot and builds full engine paths on demand. GetMetadata gives either
 * the full host path as UTF-8 text or a file time as a local DateTime, in a memory block.
 */
#include "FileSystems/fsWinFS.h"

#include "FileSystems/fsWinPath.h"
#include "blkMemBlock.h"
#include "crDateTime.h"
#include "crError.h"
#include "crSystem.h"

#include <windows.h>

#include <string>

namespace YOK
{

// One lock keeps the seek and the transfer of every ANSI block together.
CCriticalSection s_WinBlockCS9x("winblock");

namespace
{

// Falls back to ErrFS when the host's code maps to no error, so a call that has already seen a
// failure still reports one.
const char* Win9xHostErr()
{
    const char* err = CWin9xFS::CheckWinErr();
    return err != nullptr ? err : ErrFS;
}

// Only 32-bit offsets are reached, because the high part is zero. INVALID_SET_FILE_POINTER counts
// as a failure only when CheckWinErr finds an error in the last host code.
const char* Win9xSeek(HANDLE file, uint32_t offset)
{
    LONG high = 0;
    if (SetFilePointer(file, LONG(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return CWin9xFS::CheckWinErr();
    return nullptr;
}

class CWin9xBlock : public IBlock, public virtual CFSRefCounted
{
  public:
    // Takes ownership of the handle, and the destructor closes it.
    CWin9xBlock(HANDLE file, unsigned flags) : m_file(file), m_flags(flags) {}
    ~CWin9xBlock() override { CloseHandle(m_file); }

    const char* Read(uint32_t offset, void* dst, uint32_t len) const override
    {
        const uint32_t size = GetSize();
        // The size is queried on each call. An empty file or a failed query (both give 0) refuses
        // every read, and so does any range past the end.
        if (size == 0 || !BlockRangeInside(offset, len, size))
            return ErrFS;
        // Held from the seek to the end of the transfer.
        CCriticalSectionGuard guard(s_WinBlockCS9x);
        if (const char* err = Win9xSeek(m_file, offset))
            return err;
        DWORD done = 0;
        if (!ReadFile(m_file, dst, len, &done, nullptr))
            return Win9xHostErr();
        // A short read, for example 100 bytes asked and 60 done, is an error and not a partial
        // result.
        if (done != len)
            return ErrorRaise(ErrFS, "trying to read %d bytes, readed %d bytes", int(len), int(done));
        return nullptr;
    }

    const char* Write(uint32_t offset, const void* src, uint32_t len) override
    {
        const uint32_t size = GetSize();
        // The range must lie within the current size, so a write to an empty file returns ErrFS.
        if (size == 0 || !BlockRangeInside(offset, len, size))
            return ErrFS;
        // The range is checked before write protection, so an out-of-range write on a read-only
        // block reports ErrFS, not ErrWriteProtect.
        if (!Writable())
            return ErrWriteProtect;
        CCriticalSectionGuard guard(s_WinBlockCS9x);
        if (const char* err = Win9xSeek(m_file, offset))
            return err;
        DWORD done = 0;
        if (!WriteFile(m_file, src, len, &done, nullptr))
            return Win9xHostErr();
        if (done != len)
            return ErrorRaise(ErrFS, "trying to write %d bytes, written %d bytes", int(len), int(done));
        return nullptr;
    }

    uint32_t GetSize() const override
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(m_file, &high);
        // INVALID_FILE_SIZE can be a real low part, so it counts as a failure only with a non-zero
        // last error. Only the low 32 bits of larger sizes are returned.
        return low == INVALID_FILE_SIZE && GetLastError() != 0 ? 0 : low;
    }

    const char* SetSize(uint32_t size) override
    {
        if (!Writable())
            return ErrWriteProtect;
        CCriticalSectionGuard guard(s_WinBlockCS9x);
        // Moving the pointer to size and ending the file there either grows or shrinks it.
        if (const char* err = Win9xSeek(m_file, size))
            return err;
        return SetEndOfFile(m_file) ? nullptr : Win9xHostErr();
    }

    const char* Flush() override
    {
        // A read-only block has nothing to flush and reports success.
        if (!Writable())
            return nullptr;
        CCriticalSectionGuard guard(s_WinBlockCS9x);
        return FlushFileBuffers(m_file) ? nullptr : Win9xHostErr();
    }

  private:
    // Either write flag makes the block writable.
    bool Writable() const { return (m_flags & (FS::OpenWrite | FS::OpenShareWrite)) != 0; }

    HANDLE m_file;
    unsigned m_flags;
};

class CWin9xEnum : public FS::IEnum, public virtual CFSRefCounted
{
  public:
    // A non-empty folder gets a trailing slash, so "a" becomes "a/" and m_prefixLength is 2.
    explicit CWin9xEnum(const char* folder) : m_folder(folder != nullptr ? folder : "")
    {
        if (!m_folder.empty() && m_folder.back() != '/')
            m_folder += '/';
        m_prefixLength = m_folder.size();
    }
    ~CWin9xEnum() override
    {
        if (m_find != INVALID_HANDLE_VALUE)
            FindClose(m_find);
    }

    // Called once before use. On any failure m_valid stays false, and the enum then reports no
    // entries.
    const char* Start()
    {
        const char* err = nullptr;
        const std::string search = PathYOKToWin(m_folder.c_str(), err) + "*.*";
        if (err != nullptr)
            return err;
        m_find = FindFirstFileA(search.c_str(), &m_data);
        if (m_find == INVALID_HANDLE_VALUE)
            return ErrorRaise(Win9xHostErr(), "FindFirstFile failed with search string %s", search.c_str());
        m_valid = true;
        // An entry whose name starts with '.', such as "." and "..", is skipped by stepping to the
        // next one.
        if (m_data.cFileName[0] == '.')
            return Next();
        return nullptr;
    }

    bool IsValid() override { return m_valid; }

    // When the listing runs out, m_valid turns false but the search handle stays open until the
    // destructor.
    const char* Next() override
    {
        if (!m_valid)
            return ErrFS;
        do
        {
            if (!FindNextFileA(m_find, &m_data))
            {
                m_valid = false;
                break;
            }
        } while (m_data.cFileName[0] == '.');
        // Cuts the cached path back to the folder, so GetFilepath appends the new entry's name.
        m_folder.resize(m_prefixLength);
        return nullptr;
    }

    const char* GetFilename() override { return m_valid ? m_data.cFileName : nullptr; }

    const char* GetFilepath() override
    {
        if (!m_valid)
            return nullptr;
        // The name is appended only once per entry: the size equals the prefix length only right
        // after Start or Next.
        if (m_folder.size() == m_prefixLength)
            m_folder += m_data.cFileName;
        return m_folder.c_str();
    }

    // Gives 0 once the listing has ended.
    unsigned GetAttributes() override { return m_valid ? WinAttributesToFS(m_data.dwFileAttributes) : 0; }

  private:
    bool m_valid = false;
    HANDLE m_find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA m_data = {};
    std::string m_folder;
    size_t m_prefixLength = 0;
};

} // namespace

const char* CWin9xFS::CheckWinErr()
{
    return Win9xErrToFSErr(GetLastError());
}

const char* CWin9xFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    // WinOpenModeOf turns the engine flags into access, share and disposition values.
    const WinOpenMode mode = WinOpenModeOf(flags);
    const HANDLE file = CreateFileA(win.c_str(), mode.access, mode.share, nullptr, mode.disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorRaise(Win9xHostErr(), "CreateFile failed with file %s", path);
    // The block takes the handle, and the flags decide whether it may write.
    block = new CWin9xBlock(file, flags);
    return nullptr;
}

const char* CWin9xFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    RCPtr<CWin9xEnum> listing(new CWin9xEnum(folder));
    const char* err = listing->Start();
    // e is set even when Start fails, so the caller gets an invalid enum together with the error.
    e = listing.Get();
    return err;
}

bool CWin9xFS::Exists(const char* path)
{
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    // A path that does not convert counts as absent.
    return err == nullptr && GetFileAttributesA(win.c_str()) != INVALID_FILE_ATTRIBUTES;
}

const char* CWin9xFS::GetAttributes(unsigned& attributes, const char* path)
{
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    const DWORD host = GetFileAttributesA(win.c_str());
    if (host == INVALID_FILE_ATTRIBUTES)
        return ErrorRaise(Win9xHostErr(), "GetFileAttributes failed for %s", path);
    attributes = WinAttributesToFS(host);
    return nullptr;
}

const char* CWin9xFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    const unsigned allowed = FS::AttrReadOnly | FS::AttrHidden;
    // Only the read-only and hidden bits may change. Any other bit, for example the folder bit,
    // returns ErrFS before the host is touched.
    if (((set | clear) & ~allowed) != 0)
        return ErrFS;
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    const DWORD host = GetFileAttributesA(win.c_str());
    if (host == INVALID_FILE_ATTRIBUTES)
        return ErrorRaise(Win9xHostErr(), "GetFileAttributes failed for %s", path);
    // The current host bits are read first, so bits named in neither set nor clear keep their
    // values.
    if (!SetFileAttributesA(win.c_str(), WinAttributesChanged(host, set, clear)))
        return ErrorRaise(Win9xHostErr(), "SetFileAttributes failed for %s", path);
    return nullptr;
}

const char* CWin9xFS::Delete(const char* path)
{
    unsigned attributes = 0;
    // The attributes choose between RemoveDirectoryA and DeleteFileA. A path that does not exist
    // returns the error from this step.
    if (const char* err = GetAttributes(attributes, path))
        return err;
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    if (attributes & FS::AttrFolder)
        return RemoveDirectoryA(win.c_str())
                   ? nullptr
                   : ErrorRaise(Win9xHostErr(), "RemoveDirectory failed for %s", path);
    return DeleteFileA(win.c_str()) ? nullptr : ErrorRaise(Win9xHostErr(), "DeleteFile failed for %s", path);
}

const char* CWin9xFS::Rename(const char* from, const char* to)
{
    const char* err = nullptr;
    // The target is converted first, so its error is the one reported when both paths are bad.
    const std::string target = PathYOKToWin(to, err);
    if (err != nullptr)
        return err;
    const std::string source = PathYOKToWin(from, err);
    if (err != nullptr)
        return err;
    if (!MoveFileA(source.c_str(), target.c_str()))
        return ErrorRaise(Win9xHostErr(), "MoveFile failed to move %s to %s", from, to);
    return nullptr;
}

const char* CWin9xFS::CreatePath(const char* path)
{
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    if (CreateDirectoryA(win.c_str(), nullptr))
        return nullptr;
    const DWORD code = GetLastError();
    // A folder that already exists counts as success.
    if (code == ERROR_ALREADY_EXISTS)
        return nullptr;
    if (code == ERROR_PATH_NOT_FOUND)
    {
        // The parent is the path up to its last separator, trailing separators not counted.
        std::string text = path;
        // With "a/b/c/", the loop gives "a/b/c". The parent "a/b" is created first, and then the
        // retry makes "a/b/c". A one-character path is never trimmed to empty.
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
            text.pop_back();
        const size_t slash = text.find_last_of("/\\");
        // slash > 0 stops a leading separator from producing an empty parent path.
        if (slash != std::string::npos && slash > 0)
            if (const char* parentErr = CreatePath(text.substr(0, slash).c_str()))
                return parentErr;
        if (CreateDirectoryA(win.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return ErrorRaise(Win9xHostErr(), "CreateDirectory failed for %s", path);
}

const char* CWin9xFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    const bool creation = id == FS::idCreationTime;
    // Any other id gives an empty block pointer and success.
    if (id != FS::idOSPath && !creation && id != FS::idModificationTime)
    {
        block.Reset();
        return nullptr;
    }
    const char* err = nullptr;
    const std::string win = PathYOKToWin(path, err);
    if (err != nullptr)
        return err;
    if (id == FS::idOSPath)
    {
        char full[MAX_PATH];
        const DWORD n = GetFullPathNameA(win.c_str(), MAX_PATH, full, nullptr);
        // A result of MAX_PATH or more means the buffer was too small.
        if (n == 0 || n >= MAX_PATH)
            return ErrorRaise(Win9xHostErr(), "GetFullPathName failed for %s", path);
        // The host path is ANSI. The block holds UTF-8 bytes with no terminator.
        const std::string text = AnsiToUTF8(full);
        block = CreateDynamicMemBlock(256);
        block->SetSize(uint32_t(text.size()));
        block->Write(0, text.data(), uint32_t(text.size()));
        return nullptr;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file =
        CreateFileA(win.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileA(win.c_str(), 0, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrorRaise(Win9xHostErr(), "CreateFile fail for %s", path);
    FILETIME created = {}, written = {};
    const BOOL timed = GetFileTime(file, &created, nullptr, &written);
    // The error is taken before CloseHandle can change the last host error.
    const char* timeErr = timed ? nullptr : Win9xHostErr();
    CloseHandle(file);
    if (!timed)
        return ErrorRaise(timeErr, "GetFileTime failed for %s", path);
    SYSTEMTIME utc = {}, local = {};
    if (!FileTimeToSystemTime(creation ? &created : &written, &utc))
        return ErrorRaise(Win9xHostErr(), "FileTimeToSystemTime failed for %s", path);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return ErrorRaise(Win9xHostErr(), "SystemTimeToTzSpecificLocalTime failed for %s", path);
    // The block holds the raw bytes of the DateTime, sizeof(DateTime) long, in local time.
    const DateTime time(local);
    block = CreateDynamicMemBlock(256);
    block->SetSize(sizeof(time));
    block->Write(0, &time, sizeof(time));
    return nullptr;
}

} // namespace YOK

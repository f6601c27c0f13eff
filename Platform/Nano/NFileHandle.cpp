/*
 * Provides open-file access over a POSIX descriptor, with a position kept in mPosition rather than
 * in the descriptor. Open maps NFilePermission to open flags: Write becomes an append-only
 * descriptor. Read and Write resolve a (offset, origin) pair against mPosition through Resolve,
 * then call ReadAt or WriteAt, which use pread and pwrite (plain write for append handles) in
 * bounded loops. They then move mPosition past the bytes transferred. Close releases the
 * descriptor and clears the state; the destructor and move assignment both rely on it.
 */
#include "NFileHandle.h"

#include "NFileUtilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace
{
// One system call moves at most this much; larger transfers loop.
constexpr uint64_t kMaxTransfer = 1u << 30;

// Advises the kernel to evict the range from the page cache. It is only a hint, and its result is
// ignored.
void DropFromCache(int fd, uint64_t offset, uint64_t size)
{
    posix_fadvise(fd, off_t(offset), off_t(size), POSIX_FADV_DONTNEED);
}
} // namespace

NFileHandle::~NFileHandle()
{
    Close();
}

NFileHandle::NFileHandle(NFileHandle&& other) noexcept
{
    *this = std::move(other);
}

// Closes this handle's own descriptor before taking over the other's. The source is left closed,
// with descriptor -1 and no file, so its destructor does nothing.
NFileHandle& NFileHandle::operator=(NFileHandle&& other) noexcept
{
    if (this != &other)
    {
        Close();
        mFile = std::move(other.mFile);
        mPermission = other.mPermission;
        mFD = std::exchange(other.mFD, -1);
        mPosition = std::exchange(other.mPosition, 0);
        other.mFile.Clear();
    }
    return *this;
}

NStatus NFileHandle::Open(const NFile& file, NFilePermission permission, bool canCreate)
{
    // Any previous descriptor is released first, so a failed Open leaves the handle closed.
    Close();
    if (!file.IsValid())
        return kNErrParam;
    int flags = O_CLOEXEC;
    switch (permission)
    {
        case NFilePermission::Read:
            flags |= O_RDONLY;
            break;
        case NFilePermission::Write:
            // Write handles are opened with O_APPEND, so the kernel places every write at the end
            // of the file.
            flags |= O_WRONLY | O_APPEND;
            break;
        case NFilePermission::ReadWrite:
            flags |= O_RDWR;
            break;
        default:
            return kNErrParam;
    }
    if (canCreate)
    {
        // Only a create request makes the parent folders, and it fails if a non-folder is in the
        // way.
        if (NStatus err = file.GetParent().CreateDirectory(); err != kNoErr)
            return err;
        flags |= O_CREAT;
    }
    int fd = ::open(file.GetPathUTF8().c_str(), flags, 0666);
    if (fd < 0)
        return NFileUtilities::GetErrno(errno);
    struct stat info
    {
    };
    // A folder can be opened read-only, so it is refused here, and the descriptor is closed before
    // returning.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return kNErrParam;
    }
    mFile = file;
    mPermission = permission;
    mFD = fd;
    mPosition = 0;
    return kNoErr;
}

NStatus NFileHandle::Close()
{
    if (mFD < 0)
        return kNoErr;
    // The state is reset even if close fails, since the descriptor can no longer be used either
    // way.
    int rc = ::close(mFD);
    mFD = -1;
    mPosition = 0;
    mFile.Clear();
    return rc == 0 ? kNoErr : NFileUtilities::GetErrno(errno);
}

// Turns an offset relative to the start, the mark or the end into an absolute position. For
// example, with the mark at 100, an offset of -150 gives -50 and is refused. With a size of 10, an
// offset of +5 from the end gives 15, and positions past the end are allowed.
NStatus NFileHandle::Resolve(int64_t offset, NFilePosition origin, uint64_t& position) const
{
    int64_t base = 0;
    switch (origin)
    {
        case kNPositionFromStart:
            break;
        case kNPositionFromMark:
            base = int64_t(mPosition);
            break;
        case kNPositionFromEnd:
            base = int64_t(GetSize());
            break;
        default:
            return kNErrParam;
    }
    int64_t result = 0;
    // Checked addition catches overflow when a large offset is added to a large base.
    if (__builtin_add_overflow(base, offset, &result) || result < 0)
        return kNErrParam;
    position = uint64_t(result);
    return kNoErr;
}

NStatus NFileHandle::SetPosition(int64_t offset, NFilePosition origin)
{
    if (mFD < 0)
        return kNErrParam;
    uint64_t position = 0;
    if (NStatus err = Resolve(offset, origin, position); err != kNoErr)
        return err;
    // Only moves the mark; the descriptor's own offset is never used.
    mPosition = position;
    return kNoErr;
}

uint64_t NFileHandle::GetSize() const
{
    struct stat info
    {
    };
    if (mFD < 0 || fstat(mFD, &info) != 0)
        return 0;
    return uint64_t(info.st_size);
}

NStatus NFileHandle::SetSize(uint64_t size)
{
    if (mFD < 0 || size > uint64_t(INT64_MAX))
        return kNErrParam;
    return ftruncate(mFD, off_t(size)) == 0 ? kNoErr : NFileUtilities::GetErrno(errno);
}

NStatus NFileHandle::ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& numRead,
                            NFileFlags flags) const
{
    numRead = 0;
    if (mFD < 0 || (buffer == nullptr && size != 0) || offset > uint64_t(INT64_MAX))
        return kNErrParam;
    auto* bytes = static_cast<uint8_t*>(buffer);
    NStatus err = kNoErr;
    while (numRead < size)
    {
        // pread leaves the descriptor offset untouched and is capped per call at kMaxTransfer. A
        // short read continues from offset + numRead.
        ssize_t got =
            pread(mFD, bytes + numRead, std::min(size - numRead, kMaxTransfer), off_t(offset + numRead));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            err = NFileUtilities::GetErrno(errno);
            break;
        }
        if (got == 0)
        {
            // End of file before `size` bytes were read is reported as kNErrExhausted, with
            // numRead holding the partial count.
            err = kNErrExhausted;
            break;
        }
        numRead += uint64_t(got);
    }
    if (flags & kNFileFlagNoCache)
        DropFromCache(mFD, offset, numRead);
    return err;
}

NStatus NFileHandle::WriteAt(uint64_t offset, uint64_t size, const void* buffer, uint64_t& numWritten,
                             NFileFlags flags)
{
    numWritten = 0;
    if (mFD < 0 || (buffer == nullptr && size != 0) || offset > uint64_t(INT64_MAX))
        return kNErrParam;
    if (mPermission == NFilePermission::Read)
        return kNErrPermission;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (numWritten < size)
    {
        uint64_t chunk = std::min(size - numWritten, kMaxTransfer);
        // An append handle writes at the end whatever the offset.
        ssize_t done = mPermission == NFilePermission::Write
                           ? ::write(mFD, bytes + numWritten, chunk)
                           : pwrite(mFD, bytes + numWritten, chunk, off_t(offset + numWritten));
        if (done < 0)
        {
            if (errno == EINTR)
                continue;
            return NFileUtilities::GetErrno(errno);
        }
        numWritten += uint64_t(done);
    }
    if (flags & kNFileFlagNoCache)
    {
        // Dirty pages cannot be evicted, so the data is written out first to make the advice to
        // drop the range take effect.
        fdatasync(mFD);
        DropFromCache(mFD, offset, numWritten);
    }
    return kNoErr;
}

NStatus NFileHandle::Read(uint64_t size, void* buffer, uint64_t& numRead, int64_t offset,
                          NFilePosition origin, NFileFlags flags)
{
    numRead = 0;
    if (mFD < 0)
        return kNErrParam;
    // Write handles are append-only and were opened without read access.
    if (mPermission == NFilePermission::Write)
        return kNErrPermission;
    uint64_t position = 0;
    if (NStatus err = Resolve(offset, origin, position); err != kNoErr)
        return err;
    NStatus err = ReadAt(position, size, buffer, numRead, flags);
    // The mark advances by the bytes actually read, even when the read ended early or failed.
    mPosition = position + numRead;
    return err;
}

NStatus NFileHandle::Write(uint64_t size, const void* buffer, uint64_t& numWritten, int64_t offset,
                           NFilePosition origin, NFileFlags flags)
{
    numWritten = 0;
    if (mFD < 0)
        return kNErrParam;
    uint64_t position = 0;
    if (NStatus err = Resolve(offset, origin, position); err != kNoErr)
        return err;
    // An append handle ignores the requested position and writes at the current size, which is
    // also the range handed to the no-cache drop.
    if (mPermission == NFilePermission::Write)
        position = GetSize();
    NStatus err = WriteAt(position, size, buffer, numWritten, flags);
    // After an append, the mark is set to the new end of the file; otherwise it sits just past the
    // bytes written.
    mPosition = mPermission == NFilePermission::Write ? GetSize() : position + numWritten;
    return err;
}

NStatus NFileHandle::Flush()
{
    if (mFD < 0)
        return kNErrParam;
    // fsync pushes both the data and the metadata to storage.
    return fsync(mFD) == 0 ? kNoErr : NFileUtilities::GetErrno(errno);
}

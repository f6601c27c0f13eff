/*
 * Maps ranges of a regular file into memory with mmap, keeping one descriptor open until Close.
 * Open fixes the widest access allowed; Map checks each request against it and against the current
 * size, and records the page-aligned base and length under the address it returns. Unmap and Close
 * munmap those recorded values. One mutex guards the descriptor, the file and the range table.
 */
#include "NFileMap.h"

#include "NFileUtilities.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

NFileMap::~NFileMap()
{
    Close();
}

NStatus NFileMap::Open(const NFile& file, NMapAccess access)
{
    Close();
    if (!file.IsValid())
        return kNErrParam;
    int flags = (access == NMapAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd = ::open(file.GetPathUTF8().c_str(), flags);
    if (fd < 0)
        return NFileUtilities::GetErrno(errno);
    struct stat info
    {
    };
    // Only regular files are accepted; anything else is closed again and refused.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return kNErrParam;
    }
    std::lock_guard lock(mLock);
    mFile = file;
    mAccess = access;
    mFD = fd;
    return kNoErr;
}

void NFileMap::Close()
{
    std::lock_guard lock(mLock);
    for (auto& [address, range] : mRanges)
        munmap(range.base, range.size);
    mRanges.clear();
    if (mFD >= 0)
        ::close(mFD);
    mFD = -1;
    mFile.Clear();
}

bool NFileMap::IsOpen() const
{
    std::lock_guard lock(mLock);
    return mFD >= 0;
}

NFile NFileMap::GetFile() const
{
    std::lock_guard lock(mLock);
    return mFile;
}

uint64_t NFileMap::GetSize() const
{
    std::lock_guard lock(mLock);
    struct stat info
    {
    };
    if (mFD < 0 || fstat(mFD, &info) != 0)
        return 0;
    return uint64_t(info.st_size);
}

void* NFileMap::Map(uint64_t offset, uint64_t size, NMapAccess access, bool noCache)
{
    // The size is read before the lock is taken, because GetSize locks the same non-recursive
    // mutex.
    uint64_t fileSize = GetSize();
    std::lock_guard lock(mLock);
    if (mFD < 0)
        return nullptr;
    // Shared writes need a map opened for them; private copies can come from a read-only file.
    if (access == NMapAccess::ReadWrite && mAccess != NMapAccess::ReadWrite)
        return nullptr;
    // This also refuses every range of an empty file.
    if (offset >= fileSize)
        return nullptr;
    if (size == 0)
        size = fileSize - offset;
    if (size > fileSize - offset)
        return nullptr;

    // With 4096-byte pages, offset 5000 gives start 4096 and length size + 904, and the caller
    // receives base + 904.
    uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t start = offset - offset % page;
    size_t length = size_t(size + (offset - start));
    int protection = access == NMapAccess::ReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    int flags = access == NMapAccess::ReadWrite ? MAP_SHARED : MAP_PRIVATE;
    void* base = mmap(nullptr, length, protection, flags, mFD, off_t(start));
    if (base == MAP_FAILED)
        return nullptr;
    if (noCache)
        madvise(base, length, MADV_RANDOM);
    void* address = static_cast<uint8_t*>(base) + (offset - start);
    // The key is the returned address, not the base, so Unmap accepts exactly what Map handed out.
    mRanges[address] = Range{base, length};
    return address;
}

void NFileMap::Unmap(const void* address)
{
    std::lock_guard lock(mLock);
    auto it = mRanges.find(address);
    if (it == mRanges.end())
        return;
    munmap(it->second.base, it->second.size);
    mRanges.erase(it);
}

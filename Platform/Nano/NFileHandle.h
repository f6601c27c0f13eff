#pragma once

#include "NFile.h"
#include "NanoTypes.h"

#include <cstdint>

// How a handle may use its file.
enum class NFilePermission
{
    Read,      // read only
    Write,     // write only; every write goes to the end of the file
    ReadWrite, // read and write in place, without truncating
};

// Where an offset counts from. Plain values, since callers pass them through from other interfaces.
enum NFilePosition : int32_t
{
    kNPositionFromStart = 0,
    kNPositionFromMark = 1, // the current position
    kNPositionFromEnd = 2,
};

// Options of a transfer.
enum NFileFlags : uint32_t
{
    kNFileFlagsDefault = 0,
    kNFileFlagNoCache = 1u << 0, // drop the bytes from the system cache after the transfer
};

// An open file with a position. Reads and writes loop until done; a read that reaches the end of the file
// returns kNErrExhausted with the bytes it got. Movable, not copyable; one thread at a time.
class NFileHandle
{
  public:
    NFileHandle() = default;
    ~NFileHandle();
    NFileHandle(NFileHandle&& other) noexcept;
    NFileHandle& operator=(NFileHandle&& other) noexcept;
    NFileHandle(const NFileHandle&) = delete;
    NFileHandle& operator=(const NFileHandle&) = delete;

    // Opens at position 0. Without `canCreate` a missing file is kNErrNotFound; with it the file and its
    // missing parent folders are made. A folder cannot be opened (kNErrParam).
    NStatus Open(const NFile& file, NFilePermission permission = NFilePermission::Read,
                 bool canCreate = false);
    NStatus Close();
    bool IsOpen() const { return mFD >= 0; }

    NFile GetFile() const { return mFile; }
    NFilePermission GetPermission() const { return mPermission; }

    // Position; a position before the start is refused (kNErrParam), one past the end is allowed.
    uint64_t GetPosition() const { return mPosition; }
    NStatus SetPosition(int64_t offset, NFilePosition origin = kNPositionFromStart);

    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size);

    // Reads `size` bytes at `offset` from `origin`; the position ends after the bytes read.
    NStatus Read(uint64_t size, void* buffer, uint64_t& numRead, int64_t offset = 0,
                 NFilePosition origin = kNPositionFromMark, NFileFlags flags = kNFileFlagsDefault);
    // Writes `size` bytes at `offset` from `origin` (at the end for a Write-only handle).
    NStatus Write(uint64_t size, const void* buffer, uint64_t& numWritten, int64_t offset = 0,
                  NFilePosition origin = kNPositionFromMark, NFileFlags flags = kNFileFlagsDefault);

    NStatus Flush();

    // The descriptor, for classes of the kit that share it (an asynchronous handle, a map).
    int GetDescriptor() const { return mFD; }

    // Positioned transfers that do not touch the handle's position; safe from several threads.
    NStatus ReadAt(uint64_t offset, uint64_t size, void* buffer, uint64_t& numRead, NFileFlags flags) const;
    NStatus WriteAt(uint64_t offset, uint64_t size, const void* buffer, uint64_t& numWritten,
                    NFileFlags flags);

  private:
    // The absolute position named by an offset and an origin; kNErrParam before the start.
    NStatus Resolve(int64_t offset, NFilePosition origin, uint64_t& position) const;

    NFile mFile;
    NFilePermission mPermission = NFilePermission::Read;
    int mFD = -1;
    uint64_t mPosition = 0;
};

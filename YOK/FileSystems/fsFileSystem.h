#pragma once

// The interface every file system of the engine implements, its folder listings, and the conventions they
// share. Paths are UTF-8 with '/' between names, relative to the root of the file system that receives them;
// the empty path names that root. Operations return null on success or one of the constant error texts below,
// compared by address.

#include "blkBlock.h"
#include "crRefCounted.h"
#include "crStrID.h"

#include <cstdint>

namespace YOK
{

extern const char* const ErrFS;
extern const char* const ErrFileNotFound;
extern const char* const ErrPathNotFound;
extern const char* const ErrVolumeNotFound;
extern const char* const ErrAccessDenied;
extern const char* const ErrNoMoreFiles;
extern const char* const ErrNotReady;
extern const char* const ErrTooManyOpenFiles;
extern const char* const ErrWriteProtect;
extern const char* const ErrDiskFull;
extern const char* const ErrSharingViolation;
extern const char* const ErrNoUnicodeTranslation;
extern const char* const ErrRenameCrossFSs;
extern const char* const ErrInvalidChar;
extern const char* const ErrEndsWithDot;
extern const char* const ErrBeginsWithSpace;
extern const char* const ErrReservedWinName;

namespace FS
{

// Open flags.
inline constexpr unsigned OpenRead = 0x01;
inline constexpr unsigned OpenWrite = 0x02;
inline constexpr unsigned OpenCreate = 0x04;
// With OpenCreate: always start empty; alone: the file must exist and is emptied.
inline constexpr unsigned OpenTruncate = 0x08;
inline constexpr unsigned OpenShareRead = 0x10;
// A host block opened with this or OpenWrite accepts writes.
inline constexpr unsigned OpenShareWrite = 0x20;
// The stored bytes as they are, no decompression.
inline constexpr unsigned OpenRaw = 0x40;

// Attribute bits.
inline constexpr unsigned AttrFolder = 0x1;
inline constexpr unsigned AttrReadOnly = 0x2;
inline constexpr unsigned AttrHidden = 0x4;

// Metadata ids: "OSPath" (the host path, UTF-8, no terminator), "CreationTime" and "ModificationTime" (a
// 16-byte DateTime in local time).
extern const StrID idOSPath;
extern const StrID idCreationTime;
extern const StrID idModificationTime;

// A folder listing standing on one entry at a time.
class IEnum : public virtual IRefCounted
{
  public:
    ~IEnum() override = default;
    virtual bool IsValid() = 0;
    virtual const char* Next() = 0;
    // The name without its folder; valid until the next call on the listing.
    virtual const char* GetFilename() = 0;
    // The folder that was listed, '/', and the name; valid until the next call on the listing.
    virtual const char* GetFilepath() = 0;
    // 0 when not valid.
    virtual unsigned GetAttributes() = 0;
};

} // namespace FS

class IFileSystem : public virtual IRefCounted
{
  public:
    ~IFileSystem() override = default;
    virtual const char* Open(RCPtr<IBlock>& block, const char* path, unsigned flags) = 0;
    // Lists the entries of a folder (not a pattern).
    virtual const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) = 0;
    virtual bool Exists(const char* path) = 0;
    // 0 when the size cannot be told.
    virtual unsigned GetSize(const char* path) = 0;
    // Removes a file, or a folder when the path names one.
    virtual const char* Delete(const char* path) = 0;
    virtual const char* Rename(const char* from, const char* to) = 0;
    virtual const char* GetAttributes(unsigned& attributes, const char* path) = 0;
    virtual const char* ChangeAttributes(const char* path, unsigned set, unsigned clear) = 0;
    // Creates the folder and every missing folder above it; an existing folder is success.
    virtual const char* CreatePath(const char* path) = 0;
    // An unknown id gives no error and a null block.
    virtual const char* GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block) = 0;
    virtual const char* SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block) = 0;
    virtual const char* GetMetadata(const char* path, const StrID& id, int& value) = 0;
    virtual const char* SetMetadata(const char* path, const StrID& id, int value) = 0;
    virtual const char* Flush() = 0;
    // The file system this one wraps, or null.
    virtual RCPtr<IFileSystem> GetParentFS() = 0;
};

// Mount points: file systems reached by path prefix.
class IDispatchFS : public IFileSystem
{
  public:
    virtual void RegisterFS(RCPtr<IFileSystem> fs, const char* mount) = 0;
    virtual const char* UnregisterFS(const char* mount) = 0;
};

// Overlay: several file systems shown as one, the latest registered first.
class IMultiFS : public IFileSystem
{
  public:
    virtual void RegisterFS(RCPtr<IFileSystem> fs) = 0;
    virtual const char* UnregisterFS(RCPtr<IFileSystem> fs) = 0;
};

// A statistics layer that scripts look for along the parent chain; nothing implements it.
class IStatFS : public IFileSystem
{
};

// The counting base of file systems, their blocks and listings: counts change under the facade lock once
// that lock exists.
class CFSRefCounted : public virtual CRefCounted
{
  public:
    uint32_t AddRef() override;
    uint32_t Release() override;

  protected:
    ~CFSRefCounted() override = default;
};

} // namespace YOK

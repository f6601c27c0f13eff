#pragma once

#include "NFile.h"
#include "NanoTypes.h"

// Decides what happens to two sides of a file synchronisation.
class IFileCollisionResolver
{
  public:
    virtual ~IFileCollisionResolver() = default;

    // 1 when a is newer, -1 when b is newer, 0 when neither.
    virtual int DetermineNewer(const NFile& a, const NFile& b) = 0;
    // kNErrNotSupported asks the caller to synchronise two folders entry by entry.
    virtual NStatus OnFileUpdate(NFile& source, NFile& destination, bool differInAge) = 0;
    virtual NStatus OnFileAdded(NFile& source, NFile& destination) = 0;
    virtual NStatus OnFileDeleted(NFile& source, NFile& destination) = 0;

    static IFileCollisionResolver* GetDefaultResolver();
};

// Newer modification time wins; hidden files are left alone.
class CSimpleFileCollisionResolver : public IFileCollisionResolver
{
  public:
    CSimpleFileCollisionResolver(bool asyncCopy, bool keepDestination)
        : mAsyncCopy(asyncCopy), mKeepDestination(keepDestination)
    {
    }

    int DetermineNewer(const NFile& a, const NFile& b) override;
    NStatus OnFileUpdate(NFile& source, NFile& destination, bool differInAge) override;
    NStatus OnFileAdded(NFile& source, NFile& destination) override;
    NStatus OnFileDeleted(NFile& source, NFile& destination) override;

  private:
    NStatus Copy(const NFile& source, const NFile& destination) const;

    bool mAsyncCopy;
    bool mKeepDestination;
};

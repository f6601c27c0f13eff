#pragma once

// A recursive folder listing: a stack of listings, the bottom one of the starting folder, each one above it of
// a subfolder entered by the one below. Depth first; each folder is given after its contents.

#include "FileSystems/fsFileSystem.h"

#include <vector>

namespace YOK
{

class CFolderEnum : public FS::IEnum, public virtual CFSRefCounted
{
  public:
    // error receives the facade's error of the first listing, or of entering the first folders.
    CFolderEnum(const char* folder, const char*& error);

    bool IsValid() override;
    const char* Next() override;
    const char* GetFilename() override;
    const char* GetFilepath() override;
    unsigned GetAttributes() override;

  protected:
    ~CFolderEnum() override = default;

  private:
    // Enters folders until the top listing stands on a file, or pops an exhausted listing.
    const char* LocateFirst();

    std::vector<RCPtr<FS::IEnum>> m_stack;
};

} // namespace YOK

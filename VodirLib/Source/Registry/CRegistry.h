#pragma once

#include "Files/CFileUtilities.h"
#include "Registry/CRegistryKey.h"
#include "NFile.h"
#include "NFileUtilities.h"
#include "NString.h"
#include "NanoTypes.h"

class NXMLNode;

// The emulated registry, kept in one XML file and held in memory as a tree of keys.
class CRegistry
{
  public:
    CRegistry() = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;
    virtual ~CRegistry();

    // Opens the file at `path` (in `style`) below a standard folder, making the folders on the way.
    NStatus Open(const NString& path, CFilePathStyle style, NDirectoryDomain domain,
                 NDirectoryLocation location);
    // The same below an explicit base folder.
    NStatus Open(const NString& path, CFilePathStyle style, const NFile& baseFolder);

    NStatus ReadRegistry();
    NStatus WriteRegistry();
    NStatus Flush();
    NStatus Close();

    CRegistryKey* GetRoot() const { return mRoot; }
    NFile GetParentFolder() const { return mFile.GetParent(); }
    const NFile& GetFile() const { return mFile; }

    // Installs the redirections listed below root\AutoValueRemap\mappingSet into sub-keys named `target`.
    void ApplyRemaps(const NString& rootName, const NString& mappingSet, const NString& target);

    // The whole file text for the current tree.
    NString EncodeRegistry() const;

  private:
    void ParseNode(const NXMLNode& node, CRegistryKey& key);
    void WriteRegistryKey(const CRegistryKey& key, int depth, std::string& out) const;
    static void EncodeStringKey(const NString& text, std::string& out, bool forAttribute);
    static void EncodeBinaryKey(const void* bytes, long long size, std::string& out);

    CRegistryKey* mRoot = nullptr;
    NFile mFile;
    bool mJournaled = false;
};

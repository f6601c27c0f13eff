#pragma once

#include "NDictionary.h"
#include "NFile.h"
#include "NString.h"
#include "NanoTypes.h"
#include "VFS/CVodirVFSTransformer.h"
#include "VFS/VodirVFSTree.h"
#include "VFS/VodirVFSTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class NXMLNode;

// The options of one destination path.
struct KVFSOptionsInfo
{
    NString path;
    NString extension;
    uint32_t mode = 0;    // 1 "r", 2 "rw"
    uint32_t caching = 0; // 1 "none", 2 "preload"
    uint32_t type = kVFSTypeNone;
    uint32_t casing = kSubpathSearchUnset;

    // Fills the field an attribute names.
    void Apply(const NString& name, const NString& value);
};

// One start-up action.
struct KVFSActionInfo
{
    enum Command : uint32_t
    {
        kMkpath = 1,
        kTouch = 2,
        kClone = 3,
        kCloudsync = 4,
    };

    uint32_t command = 0;
    NString src, from, dst, to;
    uint32_t directoryMode = 0; // 1 "directory", 2 "contents"
};

// Where a remote file comes from.
struct KVFSRemoteResourceData
{
    NString resourceList;
    NString placeholder;
    uint64_t size = 0;
};

// Reads the VFS configuration files into tables.
class CVodirVFSXMLBuilder
{
  public:
    using Predicate = std::function<bool(const NString&)>;

    CVodirVFSXMLBuilder() = default;
    virtual ~CVodirVFSXMLBuilder() = default;

    void SetValue(const NString& key, const NString& text) { mValues[key] = text; }
    void AddImplicitMapping(const NString& gamePath, const NString& hostPath)
    {
        mImplicitMappings[gamePath] = hostPath;
    }
    void AddImplicitDstOptions(const KVFSOptionsInfo& options) { mOptions.push_back(options); }
    bool AddCondition(const NString& name, const Predicate& predicate);

    // 0 when the file parsed completely, kNErrMalformed otherwise. "RemoteResources.xml" beside it is read
    // whatever the result.
    NStatus Load(const NFile& file, const NDictionary& unused = NDictionary());

    // Replaces every "${name}" by its value, round after round, until nothing changes.
    NString ExpandValues(const NString& text) const;

    // Tables.
    const std::unordered_map<NString, NString>& GetValues() const { return mValues; }
    const std::unordered_map<NString, NString>& GetMappings() const { return mMappings; }
    const std::unordered_map<NString, NString>& GetImplicitMappings() const { return mImplicitMappings; }
    const std::vector<NString>& GetGhostPaths() const { return mGhostPaths; }
    const std::unordered_map<NString, NString>& GetExtensions() const { return mExtensions; }
    const std::vector<KVFSOptionsInfo>& GetOptions() const { return mOptions; }
    const std::vector<KVFSActionInfo>& GetActions() const { return mActions; }
    const std::unordered_map<NString, KVFSRemoteResourceData>& GetRemoteResources() const
    {
        return mRemoteResources;
    }
    // Diagnostics of parse errors, in order.
    const std::vector<NString>& GetErrors() const { return mErrors; }

    // Expands, merges and chooses what the tables ask for, then builds and links both path trees, finds the
    // ghosts and registers the remote files. Null (the tables kept as they are) when the trees cannot be built.
    VodirVFS_VFilesystem_t* Build();

    // Results of Build, as copies.
    std::unordered_map<NString, NString> GetBuiltValues() const { return mBuiltValues; }
    std::unordered_set<const VodirVFS_VFile_t*> GetBuiltGhosts() const { return mBuiltGhosts; }
    std::map<NString, KVFSOptionsInfo> GetBuiltDstOptions() const { return mBuiltDstOptions; }
    std::map<NString, CVodirVFSTransformer> GetBuiltDstTransformers() const { return mBuiltDstTransformers; }
    std::unordered_map<NString, NString> GetBuiltPreloads() const { return mBuiltPreloads; }
    // The destinations of all mappings, ascending, duplicates kept.
    std::vector<NString> GetSortedDstMapping() const;

    // Runs the start-up actions in order: 0 when all succeeded, else the result of the first that failed (the
    // later ones do not run).
    NStatus ApplyActions() const;

    // Clone helpers: whether `target` lacks a file of `source`, whether `source` holds anything modified after
    // `time` (date-time seconds), and the newest modification time in it (0 for an empty folder).
    static bool RequiresUpdate(const NFile& source, const NFile& target);
    static bool DoAllFilesExist(const NFile& source, const NFile& target);
    static bool AnyFilesNewer(const NFile& source, NTime time);
    static NTime MostRecentModTime(const NFile& source);
    // Writes the ".clonestamp" file beside `target` for the newest modification time in `source`.
    static NStatus Updated(const NFile& source, const NFile& target);
    // The stamp file of a clone target, and the time it holds (0 when it cannot be read as 16 bytes).
    static NFile GetCloneStamp(const NFile& target);
    static NTime ReadCloneStamp(const NFile& target);

    // Builds both path trees from `links` (game path, host path; mappings, then preloads), the ghost paths
    // (virtual tree only) and `systemPaths` (system tree only, the destination option paths). The first
    // spelling of a virtual name wins. Null when a path or name is too long for the trees.
    static VodirVFS_VFilesystem_t* BuildTrees(const std::vector<std::pair<NString, NString>>& links,
                                              const std::vector<NString>& ghostPaths,
                                              const std::vector<NString>& systemPaths);

    // Chooses the transformer of every mapping destination (`destinations` sorted ascending): options
    // inherited from the destination options whose path is a leading part of it, defaults for the rest, and
    // one shared transformer per (casing, type) pair, all with the extension pairs.
    static std::map<NString, CVodirVFSTransformer>
    BuildTransformers(const std::vector<NString>& destinations, const std::map<NString, KVFSOptionsInfo>& dstOptions,
                      const std::unordered_map<NString, NString>& extensions);

  private:
    bool ParseNode(const NXMLNode* node);
    bool ParseChildren(const NXMLNode& node);
    bool IsNodeActive(const NXMLNode& node) const;
    bool ParseValue(const NXMLNode& node);
    bool ParseFile(const NXMLNode& node);
    bool ParseExtension(const NXMLNode& node);
    bool ParseOptions(const NXMLNode& node);
    bool ParseAction(const NXMLNode& node);
    void LoadRemoteResources(const NFile& file);
    void ParseRemoteLevel(const NXMLNode& node, int level, const NString& resourceList);
    bool Fail(const NString& message);

    void ExpandMappings();
    void ExpandAllValues();
    void BuildOptions();
    void PreLoad();
    void AddPreLoads(const NString& gamePath, const NFile& hostPath, const CVodirVFSTransformer& transformer);
    void LinkTrees(VodirVFS_VFilesystem_t& trees, const std::vector<std::pair<NString, NString>>& links) const;
    void BuildGhosts(const VodirVFS_VFilesystem_t& trees);
    void BuildRemoteResources(const VodirVFS_VFilesystem_t& trees) const;
    static NStatus ApplyClone(const KVFSActionInfo& action);
    static NStatus ApplyCloudsync(const KVFSActionInfo& action);

    std::unordered_map<NString, NString> mValues;
    std::unordered_map<NString, NString> mMappings;
    std::unordered_map<NString, NString> mImplicitMappings;
    std::vector<NString> mGhostPaths;
    std::unordered_map<NString, NString> mExtensions;
    std::vector<KVFSOptionsInfo> mOptions;
    std::vector<KVFSActionInfo> mActions;
    std::map<NString, Predicate> mConditions;
    std::unordered_map<NString, KVFSRemoteResourceData> mRemoteResources;
    std::vector<NString> mErrors;

    std::unordered_map<NString, NString> mBuiltValues;
    std::map<NString, KVFSOptionsInfo> mBuiltDstOptions;
    std::map<NString, CVodirVFSTransformer> mBuiltDstTransformers;
    std::unordered_map<NString, NString> mBuiltPreloads;
    std::unordered_set<const VodirVFS_VFile_t*> mBuiltGhosts;
};

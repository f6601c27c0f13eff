/*
 * Builds a small virtual file system in a scratch folder once per process, then resolves each
 * input as a game path and checks that every host file it maps to, directly, through its node or
 * through its children, stays inside that folder. World writes the host files and an XML config
 * whose ${Root} placeholder the builder replaces with the folder's path; CheckInside does the
 * containment test.
 */
#include "NData.h"
#include "NFile.h"
#include "NPathUtilities.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "VFS/VFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// A small VFS in a scratch folder: a plain folder, a pack folder, a gzip folder and a ghost.
struct World
{
    NFile root;
    CVodirVFS* vfs = nullptr;

    World()
    {
        std::string pattern = "/tmp/vfs-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        root = NFile(pattern.c_str());
        root.GetChild("data/a.txt").SetData(NData(1, "a"));
        root.GetChild("data/sub/b.txt").SetData(NData(1, "b"));
        root.GetChild("packs/core.dat").SetData(NData(4, "junk"));
        root.GetChild("gz/x.bin").SetData(NData(4, "junk"));
        const std::string config = "<vfs version=\"1.0\">"
                                   "<file src=\"C:\\Data\" dst=\"${Root}/data\"/>"
                                   "<file src=\"C:\\Packed\" dst=\"${Root}/packs\"/>"
                                   "<options dst=\"${Root}/packs/core.dat\" type=\"packed\"/>"
                                   "<file src=\"C:\\Gz\" dst=\"${Root}/gz\"/>"
                                   "<options dst=\"${Root}/gz\" type=\"gzip\" casing=\"ignore\"/>"
                                   "<file src=\"C:\\Ghost\\Folder\"/>"
                                   "</vfs>";
        root.GetChild("vfs-config.xml").SetData(NData(config.size(), config.data()));
        CVodirVFSXMLBuilder builder;
        builder.SetValue("${Root}", root.GetPath());
        builder.Load(root.GetChild("vfs-config.xml"));
        vfs = CVodirVFS::Create(builder);
        if (vfs == nullptr)
            abort();
    }
};

// Every host file a game path resolves to lies inside the scratch folder.
void CheckInside(const World& world, const NFile& file)
{
    // Paths that resolve to no host file are skipped.
    if (!file.IsValid())
        return;
    const NString normalised = NPathUtilities::Normalise(file.GetPath(), NPathStyle::POSIX);
    const std::string& path = normalised.GetStdString();
    const std::string& root = world.root.GetPathUTF8();
    // Prefix plus boundary: with root /tmp/r, the paths /tmp/r and /tmp/r/a pass but /tmp/rx/a
    // aborts.
    if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/'))
        abort();
}
} // namespace

// Looks arbitrary game paths up and asks the queries that resolve them; nothing is written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the whole run.
    static World world;
    // Game paths over 4096 bytes are skipped.
    if (size > 4096)
        return 0;
    const std::string path(reinterpret_cast<const char*>(data), size);
    // c_str ends the game path at the first zero byte, so embedded zeros truncate it.
    const VFile file = world.vfs->GetFile(NString(path.c_str()));
    file.Exists();
    file.IsFile();
    file.GetSize();
    file.Stat();
    CheckInside(world, file.GetSystemFile());
    file.GetVirtualPath(1);
    file.GetParent().GetName();
    // The same node and raw path, marked unresolved, are checked through a second VFile.
    const VFile direct(world.vfs, file.GetNode(), path.c_str(), kVFileUnresolved);
    CheckInside(world, direct.GetSystemFile());
    // Children are listed only for directories.
    if (file.IsDirectory())
        for (const VFile& child : file.GetChildren())
            CheckInside(world, child.GetSystemFile());
    return 0;
}

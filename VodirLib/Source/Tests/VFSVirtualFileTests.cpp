/*
 * Builds a full CVodirVFS from XML config over a scratch folder and checks VFile, VFileHandle and
 * VFileMap against it. The fixture writes host files, a pack made by MakePack, a gzip file and two
 * config files, installs FakeRemoteManager, then builds the VFS. Each test resolves virtual paths
 * through GetFile and compares kind, size, contents and the result of each change with what is on
 * disk. TearDown terminates the VFS before it removes the manager and restores HOME.
 */
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "VFS/IVodirRemoteResourceManager.h"
#include "VFS/VFile.h"
#include "VFS/VFileHandle.h"
#include "VFS/VFileMap.h"
#include "Testing/NTestFolder.h"
#include "Testing/NTestGzip.h"

#include <cstdlib>
#include <map>
#include <thread>

namespace vfs_virtual_file_tests
{
// Appends the low size bytes of value, least significant first.
void PutLE(std::string& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out += char(value >> (8 * i));
}

// A core pack: its table of contents ("/maps" holding "/maps/a.map") followed by the entry's bytes.
std::string MakePack(const std::string& contents)
{
    // Builds the table for a given data offset. Every field has a fixed width, so the table's
    // length does not depend on that offset.
    auto build = [&](uint64_t dataOffset) {
        std::string out;
        PutLE(out, CVodirPackedFileSystem::kTOCMagic, 8);
        PutLE(out, 0, 8);
        PutLE(out, 1, 8);
        PutLE(out, 2, 8);
        PutLE(out, 1, 8);
        out.append(128, '\0');
        // Entry 0 is the folder /maps, whose one child is entry 1, the file /maps/a.map in pack 0.
        const std::string folder = "/maps", file = "/maps/a.map";
        PutLE(out, folder.size(), 8);
        out += folder;
        PutLE(out, 1, 1);
        PutLE(out, 0, 4);
        PutLE(out, 1, 8);
        PutLE(out, 1, 8);
        PutLE(out, file.size(), 8);
        out += file;
        PutLE(out, 0, 1);
        PutLE(out, 0, 4);
        PutLE(out, dataOffset, 8);
        PutLE(out, contents.size(), 8);
        return out;
    };
    // The first build measures the table, and the second writes the real offset, so the entry's
    // bytes start right after the table inside core.dat.
    const std::string table = build(0);
    return build(table.size()) + contents;
}

// The remote resource manager as the VFS sees it: records registrations and answers fallbacks from them.
class FakeRemoteManager : public IVodirRemoteResourceManager
{
  public:
    struct Registration
    {
        const VodirVFS_SFile_t* file;
        const VodirVFS_SFile_t* fallback;
        std::string fallbackPath;
        unsigned long long size;
        NString packID;
        std::vector<NString> names;
    };

    // Records every registration, but keeps only those with a fallback node for GetFallbackFile.
    void RegisterFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t* fallbackFile, const char* fallbackPath,
                      unsigned long long size, const NString& packID,
                      const std::vector<NString>& resourceNames) override
    {
        registrations.push_back({file, fallbackFile, fallbackPath, size, packID, resourceNames});
        if (fallbackFile != nullptr)
            fallbacks.emplace(file, std::make_pair(fallbackFile, std::string(fallbackPath)));
    }

    // Returns pointers into the stored pair. std::map nodes do not move when later entries are
    // inserted, so the pointers stay valid while the manager lives.
    const FallbackEntry* GetFallbackFile(const VodirVFS_SFile_t* file, const VodirVFS_SFile_t*& fallbackFile,
                                         const std::string*& fallbackPath) const override
    {
        const auto found = fallbacks.find(file);
        if (found == fallbacks.end())
            return nullptr;
        fallbackFile = found->second.first;
        fallbackPath = &found->second.second;
        return &found->second;
    }

    std::vector<Registration> registrations;
    std::map<const VodirVFS_SFile_t*, std::pair<const VodirVFS_SFile_t*, std::string>> fallbacks;
};

// 18 bytes, matching the size="18" given for the remote a.map.
const std::string kPackedBytes = "packed entry bytes";
const std::string kGzipText = "uncompressed text of the gzip file";

// A small game layout under a scratch HOME: a plain folder, a pack, a gzip folder, a writable documents
// folder, ghosts and remote resources with a packed and a host fallback.
class VFSVirtualFile : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        // HOME points at the scratch folder for the test, and the old value is kept for TearDown.
        if (const char* home = std::getenv("HOME"))
            mOldHome = home;
        setenv("HOME", mFolder.GetPathUTF8().c_str(), 1);
        // The manager is installed before Create, so the remote files registered during the build
        // reach it.
        IVodirRemoteResourceManager::Set(&mManager);

        Write("app/Data/readme.txt", "hello");
        Write("app/Data/Maps/island.map", "island");
        Write("app/Data/Shared.txt", "host copy");
        Write("app/Packs/core.dat", MakePack(kPackedBytes));
        Write("app/Gz/x.bin", NTestGzip(kGzipText));
        Write("app/Fallback/b.txt", "fallback b");
        Write("rr/hd/present.map", "present remote");
        // docs is created empty as the destination of the writable mapping.
        ASSERT_EQ(NFile(Child("docs")).CreateDirectory(), kNoErr);

        const std::string root = mFolder.GetPathUTF8();
        // Inside the config, C:\Data is mapped and its Shared.txt is mapped again on its own.
        // core.dat is typed packed and the Gz folder gzip. C:\Ghost\Empty has no destination,
        // which makes it a ghost.
        Write("config/vfs-config.xml",
              "<vfs version=\"1.0\">"
              "<file src=\"C:\\Data\" dst=\"${Root}/app/Data\"/>"
              "<file src=\"C:\\Data\\Shared.txt\" dst=\"${Root}/app/Data/Shared.txt\"/>"
              "<file src=\"C:\\Packed\" dst=\"${Root}/app/Packs\"/>"
              "<options dst=\"${Root}/app/Packs/core.dat\" type=\"packed\"/>"
              "<file src=\"C:\\Gz\" dst=\"${Root}/app/Gz\"/>"
              "<options dst=\"${Root}/app/Gz\" type=\"gzip\"/>"
              "<file src=\"C:\\Docs\" dst=\"${Root}/docs\"/>"
              "<file src=\"C:\\Ghost\\Empty\"/>"
              "</vfs>");
        // Three remote files of one pack. a.map has a placeholder inside core.dat and b.txt has a
        // host placeholder. present.map has the packed placeholder, and the test also writes it
        // under rr/hd.
        Write("config/RemoteResources.xml",
              "<vfs version=\"1.0\"><game><set><pack remoteresource=\"hd, extra\">"
              "<file src=\"C:\\Vodir\\RemoteResources\\hd\\a.map\" dst=\"${AppData}/hd/a.map\""
              " placeholder=\"${Root}/app/Packs/maps/a.map\" size=\"18\"/>"
              "<file src=\"C:\\Vodir\\RemoteResources\\hd\\b.txt\" dst=\"${AppData}/hd/b.txt\""
              " placeholder=\"${Root}/app/Fallback/b.txt\"/>"
              "<file src=\"C:\\Vodir\\RemoteResources\\hd\\present.map\" dst=\"${AppData}/hd/present.map\""
              " placeholder=\"${Root}/app/Packs/maps/a.map\"/>"
              "</pack></set></game></vfs>");
        mBuilder.SetValue("${Root}", NString(root));
        mBuilder.SetValue("${AppRemoteResources}", NString(root + "/rr"));
        // The ${Root} and ${AppRemoteResources} values are set before Load parses the config.
        ASSERT_EQ(mBuilder.Load(Child("config/vfs-config.xml")), kNoErr);
        mVFS = CVodirVFS::Create(mBuilder);
        ASSERT_NE(mVFS, nullptr);
    }

    void TearDown() override
    {
        // Terminate runs first, then the manager is removed and HOME is restored.
        CVodirVFS::Terminate(mVFS);
        IVodirRemoteResourceManager::Set(nullptr);
        if (mOldHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", mOldHome.c_str(), 1);
        NTestFolder::TearDown();
    }

    void Write(const std::string& path, const std::string& contents)
    {
        ASSERT_EQ(NFile(Child(path.c_str())).SetData(Bytes(contents)), kNoErr);
    }
    // Reads the whole file through the VFS, whatever its kind.
    std::string Read(const VFile& file) { return Text(VFile::GetFileData(file)); }
    VFile Get(const char* path) { return mVFS->GetFile(path); }

    std::string mOldHome;
    FakeRemoteManager mManager;
    CVodirVFSXMLBuilder mBuilder;
    CVodirVFS* mVFS = nullptr;
};

TEST_F(VFSVirtualFile, KindsAndQueries)
{
    struct Case
    {
        const char* path;
        VFileType kind; // after the queries
        bool exists, isFile, isDirectory;
        uint64_t size;
        bool hasSystemFile;
    };
    // Sizes: 'hello' is 5 bytes, 'island' 6, 'fallback b' 10 and 'present remote' 14; packed and
    // gzip sizes are the lengths of their data.
    const Case cases[] = {
        {"C:\\Data\\readme.txt", kVFileSystem, true, true, false, 5, true},
        {"c:/data/Maps/island.map", kVFileSystem, true, true, false, 6, true},
        {"C:\\Data\\nope.txt", kVFileSystem, false, false, false, 0, true},
        {"C:\\Data", kVFileSystem, true, false, true, 0, true},
        {"C:\\Ghost", kVFileGhost, true, false, true, 0, false},
        {"C:\\Ghost\\Empty", kVFileGhost, true, false, true, 0, false},
        {"C:\\Packed\\maps\\a.map", kVFilePacked, true, true, false, kPackedBytes.size(), false},
        {"C:\\Packed\\MAPS", kVFilePacked, true, false, true, 0, false},
        {"C:\\Packed\\missing", kVFilePacked, false, false, false, 0, false},
        {"C:\\Gz\\x.bin", kVFileGzip, true, true, false, kGzipText.size(), true},
        // Below a mapped folder the tree part ignores case, the host part keeps it (native casing).
        {"c:/data/MAPS/island.map", kVFileSystem, false, false, false, 0, true},
        // A remote file missing on disk stands in for its packed fallback, and is a packed entry from then on.
        {"C:\\Vodir\\RemoteResources\\hd\\a.map", kVFilePacked, true, true, false, kPackedBytes.size(), false},
        {"C:\\Vodir\\RemoteResources\\hd\\b.txt", kVFileRemote, true, true, false, 10, true},
        {"C:\\Vodir\\RemoteResources\\hd\\present.map", kVFileRemote, true, true, false, 14, true},
        {"Elsewhere\\x", kVFileSystem, false, false, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const VFile file = Get(c.path);
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(file.Exists(), c.exists);
        EXPECT_EQ(file.IsFile(), c.isFile);
        EXPECT_EQ(file.IsDirectory(), c.isDirectory);
        EXPECT_EQ(file.GetSize(), c.size);
        EXPECT_EQ(file.GetSystemFile().IsValid(), c.hasSystemFile);
        // The kind is checked last because the queries above can change it, as with the remote
        // a.map that turns packed.
        EXPECT_EQ(file.GetType(), c.kind);
    }
    EXPECT_FALSE(VFile().IsValid());
    // The remote a.map reads its packed fallback, and b.txt reads its host fallback.
    EXPECT_EQ(Read(Get("C:\\Vodir\\RemoteResources\\hd\\a.map")), kPackedBytes);
    EXPECT_EQ(Read(Get("C:\\Vodir\\RemoteResources\\hd\\b.txt")), "fallback b");
    EXPECT_EQ(Read(Get("C:\\Gz\\x.bin")), kGzipText);
    EXPECT_EQ(Read(Get("C:\\Packed\\maps\\a.map")), kPackedBytes);
    // A ghost reports writeable, and a packed entry does not.
    EXPECT_TRUE(Get("C:\\Ghost").IsWriteable());
    EXPECT_FALSE(Get("C:\\Packed\\maps\\a.map").IsWriteable());
}

TEST_F(VFSVirtualFile, RemoteFilesAreRegisteredWithTheirFallbacks)
{
    // One registration for each remote file in RemoteResources.xml.
    ASSERT_EQ(mManager.registrations.size(), 3u);
    for (const auto& registration : mManager.registrations)
    {
        EXPECT_EQ(registration.packID, "hd, extra");
        // packID is the raw attribute text, and names holds its comma-separated parts with spaces
        // trimmed.
        EXPECT_EQ(registration.names, (std::vector<NString>{"hd", "extra"}));
        ASSERT_NE(registration.fallback, nullptr);
        const std::string file(registration.file->name, registration.file->nameLength);
        if (file == "a.map")
        {
            EXPECT_EQ(registration.size, 18u);
            // The packed placeholder resolves to the deepest system node, the Packs folder, plus
            // the path inside it, 'maps/a.map'.
            EXPECT_EQ(registration.fallbackPath, "maps/a.map");
            EXPECT_EQ(std::string(registration.fallback->name, registration.fallback->nameLength), "Packs");
        }
    }
}

TEST_F(VFSVirtualFile, ReadOnlyKindsRefuseChanges)
{
    const VFile ghost = Get("C:\\Ghost");
    const VFile packed = Get("C:\\Packed\\maps\\a.map");
    const VFile gzip = Get("C:\\Gz\\x.bin");
    const VFile docs = Get("C:\\Docs\\new.txt");
    const VFile standIn = Get("C:\\Vodir\\RemoteResources\\hd\\b.txt"); // served by its host fallback
    VFileHandle handle;
    VFileMap map;
    struct Case
    {
        const char* what;
        NStatus result, expected;
    };
    // A braced array is built in order, so each action runs once, left to right, before any result
    // is checked. The refused 'packed copy' leaves docs/new.txt missing, which is why 'missing
    // open' still sees NotFound.
    const Case cases[] = {
        {"ghost delete", ghost.Delete(true), kNErrPermission},
        {"ghost make file", ghost.MakeFile(), kNErrPermission},
        {"ghost make folder", ghost.MakeDirectory(false), kNErrDuplicate},
        {"ghost open", ghost.OpenHandle(handle, NFilePermission::Read, false, false), kNErrNotFound},
        {"packed delete", packed.Delete(true), kNErrPermission},
        {"packed resize", packed.SetSize(1), kNErrPermission},
        {"packed copy", packed.CopyTo(docs), kNErrPermission},
        {"packed rename", packed.RenameTo(docs, true), kNErrPermission},
        {"packed write", packed.OpenHandle(handle, NFilePermission::ReadWrite, false, false), kNErrPermission},
        {"packed make file", packed.MakeFile(), kNErrPermission},
        {"packed shared map", map.Open(packed, NMapAccess::ReadWrite), kNErrPermission},
        {"stand-in write", standIn.OpenHandle(handle, NFilePermission::ReadWrite, true, false), kNErrPermission},
        {"stand-in delete", standIn.Delete(false), kNErrPermission},
        {"copy onto stand-in", Get("C:\\Data\\readme.txt").CopyTo(standIn), kNErrPermission},
        {"gzip write", gzip.OpenHandle(handle, NFilePermission::Write, false, false), kNErrPermission},
        {"gzip resize", gzip.SetSize(1), kNErrPermission},
        {"missing open", docs.OpenHandle(handle, NFilePermission::Read, false, false), kNErrNotFound},
        {"copy to nowhere", docs.CopyTo(Get("Elsewhere\\x")), kNErrNotFound},
        {"folder map", map.Open(Get("C:\\Data\\Maps"), NMapAccess::ReadOnly), kNErrNotFound},
        {"existing folder", Get("C:\\Data\\Maps").MakeDirectory(false), kNErrDuplicate},
        {"non-empty folder", Get("C:\\Data\\Maps").Delete(false), kNErrPermission},
        {"rename onto existing", Get("C:\\Data\\readme.txt").RenameTo(Get("C:\\Data\\Shared.txt"), false),
         kNErrDuplicate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Afterwards the pack, the mapped folder and the fallback file are unchanged on disk.
    EXPECT_EQ(Text(NFile(Child("app/Packs/core.dat")).GetData()), MakePack(kPackedBytes));
    EXPECT_TRUE(NFile(Child("app/Data/Maps/island.map")).Exists());
    EXPECT_EQ(Text(NFile(Child("app/Fallback/b.txt")).GetData()), "fallback b");
}

TEST_F(VFSVirtualFile, PackedEntriesReadTheirWindow)
{
    const VFile packed = Get("C:\\Packed\\maps\\a.map");
    const NFileStat stat = packed.Stat();
    // Packed entries stat as readable files that are not writeable, with a modification time of 0.
    EXPECT_TRUE(stat.exists && stat.isFile && stat.isReadable);
    EXPECT_FALSE(stat.isWriteable);
    EXPECT_EQ(stat.theSize, kPackedBytes.size());
    EXPECT_EQ(stat.modificationTime, 0.0);
    // A ghost has no host file, so its stat says it does not exist.
    EXPECT_FALSE(Get("C:\\Ghost").Stat().exists);

    VFileMap map;
    ASSERT_EQ(map.Open(packed, NMapAccess::ReadOnly), kNoErr);
    // Offset 0 of the map is the entry's first byte, not the pack's, which begins with the table.
    const auto* bytes = static_cast<const char*>(map.Map(0, 0, NMapAccess::ReadOnly, false));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, kPackedBytes.size()), kPackedBytes);
    map.Unmap(bytes);
    map.Close();

    const std::vector<VFile> children = Get("C:\\Packed\\maps").GetChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].GetVirtualPath(1), "C:\\Packed\\maps\\a.map");
}

TEST_F(VFSVirtualFile, WritableFolderChanges)
{
    const VFile nested = Get("C:\\Docs\\a\\b\\c");
    // Recursive creation makes a, b and c on disk, and a second call reports the folder as a
    // duplicate.
    ASSERT_EQ(nested.MakeDirectory(true), kNoErr);
    EXPECT_TRUE(NFile(Child("docs/a/b/c")).IsDirectory());
    EXPECT_EQ(nested.MakeDirectory(true), kNErrDuplicate);

    const VFile file = Get("C:\\Docs\\a\\note.txt");
    VFileHandle handle;
    // The create flag makes note.txt, and the handle writes 4 bytes into it.
    ASSERT_EQ(file.OpenHandle(handle, NFilePermission::ReadWrite, true, false), kNoErr);
    uint64_t written = 0;
    ASSERT_EQ(handle.Write(4, "text", written), kNoErr);
    // Replacing the handle closes it before the file is read back.
    handle = VFileHandle();
    EXPECT_EQ(Read(file), "text");

    ASSERT_EQ(file.CopyTo(Get("C:\\Docs\\copy.txt")), kNoErr);
    ASSERT_EQ(Get("C:\\Docs\\copy.txt").RenameTo(Get("C:\\Docs\\a\\b\\moved.txt"), false), kNoErr);
    EXPECT_EQ(Text(NFile(Child("docs/a/b/moved.txt")).GetData()), "text");
    EXPECT_FALSE(NFile(Child("docs/copy.txt")).Exists());
    // The target differs only in case in the tree part, which matches C:\Docs, and its 'a' names
    // the existing host folder.
    ASSERT_EQ(Get("C:\\Docs\\a\\note.txt").RenameTo(Get("c:\\docs\\a\\renamed.txt"), false), kNoErr);
    EXPECT_TRUE(NFile(Child("docs/a/renamed.txt")).IsFile());
    // A rename onto itself in another case changes nothing.
    EXPECT_EQ(Get("C:\\Docs\\a\\renamed.txt").RenameTo(Get("c:\\docs\\A\\RENAMED.TXT"), false), kNoErr);
    EXPECT_TRUE(NFile(Child("docs/a/renamed.txt")).IsFile());

    // A non-empty folder needs the recursive flag to be deleted.
    EXPECT_EQ(Get("C:\\Docs\\a").Delete(false), kNErrPermission);
    EXPECT_EQ(Get("C:\\Docs\\a").Delete(true), kNoErr);
    EXPECT_FALSE(NFile(Child("docs/a")).Exists());
}

TEST_F(VFSVirtualFile, PathsThatClimbOutOfTheirMappingAreRefused)
{
    const VodirVFS_VFile_t* docs = Get("C:\\Docs").GetNode();
    for (const char* subPath : {"..\\outside.txt", "a\\..\\..\\outside.txt", "../../escape/x", "./../x"})
    {
        SCOPED_TRACE(subPath);
        // A VFile built from a node and a subpath skips the lookup, so '..' stays in the subpath.
        // Any subpath that climbs above docs gets no host file, so create, open and make-folder
        // are all refused.
        const VFile file(mVFS, docs, subPath, kVFileUnresolved);
        EXPECT_FALSE(file.GetSystemFile().IsValid());
        EXPECT_EQ(file.MakeFile(), kNErrPermission);
        EXPECT_NE(file.MakeDirectory(true), kNoErr);
        VFileHandle handle;
        EXPECT_EQ(file.OpenHandle(handle, NFilePermission::Write, true, false), kNErrNotFound);
    }
    // Through the lookup the ".." are resolved against the tree and end where nothing is mapped.
    EXPECT_EQ(Get("C:\\Docs\\..\\..\\..\\outside.txt").MakeFile(), kNErrPermission);
    // A '..' that stays inside docs is allowed, and the file lands in docs/inside.txt.
    const VFile inside(mVFS, docs, "a\\..\\inside.txt", kVFileUnresolved);
    EXPECT_EQ(inside.MakeFile(), kNoErr);
    EXPECT_FALSE(NFile(Child("outside.txt")).Exists());
    EXPECT_FALSE(NFile(Child("escape")).Exists());
    // Nothing was created beside or above the scratch folder.
    EXPECT_FALSE(NFile(mFolder.GetParent().GetChild("outside.txt")).Exists());
    EXPECT_TRUE(NFile(Child("docs/inside.txt")).Exists());
}

TEST_F(VFSVirtualFile, NamesAndNavigation)
{
    // Trailing separators are ignored, and either slash separates.
    EXPECT_EQ(VFile::GetLastComponent("a\\b\\"), "b");
    EXPECT_EQ(VFile::GetLastComponent("a/b"), "b");
    EXPECT_EQ(VFile::GetLastComponent("name"), "name");
    EXPECT_EQ(VFile::TrimLastComponent("a\\b\\c"), "a\\b");
    EXPECT_EQ(VFile::TrimLastComponent("a\\b\\"), "a");
    EXPECT_EQ(VFile::TrimLastComponent("name"), "");
    // AppendChild adds a separator only when the parent is not empty and does not already end in
    // one.
    EXPECT_EQ(VFile::AppendChild("a/", "b", 1), "a/b");
    EXPECT_EQ(VFile::AppendChild("", "b", 1), "b");

    const VFile deep = Get("C:\\Docs\\x\\y\\");
    EXPECT_EQ(deep.GetParent().GetSubPath(), "x");
    EXPECT_EQ(deep.GetParent().GetNode(), deep.GetNode());
    // GetChild steps into a tree child when one matches without case; otherwise it extends the
    // subpath.
    EXPECT_EQ(Get("C:\\Data").GetChild("maps").GetNode(), Get("C:\\Data\\Maps").GetNode());
    EXPECT_EQ(Get("C:\\Data").GetChild("readme.txt").GetSubPath(), "readme.txt");
    EXPECT_EQ(Get("c:/data/readme.txt").GetName(), "readme.txt");
    // Compare ignores case and treats both slashes alike.
    EXPECT_EQ(Get("C:\\data\\README.txt").Compare(Get("c:/DATA/readme.TXT")), 0);
    EXPECT_NE(Get("C:\\Data\\a").Compare(Get("C:\\Data\\b")), 0);
    // The empty path resolves to the virtual root.
    EXPECT_EQ(Get("").GetNode(), mVFS->GetTrees()->virtRoot);

    // A host file named like a tree child is listed once.
    std::vector<NString> names;
    for (const VFile& child : Get("C:\\Data").GetChildren())
        names.push_back(child.GetName());
    std::sort(names.begin(), names.end(),
              [](const NString& a, const NString& b) { return a.GetStdString() < b.GetStdString(); });
    // Sorted by bytes, capitals come first. Shared.txt is both a tree node and a host file but
    // appears once.
    EXPECT_EQ(names, (std::vector<NString>{"Maps", "Shared.txt", "readme.txt"}));

    VFile moved = Get("C:\\Data\\readme.txt");
    VFile target = std::move(moved);
    // A moved-from VFile is invalid.
    EXPECT_FALSE(moved.IsValid());
    EXPECT_TRUE(target.Exists());
    // SetVirtualPath resolves the same object again, here onto a ghost.
    target.SetVirtualPath("C:\\Ghost");
    EXPECT_TRUE(target.IsGhost());
}

TEST_F(VFSVirtualFile, ConcurrentReadersShareTheBuiltVFS)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Four threads run 50 rounds each, and the remote a.map must read as packed every time,
    // including the lookup that first turns it packed.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
            {
                const VFile remote = mVFS->GetFile("C:\\Vodir\\RemoteResources\\hd\\a.map");
                const VFile plain = mVFS->GetFile("C:\\Data\\readme.txt");
                // Each mismatch is counted atomically and checked after every thread has joined.
                if (!remote.IsPacked() || plain.GetSize() != 5 || !mVFS->GetFile("C:\\Ghost").IsDirectory())
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(VFSVirtualFile, SingletonAndTerminate)
{
    EXPECT_EQ(CVodirVFS::Get(), mVFS);
    // Built means read-only: a later pack registration changes nothing.
    const CVodirPackedFileSystem* packs = mVFS->GetPackedFileSystem(Get("C:\\Packed").GetNode());
    ASSERT_NE(packs, nullptr);
    // After the build, AddPackedFileSystem returns 0 and the node keeps the same pack system.
    EXPECT_EQ(mVFS->AddPackedFileSystem(Child("app/Packs/core.dat"), ""), 0u);
    EXPECT_EQ(mVFS->GetPackedFileSystem(Get("C:\\Packed").GetNode()), packs);

    CVodirVFSXMLBuilder second;
    second.AddImplicitMapping("X", mFolder.GetPath());
    // A second VFS can be created, but it does not replace the first as Get().
    CVodirVFS* other = CVodirVFS::Create(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CVodirVFS::Get(), mVFS);
    // Terminating it leaves the singleton in place, and Terminate(nullptr) does nothing.
    other->Terminate();
    EXPECT_EQ(CVodirVFS::Get(), mVFS);
    CVodirVFS::Terminate(nullptr);

    CVodirVFSXMLBuilder broken;
    broken.AddImplicitMapping(NString(std::string(70000, 'n')), "/x");
    // A name too long for the tree build makes Create return null.
    EXPECT_EQ(CVodirVFS::Create(broken), nullptr);
}
} // namespace vfs_virtual_file_tests

/*
 * Tests file-system routing: a dispatcher that sends each path to the file system mounted at its
 * longest matching prefix, an overlay that asks its members latest first and merges their
 * listings, and the static facade that forwards to one root. A small in-memory MemFS records the
 * last path it was given, counts flushes, and fills each opened file with its own tag and path.
 * Each test registers members, calls through the router, and checks which member answered and with
 * what path.
 */
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsMultiFS.h"
#include "YOKMemFS.h"
#include "blkMemBlock.h"
#include "crError.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fsRoutingTests
{

using namespace YOK;

// Files in memory, named by exact path; folders are implied by the files below them. Each open yields a copy
// of the text that starts with the file system's tag, so a test sees which member served it.
class MemFS : public IFileSystem, public virtual CFSRefCounted
{
  public:
    explicit MemFS(std::string tag) : m_tag(std::move(tag)) {}

    // Adds one file by exact path; its parent folders exist only through files below them.
    void Add(const std::string& path) { m_files.insert(path); }
    // Path of the latest call that records one, so a test can see what a router passed on after
    // stripping its prefix.
    std::string lastPath;
    // Counts Flush calls so a test can check that each member is flushed once.
    int flushes = 0;

    // Open mode is ignored; a known path yields a fresh memory block holding tag:path, e.g.
    // data:a.txt for tag data.
    const char* Open(RCPtr<IBlock>& block, const char* path, unsigned) override
    {
        lastPath = path;
        if (!m_files.count(path))
            return ErrFileNotFound;
        const std::string text = m_tag + ":" + path;
        block = CreateDynamicMemBlock(16);
        block->SetSize(uint32_t(text.size()));
        block->Write(0, text.data(), uint32_t(text.size()));
        return nullptr;
    }
    const char* FindFirst(RCPtr<FS::IEnum>& e, const char* folder) override
    {
        lastPath = folder;
        if (!IsFolder(folder))
            return ErrPathNotFound;
        // The empty folder is the top level and needs no prefix; otherwise children are files
        // below folder plus a slash.
        const std::string prefix = *folder != 0 ? std::string(folder) + "/" : "";
        std::map<std::string, unsigned> names;
        for (const std::string& f : m_files)
            if (f.rfind(prefix, 0) == 0)
            {
                const std::string rest = f.substr(prefix.size());
                const size_t slash = rest.find('/');
                // The first component after the prefix names the child, a folder if more path
                // follows; std::map sorts the names and drops duplicates.
                names[rest.substr(0, slash)] = slash == std::string::npos ? 0 : FS::AttrFolder;
            }
        e = new YOKMemFS::MemEnum(folder, {names.begin(), names.end()});
        return nullptr;
    }
    bool Exists(const char* path) override
    {
        lastPath = path;
        return m_files.count(path) != 0 || IsFolder(path);
    }
    // Each known file reports size 7; folders and unknown paths report 0.
    unsigned GetSize(const char* path) override { return m_files.count(path) ? 7 : 0; }
    const char* Delete(const char* path) override { return Record(path); }
    // Records from>to so a test can check both paths after prefix stripping.
    const char* Rename(const char* from, const char* to) override
    {
        lastPath = std::string(from) + ">" + to;
        return nullptr;
    }
    const char* GetAttributes(unsigned& attributes, const char* path) override
    {
        lastPath = path;
        attributes = IsFolder(path) ? FS::AttrFolder : 0;
        return nullptr;
    }
    const char* ChangeAttributes(const char* path, unsigned, unsigned) override { return Record(path); }
    const char* CreatePath(const char* path) override { return Record(path); }
    const char* GetMetadata(const char* path, const StrID&, RCPtr<IBlock>& block) override
    {
        block.Reset();
        return Record(path);
    }
    const char* SetMetadata(const char* path, const StrID&, RCPtr<IBlock>) override { return Record(path); }
    const char* GetMetadata(const char* path, const StrID&, int&) override { return Record(path); }
    const char* SetMetadata(const char* path, const StrID&, int) override { return Record(path); }
    const char* Flush() override
    {
        ++flushes;
        return nullptr;
    }
    RCPtr<IFileSystem> GetParentFS() override { return nullptr; }

  private:
    // The empty path is always a folder; any other folder exists only while some file lies below
    // it.
    bool IsFolder(const char* path) const
    {
        if (*path == 0)
            return true;
        const std::string prefix = std::string(path) + "/";
        for (const std::string& f : m_files)
            if (f.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    const char* Record(const char* path)
    {
        lastPath = path;
        return nullptr;
    }

    std::string m_tag;
    std::set<std::string> m_files;
};

// Reads the whole block into a string so opened text can be compared directly.
std::string Text(const RCPtr<IBlock>& block)
{
    std::string text(block->GetSize(), '\0');
    EXPECT_EQ(block->Read(0, text.data(), uint32_t(text.size())), nullptr);
    return text;
}

// Lists folder as full paths with a trailing slash on folders; the FindFirst error goes to error
// when asked for, and no enum gives an empty list.
std::vector<std::string> List(IFileSystem* fs, const char* folder, const char** error = nullptr)
{
    RCPtr<FS::IEnum> e;
    const char* err = fs->FindFirst(e, folder);
    if (error != nullptr)
        *error = err;
    std::vector<std::string> out;
    while (e && e->IsValid())
    {
        out.push_back(std::string(e->GetFilepath()) + (e->GetAttributes() & FS::AttrFolder ? "/" : ""));
        e->Next();
    }
    return out;
}

TEST(MountPoints, LongestWholeComponentPrefixWinsWithoutRegardToCase)
{
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    RCPtr<MemFS> root(new MemFS("root")), data(new MemFS("data")), lua(new MemFS("lua")),
        packs(new MemFS("packs"));
    // The empty mount path makes root take every path that no other mount matches.
    dispatch->RegisterFS(root.Get(), "");
    dispatch->RegisterFS(data.Get(), "Data");
    dispatch->RegisterFS(lua.Get(), "Data/Lua");
    dispatch->RegisterFS(packs.Get(), "Packs");

    struct Case
    {
        const char* path;
        MemFS* target;
        const char* rest;
    } cases[] = {
        {"data/lua/x.lua", lua.Get(), "x.lua"}, {"Data/Luax/y", data.Get(), "Luax/y"},
        {"DATA/a.txt", data.Get(), "a.txt"},    {"PacksExtra/a", root.Get(), "PacksExtra/a"},
        {"Packs/a", packs.Get(), "a"},          {"Datax", root.Get(), "Datax"},
    };
    // Each case adds its remainder to the expected member, so the open succeeds only if routing
    // strips exactly that prefix: Data/Luax/y goes to data since Luax is not the component Lua,
    // and PacksExtra/a falls back to root.
    for (const Case& c : cases)
    {
        c.target->Add(c.rest);
        RCPtr<IBlock> block;
        ASSERT_EQ(dispatch->Open(block, c.path, FS::OpenRead), nullptr) << c.path;
        EXPECT_EQ(c.target->lastPath, c.rest) << c.path;
        EXPECT_TRUE(dispatch->Exists(c.path)) << c.path;
    }

    // The mount point itself: a folder that exists, cannot be opened, deleted or created.
    unsigned attributes = 0;
    // A mount point answers as a folder itself, in any case.
    EXPECT_EQ(dispatch->GetAttributes(attributes, "data/LUA"), nullptr);
    EXPECT_EQ(attributes, FS::AttrFolder);
    EXPECT_TRUE(dispatch->Exists("Packs"));
    RCPtr<IBlock> block;
    EXPECT_EQ(dispatch->Open(block, "Packs", FS::OpenRead), ErrFileNotFound);
    EXPECT_EQ(dispatch->Delete("Packs"), ErrFileNotFound);
    EXPECT_EQ(dispatch->CreatePath("Packs"), ErrAccessDenied);
    // Setting the folder attribute, which it already has, is accepted; any other change is refused
    // and sets the last error text.
    EXPECT_EQ(dispatch->ChangeAttributes("Packs", FS::AttrFolder, 0), nullptr);
    EXPECT_EQ(dispatch->ChangeAttributes("Packs", FS::AttrHidden, 0), ErrAccessDenied);
    EXPECT_STREQ(ErrorGetLast(), "Access Denied -> Packs");

    // Renames stay inside one mounted file system.
    EXPECT_EQ(dispatch->Rename("Packs/a", "Data/b"), ErrRenameCrossFSs);
    EXPECT_STREQ(ErrorGetLast(), "Rename Cross FSs -> Packs/a - Data/b");
    // Both paths fall under Packs when case is ignored, so the member gets them with the prefix
    // stripped.
    EXPECT_EQ(dispatch->Rename("Packs/a", "packs/b"), nullptr);
    EXPECT_EQ(packs->lastPath, "a>b");

    // Listing through a mount keeps the mount part as the caller wrote it.
    lua->Add("sub/z.lua");
    // The member's sorted children come back under the caller's spelling data/Lua.
    EXPECT_EQ(List(dispatch.Get(), "data/Lua"),
              (std::vector<std::string>{"data/Lua/sub/", "data/Lua/x.lua"}));
    EXPECT_EQ(List(dispatch.Get(), "Data/Lua/sub"), (std::vector<std::string>{"Data/Lua/sub/z.lua"}));

    // Flush reaches each of the four members once.
    EXPECT_EQ(dispatch->Flush(), nullptr);
    EXPECT_EQ(root->flushes + data->flushes + lua->flushes + packs->flushes, 4);
}

TEST(MountPoints, WithoutARootMountUnknownPathsAreNotFoundAndDuplicatesServeInOrder)
{
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    RCPtr<MemFS> first(new MemFS("first")), second(new MemFS("second"));
    dispatch->RegisterFS(first.Get(), "Save");
    // Same mount path in another case: a second registration, not a replacement.
    dispatch->RegisterFS(second.Get(), "save");
    first->Add("a");
    second->Add("a");

    RCPtr<IBlock> block;
    // Nothing is mounted at the root, so an unmatched path is a missing path, not a missing file.
    EXPECT_EQ(dispatch->Open(block, "Other/a", FS::OpenRead), ErrPathNotFound);
    EXPECT_FALSE(dispatch->Exists("Other"));
    ASSERT_EQ(dispatch->Open(block, "SAVE/a", FS::OpenRead), nullptr);
    EXPECT_EQ(Text(block), "first:a");
    // Unregistering removes the first registration, matched without case, and the second one
    // serves from then on.
    EXPECT_EQ(dispatch->UnregisterFS("SAVE"), nullptr);
    ASSERT_EQ(dispatch->Open(block, "Save/a", FS::OpenRead), nullptr);
    EXPECT_EQ(Text(block), "second:a");
    // Sav is only a prefix of the mount path, not a mount itself.
    EXPECT_EQ(dispatch->UnregisterFS("Sav"), ErrPathNotFound);
    EXPECT_STREQ(ErrorGetLast(), "Path Not Found -> can't unregister FS: Sav");
}

TEST(MountPoints, TheEmptyPathUnderARootMountIsTheMountedFolder)
{
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    RCPtr<MemFS> root(new MemFS("root")), data(new MemFS("data"));
    dispatch->RegisterFS(root.Get(), "");
    dispatch->RegisterFS(data.Get(), "Data");
    root->Add("a.txt");
    data->Add("b.txt");

    // The whole path equals the mount path: answered here, not handed on.
    root->lastPath = "untouched";
    // root's lastPath stays untouched only if the dispatcher answers the empty path itself.
    EXPECT_TRUE(dispatch->Exists(""));
    unsigned attributes = 0;
    EXPECT_EQ(dispatch->GetAttributes(attributes, ""), nullptr);
    EXPECT_EQ(attributes, FS::AttrFolder);
    RCPtr<IBlock> block;
    EXPECT_EQ(dispatch->Open(block, "", FS::OpenRead), ErrFileNotFound);
    EXPECT_EQ(root->lastPath, "untouched");
    // Listing the root still lists the mounted file system's top folder.
    EXPECT_EQ(List(dispatch.Get(), ""), (std::vector<std::string>{"a.txt"}));

    // Other paths route as before.
    EXPECT_TRUE(dispatch->Exists("a.txt"));
    EXPECT_EQ(root->lastPath, "a.txt");
    EXPECT_FALSE(dispatch->Exists("missing.txt"));
    EXPECT_TRUE(dispatch->Exists("Data/b.txt"));
    EXPECT_EQ(data->lastPath, "b.txt");
    EXPECT_EQ(dispatch->GetAttributes(attributes, "Data"), nullptr);
    EXPECT_EQ(attributes, FS::AttrFolder);
    ASSERT_EQ(dispatch->Open(block, "a.txt", FS::OpenRead), nullptr);
    EXPECT_EQ(Text(block), "root:a.txt");

    // Without a root mount the empty path is nowhere.
    EXPECT_EQ(dispatch->UnregisterFS(""), nullptr);
    EXPECT_FALSE(dispatch->Exists(""));
    EXPECT_EQ(dispatch->GetAttributes(attributes, ""), ErrPathNotFound);
}

TEST(MountPoints, FlushReachedAgainThroughAnOverlayReturnsAtOnce)
{
    RCPtr<IDispatchFS> dispatch = CreateDispatchFS();
    RCPtr<IMultiFS> overlay = CreateMultiFS();
    RCPtr<MemFS> leaf(new MemFS("leaf"));
    // The overlay holds the dispatcher and the dispatcher mounts the overlay at the root, so each
    // flush reaches the other.
    overlay->RegisterFS(dispatch.Get());
    overlay->RegisterFS(leaf.Get());
    dispatch->RegisterFS(overlay.Get(), "");
    EXPECT_EQ(dispatch->Flush(), nullptr);
    // The leaf is flushed exactly once despite the cycle.
    EXPECT_EQ(leaf->flushes, 1);
    dispatch->UnregisterFS(""); // breaks the cycle
}

TEST(Overlay, LatestMemberServesAndListingsNameEachEntryOnce)
{
    RCPtr<IMultiFS> overlay = CreateMultiFS();
    RCPtr<MemFS> packs(new MemFS("packs")), host(new MemFS("host"));
    // Registered later, host is asked before packs.
    overlay->RegisterFS(packs.Get());
    overlay->RegisterFS(host.Get());
    for (const char* f : {"Data/a.txt", "Data/b.txt", "Data/Sub/x", "Only/p"})
        packs->Add(f);
    for (const char* f : {"Data/b.txt", "Data/B.txt", "Data/c.txt"})
        host->Add(f);

    RCPtr<IBlock> block;
    // Both members have Data/b.txt and the later one serves it; opening an existing file for
    // writing is allowed.
    ASSERT_EQ(overlay->Open(block, "Data/b.txt", FS::OpenRead | FS::OpenWrite), nullptr);
    EXPECT_EQ(Text(block), "host:Data/b.txt");
    ASSERT_EQ(overlay->Open(block, "Data/a.txt", FS::OpenRead), nullptr);
    EXPECT_EQ(Text(block), "packs:Data/a.txt");

    // Latest member first; a name met again is skipped; case matters.
    EXPECT_EQ(List(overlay.Get(), "Data"), (std::vector<std::string>{"Data/B.txt", "Data/b.txt", "Data/c.txt",
                                                                     "Data/Sub/", "Data/a.txt"}));
    // A folder only one member has lists only that member's entries.
    EXPECT_EQ(List(overlay.Get(), "Only"), std::vector<std::string>{"Only/p"});
    const char* err = "unset";
    // A folder no member has lists nothing and still reports no error.
    EXPECT_TRUE(List(overlay.Get(), "Missing", &err).empty());
    EXPECT_EQ(err, nullptr);

    // Creating, deleting, renaming and making folders are refused, whatever the path.
    EXPECT_EQ(overlay->Open(block, "Data/b.txt", FS::OpenWrite | FS::OpenCreate), ErrAccessDenied);
    EXPECT_EQ(overlay->Delete("Data/b.txt"), ErrAccessDenied);
    EXPECT_EQ(overlay->Rename("Data/b.txt", "Data/d.txt"), ErrAccessDenied);
    EXPECT_EQ(overlay->CreatePath("New"), ErrAccessDenied);
    // A missing file is reported as a missing path.
    EXPECT_EQ(overlay->Open(block, "Data/none", FS::OpenRead), ErrPathNotFound);

    EXPECT_EQ(overlay->UnregisterFS(host.Get()), nullptr);
    ASSERT_EQ(overlay->Open(block, "Data/b.txt", FS::OpenRead), nullptr);
    EXPECT_EQ(Text(block), "packs:Data/b.txt");
    // Unregistering a member that is no longer registered fails.
    EXPECT_EQ(overlay->UnregisterFS(host.Get()), ErrPathNotFound);
    EXPECT_EQ(overlay->UnregisterFS(packs.Get()), nullptr);
    // With no members nothing exists and every size is 0.
    EXPECT_FALSE(overlay->Exists("Data"));
    EXPECT_EQ(overlay->GetSize("Data/a.txt"), 0u);
    EXPECT_EQ(overlay->Open(block, "Data/a.txt", FS::OpenRead), ErrPathNotFound);
}

class Facade : public ::testing::Test
{
  protected:
    // Done after each test so a root set by one test does not carry into the next.
    void TearDown() override { FS::Done(); }
};

TEST_F(Facade, ForwardsToTheRootAndClearsReferencesOnError)
{
    // Before Init there is no root, so queries answer missing.
    EXPECT_FALSE(FS::Exists("a"));
    EXPECT_FALSE(FS::GetFileSystem());
    std::string text = "old";
    // With no root the OS-path metadata is the path itself.
    EXPECT_EQ(FS::GetMetadata("some/path", FS::idOSPath, text), nullptr);
    EXPECT_EQ(text, "some/path");

    RCPtr<MemFS> first(new MemFS("first"));
    first->Add("a");
    FS::Init(first.Get());
    // Init holds its own reference to the root.
    EXPECT_EQ(first->GetRC(), 2u);
    // The empty path and null count as missing, though this root would call the empty path a
    // folder.
    EXPECT_FALSE(FS::Exists(""));
    EXPECT_FALSE(FS::Exists(nullptr));
    EXPECT_TRUE(FS::Exists("a"));

    RCPtr<IBlock> block = CreateDynamicMemBlock(16);
    // A failed open clears the block it was handed, so no earlier block survives the error.
    EXPECT_EQ(FS::Open(block, "missing", FS::OpenRead), ErrFileNotFound);
    EXPECT_FALSE(block);
    RCPtr<FS::IEnum> e(new YOKMemFS::MemEnum("", {}));
    // A failed FindFirst likewise clears the enum it was handed.
    EXPECT_EQ(FS::FindFirst(e, "missing"), ErrPathNotFound);
    EXPECT_FALSE(e);

    text = "old";
    // An unknown metadata id on an existing file succeeds but clears the text.
    EXPECT_EQ(FS::GetMetadata("a", StrID("Unknown"), text), nullptr);
    EXPECT_EQ(text, "");

    RCPtr<MemFS> second(new MemFS("second"));
    FS::Init(second.Get());
    // Init with a new root releases the old one.
    EXPECT_EQ(first->GetRC(), 1u);
    EXPECT_EQ(FS::GetFileSystem().Get(), static_cast<IFileSystem*>(second.Get()));
    FS::Done();
    EXPECT_EQ(second->GetRC(), 1u);
    // Done also releases the root and clears the facade's global pointer.
    EXPECT_EQ(FS::g_pCS.load(), nullptr);
}

} // namespace fsRoutingTests

/*
 * Tests CVodirRemoteResourceManager: its settings, how registered files become resources and
 * packs, how Initialise builds each pack's download address, and the process-wide manager. The
 * fixture builds a VFS tree of three system files and keeps their nodes. RegisterFile takes these
 * nodes as the file, its fallback, or both. Tests that call Initialise run a main-loop thread and
 * pass an event source, on which Initialise registers its handler.
 */
#include "NetworkTestSupport.h"
#include "RemoteResourceTestSupport.h"

#include "RemoteResources/CVodirRemoteResourceChecksum.h"
#include "RemoteResources/CVodirRemoteResourceManager.h"
#include "RemoteResources/CVodirRemoteResourcePack.h"
#include "VFS/IVodirRemoteResourceManager.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include "Events/CVodirEventSource.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace remote_resource_manager_tests
{
using Trees = std::unique_ptr<VodirVFS_VFilesystem_t>;

class RemoteResourceManager : public RemoteResourceTestFolder
{
  protected:
    void SetUp() override
    {
        RemoteResourceTestFolder::SetUp();
        mTrees.reset(CVodirVFSXMLBuilder::BuildTrees({}, {}, {"/r/a", "/r/b", "/r/fallback"}));
        ASSERT_NE(mTrees, nullptr);
        mA = Node("/r/a");
        mB = Node("/r/b");
        mFallback = Node("/r/fallback");
    }

    const VodirVFS_SFile_t* Node(const char* path) const
    {
        const VodirVFS_SFile_t* node = nullptr;
        const char* rest = nullptr;
        // Looks up the node for a path in the tree; the unparsed remainder is ignored.
        VodirVFS_GetSysFile(mTrees.get(), path, &node, &rest);
        return node;
    }

    Trees mTrees;
    const VodirVFS_SFile_t* mA = nullptr;
    const VodirVFS_SFile_t* mB = nullptr;
    const VodirVFS_SFile_t* mFallback = nullptr;
};

TEST_F(RemoteResourceManager, SettingsResourcesAndFallbacks)
{
    CVodirRemoteResourceManager manager;
    // The defaults are a failover limit of 2 and a 20-second timeout.
    EXPECT_EQ(manager.GetFailoverLimit(), 2);
    EXPECT_EQ(manager.GetTimeout(), 20.0);
    EXPECT_FALSE(manager.IsForcingKDR());
    EXPECT_FALSE(manager.IsODREnabled());
    manager.SetTimeout(45);
    manager.SetFailoverLimit(4);
    manager.ForceKDR(true);
    manager.EnableODR(true);
    EXPECT_EQ(manager.GetTimeout(), 45.0);
    EXPECT_EQ(manager.GetFailoverLimit(), 4);
    EXPECT_TRUE(manager.IsForcingKDR());
    // Each setter logs its new value through the remote-resource log.
    EXPECT_NE(LogText().find("] Download timeout: 45.000000\n"), std::string::npos);
    EXPECT_NE(LogText().find("] Forcing KDR\n"), std::string::npos);

    manager.RegisterFile(mA, nullptr, nullptr, 3, "hd", {"hd"});
    // The pack is named by the comma-joined list "hd,sd" and shared by both resources. Registering
    // mB twice adds its size twice: 4 + 4 = 8.
    manager.RegisterFile(mB, mFallback, "sub/path", 4, "hd,sd", {"hd", "sd"});
    manager.RegisterFile(mB, mA, "other", 4, "hd,sd", {"hd", "sd"});
    EXPECT_TRUE(manager.IsResource("hd"));
    EXPECT_TRUE(manager.IsResource("sd"));
    // Resource names are compared case-sensitively.
    EXPECT_FALSE(manager.IsResource("HD"));
    // "hd" belongs to two packs: "hd", from mA, and the shared "hd,sd".
    EXPECT_EQ(manager.FindResource("hd")->GetPacks().size(), 2u);
    EXPECT_EQ(CVodirRemoteResourcePack::GetPackTable().at("hd,sd").GetTotalSize(), 8u);

    const VodirVFS_SFile_t* fallback = nullptr;
    const std::string* path = nullptr;
    // For a file registered with no fallback, the call returns null and clears the fallback
    // out-parameter.
    EXPECT_EQ(manager.GetFallbackFile(mA, fallback, path), nullptr);
    EXPECT_EQ(fallback, nullptr);
    ASSERT_NE(manager.GetFallbackFile(mB, fallback, path), nullptr);
    EXPECT_EQ(fallback, mFallback); // the first registration's fallback stays
    EXPECT_EQ(*path, "sub/path");
}

TEST_F(RemoteResourceManager, InitialiseBuildsTheTemplateOnlyFromAllFourParts)
{
    const CVodirRemoteResourceURLTemplate made =
        CVodirRemoteResourceManager::MakePackURLTemplate("http://h/data", "C", "E", "S", "1.0");
    // The address is the base, then the four parts, then the pack name and
    // ".zip?buildtype=goldmaster". The pack name is percent-encoded, so ',' becomes "%2C".
    EXPECT_EQ(made.MakeURL("hd"), "http://h/data/C/E/S/1.0/hd.zip?buildtype=goldmaster");
    EXPECT_EQ(made.MakeURL("A,B"), "http://h/data/C/E/S/1.0/A%2CB.zip?buildtype=goldmaster");
    // No base address: the template names no server and is not used.
    EXPECT_FALSE(CVodirRemoteResourceManager::MakePackURLTemplate("", "C", "E", "S", "1.0").IsValid());
    // Outside text is used as it stands; '%' is no format.
    const CVodirRemoteResourceURLTemplate stray("http://h/%s%n%d/", ".zip");
    // Only the pack name is encoded: a space becomes "%20" and '%' becomes "%25".
    EXPECT_EQ(stray.MakeURL("a b%"), "http://h/%s%n%d/a%20b%25.zip");

    NMainLoopThread mainLoop;
    CVodirEventSource source;
    CVodirRemoteResourceManager manager;
    manager.RegisterFile(mA, nullptr, nullptr, 1, "solo", {"solo"});
    // The third part is empty, so no template is made. The pack gets no address and is logged as
    // not downloaded.
    manager.Initialise(source, "C", "", "S", "1.0");
    EXPECT_TRUE(manager.GetPackURLTemplate().IsEmpty());
    EXPECT_EQ(CVodirRemoteResourcePack::GetPackTable().at("solo").GetURL(), "");
    EXPECT_NE(LogText().find("[solo] Resource not downloaded"), std::string::npos);

    // A second call registers the handler once and replaces the stack.
    std::shared_ptr<CVodirRemoteResourceUIStack> first = manager.GetUIStack();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ShowProgress(), 0);
    EXPECT_EQ(manager.GetProgressAlertUI().GetAlert().IsShowing(), false);
    manager.Initialise(source, "C", "", "S", "1.0");
    EXPECT_EQ(source.GetEventHandlers().size(), 1u);
    EXPECT_NE(manager.GetUIStack(), first);

    CVodirEvent quit;
    // The quit event marks the manager as quitting and logs that downloads are being cancelled.
    manager.DoEventAppShouldQuit(quit);
    EXPECT_TRUE(manager.IsQuitting());
    EXPECT_NE(LogText().find("Cancelling downloads due to app quitting"), std::string::npos);
}

TEST_F(RemoteResourceManager, PackAddressFromTheStringsIsUsedLiterally)
{
    std::mutex lock;
    std::vector<std::string> paths;
    NetworkTestServer server;
    // Records every request path and answers each with 302 and an announced checksum header.
    server.Get().Get(".*",
                     [&](const httplib::Request& request, httplib::Response& response)
                     {
                         {
                             std::lock_guard hold(lock);
                             paths.push_back(request.path);
                         }
                         response.status = 302;
                         response.set_header("X-Remote-Resource-MD5", "ABCDEF");
                     });
    ASSERT_TRUE(server.Start());

    NMainLoopThread mainLoop;
    CVodirEventSource source;
    CVodirRemoteResourceManager manager;
    manager.RegisterFile(mA, nullptr, nullptr, 1, "hd", {"hd"});
    {
        // A downloaded strings update could put anything here, '%' included.
        CVodirStrings::StSubstitution base("rr_test_base",
                                           NString::Format("http://127.0.0.1:%d/d%%25s%%25n", server.GetPort()));
        // The substitution supplies the base address while Initialise runs. "%%25" in the format
        // gives "%25", so the base holds "%25s%25n", which the server decodes to the path
        // "/d%s%n".
        manager.Initialise(source, "C", "E", "S", "1.0");
    }
    CVodirRemoteResourcePack& pack = CVodirRemoteResourcePack::GetPackTable().at("hd");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls for the server checksum file for at most 20 seconds.
    while (!pack.GetChecksumFile(true).Exists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The announced "ABCDEF" is stored lowercased.
    EXPECT_EQ(CVodirRemoteResourceChecksum::ReadFile(pack.GetChecksumFile(true)), "abcdef");
    std::lock_guard hold(lock);
    // There was exactly one request, and its path shows the base was used as written rather than
    // as a format string.
    EXPECT_EQ(paths, (std::vector<std::string>{"/d%s%n/C/E/S/1.0/hd.zip"}));
}

TEST_F(RemoteResourceManager, RuntimeResourceGetsAPackOfItsOwn)
{
    // Asking for an unknown name with creation on makes a resource with a pack of its own, sized
    // 123, in the unregistered table.
    CVodirRemoteResourceManager::Resource first("runtime-test", "text", true, Child("Target"), 123);
    ASSERT_NE(first.GetResource(), nullptr);
    EXPECT_TRUE(first.WasCreated());
    EXPECT_TRUE(CVodirRemoteResourceManager::Get()->IsResource("runtime-test"));
    EXPECT_EQ(CVodirRemoteResourcePack::GetUnregisteredPackTable().at("runtime-test").GetTotalSize(), 123u);
    EXPECT_NE(LogText().find("[runtime-test] Unregistered resource"), std::string::npos);

    // A second request for the same name returns the first resource, whatever the other arguments,
    // and reports that nothing was created.
    CVodirRemoteResourceManager::Resource again("runtime-test", "", false, Child("Target"), 1);
    EXPECT_EQ(again.GetResource(), first.GetResource());
    EXPECT_FALSE(again.WasCreated());
    // An empty name gives no resource.
    CVodirRemoteResourceManager::Resource none("", "", false, NFile(), 0);
    EXPECT_EQ(none.GetResource(), nullptr);
}

TEST(RemoteResourceManagerRegistration, TheProcessManagerServesTheVFSAndOthersDoNot)
{
    // Clears the interface's registration; Get on the concrete class must put the process manager
    // back.
    IVodirRemoteResourceManager::Set(nullptr);
    CVodirRemoteResourceManager* manager = CVodirRemoteResourceManager::Get();
    EXPECT_EQ(IVodirRemoteResourceManager::Get(), manager);
    {
        // A manager made and destroyed locally neither takes the interface's place nor clears it.
        CVodirRemoteResourceManager own;
    }
    EXPECT_EQ(IVodirRemoteResourceManager::Get(), manager);
    EXPECT_EQ(CVodirRemoteResourceManager::Get(), manager);
}
} // namespace remote_resource_manager_tests

/*
 * Tests remote-resource packs: archive name checks and opening, installing a pack's archive,
 * status from the local and server checksum files, retries against a local server, and the
 * on-demand downloader. A pack belongs to one or more CVodirRemoteResource objects. Either it is
 * built from registered VFS files under the data folder, or, for an unregistered resource, it
 * extracts its whole archive into a target folder. Install reads the archive in the pack's
 * download folder, checks each entry name, extracts, and then writes the local checksum. Status
 * compares that file with the server's. The server tests replace the retry scheduler with one that
 * records each retry so the test can run it by hand.
 */
#include "NetworkTestSupport.h"
#include "RemoteResourceTestSupport.h"

#include "RemoteResources/CVodirRemoteResourceArchive.h"
#include "RemoteResources/CVodirRemoteResourceChecksum.h"
#include "RemoteResources/CVodirRemoteResourceDownloader_ODR.h"
#include "RemoteResources/CVodirRemoteResourcePack.h"
#include "RemoteResources/CVodirRemoteResourceRetry.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace remote_resource_pack_tests
{
using Entries = std::vector<std::pair<std::string, std::string>>;
using Trees = std::unique_ptr<VodirVFS_VFilesystem_t>;

// Waits, within a bound, until `done` holds.
template <typename Predicate> bool WaitFor(Predicate done, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is checked first, so one already true returns at once. Once the deadline
    // passes the wait returns false.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RemoteResourcePack : public RemoteResourceTestFolder
{
  protected:
    // A system tree holding the given paths below the data folder; `nodes` receives their nodes.
    Trees MakeDataFiles(const std::vector<std::string>& relative, std::vector<const VodirVFS_SFile_t*>& nodes)
    {
        // Paths are made absolute under the data directory, which is where Install writes a
        // registered pack's files.
        const std::string data = CVodirRemoteResource::GetDataDirectory().GetPathUTF8();
        std::vector<NString> paths;
        for (const std::string& path : relative)
            paths.push_back(NString(data + "/" + path));
        Trees trees(CVodirVFSXMLBuilder::BuildTrees({}, {}, paths));
        for (const NString& path : paths)
        {
            const VodirVFS_SFile_t* node = nullptr;
            const char* rest = nullptr;
            VodirVFS_GetSysFile(trees.get(), path.GetUTF8(), &node, &rest);
            nodes.push_back(node);
        }
        return trees;
    }

    // A run-time pack of `resource` extracting into `target`, with the archive waiting in its downloads.
    CVodirRemoteResourcePack* MakeRuntimePack(CVodirRemoteResource& resource, const NFile& target,
                                              const Entries& entries)
    {
        // No address template, a target folder and a size of 10. The resource then holds a single
        // pack, which the next line takes.
        resource.InitialiseUnregistered(CVodirRemoteResourceURLTemplate(), target, 10);
        CVodirRemoteResourcePack* pack = *resource.GetPacks().begin();
        // The zip is written where the pack expects its downloaded archive, so Install can run at
        // once.
        EXPECT_TRUE(RemoteResourceTestWriteZip(pack->GetArchiveFile(), entries));
        return pack;
    }
};

TEST(RemoteResourceArchiveNames, OnlyRelativeNamesInsideTheFolderAreSafe)
{
    struct Case
    {
        std::string name;
        bool safe;
    };
    // A safe name is relative and uses '/' as its only separator. It has no empty, "." or ".."
    // part, no drive prefix, and no control or invalid UTF-8 bytes. A trailing '/' marks a folder,
    // and ".." inside a part, as in "a..b", is allowed.
    const Case cases[] = {
        {"a.txt", true},       {"maps/a.bin", true}, {"folder/", true},      {"a..b/c", true},
        {"../x", false},       {"/etc/x", false},    {"a\\..\\x", false},    {"a/../../x", false},
        {"C:/x", false},       {"C:x", false},       {"./a", false},         {"a//b", false},
        {"", false},           {"/", false},         {"a/./b", false},       {"..", false},
        {"a\x01z", false},     {"\xff\xfe", false},  {"a/b\\c", false},      {"dir/../", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVodirRemoteResourceArchive::IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST_F(RemoteResourcePack, ArchivesWithEscapingNamesAreRefusedAndWriteNothing)
{
    NFile target = Child("Target");
    NFile outside = Child("outside");
    // Each bad name comes after a good entry, and the good entry is not written either, so every
    // name is checked before anything is extracted.
    for (const char* bad : {"../x", "/etc/x", "a\\..\\x", "C:/x", "sub/../../x"})
    {
        CVodirRemoteResource resource("runtime");
        CVodirRemoteResourcePack* pack = MakeRuntimePack(resource, target, {{"good.txt", "1"}, {bad, "evil"}});
        EXPECT_EQ(pack->Install(), CVodirRemoteResource::DownloadCorrupt) << bad;
        EXPECT_FALSE(target.GetChild("good.txt").Exists()) << bad;
        EXPECT_FALSE(mFolder.GetChild("x").Exists()) << bad;
        EXPECT_FALSE(Child("Support").GetChild("RemoteResources").GetChild("x").Exists()) << bad;
        // A refused install also removes the download folder and records no local checksum.
        EXPECT_FALSE(pack->GetDownloadFolder().Exists()) << bad;
        EXPECT_FALSE(pack->GetChecksumFile(false).Exists()) << bad;
        EXPECT_NE(LogText().find(std::string("Unsafe item in archive: ") + bad), std::string::npos) << bad;
    }
    // The absolute name was not written at its absolute place either.
    EXPECT_FALSE(NFile("/etc/x").Exists());

    // A link inside the folder may not lead an entry out of it.
    ASSERT_EQ(outside.CreateDirectory(), kNoErr);
    ASSERT_EQ(target.CreateDirectory(), kNoErr);
    // "link/y" is a safe name on its own; only the link it passes through leads outside the
    // target.
    ASSERT_EQ(target.GetChild("link").CreateLink(outside), kNoErr);
    CVodirRemoteResource resource("runtime");
    CVodirRemoteResourcePack* pack = MakeRuntimePack(resource, target, {{"link/y", "evil"}});
    // This case fails with Unknown rather than DownloadCorrupt, and nothing appears outside.
    EXPECT_EQ(pack->Install(), CVodirRemoteResource::Unknown);
    EXPECT_FALSE(outside.GetChild("y").Exists());
    EXPECT_FALSE(pack->GetChecksumFile(false).Exists());
}

TEST_F(RemoteResourcePack, RuntimePackExtractsEverythingIntoItsFolder)
{
    const NFile target = Child("Target");
    // A file named "old" stands where the archive has a folder.
    ASSERT_EQ(target.GetChild("old").SetData(Bytes("stale")), kNoErr);
    CVodirRemoteResource resource("runtime");
    CVodirRemoteResourcePack* pack =
        MakeRuntimePack(resource, target, {{"dir/", ""}, {"dir/a.txt", "A"}, {"old/", ""}, {"b.txt", "B"}});
    // The archive's digest is taken before Install, to compare with the local checksum written
    // afterwards. It is 32 characters long.
    const NString digest = CVodirRemoteResourceChecksum::ComputeFileMD5(pack->GetArchiveFile());
    EXPECT_EQ(digest.GetUTF8Size(), 32u);

    EXPECT_EQ(pack->Install(), CVodirRemoteResource::None);
    EXPECT_EQ(Text(target.GetChild("dir").GetChild("a.txt").GetData()), "A");
    EXPECT_EQ(Text(target.GetChild("b.txt").GetData()), "B");
    // The folder entry replaced the file "old".
    EXPECT_TRUE(target.GetChild("old").IsDirectory()); // the file there was replaced
    // Install progress reaches 1.0 once extraction is done.
    EXPECT_DOUBLE_EQ(pack->GetInstallProgress(), 1.0);
    EXPECT_EQ(CVodirRemoteResourceChecksum::ReadFile(pack->GetChecksumFile(false)), digest);
    // With no server checksum announced, the installed pack counts as up to date.
    EXPECT_EQ(pack->GetStatus(), CVodirRemoteResource::kStatusUpToDate); // nothing announced: assumed
    EXPECT_FALSE(pack->GetDownloadFolder().Exists());
    // A run-time pack takes every entry, so none is logged as unexpected.
    EXPECT_EQ(LogText().find("Unexpected item"), std::string::npos);
}

// An archive of no entries is its 22-byte end record alone (the record sits at offset 0).
TEST_F(RemoteResourcePack, ArchiveOfNoEntriesInstallsAndDamagedEndRecordsAreRefused)
{
    const std::string empty("PK\x05\x06" + std::string(18, '\0'));
    struct Case
    {
        const char* what;
        std::string bytes;
        bool opens;
    };
    // Each case edits the empty end record. A comment whose length matches the bytes after it
    // still opens, and so does a record with extra bytes in front of it. A record that is cut
    // short, claims entries or directory bytes it lacks, or whose comment claims more bytes than
    // follow does not open.
    const Case cases[] = {
        {"no entries", empty, true},
        {"no entries, with a comment", empty.substr(0, 20) + std::string("\x03\0abc", 5), true},
        {"cut short", empty.substr(0, 21), false},
        {"claims an entry", empty.substr(0, 10) + std::string("\x01\0", 2) + empty.substr(12), false},
        {"claims a directory", empty.substr(0, 12) + std::string("\x2E\0\0\0", 4) + empty.substr(16), false},
        {"comment past the end", empty.substr(0, 20) + std::string("\x04\0abc", 5), false},
        {"a stub before the record", "stub" + empty, true}, // as self-extracting archives have
    };
    for (const Case& c : cases)
    {
        // Names the case in any failure message inside the loop.
        SCOPED_TRACE(c.what);
        const NFile file = Child("probe.zip");
        ASSERT_EQ(NFile(file).SetData(Bytes(c.bytes)), kNoErr);
        CVodirRemoteResourceArchive archive;
        // Open's result and IsOpen agree, and no case has an entry to count or visit.
        EXPECT_EQ(archive.Open(file), c.opens);
        EXPECT_EQ(archive.IsOpen(), c.opens);
        EXPECT_EQ(archive.GetEntryCount(), 0u);
        int visits = 0;
        EXPECT_EQ(
            archive.VisitEntries([&](const CVodirRemoteResourceArchive::Entry&) { return ++visits, kNoErr; }),
            c.opens ? kNoErr : kNErrParam);
        EXPECT_EQ(visits, 0);

        const NFile target = Child("Target");
        CVodirRemoteResource resource("runtime");
        CVodirRemoteResourcePack* pack = MakeRuntimePack(resource, target, {});
        // The pack's archive is overwritten with the case's bytes.
        ASSERT_EQ(NFile(pack->GetArchiveFile()).SetData(Bytes(c.bytes)), kNoErr);
        const NString digest = CVodirRemoteResourceChecksum::ComputeFileMD5(pack->GetArchiveFile());
        // An archive that opens installs and writes its own digest as the local checksum. One that
        // does not is corrupt and leaves the local checksum empty.
        EXPECT_EQ(pack->Install(),
                  c.opens ? CVodirRemoteResource::None : CVodirRemoteResource::DownloadCorrupt);
        EXPECT_EQ(CVodirRemoteResourceChecksum::ReadFile(pack->GetChecksumFile(false)),
                  c.opens ? digest : NString());
        // Removes the local checksum so the next case starts without one.
        NFile(pack->GetChecksumFile(false)).Delete();
    }

    // A pack whose registered files an empty archive does not hold still fails.
    std::vector<const VodirVFS_SFile_t*> nodes;
    const Trees trees = MakeDataFiles({"maps/a.bin"}, nodes);
    ASSERT_NE(trees, nullptr);
    CVodirRemoteResource resource("hd");
    // One registered file of size 5, in pack "hd".
    CVodirRemoteResource::RegisterFile(nodes[0], 5, "hd", {&resource});
    CVodirRemoteResourcePack* pack = &CVodirRemoteResourcePack::GetPackTable().at("hd");
    ASSERT_EQ(NFile(pack->GetArchiveFile()).SetData(Bytes(empty)), kNoErr);
    // A registered pack needs each of its files in the archive, so an empty archive is corrupt.
    EXPECT_EQ(pack->Install(), CVodirRemoteResource::DownloadCorrupt);
    EXPECT_NE(LogText().find("Could not find maps/a.bin in downloaded archive"), std::string::npos);
}

TEST_F(RemoteResourcePack, RegisteredFilesMustAllBeInTheArchive)
{
    std::vector<const VodirVFS_SFile_t*> nodes;
    const Trees trees = MakeDataFiles({"maps/a.bin", "maps/b.bin"}, nodes);
    ASSERT_NE(trees, nullptr);
    CVodirRemoteResource resource("hd");
    for (const VodirVFS_SFile_t* node : nodes)
        CVodirRemoteResource::RegisterFile(node, 5, "hd", {&resource});
    CVodirRemoteResourcePack* pack = &CVodirRemoteResourcePack::GetPackTable().at("hd");
    // Two registered files of size 5 give a total of 10.
    EXPECT_EQ(pack->GetTotalSize(), 10u);
    const NFile data = CVodirRemoteResource::GetDataDirectory();

    // One registered file missing: the other is extracted, the install fails, nothing is recorded.
    ASSERT_TRUE(RemoteResourceTestWriteZip(pack->GetArchiveFile(), {{"maps/a.bin", "a"}}));
    EXPECT_EQ(pack->Install(), CVodirRemoteResource::DownloadCorrupt);
    // The entry that was present has already been extracted, and it stays.
    EXPECT_TRUE(data.GetChild("maps/a.bin").Exists());
    EXPECT_FALSE(pack->GetChecksumFile(false).Exists());
    // The failed archive is deleted as well.
    EXPECT_FALSE(pack->GetArchiveFile().Exists());
    EXPECT_NE(LogText().find("Could not find maps/b.bin in downloaded archive"), std::string::npos);
    EXPECT_NE(LogText().find("[hd] Error: Corrupt"), std::string::npos);

    // Complete, with an entry nobody registered: it is skipped and the install succeeds.
    ASSERT_TRUE(RemoteResourceTestWriteZip(pack->GetArchiveFile(),
                                           {{"maps/a.bin", "a2"}, {"extra.txt", "x"}, {"maps/b.bin", "b"}}));
    // The complete archive installs and replaces "maps/a.bin" with the new contents.
    EXPECT_EQ(pack->Install(), CVodirRemoteResource::None);
    EXPECT_EQ(Text(data.GetChild("maps/a.bin").GetData()), "a2");
    // An entry that no registered file names is logged and skipped, not written.
    EXPECT_FALSE(data.GetChild("extra.txt").Exists());
    EXPECT_NE(LogText().find("Unexpected item in archive: extra.txt"), std::string::npos);
    // The resource's only pack is installed, so the resource is up to date and the pack is marked
    // downloaded for it.
    EXPECT_EQ(resource.UpdateStatus(), CVodirRemoteResource::kStatusUpToDate);
    EXPECT_TRUE(pack->IsMarkedDownloaded(&resource));

    // Not an archive at all.
    ASSERT_EQ(NFile(pack->GetArchiveFile()).SetData(Bytes("not a zip")), kNoErr);
    // Bytes that are not a zip are corrupt too.
    EXPECT_EQ(pack->Install(), CVodirRemoteResource::DownloadCorrupt);
}

TEST_F(RemoteResourcePack, StatusComparesTheChecksumFiles)
{
    CVodirRemoteResource resource("status");
    // A null node of size 0 creates the pack "status" for the resource without adding a file.
    CVodirRemoteResource::RegisterFile(nullptr, 0, "status", {&resource});
    CVodirRemoteResourcePack& pack = CVodirRemoteResourcePack::GetPackTable().at("status");
    const std::string digest = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        const char* local;  // null: no file
        const char* server; // null: no file
        int32_t status;
    };
    // With no local file the status is 0, whatever the server holds. A local digest equal to the
    // server's gives 2, and a different one gives 1. A missing or empty server file also gives 2.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, digest.c_str(), 0},       {digest.c_str(), digest.c_str(), 2},
        {digest.c_str(), "ffff", 1}, {digest.c_str(), nullptr, 2}, {digest.c_str(), "", 2},
    };
    for (const Case& c : cases)
    {
        for (bool server : {false, true})
        {
            // Both files are rewritten or deleted before each check, so no case inherits another's
            // files.
            NFile file = pack.GetChecksumFile(server);
            const char* text = server ? c.server : c.local;
            if (text == nullptr)
                file.Delete();
            else
                CVodirRemoteResourceChecksum::WriteFile(file, text);
        }
        EXPECT_EQ(pack.UpdateStatus(), c.status) << (c.local ? c.local : "-") << " " << (c.server ? c.server : "-");
    }
    // The server file is named after the pack, followed by "_server.md5".
    EXPECT_EQ(pack.GetChecksumFile(true).GetName(), "status_server.md5");

    // A resource is as good as its worst pack.
    CVodirRemoteResource::RegisterFile(nullptr, 0, "other", {&resource});
    // The new pack "other" has nothing installed, so the resource as a whole is not downloaded,
    // and the first pack is no longer marked downloaded for it.
    EXPECT_EQ(resource.UpdateStatus(), CVodirRemoteResource::kStatusNotDownloaded);
    EXPECT_FALSE(pack.IsMarkedDownloaded(&resource));
}

TEST_F(RemoteResourcePack, DestroyingTheLastResourceRemovesThePack)
{
    auto first = std::make_unique<CVodirRemoteResource>("first");
    auto second = std::make_unique<CVodirRemoteResource>("second");
    CVodirRemoteResource::RegisterFile(nullptr, 1, "shared", {first.get(), second.get()});
    first.reset();
    // The pack outlives the first of its two resources.
    EXPECT_EQ(CVodirRemoteResourcePack::GetPackTable().count("shared"), 1u);
    second.reset();
    // Destroying the last resource removes the pack from the table.
    EXPECT_EQ(CVodirRemoteResourcePack::GetPackTable().count("shared"), 0u);
}

// ---- Against a server on 127.0.0.1 ----

class RemoteResourcePackServer : public RemoteResourcePack
{
  protected:
    void SetUp() override
    {
        RemoteResourcePack::SetUp();
        // Clears the shared retry state so that delays start from the beginning of the table in
        // each test.
        CVodirRemoteResourceRetry::Reset();
        // Retries are recorded instead of scheduled; a test runs one by calling its task. The
        // notify wakes WaitForRetry.
        CVodirRemoteResourceRetry::SetScheduler(
            [this](double seconds, CVodirRemoteResourceRetry::Task task)
            {
                std::lock_guard hold(mRetryLock);
                mRetries.emplace_back(seconds, std::move(task));
                mRetryAdded.notify_all();
            });
    }
    void TearDown() override
    {
        // The recorder captures this fixture, so it is removed before the fixture goes.
        CVodirRemoteResourceRetry::SetScheduler({});
        mServer.Stop();
        RemoteResourcePack::TearDown();
    }

    CVodirRemoteResourceURLTemplate Template(int port) const
    {
        // The base ends with '/', so the pack name and the suffix follow it directly.
        return CVodirRemoteResourceURLTemplate(NString::Format("http://127.0.0.1:%d/data/C/E/S/1.0/", port),
                                               ".zip?buildtype=goldmaster");
    }

    // Waits for the retry number `index` (from 0) to be scheduled and returns it.
    std::pair<double, CVodirRemoteResourceRetry::Task> WaitForRetry(size_t index)
    {
        std::unique_lock hold(mRetryLock);
        // Waits up to 20 seconds. On timeout it returns a negative delay and a null task, which
        // callers check; otherwise it returns a copy taken under the lock.
        if (!mRetryAdded.wait_for(hold, std::chrono::seconds(20), [&] { return mRetries.size() > index; }))
            return {-1.0, nullptr};
        return mRetries[index];
    }
    size_t GetRetryCount()
    {
        std::lock_guard hold(mRetryLock);
        return mRetries.size();
    }

    NMainLoopThread mMainLoop;
    NetworkTestServer mServer;
    std::mutex mRetryLock;
    std::condition_variable mRetryAdded;
    std::vector<std::pair<double, CVodirRemoteResourceRetry::Task>> mRetries;
};

TEST_F(RemoteResourcePackServer, OnlyAnArchiveWithTheAnnouncedChecksumIsInstalled)
{
    const Entries content = {{"a.txt", "good"}};
    PutOnDevice("good", content);
    PutOnDevice("bad", content);
    ASSERT_TRUE(RemoteResourceTestWriteZip(Child("probe.zip"), content));
    // Digests computed from the file and from its bytes in memory must agree.
    const std::string digest = CVodirRemoteResourceChecksum::ComputeFileMD5(Child("probe.zip")).GetStdString();
    ASSERT_EQ(digest, CVodirRemoteResourceChecksum::ComputeMD5(Child("probe.zip").GetData()).GetStdString());

    mServer.Get().Get(R"(/data/C/E/S/1\.0/(\w+)\.zip)",
                      [&](const httplib::Request& request, httplib::Response& response)
                      {
                          response.status = 302;
                          // Every answer is a redirect that carries the announced checksum in a
                          // header. A request without the build-type parameter gets 400 instead.
                          response.set_header("Location", "http://127.0.0.1/elsewhere");
                          if (request.get_param_value("buildtype") != "goldmaster")
                              response.status = 400;
                          // The good pack's checksum in capitals: it is stored lowercased.
                          std::string announced = request.matches[1] == "good" ? digest : std::string(32, '0');
                          for (char& c : announced)
                              c = char(std::toupper(c));
                          // HTTP header names ignore case, so this lowercase spelling must still
                          // be read.
                          response.set_header("X-Remote-Resource-md5", announced);
                      });
    ASSERT_TRUE(mServer.Start());

    const NFile goodTarget = Child("GoodTarget");
    const NFile badTarget = Child("BadTarget");
    CVodirRemoteResource good("good");
    CVodirRemoteResource bad("bad");
    // Given an address, each resource starts its checksum request and install in the background;
    // the waits below poll for the outcome.
    good.InitialiseUnregistered(Template(mServer.GetPort()), goodTarget, 4);
    bad.InitialiseUnregistered(Template(mServer.GetPort()), badTarget, 4);
    CVodirRemoteResourcePack* goodPack = *good.GetPacks().begin();
    CVodirRemoteResourcePack* badPack = *bad.GetPacks().begin();
    // The address is the template's base, then the pack name, then the suffix.
    EXPECT_EQ(goodPack->GetURL(),
              NString::Format("http://127.0.0.1:%d/data/C/E/S/1.0/good.zip?buildtype=goldmaster", mServer.GetPort()));

    // The status changes last, after the install and the checksum files.
    ASSERT_TRUE(WaitFor([&] { return goodPack->GetStatus() == CVodirRemoteResource::kStatusUpToDate; }));
    EXPECT_TRUE(goodPack->GetChecksumFile(false).Exists());
    // The announced checksum was stored lowercased, equal to the archive's own digest.
    EXPECT_EQ(CVodirRemoteResourceChecksum::ReadFile(goodPack->GetChecksumFile(true)), NString(digest));
    EXPECT_EQ(Text(goodTarget.GetChild("a.txt").GetData()), "good");

    // The bad pack fails because its archive does not match the all-zero checksum announced for
    // it.
    ASSERT_TRUE(WaitFor([&] { return LogText().find("[bad] Error: Corrupt") != std::string::npos; }));
    EXPECT_NE(LogText().find("does not match the server's checksum"), std::string::npos);
    // The mismatched pack installs nothing and keeps no local checksum or download folder. It
    // stays not downloaded and schedules no retry.
    EXPECT_FALSE(badTarget.GetChild("a.txt").Exists());
    EXPECT_FALSE(badPack->GetChecksumFile(false).Exists());
    EXPECT_FALSE(badPack->GetDownloadFolder().Exists());
    EXPECT_EQ(badPack->GetStatus(), CVodirRemoteResource::kStatusNotDownloaded);
    EXPECT_EQ(GetRetryCount(), 0u);
    // Runs any work still queued on the main loop before the fixture is torn down.
    mMainLoop.Flush();
}

TEST_F(RemoteResourcePackServer, APackTheDeviceHoldsIsKeptWhenTheServerAnnouncesNoChecksum)
{
    const Entries content = {{"a.txt", "held"}};
    PutOnDevice("notfound", content);
    PutOnDevice("bare", content);
    mServer.Get().Get(R"(/data/C/E/S/1\.0/(\w+)\.zip)",
                      [](const httplib::Request& request, httplib::Response& response)
                      { response.status = request.matches[1] == "bare" ? 302 : 404; });
    ASSERT_TRUE(mServer.Start());

    for (const char* name : {"notfound", "bare"})
    {
        SCOPED_TRACE(name);
        const NFile target = Child((std::string(name) + "Target").c_str());
        CVodirRemoteResource resource(name);
        resource.InitialiseUnregistered(Template(mServer.GetPort()), target, 4);
        CVodirRemoteResourcePack* pack = *resource.GetPacks().begin();
        // The status changes last, after the install and the checksum files.
        ASSERT_TRUE(WaitFor([&] { return pack->GetStatus() == CVodirRemoteResource::kStatusUpToDate; }));
        // Either way, the pack already on the device is installed.
        EXPECT_EQ(Text(target.GetChild("a.txt").GetData()), "held");
        EXPECT_FALSE(pack->GetDownloadFolder().Exists());
    }
    EXPECT_EQ(LogText().find("Error: Corrupt"), std::string::npos);
    mMainLoop.Flush();
}

TEST_F(RemoteResourcePackServer, AStaleStoredChecksumDoesNotRefuseThePackTheDeviceHolds)
{
    // An earlier run stored a checksum the archive does not have; this run's server answers 404, or cannot
    // be reached at all.
    NetworkTestServer closed;
    // Starting and then stopping a server gives a port with nothing listening.
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.GetPort();
    closed.Stop();
    mServer.Get().Get(R"(/data/C/E/S/1\.0/(\w+)\.zip)",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    ASSERT_TRUE(mServer.Start());
    const Entries content = {{"a.txt", "held"}};
    const NString stale(std::string(32, 'a'));

    for (const auto& [name, port] :
         {std::pair{"notfound", mServer.GetPort()}, std::pair{"offline", closedPort}})
    {
        SCOPED_TRACE(name);
        PutOnDevice(name, content);
        const NFile target = Child((std::string(name) + "Target").c_str());
        CVodirRemoteResource resource(name);
        NFile(CVodirRemoteResource::GetChecksumsDirectory()).CreateDirectory();
        const NFile stored =
            CVodirRemoteResource::GetChecksumsDirectory().GetChild(NString(name) + "_server.md5");
        // Stored as the server checksum before initialising, where an earlier run would have left
        // it.
        ASSERT_EQ(CVodirRemoteResourceChecksum::WriteFile(stored, stale), kNoErr);

        resource.InitialiseUnregistered(Template(port), target, 4);
        CVodirRemoteResourcePack* pack = *resource.GetPacks().begin();
        // The local checksum is written after the files, and the status follows it.
        ASSERT_TRUE(WaitFor([&] { return pack->GetStatus() != CVodirRemoteResource::kStatusNotDownloaded; }));
        ASSERT_TRUE(pack->GetChecksumFile(false).Exists());
        EXPECT_EQ(Text(target.GetChild("a.txt").GetData()), "held");
        // Neither answer replaces the stored server checksum.
        EXPECT_EQ(CVodirRemoteResourceChecksum::ReadFile(pack->GetChecksumFile(true)), stale);
        // The installed pack's local digest differs from the stale server one, so the pack is out
        // of date rather than refused.
        EXPECT_EQ(pack->GetStatus(), CVodirRemoteResource::kStatusOutOfDate);
        EXPECT_FALSE(pack->GetDownloadFolder().Exists());
    }
    EXPECT_EQ(LogText().find("Error: Corrupt"), std::string::npos);
    EXPECT_EQ(LogText().find("does not match the server's checksum"), std::string::npos);
    mMainLoop.Flush();
}

TEST_F(RemoteResourcePackServer, RetryDelaysFollowTheTableAndAnAnswerResetsThem)
{
    // A port nobody listens on: every request fails at once.
    NetworkTestServer closed;
    ASSERT_TRUE(closed.Start());
    const int closedPort = closed.GetPort();
    closed.Stop();

    mServer.Get().Get(R"(/data/C/E/S/1\.0/answer\.zip)", [](const httplib::Request&, httplib::Response& response)
                      { response.status = 302; });
    mServer.Get().Get(R"(/data/C/E/S/1\.0/missing\.zip)", [](const httplib::Request&, httplib::Response& response)
                      { response.status = 404; });
    ASSERT_TRUE(mServer.Start());

    CVodirRemoteResource failing("failing");
    failing.InitialiseUnregistered(Template(closedPort), Child("T1"), 1);
    // The expected delay of each successive retry, in seconds, before the random factor is
    // applied.
    const double table[] = {0, 2, 5, 10, 30};
    for (size_t i = 0; i < std::size(table); ++i)
    {
        // Waits for retry i as recorded by the fixture's scheduler.
        auto [delay, task] = WaitForRetry(i);
        ASSERT_TRUE(task != nullptr) << i;
        // +-5 %, give or take the float rounding of the random factor.
        EXPECT_GE(delay, table[i] * 0.95 * (1 - 1e-6)) << i;
        EXPECT_LE(delay, table[i] * 1.05 * (1 + 1e-6)) << i;
        if (i + 1 < std::size(table))
            task(); // sends the request again, which fails again
    }
    // The failure to connect is logged as a disconnection while asking the server for the
    // checksum.
    EXPECT_NE(LogText().find("Connection unexpectedly disconnected while requesting checksum from server"),
              std::string::npos);

    // A 404 is logged and not retried.
    CVodirRemoteResource missing("missing");
    missing.InitialiseUnregistered(Template(mServer.GetPort()), Child("T2"), 1);
    ASSERT_TRUE(WaitFor([&] { return LogText().find("error: 404") != std::string::npos; }));
    EXPECT_NE(LogText().find("[missing] Failed to update checksum from server (error: 404)"), std::string::npos);
    EXPECT_EQ(CVodirRemoteResourceRetry::GetPosition(), 0u); // the answer reset the shared position

    // Another failure starts from the table's beginning; the position stops at the last entry.
    WaitForRetry(4).second();
    // Running the fifth retry fails again. Because the position was reset, the new retry takes the
    // first entry, 0, so its delay is at most 0.
    auto [afterReset, again] = WaitForRetry(5);
    ASSERT_TRUE(again != nullptr);
    EXPECT_LE(afterReset, 0.0);
    // Twelve more delays, then one that lands on the last entry, 3600 within 5 %. The position
    // stays there.
    for (int i = 0; i < 12; ++i)
        CVodirRemoteResourceRetry::NextDelay();
    const double last = CVodirRemoteResourceRetry::NextDelay();
    EXPECT_GE(last, 3600 * 0.95 * (1 - 1e-6));
    EXPECT_LE(last, 3600 * 1.05 * (1 + 1e-6));

    // A 302 answer of any pack resets the position too.
    CVodirRemoteResource answer("answer");
    answer.InitialiseUnregistered(Template(mServer.GetPort()), Child("T3"), 1);
    // Polls, since the answer arrives from a background request.
    ASSERT_TRUE(WaitFor([] { return CVodirRemoteResourceRetry::GetPosition() == 0; }));
}

// ---- On-demand resources ----

TEST_F(RemoteResourcePack, OnDemandDownloaderCopiesAndMapsPlatformErrors)
{
    PutOnDevice("held", {{"a", "1"}});
    CVodirRemoteResourceDownloader_ODR onDevice("held", 10);
    // A tag already on the device is copied at once: the pair reports it found with no error, and
    // the destination is a file.
    EXPECT_EQ(onDevice.CopyIfPreDownloaded(), std::make_pair(true, CVodirRemoteResource::None));
    EXPECT_TRUE(onDevice.GetDestination().IsFile());

    CVodirRemoteResourceDownloader_ODR absent("absent", 10);
    // An absent tag is not found, and nothing is copied.
    EXPECT_EQ(absent.CopyIfPreDownloaded(), std::make_pair(false, CVodirRemoteResource::None));
    EXPECT_FALSE(absent.GetDestination().Exists());

    struct Case
    {
        int64_t code;
        CVodirRemoteResource::Error error;
        const char* logged; // null: nothing logged
    };
    // Each platform error code maps to a download error. Only some are logged, with the tag and
    // the platform's message, and 77 also with its code.
    const Case cases[] = {
        {kODErrorUserCancelled, CVodirRemoteResource::Cancelled, nullptr},
        {kODErrorLowSpace, CVodirRemoteResource::DiskFull, nullptr},
        {kODErrorMaximumSizeExceeded, CVodirRemoteResource::DiskFull, "[tag4993] Too big\n"},
        {kODErrorInvalidTag, CVodirRemoteResource::InvalidResource, nullptr},
        {77, CVodirRemoteResource::Unknown, "[tag77] Strange (error: 77)"},
    };
    for (const Case& c : cases)
    {
        // The tag is named after the code so that each case's log line can be told apart.
        const NString tag = NString::Format("tag%d", int(c.code));
        ODResourceStore::SetTag(tag, ODTagState::Failing,
                                ODError{c.code, c.code == 77 ? NString("Strange") : NString("Too big")});
        CVodirRemoteResourceDownloader_ODR downloader(tag, 10);
        CVodirRemoteResource::DownloadStatus status;
        EXPECT_EQ(downloader.Download(status), c.error) << c.code;
        EXPECT_EQ(status.state, 2);
        if (c.logged != nullptr)
        {
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.code;
        }
    }
    CVodirRemoteResourceDownloader_ODR unknown("never-declared", 10);
    CVodirRemoteResource::DownloadStatus status;
    // A tag the store never declared is an invalid resource.
    EXPECT_EQ(unknown.Download(status), CVodirRemoteResource::InvalidResource);

    // In the store: downloaded, then copied. A tag without its asset is corrupt.
    ASSERT_TRUE(RemoteResourceTestWriteZip(Child("ODR").GetChild("store").GetChild("store.zip"), {{"b", "2"}}));
    ODResourceStore::SetTag("store", ODTagState::InStore);
    CVodirRemoteResourceDownloader_ODR store("store", 10);
    EXPECT_EQ(store.Download(status), CVodirRemoteResource::None);
    EXPECT_TRUE(store.GetDestination().IsFile());
    ODResourceStore::SetTag("empty", ODTagState::OnDevice);
    CVodirRemoteResourceDownloader_ODR empty("empty", 10);
    // A tag on the device with no asset is found but corrupt.
    EXPECT_EQ(empty.CopyIfPreDownloaded(), std::make_pair(true, CVodirRemoteResource::DownloadCorrupt));
}

TEST_F(RemoteResourcePack, OnDemandDownloadCanBeMeasuredAndCancelled)
{
    ASSERT_TRUE(RemoteResourceTestWriteZip(Child("ODR").GetChild("slow").GetChild("slow.zip"), {{"b", "2"}}));
    ODResourceStore::SetTag("slow", ODTagState::InStore);
    ODResourceStore::SetHoldDownloads(true);
    // Progress, speed and time remaining are all figured against this size of 100000000 bytes.
    CVodirRemoteResourceDownloader_ODR downloader("slow", 100000000);
    double now = 100.0;
    std::atomic<double>* clock = new std::atomic<double>(now);
    std::unique_ptr<std::atomic<double>> owner(clock);
    // The downloader reads time only through this clock, which the test moves by hand.
    downloader.SetClock([clock] { return clock->load(); });
    // Before the download starts, no progress is reported.
    EXPECT_EQ(downloader.GetProgress(), 0.0);

    CVodirRemoteResource::Error result = CVodirRemoteResource::None;
    std::thread worker(
        [&]
        {
            CVodirRemoteResource::DownloadStatus status;
            result = downloader.Download(status);
        });
    // Download blocks in the held store, so the measurements below are taken mid-download.
    ASSERT_TRUE(ODResourceStore::WaitForHeldDownload(20));
    clock->store(now + 10.0);
    // Progress 0.5 after 10 seconds of a 100000000-byte download means 5000000 bytes a second, and
    // the remaining half takes another 10 seconds.
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 0.5);
    EXPECT_DOUBLE_EQ(downloader.GetSpeed(), 5000000.0);
    EXPECT_DOUBLE_EQ(downloader.GetTimeRemaining(), 10.0);
    // Pause is logged. Cancel then ends the held download, which returns Cancelled and leaves no
    // destination file.
    downloader.Pause();
    downloader.Resume();
    downloader.Cancel();
    worker.join();
    EXPECT_EQ(result, CVodirRemoteResource::Cancelled);
    EXPECT_FALSE(downloader.GetDestination().Exists());
    EXPECT_NE(LogText().find("[slow] Download paused"), std::string::npos);
}
} // namespace remote_resource_pack_tests

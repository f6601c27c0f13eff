/*
 * Runs whole cloud-save syncs against a mock online service and checks the result code, the files
 * left on each side and the requests sent. FakeCloud keeps items as category and bytes and answers
 * search, download, upload and per-item delete routes, with hooks to hold searches, fail save
 * downloads or damage transfers. CloudSync seeds the local save files, "save_manifest" and
 * "savestamp" from LocalSide, and subclasses fill that state in before calling it. The upload
 * fixture makes the local side newer, and the download fixtures make the cloud newer, make a
 * download fail or give both sides the same time. The last test checks the savestamp text format
 * on its own.
 */
#include "RemoteStorageTestSupport.h"

#include "RemoteStorage/CVodirNetCloudSyncLog.h"

#include "NXMLEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace CloudSyncTests
{
using namespace RemoteStorageTestSupport;
using VodirNetMock::MockPart;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;

// Fake clock read through FakeClock; a sync that uploads writes this value as the new savestamp
// (1600000900 in the upload test).
std::atomic<uint64_t> sNow{1600000900};
uint64_t FakeClock()
{
    return sNow.load();
}

uint32_t Crc(const std::string& data)
{
    // Standard zlib CRC-32 of the bytes, seeded with crc32(0, Z_NULL, 0); the fake cloud and the
    // manifest entries built here both use it.
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

RawEntry Entry(const std::string& name, uint64_t id, const std::string& data)
{
    return RawEntry{name, id, uint32_t(data.size()), Crc(data)};
}

std::string Bytes(const NFile& file)
{
    // An empty NData gives an empty string, so an empty buffer is never read.
    const NData data = file.GetData();
    return data.GetSize() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// "[dd/mm hh:mm:ss] message".
bool HasLogShape(const std::string& line)
{
    // Each '0' in the pattern needs a digit and every other character must match exactly; a line
    // no longer than the prefix fails because it has no message.
    const std::string shape = "[00/00 00:00:00] ";
    if (line.size() <= shape.size())
        return false;
    for (size_t index = 0; index < shape.size(); ++index)
        if (shape[index] == '0' ? !std::isdigit(static_cast<unsigned char>(line[index])) : line[index] != shape[index])
            return false;
    return true;
}

// The player's items in the online storage: searches by category, downloads with data, upload transactions
// and deletion, served by the mock.
class FakeCloud
{
  public:
    explicit FakeCloud(VodirNetMock::CMockOnlineService& service) : mService(service)
    {
        // Each lambda captures this, so the FakeCloud must outlive any request the service can
        // still route to it.
        service.SetRoute("POST", "/search.xml", [this](const MockRequest& request) { return Search(request); });
        service.SetRoute("GET", "/files", [this](const MockRequest& request) { return Download(request); });
        service.SetRoute("POST", "/files/upload.xml", [this](const MockRequest& request) { return Upload(request); });
    }

    void Add(uint64_t id, const std::string& category, const std::string& data)
    {
        {
            std::lock_guard hold(mLock);
            mItems[id] = {category, data};
        }
        // Each item gets its own DELETE route, which removes it from the store and records the id
        // so tests can see what was pruned.
        mService.SetRoute("DELETE", "/files/" + std::to_string(id), [this, id](const MockRequest&) {
            std::lock_guard hold(mLock);
            mItems.erase(id);
            mDeleted.push_back(id);
            return MockReply::JSON("");
        });
    }
    std::string Data(uint64_t id)
    {
        std::lock_guard hold(mLock);
        return mItems.count(id) ? mItems[id].second : std::string("<none>");
    }
    std::vector<uint64_t> Deleted()
    {
        std::lock_guard hold(mLock);
        return mDeleted;
    }
    // Replaces an item's bytes in the next downloads (a damaged transfer); empty serves them as they are.
    void Damage(uint64_t id, const std::string& served)
    {
        std::lock_guard hold(mLock);
        if (served.empty())
            mDamaged.erase(id);
        else
            mDamaged[id] = served;
    }
    // When set, every search waits until the test opens it.
    std::shared_ptr<VodirNetMock::MockGate> mSearchGate;
    // Downloads of save items answered 503 before the service is back.
    std::atomic<int> mFailedSaveDownloads{0};

  private:
    // Builds one listing entry whose checksum is the CRC of the given bytes; named entries also
    // carry the multipart part name "d<id>" that a download uses for the data.
    std::string Item(uint64_t id, const std::pair<std::string, std::string>& item, bool named)
    {
        return ItemXML(id,
                       "<category>" + item.first + "</category>" +
                           (named ? "<manifest-name>d" + std::to_string(id) + "</manifest-name>" : ""),
                       Crc(item.second));
    }

    MockReply Search(const MockRequest& request)
    {
        // The gate is copied into a local pointer and waited on before the lock is taken, so a
        // held search does not block other routes.
        if (const std::shared_ptr<VodirNetMock::MockGate> gate = mSearchGate)
            gate->Wait();
        std::lock_guard hold(mLock);
        std::string items;
        size_t count = 0;
        // Only items whose category equals the request's "category" form field are listed, and
        // total-files gives their count.
        for (const auto& [id, item] : mItems)
            if (item.first == request.GetFormField("category"))
            {
                items += Item(id, item, false);
                ++count;
            }
        return MockReply::JSON("<storage-file-list total-files=\"" + std::to_string(count) + "\">" + items +
                               "</storage-file-list>");
    }

    MockReply Download(const MockRequest& request)
    {
        std::lock_guard hold(mLock);
        std::string items;
        // Slot 0 is kept for the XML listing, which can only be written once every data part has
        // been added after it.
        std::vector<MockPart> parts(1);
        const auto range = request.params.equal_range("file_id");
        for (auto it = range.first; it != range.second; ++it)
        {
            const uint64_t id = std::stoull(it->second);
            // Ids with no item are skipped silently, so the reply lists only existing items.
            if (mItems.count(id) == 0)
                continue;
            // While the counter is above zero, any request that includes a save item fails as a
            // whole with 503 and uses up one failure.
            if (mItems[id].first == "save" && mFailedSaveDownloads.load() > 0)
            {
                --mFailedSaveDownloads;
                return MockReply::JSON("", 503);
            }
            // A damaged transfer is well-formed: the listing describes the bytes that are sent.
            const auto damaged = mDamaged.find(id);
            // A damaged item keeps its category but sends the replacement bytes, and Item then
            // lists the CRC of those bytes, so only a check against the cloud manifest can notice
            // the damage.
            const std::pair<std::string, std::string> served =
                damaged != mDamaged.end() ? std::make_pair(mItems[id].first, damaged->second) : mItems[id];
            items += Item(id, served, true);
            parts.push_back({"d" + std::to_string(id), "", "application/octet-stream", served.second});
        }
        parts[0] = {"", "", "application/xml", "<storage-file-list>" + items + "</storage-file-list>"};
        return MockReply::Multipart(parts);
    }

    MockReply Upload(const MockRequest& request)
    {
        std::map<std::string, std::string> data;
        for (const auto& part : request.parts)
            data[part.name] = part.content;
        // The upload's "manifest" part is an XML list with one child per change; every other part
        // is file data named by manifest-name.
        const auto document = NXMLEncoder::Decode(NString(data["manifest"]), nullptr, kNXMLSkipWhitespace);
        std::string reply;
        std::vector<uint64_t> created;
        {
            std::lock_guard hold(mLock);
            for (const auto& child : document->GetChildElement("storage-file-list")->GetChildren())
            {
                const auto text = [&](const char* name) {
                    const NXMLNode* node = child->GetChildElement(name);
                    return node != nullptr ? node->GetElementContents().GetStdString() : std::string();
                };
                uint64_t id = 0;
                // "create" takes the next id (500 first) with empty data; any other type changes
                // the item named by file-id.
                if (text("type") == "create")
                {
                    id = mNextId++;
                    mItems[id] = {text("category"), ""};
                    created.push_back(id);
                }
                else
                    id = std::stoull(text("file-id"));
                // When a change names a part, that part's content becomes the item's data; a
                // missing part gives an empty string.
                if (!text("manifest-name").empty())
                    mItems[id].second = data[text("manifest-name")];
                reply += Item(id, mItems[id], false);
            }
        }
        // Delete routes for new items are added only after the lock is released, because Add takes
        // the same lock.
        for (uint64_t id : created)
        {
            const auto item = mItems[id];
            Add(id, item.first, item.second);
        }
        return MockReply::JSON("<storage-file-list>" + reply + "</storage-file-list>");
    }

    VodirNetMock::CMockOnlineService& mService;
    std::mutex mLock;
    std::map<uint64_t, std::pair<std::string, std::string>> mItems;
    std::map<uint64_t, std::string> mDamaged;
    std::vector<uint64_t> mDeleted;
    // First id handed out to a created item, which is why the upload test expects a.sav at 500.
    uint64_t mNextId = 500;
};

// The local side as the client finds it when it starts: save files, "save_manifest" and "savestamp".
struct LocalSide
{
    std::map<std::string, std::string> saves;
    uint64_t timestamp = 0;
    std::vector<RawEntry> entries;
    std::string savestamp;
};

class CloudSync : public StorageFixture
{
  protected:
    void BeforeInit() override
    {
        // Seeds the local side; subclasses set mLocal first and then call this.
        CVodirNetCloudSaveManifest::SetClock(&FakeClock);
        sNow = 1600000900;
        mCache = mFolder.Child("Cache");
        mSaves = mFolder.Child("Saves");
        mCache.CreateDirectory();
        mSaves.CreateDirectory();
        for (const auto& [name, data] : mLocal.saves)
            mSaves.GetChild(NString(name)).SetData(NData(data.size(), data.data()));
        // A timestamp of 0 means no local manifest is written, and an empty savestamp means no
        // savestamp file exists.
        if (mLocal.timestamp != 0)
            WriteRaw(mCache.GetChild("save_manifest"), mLocal.timestamp, mLocal.entries);
        if (!mLocal.savestamp.empty())
            mCache.GetChild("savestamp").SetData(NData(mLocal.savestamp.size(), mLocal.savestamp.data()));
    }
    void TearDown() override
    {
        StorageFixture::TearDown();
        CVodirNetCloudSaveManifest::SetClock(nullptr);
    }

    // A cloud manifest item's bytes.
    std::string CloudManifest(uint64_t timestamp, const std::vector<RawEntry>& entries)
    {
        // Writes the manifest through the same raw writer used for local files, so a cloud
        // manifest item holds the exact bytes of a local one.
        const NFile file = mFolder.Child("cloud_manifest");
        WriteRaw(file, timestamp, entries);
        return Bytes(file);
    }

    size_t Uploads()
    {
        size_t count = 0;
        for (const auto& request : mService.GetRequests())
            count += request.path == "/files/upload.xml" ? 1 : 0;
        return count;
    }

    // Savestamp file contents: the decimal value, a newline and one NUL byte, the same bytes
    // CloudSyncSavestamp::Write gives for 42.
    static std::string Stamp(uint64_t value) { return std::to_string(value) + "\n" + std::string(1, '\0'); }

    LocalSide mLocal;
    NFile mCache;
    NFile mSaves;
    std::unique_ptr<FakeCloud> mCloud;
};

class CloudSyncUpload : public CloudSync
{
  protected:
    void BeforeInit() override
    {
        // Local is newer and the cloud has not changed since the last sync.
        mLocal.saves = {{"a.sav", "local-a"}, {"b.sav", "local-b"}};
        // The local manifest (1600000500) is newer than the savestamp (1600000000), which equals
        // the cloud manifest's time. a.sav has item id 0 and so needs a new item, while b.sav
        // points at item 101.
        mLocal.timestamp = 1600000500;
        mLocal.entries = {Entry("a.sav", 0, "local-a"), Entry("b.sav", 101, "local-b")};
        mLocal.savestamp = Stamp(1600000000);
        CloudSync::BeforeInit();
    }
    void SetUp() override
    {
        CloudSync::SetUp();
        mCloud = std::make_unique<FakeCloud>(mService);
        // The cloud manifest lists only b.sav, so item 102 belongs to no manifest and is expected
        // to be deleted.
        mCloud->Add(100, "save_manifest", CloudManifest(1600000000, {Entry("b.sav", 101, "old-b")}));
        mCloud->Add(101, "save", "old-b");
        mCloud->Add(102, "save", "orphan");
    }
};

TEST_F(CloudSyncUpload, UploadsCreatesPrunesAndThenFindsNothingToDo)
{
    ASSERT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_None);

    // b.sav updates its existing item and a.sav gets the first created id, 500; the cloud manifest
    // item then matches the local manifest byte for byte.
    EXPECT_EQ(mCloud->Data(101), "local-b");
    EXPECT_EQ(mCloud->Data(500), "local-a");
    EXPECT_EQ(mCloud->Data(100), Bytes(mCache.GetChild("save_manifest")));
    // The deletion is awaited rather than checked at once, since it may finish after SyncWithCloud
    // returns.
    EXPECT_TRUE(WaitUntil([&] { return mCloud->Deleted() == std::vector<uint64_t>{102}; }));
    // The savestamp becomes the fake clock's time at this sync, 1600000900.
    EXPECT_EQ(Bytes(mCache.GetChild("savestamp")), Stamp(1600000900));

    // The creator then the updater: files of every change, then the manifest.
    std::vector<std::vector<std::string>> posted;
    for (const auto& request : mService.GetRequests())
    {
        if (request.path != "/files/upload.xml")
            continue;
        posted.emplace_back();
        for (const auto& part : request.parts)
            posted.back().push_back(part.name);
    }
    // Two upload requests: the first carries only a manifest and makes a.sav's item; the second
    // sends the three data parts and then the manifest that replaces them.
    EXPECT_EQ(posted, (std::vector<std::vector<std::string>>{
                          {"manifest"}, {"filedata_1", "filedata_2", "filedata_3", "manifest"}}));

    CVodirNetCloudSaveManifest local;
    ASSERT_TRUE(local.LoadManifest(mCache.GetChild("save_manifest")));
    // The local manifest is rewritten at the sync time and records the new item id 500 for a.sav,
    // its first entry.
    EXPECT_EQ(local.GetTimestamp(), 1600000900u);
    EXPECT_EQ(local.GetSaveFile(local.GetAllSaves()[0])->GetItemId(), 500u);

    // Equal manifests: nothing is sent.
    const size_t before = Uploads();
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_None);
    EXPECT_EQ(Uploads(), before);

    std::ifstream log(mFolder.Child("Logs").GetChild("cloud_sync.log").GetPathUTF8());
    std::string line;
    size_t completed = 0;
    while (std::getline(log, line))
    {
        EXPECT_TRUE(HasLogShape(line)) << line;
        // One completion line is expected for each of the two syncs, and every log line must have
        // the timestamp prefix.
        completed += line.find("] Cloud save sync completed with result: kKNetErr_None") != std::string::npos;
    }
    EXPECT_EQ(completed, 2u);
}

TEST_F(CloudSyncUpload, ManifestThatCannotBeWrittenStopsTheUpload)
{
    // The manifest's place is taken by a folder that cannot be replaced.
    ASSERT_EQ(mCache.GetChild("save_manifest").Delete(), kNoErr);
    ASSERT_EQ(mCache.GetChild("save_manifest").GetChild("x").SetData(NData(1, "x")), kNoErr);

    // The new save's item is made; the manifest holding its id cannot be written, so nothing else is sent.
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_LocalFileError);
    EXPECT_EQ(Uploads(), 1u);
    EXPECT_EQ(Bytes(mCache.GetChild("savestamp")), Stamp(1600000000));
    EXPECT_EQ(mCloud->Data(101), "old-b");
}

TEST_F(CloudSyncUpload, SecondSyncWhileOneRunsIsBusy)
{
    // Holding the search keeps the first sync running while the second call is made.
    mCloud->mSearchGate = std::make_shared<VodirNetMock::MockGate>();
    VodirNetErr first = kKNetErr_Unknown;
    std::thread running([&] { first = VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr); });
    // Waiting for one storage request ensures the first sync has started before the second call is
    // made.
    ASSERT_TRUE(WaitForStorageRequests(1));
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_Busy);
    mCloud->mSearchGate->Open();
    running.join();
    EXPECT_EQ(first, kKNetErr_None);
}

TEST_F(CloudSyncUpload, ShutdownEndsASyncThatWaitsForAnAnswer)
{
    mCloud->mSearchGate = std::make_shared<VodirNetMock::MockGate>();
    // The result starts as kKNetErr_None, so the expected kKNetErr_Unknown shows that the ended
    // sync did set it.
    VodirNetErr result = kKNetErr_None;
    std::thread running([&] { result = VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr); });
    ASSERT_TRUE(WaitForStorageRequests(1));
    VodirNetCore::Shutdown();
    running.join();
    // The gate is opened only after join, so the sync ended because of Shutdown and not because
    // the search answered.
    mCloud->mSearchGate->Open();
    EXPECT_EQ(result, kKNetErr_Unknown);
}

TEST_F(CloudSyncUpload, TwoCloudManifestsFail)
{
    // A second item in the "save_manifest" category makes the cloud state ambiguous: the sync
    // fails without uploading anything.
    mCloud->Add(103, "save_manifest", CloudManifest(1600000000, {}));
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_Unknown);
    EXPECT_EQ(Uploads(), 0u);
}

class CloudSyncDownload : public CloudSync
{
  protected:
    void BeforeInit() override
    {
        // The cloud is newer and the local side has not changed since the last sync.
        mLocal.saves = {{"a.sav", "old"}};
        // The local manifest time equals the savestamp, so the local side is unchanged since the
        // last sync, while the cloud manifest (1600000700) is newer.
        mLocal.timestamp = 1600000000;
        mLocal.entries = {Entry("a.sav", 101, "old")};
        mLocal.savestamp = Stamp(1600000000);
        CloudSync::BeforeInit();
    }
};

TEST_F(CloudSyncDownload, CopiesTheCloudManifestAndSavesOverTheLocalOnes)
{
    mCloud = std::make_unique<FakeCloud>(mService);
    const std::string manifest =
        CloudManifest(1600000700, {Entry("a.sav", 101, "new-data"), Entry("slot2/b.sav", 102, "bee")});
    mCloud->Add(100, "save_manifest", manifest);
    mCloud->Add(101, "save", "new-data");
    mCloud->Add(102, "save", "bee");

    ASSERT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_None);
    EXPECT_EQ(Bytes(mSaves.GetChild("a.sav")), "new-data");
    // A cloud entry in a sub-folder ("slot2/b.sav") is written even though that folder did not
    // exist locally.
    EXPECT_EQ(Bytes(mSaves.GetChild("slot2/b.sav")), "bee");
    EXPECT_EQ(Bytes(mCache.GetChild("save_manifest")), manifest);
    // After a download the savestamp is the cloud manifest's time (1600000700), not the clock's.
    EXPECT_EQ(Bytes(mCache.GetChild("savestamp")), Stamp(1600000700));
    EXPECT_EQ(Uploads(), 0u);
}

// The files the sync may leave beside the saves and the manifest.
bool HasStagedFiles(const NFile& folder)
{
    for (const NFile& file : folder.GetChildren())
    {
        const std::string name = file.GetName().GetStdString();
        // Names containing ".download" or ".tmp" count as staging files, and sub-folders are
        // searched recursively.
        if (name.find(".download") != std::string::npos || name.find(".tmp") != std::string::npos)
            return true;
        if (file.IsDirectory() && HasStagedFiles(file))
            return true;
    }
    return false;
}

class CloudSyncDownloadFaults : public CloudSyncDownload
{
  protected:
    void SetUp() override
    {
        CloudSyncDownload::SetUp();
        mCloud = std::make_unique<FakeCloud>(mService);
        mManifest = CloudManifest(1600000700, {Entry("a.sav", 101, kNew), Entry("slot2/b.sav", 102, "bee")});
        mCloud->Add(100, "save_manifest", mManifest);
        mCloud->Add(101, "save", kNew);
        mCloud->Add(102, "save", "bee");
        // The local manifest's bytes are taken after the base SetUp has seeded them, so later
        // checks compare against the starting state.
        mLocalManifest = Bytes(mCache.GetChild("save_manifest"));
    }

    // Nothing local changed: the save, the manifest and the savestamp are as they were.
    void ExpectLocalUnchanged(const std::string& context)
    {
        EXPECT_EQ(Bytes(mSaves.GetChild("a.sav")), "old") << context;
        EXPECT_FALSE(mSaves.GetChild("slot2").GetChild("b.sav").Exists()) << context;
        EXPECT_EQ(Bytes(mCache.GetChild("save_manifest")), mLocalManifest) << context;
        EXPECT_EQ(Bytes(mCache.GetChild("savestamp")), Stamp(1600000000)) << context;
        EXPECT_FALSE(HasStagedFiles(mSaves)) << context;
        EXPECT_FALSE(HasStagedFiles(mCache)) << context;
    }

    // With the cloud whole again, the next sync (no conflict callback) downloads everything.
    void ExpectNextSyncDownloads()
    {
        ASSERT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_None);
        EXPECT_EQ(Bytes(mSaves.GetChild("a.sav")), kNew);
        EXPECT_EQ(Bytes(mSaves.GetChild("slot2/b.sav")), "bee");
        EXPECT_EQ(Bytes(mCache.GetChild("save_manifest")), mManifest);
        EXPECT_EQ(Bytes(mCache.GetChild("savestamp")), Stamp(1600000700));
        EXPECT_EQ(Uploads(), 0u);
    }

    static constexpr const char* kNew = "new-save-data-0123456789";
    std::string mManifest;
    std::string mLocalManifest;
};

TEST_F(CloudSyncDownloadFaults, ADamagedSaveDownloadNeverReplacesTheLocalSave)
{
    std::string oneByte = kNew;
    // Index 5 of kNew is 'a'; flipping 0x20 makes it 'A', so the length stays the same and only
    // the content check can reject the file.
    oneByte[5] ^= 0x20;
    const std::pair<const char*, std::string> damages[] = {
        {"one byte changed", oneByte},
        {"cut to 11 bytes", std::string(kNew, 11)},
    };
    for (const auto& [what, served] : damages)
    {
        // Each damaged download must end the sync with kKNetErr_Unknown and leave no partial save,
        // manifest, savestamp or staging file.
        mCloud->Damage(101, served);
        EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_Unknown) << what;
        ExpectLocalUnchanged(what);
    }
    // An empty replacement clears the damage, so the next download serves the true bytes.
    mCloud->Damage(101, "");
    ExpectNextSyncDownloads();
}

TEST_F(CloudSyncDownloadFaults, AFailedSaveDownloadIsRetriedByTheNextSync)
{
    // One failure is used up by the first sync's save download; the following sync gets the real
    // data.
    mCloud->mFailedSaveDownloads = 1;
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_HTTPServiceUnavialable);
    ExpectLocalUnchanged("503");
    ExpectNextSyncDownloads();
    // And then all is in step.
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_None);
    EXPECT_EQ(Uploads(), 0u);
}

TEST_F(CloudSyncDownload, ConflictAsksTheCallbackAndCancelsWithoutOne)
{
    // Same time on both sides, other entries, and the savestamp matches neither's change.
    mCloud = std::make_unique<FakeCloud>(mService);
    mCloud->Add(100, "save_manifest", CloudManifest(1600000000, {Entry("a.sav", 101, "other")}));
    mCloud->Add(101, "save", "other");
    // Without a savestamp, neither side's change can be shown to be the newer one, so the sync has
    // to ask.
    mCache.GetChild("savestamp").Delete();

    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_Aborted);
    VodirNetCloudSaveConflictInfo seen;
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud([&](const VodirNetCloudSaveConflictInfo& info) {
                  seen = info;
                  // 7 is not one of the resolutions used here, and the sync treats it as aborted,
                  // as it does when there is no callback.
                  return EVodirNetConflictResolution(7);
              }),
              kKNetErr_Aborted);
    EXPECT_EQ(seen.localTimestamp, 1600000000u);
    EXPECT_EQ(seen.cloudTimestamp, 1600000000u);
    EXPECT_EQ(Bytes(mSaves.GetChild("a.sav")), "old");
    EXPECT_EQ(Uploads(), 0u);

    // Taking the cloud's side downloads.
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(
                  [](const VodirNetCloudSaveConflictInfo&) { return kKNetConflict_UseCloud; }),
              kKNetErr_None);
    EXPECT_EQ(Bytes(mSaves.GetChild("a.sav")), "other");
}

TEST(CloudSyncSavestamp, ReadsTheLeadingNumber)
{
    struct Case
    {
        std::string text;
        uint64_t value;
        bool valid;
    };
    const Case cases[] = {
        {std::string("1600000000\n\0", 12), 1600000000, true},
        {"letters", 0, false},
        {"", 0, false},
        {"99999999999999999999999", 0, false},
    };
    for (const Case& test : cases)
    {
        // valid starts as the opposite of the expected result, so each case shows that Read sets
        // it.
        bool valid = !test.valid;
        EXPECT_EQ(CloudSyncSavestamp::Read(NData(test.text.size(), test.text.data()), &valid), test.value) << test.text;
        EXPECT_EQ(valid, test.valid) << test.text;
    }
    const NData written = CloudSyncSavestamp::Write(42);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize()), std::string("42\n\0", 4));
}
} // namespace CloudSyncTests

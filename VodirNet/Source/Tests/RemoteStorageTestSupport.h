/*
 * Prepares the storage tests' client: SetUp starts the mock service, builds the config, runs the
 * BeforeInit hook so a subclass can place files first, initialises the core, serves an account
 * whose module URLs point back at the mock, logs in and waits for it, then clears the recorded
 * requests so a test sees only its own. TearDown shuts the core down before stopping the service.
 * WriteRaw and ItemXML build the manifest bytes and reply elements that tests feed in, and
 * StorageRequests filters the recorded traffic down to this module's routes.
 */
#pragma once

// A running online client, logged in against the mock service, for the storage module's tests.

#include "VodirNetTestSupport.h"

#include "RemoteStorage/CVodirNetCloudSaveManifest.h"
#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "RemoteStorage/VodirNetRemoteStorage.h"
#include "User/VodirNetUser.h"
#include "Util/CVodirNetObfuscatedStream.h"

#include "NFileHandle.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

namespace RemoteStorageTestSupport
{
using namespace VodirNetTestSupport;

// One manifest entry as WriteRaw stores it; badCheck flips the low bit of the computed check value
// so that entry fails its check.
struct RawEntry
{
    std::string name;
    uint64_t itemId = 1;
    uint32_t size = 0;
    uint32_t checksum = 0;
    bool badCheck = false;
};

// Appends the low bytes of value, least significant first: Put(out, 0x0102, 2) appends 0x02 then
// 0x01, and any higher bytes are dropped.
inline void Put(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A manifest file written byte by byte, so that tests can store what the writer never would.
inline void WriteRaw(const NFile& file, uint64_t timestamp, const std::vector<RawEntry>& entries,
                     int count = -1)
{
    NFileHandle handle;
    EXPECT_EQ(handle.Open(file, NFilePermission::ReadWrite, true), kNoErr);
    // Truncates, so rewriting a file leaves no tail of an earlier, longer manifest.
    handle.SetSize(0);
    const uint8_t tag[2] = {0xC1, 0xF0};
    uint64_t written = 0;
    // The two tag bytes go to the handle directly, ahead of the stream, so only what follows
    // passes through the stream.
    handle.Write(2, tag, written);
    using M = CVodirNetCloudSaveManifest;
    // The stream is built with the manifest class's own scramble constants.
    CVodirNetObfuscatedStream stream(handle, M::kScrambleModulus, M::kScrambleAddend, M::kScrambleMultiplier,
                                     M::kScrambleSeed, M::kScrambleFeedback);
    std::vector<uint8_t> bytes;
    // Header: a 2-byte entry count, four zero bytes and an 8-byte timestamp; a count of 0 or more
    // replaces entries.size(), so a test can store a count that disagrees with the entries.
    Put(bytes, count < 0 ? entries.size() : size_t(count), 2);
    Put(bytes, 0, 4);
    Put(bytes, timestamp, 8);
    for (const RawEntry& entry : entries)
    {
        // Each entry head is 24 bytes: id 8, size 4, checksum 4, a zeroed 4-byte check slot at
        // offset 16, two zero bytes and the 2-byte name length; the name follows.
        std::vector<uint8_t> head;
        Put(head, entry.itemId, 8);
        Put(head, entry.size, 4);
        Put(head, entry.checksum, 4);
        Put(head, 0, 4);
        Put(head, 0, 2);
        Put(head, entry.name.size(), 2);
        // The check value is computed over the head while its slot is still zero, together with
        // the name, then written into bytes 16 to 19 least significant first.
        uint32_t check = M::ComputeCheckValue(head.data(), entry.name) ^ (entry.badCheck ? 1u : 0u);
        for (int i = 0; i < 4; ++i)
            head[16 + i] = uint8_t(check >> (8 * i));
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    }
    // Header and entries go through the stream in a single write.
    EXPECT_TRUE(stream.Write(bytes.data(), bytes.size()));
    handle.Close();
}

// One "storage-file" element of a reply.
inline std::string ItemXML(uint64_t id, const std::string& extra = std::string(), uint32_t checksum = 0)
{
    // Every element has owner 4242, the logged-in user, and includes the score element, whose
    // absence makes a reply invalid; extra is inserted just before the closing tag.
    return "<storage-file><file-id>" + std::to_string(id) +
           "</file-id><owner-id>4242</owner-id><last-modified-time>1600000000000</last-modified-time>"
           "<created-time>1500000000000</created-time><checksum-crc32>" +
           std::to_string(checksum) +
           "</checksum-crc32><access>private</access><score><up>0</up><down>0</down></score>"
           "<num-subscribers>0</num-subscribers>" +
           extra + "</storage-file>";
}

class StorageFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(mService.Start());
        mConfig = MakeConfig(mFolder, mService.GetURL());
        BeforeInit();
        ASSERT_TRUE(VodirNetCore::Init(mConfig));
        VodirNetMock::MockAccount account;
        // Builds a JSON object mapping each name to the mock URL; a comma goes in front once urls
        // holds more than the opening brace.
        std::string urls = "{";
        // No friendship, account or matchmaking addresses: their modules would add requests of their own.
        for (const char* name :
             {"achievements", "chat", "groups", "leaderboards", "storage", "stats", "stun", "turn"})
            urls +=
                std::string(urls.size() > 1 ? "," : "") + "\"" + name + "\":\"" + mService.GetURL() + "\"";
        account.moduleURLs = urls + "}";
        mService.ServeAccounts(account);
        CVodirNetCallbackRef<VodirNetLogin_t> login;
        ASSERT_EQ(VodirNetUser::Login(&login, NString(account.username), NString(account.password), false,
                                      VodirNetDelivery_t{"k", "v"}),
                  kKNetErr_None);
        const auto result = Await(login);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->mError, kKNetErr_None);
        // Login and other startup traffic is dropped here.
        mService.ClearRequests();
    }
    void TearDown() override
    {
        VodirNetCore::Shutdown();
        mService.Stop();
    }
    // Files the client should find when it starts.
    virtual void BeforeInit() {}

    // The requests on the storage module's routes: other modules' own traffic after login (the avatar,
    // game names, achievements, statistics) is left out.
    std::vector<VodirNetMock::MockRequest> StorageRequests() const
    {
        std::vector<VodirNetMock::MockRequest> storage;
        for (auto& request : mService.GetRequests())
        {
            const std::string& path = request.path;
            const bool gameItem =
                path.rfind("/games/", 0) == 0 && (path.find("/subscriptions/") != std::string::npos ||
                                                  path.find("/votes/") != std::string::npos);
            // rfind(prefix, 0) == 0 is a prefix test on the path.
            if (path.rfind("/files", 0) == 0 || path.rfind("/search.xml", 0) == 0 || gameItem)
                storage.push_back(std::move(request));
        }
        return storage;
    }
    // Waits until the storage module has sent at least `count` requests.
    bool WaitForStorageRequests(size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // Polls every 5 ms, filtering the full request list each time, and returns false once the
        // deadline has passed.
        while (StorageRequests().size() < count)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    CVodirNetRemoteStorage& Storage() { return *CVodirNetService::Get<CVodirNetRemoteStorage>(); }

    VodirNetMock::CMockOnlineService mService;
    TempFolder mFolder;
    CVodirNetConfig mConfig;
};
} // namespace RemoteStorageTestSupport

#pragma once

// A running online client, logged in against the mock service, for the storage module's tests.

#include "VodirNetTestSupport.h"

#include "RemoteStorage/CVodirNetRemoteStorage.h"
#include "RemoteStorage/VodirNetRemoteStorage.h"
#include "User/VodirNetUser.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace RemoteStorageTestSupport
{
using namespace VodirNetTestSupport;

// Binds the ref and waits for its one result.
template <typename T> std::optional<T> Await(CVodirNetCallbackRef<T>& ref)
{
    auto received = std::make_shared<std::optional<T>>();
    auto lock = std::make_shared<std::mutex>();
    ref.Bind([received, lock](const T& result) {
        std::lock_guard hold(*lock);
        *received = result;
    });
    WaitUntil([&] {
        std::lock_guard hold(*lock);
        return received->has_value();
    });
    std::lock_guard hold(*lock);
    return *received;
}

template <typename T> std::optional<T> Await(CVodirNetCallback<T>* callback)
{
    CVodirNetCallbackRef<T> ref;
    ref.SetCallback(callback);
    return Await(ref);
}

// One "storage-file" element of a reply.
inline std::string ItemXML(uint64_t id, const std::string& extra = std::string(), uint32_t checksum = 0)
{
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
        std::string urls = "{";
        for (const char* name : {"achievements", "chat", "friendship", "groups", "leaderboards", "matchmaking",
                                 "storage", "stats", "stun", "turn", "user-accounts"})
            urls += std::string(urls.size() > 1 ? "," : "") + "\"" + name + "\":\"" + mService.GetURL() + "\"";
        account.moduleURLs = urls + "}";
        mService.ServeAccounts(account);
        CVodirNetCallbackRef<VodirNetLogin_t> login;
        ASSERT_EQ(VodirNetUser::Login(&login, NString(account.username), NString(account.password), false,
                                      VodirNetDelivery_t{"k", "v"}),
                  kKNetErr_None);
        const auto result = Await(login);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->mError, kKNetErr_None);
        mService.ClearRequests();
    }
    void TearDown() override
    {
        VodirNetCore::Shutdown();
        mService.Stop();
    }
    // Files the client should find when it starts.
    virtual void BeforeInit() {}

    CVodirNetRemoteStorage& Storage() { return *CVodirNetService::Get<CVodirNetRemoteStorage>(); }

    VodirNetMock::CMockOnlineService mService;
    TempFolder mFolder;
    CVodirNetConfig mConfig;
};
} // namespace RemoteStorageTestSupport

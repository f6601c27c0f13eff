#pragma once

// Shared set-up of the online client's tests: a configuration that points at the mock service, folders in
// a fresh temporary place, and waiting for the service thread.

#include "CMockOnlineService.h"
#include "Core/CVodirNetConfig.h"
#include "Core/VodirNetCore.h"
#include "Forward.h"
#include "Service/CVodirNetCallback.h"

#include "NFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace VodirNetTestSupport
{
// A fresh folder under the system's temporary folder, deleted with the object.
class TempFolder
{
  public:
    TempFolder()
    {
        std::string pattern = "/tmp/vodirnet_tests_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            mFolder = NFile(NString(pattern));
    }
    ~TempFolder()
    {
        if (mFolder.IsValid())
            mFolder.Delete();
    }
    const NFile& Get() const { return mFolder; }
    NFile Child(const char* name) const { return mFolder.GetChild(name); }

  private:
    NFile mFolder;
};

inline CVodirNetConfig MakeConfig(const TempFolder& folder, const std::string& serverURL)
{
    CVodirNetConfig config;
    config.mEnvironment = 2;
    config.mCustomURL = NString(serverURL);
    config.mLogFolder = folder.Child("Logs");
    config.mLogFolder.CreateDirectory();
    config.mGameCode = "vodir-game";
    config.mLoginCode = "VODIR1";
    config.mDeliveryMethod = "AppStore";
    config.mGameVersion = "1.0.0";
    config.mCacheFolders[0] = folder.Child("Cache");
    config.mCacheFolders[1] = folder.Child("Saves");
    config.mCacheFolders[2] = folder.Child("Avatars");
    return config;
}

// Polls `done` until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Binds the ref and waits for its one result (none when the time is up).
template <typename T> std::optional<T> Await(CVodirNetCallbackRef<T>& ref)
{
    auto received = std::make_shared<std::optional<T>>();
    auto lock = std::make_shared<std::mutex>();
    ref.Bind(
        [received, lock](const T& result)
        {
            std::lock_guard hold(*lock);
            *received = result;
        });
    WaitUntil(
        [&]
        {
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

// A started mock service and a running online client configured for it; shut down afterwards.
class OnlineFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(mService.Start());
        mConfig = MakeConfig(mFolder, mService.GetURL());
        ASSERT_TRUE(VodirNetCore::Init(mConfig));
    }
    void TearDown() override
    {
        VodirNetCore::Shutdown();
        mService.Stop();
    }

    VodirNetMock::CMockOnlineService mService;
    TempFolder mFolder;
    CVodirNetConfig mConfig;
};
} // namespace VodirNetTestSupport

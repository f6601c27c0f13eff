/*
 * Tests that the network queries of CInternetUtilities agree with each other, that reachability
 * watches are counted per host, that LaunchURL reaches the workspace's URL handler through the
 * main loop, and that CSystemURLOpener hands a URL to an xdg-open found on PATH. In reachability
 * counts, the empty NString stands for the internet watch and any other string for one host. The
 * opener tests use a fixture that swaps PATH for a fresh temporary folder in SetUp and restores it
 * in TearDown, so the only xdg-open found is one the test writes there.
 */
#include "Network/CInternetUtilities.h"
#include "Network/CSystemURLOpener.h"

#include "System/CVodirWorkspace.h"
#include "Testing/NMainLoopThread.h"

#include "NFile.h"
#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace InternetUtilitiesTests
{
TEST(InternetUtilities, AddressesLeaveOutLoopback)
{
    const std::vector<CInternetUtilities::IPAddress> addresses = CInternetUtilities::GetIPAddresses();
    for (const CInternetUtilities::IPAddress& address : addresses)
    {
        ASSERT_TRUE(address.kind == CInternetUtilities::kIPv4 || address.kind == CInternetUtilities::kIPv6);
        // IPv4 loopback is any 127.x.x.x address, with the first octet taken from the top byte of
        // ipv4. IPv6 loopback is ::1, which is fifteen zero bytes followed by a 1.
        const bool loopback =
            address.kind == CInternetUtilities::kIPv4
                ? (address.ipv4 >> 24) == 127
                : address.ipv6[15] == 1 && std::all_of(address.ipv6, address.ipv6 + 15, [](uint8_t b) { return b == 0; });
        EXPECT_FALSE(loopback);
    }
    // Any network counts as available exactly when at least one non-loopback address was listed.
    EXPECT_EQ(CInternetUtilities::IsNetworkAvailable(CInternetUtilities::kNetworkTypeAny), !addresses.empty());
    EXPECT_EQ(CInternetUtilities::IsNetworkAvailable(CInternetUtilities::kNetworkTypeInternet),
              CInternetUtilities::IsInternetAvailable());
    // A NetworkType value outside the named ones reports no network rather than failing.
    EXPECT_FALSE(CInternetUtilities::IsNetworkAvailable(CInternetUtilities::NetworkType(7)));

    const int32_t connection = CInternetUtilities::GetConnectionType();
    // Only two results are expected here: kConnectionOther when the internet is reachable and
    // kConnectionNone otherwise.
    EXPECT_EQ(connection, CInternetUtilities::IsInternetAvailable() ? CInternetUtilities::kConnectionOther
                                                                   : CInternetUtilities::kConnectionNone);
    // The loopback interface is always up here.
    EXPECT_TRUE(CInternetUtilities::IsHostReachable("127.0.0.1"));
    EXPECT_TRUE(CInternetUtilities::IsHostReachable("localhost"));
    // No operator name and no VPN are reported on this platform.
    EXPECT_TRUE(CInternetUtilities::GetNetworkOperatorName().IsEmpty());
    EXPECT_FALSE(CInternetUtilities::IsVPN());
}

TEST(InternetUtilities, ReachabilityWatchesAreCountedPerHost)
{
    NMainLoopThread main;
    EXPECT_TRUE(CInternetUtilities::StartIsInternetAvailableAsync());
    EXPECT_TRUE(CInternetUtilities::StartIsInternetAvailableAsync());
    EXPECT_TRUE(CInternetUtilities::StartIsHostReachableAsync("127.0.0.1"));
    // The two internet starts and the one host start are counted apart, so the counts are 2 and 1.
    EXPECT_EQ(CInternetUtilities::GetReachabilityWatchCount(NString()), 2u);
    EXPECT_EQ(CInternetUtilities::GetReachabilityWatchCount("127.0.0.1"), 1u);

    CInternetUtilities::StopIsInternetAvailableAsysnc();
    EXPECT_EQ(CInternetUtilities::GetReachabilityWatchCount(NString()), 1u);
    CInternetUtilities::StopIsInternetAvailableAsysnc();
    CInternetUtilities::StopIsInternetAvailableAsysnc(); // one stop too many does nothing
    CInternetUtilities::StopIsHostReachableAsync("127.0.0.1");
    // Stopping a host that was never watched leaves every count as it was, with no underflow.
    CInternetUtilities::StopIsHostReachableAsync("never.started.invalid");
    EXPECT_EQ(CInternetUtilities::GetReachabilityWatchCount(NString()), 0u);
    EXPECT_EQ(CInternetUtilities::GetReachabilityWatchCount("127.0.0.1"), 0u);
    // Flush runs any work the watches queued on the main loop before the loop thread is destroyed.
    main.Flush();
}

TEST(InternetUtilities, LaunchURLGoesThroughTheWorkspace)
{
    NMainLoopThread main;
    std::mutex lock;
    std::vector<NString> opened;
    // The handler may run on the main-loop thread, so the recorded list is guarded by a mutex.
    CVodirWorkspace::Get().SetURLHandler(
        [&](const NString& url)
        {
            std::lock_guard hold(lock);
            opened.push_back(url);
        });
    CInternetUtilities::LaunchURL("example.org/help", true);
    CInternetUtilities::LaunchURL("mailto:someone@example.org");
    // The launches are queued, so Flush must run before the handler is cleared or they would find
    // no handler.
    main.Flush();
    // Clearing the handler stops later code from calling a lambda whose captured locals are gone.
    CVodirWorkspace::Get().SetURLHandler(nullptr);

    std::lock_guard hold(lock);
    EXPECT_EQ(opened, (std::vector<NString>{"http://example.org/help", "mailto:someone@example.org"}));
}

// Runs with PATH naming one folder, restoring it afterwards.
class InternetUtilitiesOpenerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the real folder path.
        std::string pattern = "/tmp/vodirlib-open-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
        const char* path = std::getenv("PATH");
        mOldPath = path != nullptr ? path : "";
        // Overwrite is 1, so PATH is replaced outright; the script therefore calls mv by its full
        // /bin path.
        setenv("PATH", mFolder.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", mOldPath.c_str(), 1);
        // Deleting the folder also removes the script and the record it wrote.
        NFile(mFolder.c_str()).Delete();
    }

    std::string mFolder;
    std::string mOldPath;
};

TEST_F(InternetUtilitiesOpenerTest, TheURLReachesXdgOpenAsOneArgument)
{
    const std::string record = mFolder + "/opened.txt";
    const NFile script(NString(mFolder + "/xdg-open"));
    // The script writes its argument count and first argument to a .part file and then moves it
    // into place, so the poll below never reads a half-written record.
    ASSERT_EQ(NFileUtilities::SetFileText(script, NString("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + record +
                                                          ".part && /bin/mv " + record + ".part " + record + "\n")),
              kNoErr);
    ASSERT_EQ(chmod(script.GetPathUTF8().c_str(), 0755), 0);

    // The URL holds a space, $(...), backticks and a semicolon. Had it been run through a shell,
    // the touch would create the file checked at the end.
    const NString url("http://host/a b?x=$(touch " + mFolder + "/pwned)&y=`id`;z");
    CSystemURLOpener::Open(url);
    const NFile opened{NString(record)};
    // Open may start xdg-open in the background, so the test polls for up to 2500 × 2 ms, about
    // five seconds.
    for (int tries = 0; tries < 2500 && !opened.IsFile(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(opened.IsFile());
    // "1|" followed by the URL shows xdg-open got exactly one argument, byte for byte the URL
    // given.
    EXPECT_EQ(NFileUtilities::GetFileText(opened), NString("1|") + url);
    EXPECT_FALSE(NFile(NString(mFolder + "/pwned")).Exists());
}

TEST_F(InternetUtilitiesOpenerTest, WithoutXdgOpenTheURLIsOnlyLogged)
{
    // The PATH folder holds no xdg-open here, so Open can only write the URL to stderr, even for a
    // URL that looks like a command-line option.
    testing::internal::CaptureStderr();
    CSystemURLOpener::Open("http://host/page");
    CSystemURLOpener::Open("--help");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("http://host/page"), std::string::npos);
    EXPECT_NE(logged.find("--help"), std::string::npos);
}
} // namespace InternetUtilitiesTests

/*
 * Checks that LoadVersion builds a version from the fallback string and then lets the numbers read
 * from Version.txt, which the fixture's Put writes under Temp, replace the fallback's fields as
 * far as the file has numbers.
 */
#include "Formats/ioVersion.h"
#include "blkMemBlock.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace ioVersionTests
{

using namespace YOK;

using VersionFile = YOKHostFSFixture;

TEST_F(VersionFile, FileOverridesTheFallbackAsFarAsItGoes)
{
    RCPtr<IVersion> v = LoadVersion("Version.txt", "2.01.477.107366");
    EXPECT_EQ(v->GetMajor(), 2u);
    EXPECT_EQ(v->GetMinor(), 1u);
    EXPECT_EQ(v->GetBuild(), 477u);
    EXPECT_EQ(v->GetRevision(), 107366u);
    // The network version joins major and minor, 2*100+1 = 201, while the names keep the minor as
    // written, "01".
    EXPECT_EQ(v->GetNetworkVersion(), 201u);
    EXPECT_STREQ(v->GetOfficialVersionName(), "2.01");
    EXPECT_STREQ(v->GetFullVersionName(), "2.01.477");
    EXPECT_STREQ(v->GetBuildName(), "Build 477 (2.01)");

    // The trailing CRLF is accepted, and four numbers give a network version of 3*100+10 = 310.
    Put("Temp/Version.txt", "3.10.5.9\r\n");
    v = LoadVersion("Version.txt", "2.01.477.107366");
    EXPECT_EQ(v->GetRevision(), 9u);
    EXPECT_EQ(v->GetNetworkVersion(), 310u);
    EXPECT_STREQ(v->GetBuildName(), "Build 5 (3.10)");

    // Only two numbers: the rest, the network version and the names stay the fallback's.
    Put("Temp/Version.txt", "3.10\n");
    v = LoadVersion("Version.txt", "2.01.477.107366");
    EXPECT_EQ(v->GetMajor(), 3u);
    EXPECT_EQ(v->GetMinor(), 10u);
    EXPECT_EQ(v->GetBuild(), 477u);
    EXPECT_EQ(v->GetNetworkVersion(), 201u);
    EXPECT_STREQ(v->GetOfficialVersionName(), "2.01");

    Put("Temp/Version.txt", "2-1-3-4 and more");
    // With no fallback, dashes still separate the numbers and the text after the fourth is
    // ignored.
    v = LoadVersion("Version.txt", nullptr);
    EXPECT_EQ(v->GetBuild(), 3u);
    EXPECT_EQ(v->GetRevision(), 4u);
}

} // namespace ioVersionTests

/*
 * Tests the actions that CVodirVFSXMLBuilder::ApplyActions runs from a loaded config (clone,
 * mkpath, touch and cloudsync), and the option and preload tables that building a CVodirVFS fills
 * in. The fixture points HOME at the scratch folder and installs a RecordingDrive as the global
 * cloud drive, so cloudsync registrations land in a vector the tests can compare. Load writes the
 * config, binds ${Root} to the folder and loads it. Several tests call ApplyActions more than once
 * on the same builder to check what a repeat run does. TearDown terminates any VFS a test created,
 * clears the drive and restores HOME.
 */
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "VFS/IVodirCloudDrive.h"
#include "VFS/VFile.h"
#include "Testing/NTestFolder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vfs_build_actions_tests
{
// Stores each AddSyncLocation call as a (UTF-8 path, name) pair in call order, so a test can
// compare the whole list at once.
class RecordingDrive : public IVodirCloudDrive
{
  public:
    void AddSyncLocation(const NFile& location, const NString& name) override
    {
        locations.emplace_back(location.GetPathUTF8(), name.GetStdString());
    }
    std::vector<std::pair<std::string, std::string>> locations;
};

// Builders over a scratch HOME; every path they touch lies in the test's folder.
class VFSBuildActions : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        // The old value is kept so TearDown can put it back; an empty mOldHome makes TearDown
        // unset HOME instead.
        if (const char* home = std::getenv("HOME"))
            mOldHome = home;
        setenv("HOME", mFolder.GetPathUTF8().c_str(), 1);
        // The drive is global, so TearDown clears it to keep it from outliving this fixture.
        IVodirCloudDrive::Set(&mDrive);
    }
    void TearDown() override
    {
        // mVFS stays null in tests that never call CVodirVFS::Create.
        CVodirVFS::Terminate(mVFS);
        IVodirCloudDrive::Set(nullptr);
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
    std::string Read(const std::string& path) { return Text(NFile(Child(path.c_str())).GetData()); }

    // A fresh builder loaded with `body` inside <vfs>; ${Root} is the test folder.
    std::unique_ptr<CVodirVFSXMLBuilder> Load(const std::string& body)
    {
        Write("config/vfs-config.xml", "<vfs version=\"1.0\">" + body + "</vfs>");
        auto builder = std::make_unique<CVodirVFSXMLBuilder>();
        // The value is set before Load so that paths expanded while loading already see the
        // folder.
        builder->SetValue("${Root}", mFolder.GetPath());
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(builder->Load(Child("config/vfs-config.xml")), kNoErr);
        return builder;
    }

    std::string mOldHome;
    RecordingDrive mDrive;
    CVodirVFS* mVFS = nullptr;
};

TEST_F(VFSBuildActions, CloneStampStopsASecondCopy)
{
    Write("bundle/Levels/l1.txt", "one");
    Write("bundle/Levels/sub/l2.txt", "two");
    const auto builder = Load("<action cmd=\"clone\" from=\"${Root}/bundle/Levels\" to=\"${Root}/home/docs\""
                              " dirMode=\"directory\"/>");
    ASSERT_EQ(builder->ApplyActions(), kNoErr);
    EXPECT_EQ(Read("home/docs/Levels/sub/l2.txt"), "two");

    // The stamp: 1, then the newest source time in microseconds, truncated, plus 1.
    const NData stamp = NFile(Child("home/docs/Levels.clonestamp")).GetData();
    // Two native-order uint64 fields, read directly with memcpy below.
    ASSERT_EQ(stamp.GetSize(), 16u);
    uint64_t fields[2];
    std::memcpy(fields, stamp.GetData(), 16);
    const NTime newest = std::max(NFile(Child("bundle/Levels/l1.txt")).GetModificationTime().GetTime(),
                                  NFile(Child("bundle/Levels/sub/l2.txt")).GetModificationTime().GetTime());
    EXPECT_EQ(fields[0], 1u);
    // For example, a newest time of 1000.0000015 s gives trunc(1000000001.5) = 1000000001, so the
    // stamp holds 1000000002.
    EXPECT_EQ(fields[1], uint64_t(std::trunc(newest * 1000000.0)) + 1);

    // Unchanged sources: the copy the user changed is kept.
    Write("home/docs/Levels/l1.txt", "changed");
    ASSERT_EQ(builder->ApplyActions(), kNoErr);
    EXPECT_EQ(Read("home/docs/Levels/l1.txt"), "changed");

    // A source newer than the stamp copies again.
    NFile(Child("bundle/Levels/l1.txt")).SetModificationTime(NDate(newest + 100.0));
    ASSERT_EQ(builder->ApplyActions(), kNoErr);
    EXPECT_EQ(Read("home/docs/Levels/l1.txt"), "one");

    // A missing file copies again though the stamp is newer than every source.
    Write("home/docs/Levels/l1.txt", "changed");
    ASSERT_EQ(NFile(Child("home/docs/Levels/sub/l2.txt")).Delete(), kNoErr);
    // One missing file causes the whole tree to be copied again, which also restores l1.txt.
    ASSERT_EQ(builder->ApplyActions(), kNoErr);
    EXPECT_EQ(Read("home/docs/Levels/sub/l2.txt"), "two");
    EXPECT_EQ(Read("home/docs/Levels/l1.txt"), "one");

    // A stamp that is not 16 bytes counts as time 0.
    Write("home/docs/Levels/l1.txt", "changed");
    // A malformed stamp reads as time 0, so every source is newer and the copy runs.
    Write("home/docs/Levels.clonestamp", "short");
    ASSERT_EQ(builder->ApplyActions(), kNoErr);
    EXPECT_EQ(Read("home/docs/Levels/l1.txt"), "one");
}

TEST_F(VFSBuildActions, CloneOfAFileIntoAFolderAndMissingSources)
{
    Write("bundle/settings.ini", "s");
    ASSERT_EQ(NFile(Child("home")).CreateDirectory(), kNoErr);
    // The target already exists as a directory, so the file is placed inside it and its stamp is
    // written beside the copy.
    ASSERT_EQ(Load("<action cmd=\"clone\" from=\"${Root}/bundle/settings.ini\" to=\"${Root}/home\"/>")->ApplyActions(),
              kNoErr);
    EXPECT_EQ(Read("home/settings.ini"), "s");
    EXPECT_TRUE(NFile(Child("home/settings.ini.clonestamp")).IsFile());
    // A missing clone source returns kNErrNotFound and stops the run, so the mkpath after it never
    // creates "after".
    EXPECT_EQ(Load("<action cmd=\"clone\" from=\"${Root}/bundle/none\" to=\"${Root}/home/x\"/>"
                   "<action cmd=\"mkpath\" dst=\"${Root}/after\"/>")
                  ->ApplyActions(),
              kNErrNotFound);
    EXPECT_FALSE(NFile(Child("after")).Exists());
}

TEST_F(VFSBuildActions, MkpathAndTouch)
{
    Write("old.txt", "o");
    // Moved 1000 s back so that a touch is clearly visible; the check at 137 allows 500 s of
    // slack.
    const NTime past = NFile(Child("old.txt")).GetModificationTime().GetTime() - 1000.0;
    NFile(Child("old.txt")).SetModificationTime(NDate(past));
    ASSERT_EQ(Load("<action cmd=\"mkpath\" dst=\"${Root}/made/deep\"/>"
                   "<action cmd=\"touch\" dst=\"${Root}/old.txt\"/>"
                   "<action cmd=\"touch\" dst=\"${Root}/made/new.txt\"/>")
                  ->ApplyActions(),
              kNoErr);
    EXPECT_TRUE(NFile(Child("made/deep")).IsDirectory());
    // Touch moves an existing file's time forward without changing its contents, and creates a
    // file that does not exist.
    EXPECT_GT(NFile(Child("old.txt")).GetModificationTime().GetTime(), past + 500.0);
    EXPECT_EQ(Read("old.txt"), "o");
    EXPECT_TRUE(NFile(Child("made/new.txt")).IsFile());
}

TEST_F(VFSBuildActions, CloudsyncNeedsALocation)
{
    ASSERT_EQ(NFile(Child("saves")).CreateDirectory(), kNoErr);
    // No VFS to look the game path up in: no location, nothing registered, and the later actions run.
    ASSERT_EQ(CVodirVFS::Get(), nullptr);
    // A Windows-style src is only resolved through a live VFS's mappings.
    EXPECT_EQ(Load("<action cmd=\"cloudsync\" src=\"C:\\Saves\" to=\"Saves\"/>"
                   "<action cmd=\"mkpath\" dst=\"${Root}/after\"/>")
                  ->ApplyActions(),
              kNoErr);
    EXPECT_TRUE(NFile(Child("after")).Exists());
    EXPECT_TRUE(mDrive.locations.empty());

    // "c:/saves" must match "C:\Saves" regardless of case and separator, while a dst-form
    // cloudsync registers the host path directly. Both lead to the same saves folder. C:\Ghost has
    // no dst, so it has no host path.
    const auto builder = Load("<file src=\"C:\\Saves\" dst=\"${Root}/saves\"/><file src=\"C:\\Ghost\"/>"
                              "<action cmd=\"cloudsync\" src=\"c:/saves\" to=\"Saves\"/>"
                              "<action cmd=\"cloudsync\" dst=\"${Root}/saves\" to=\"Direct\"/>"
                              "<action cmd=\"cloudsync\" src=\"C:\\Ghost\" to=\"Ghost\"/>"
                              "<action cmd=\"mkpath\" dst=\"${Root}/later\"/>");
    mVFS = CVodirVFS::Create(*builder);
    ASSERT_NE(mVFS, nullptr);
    EXPECT_EQ(builder->ApplyActions(), kNoErr); // the ghost has no host file: skipped
    EXPECT_TRUE(NFile(Child("later")).Exists());
    const std::string saves = Child("saves").GetPathUTF8();
    EXPECT_EQ(mDrive.locations, (std::vector<std::pair<std::string, std::string>>{{saves, "Saves"},
                                                                                  {saves, "Direct"}}));
}

TEST_F(VFSBuildActions, BuildMergesOptionsAndPreloads)
{
    Write("pre/Sub/a.png", "a");
    Write("pre/b.tga", "b");
    auto builder = Load("<file src=\"C:\\Pre\" dst=\"${Root}/pre\"/>"
                        "<extension src=\".tga\" dst=\".png\"/>"
                        "<options dst=\"${Root}/pre\" caching=\"preload\" casing=\"lower\"/>"
                        "<options dst=\"${Root}/pre\" mode=\"r\"/>");
    // An implicit mapping for a src that already has an explicit file mapping does not replace it,
    // as the check at 185 shows.
    builder->AddImplicitMapping("C:\\Pre", "${Root}/elsewhere");
    mVFS = CVodirVFS::Create(*builder);
    ASSERT_NE(mVFS, nullptr);

    const std::string pre = Child("pre").GetPathUTF8();
    // The two <options> for the same dst are merged: preload caching is 2, lower casing, and mode
    // "r" is 1.
    const KVFSOptionsInfo options = builder->GetBuiltDstOptions().at(NString(pre));
    EXPECT_EQ(options.caching, 2u);
    EXPECT_EQ(options.casing, uint32_t(kSubpathSearchLower));
    EXPECT_EQ(options.mode, 1u);
    EXPECT_EQ(builder->GetMappings().at("C:\\Pre"), NString(pre));

    const auto preloads = builder->GetBuiltPreloads();
    // Exactly two entries: the Sub directory, and a.png listed under its source name a.tga through
    // the .tga to .png extension mapping.
    EXPECT_EQ(preloads.size(), 2u);
    EXPECT_EQ(preloads.at("C:\\Pre\\Sub"), NString(pre + "/Sub"));
    EXPECT_EQ(preloads.at("C:\\Pre\\Sub\\a.tga"), NString(pre + "/Sub/a.png"));
    // Preloaded files are linked nodes of both trees.
    const VFile file = mVFS->GetFile("c:\\pre\\sub\\A.TGA");
    EXPECT_TRUE(file.GetSubPath().empty());
    EXPECT_EQ(file.GetSystemFile().GetPathUTF8(), pre + "/Sub/a.png");
}
} // namespace vfs_build_actions_tests

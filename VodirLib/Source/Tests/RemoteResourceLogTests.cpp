/*
 * Checks the remote-resource log. Each CVodirRemoteResourceLog writes to one file per run, in the
 * folder its first callback returns, stamps each line from its clock callback, and prunes old
 * files. MakeLog gives each log a fixed start plus an offset in seconds, so file names and line
 * stamps can be predicted.
 */
#include "RemoteResourceTestSupport.h"

#include "RemoteResources/CVodirRemoteResourceLog.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_resource_log_tests
{
class RemoteResourceLog : public NTestFolder
{
  protected:
    // A log in the test's folder whose clock reads `seconds` after 2024-05-01 09:30:05.250 UTC.
    std::unique_ptr<CVodirRemoteResourceLog> MakeLog(double seconds)
    {
        const NDate start(NGregorianDate{2024, 5, 1, 9, 30, 5.25}, kNTimeZoneUTC);
        const NFile folder = mFolder;
        return std::make_unique<CVodirRemoteResourceLog>([folder] { return folder.GetChild("Logs"); },
                                                         [start, seconds] { return start + seconds; });
    }
};

TEST_F(RemoteResourceLog, LinesCarryTimeSourceCategoryAndMessage)
{
    auto log = MakeLog(0);
    log->Write("/src/Packs/Pack.cpp", 42, "Install", "hd", "Installing...");
    log->Write("Manager.cpp", 7, "SetTimeout", NString(), "Download timeout: 45.000000");
    // The file name carries the start time to the second, with hyphens in place of colons; each
    // line below carries it to the millisecond.
    EXPECT_EQ(log->GetFileName(), "RemoteResources_2024-05-01T09-30-05Z.log");
    const std::string text = Text(Child("Logs").GetChild(log->GetFileName()).GetData());
    // Only the last path component of the source file is kept, and an empty category drops its
    // bracket.
    EXPECT_EQ(text, "[2024-05-01T09:30:05.250Z][Pack.cpp:42 Install][hd] Installing...\n"
                    "[2024-05-01T09:30:05.250Z][Manager.cpp:7 SetTimeout] Download timeout: 45.000000\n");
}

TEST_F(RemoteResourceLog, EachRunKeepsTheTenNewestFiles)
{
    // Eleven runs a minute apart. Each run's first write prunes the folder, so the oldest file is
    // gone and the list comes back newest first.
    for (int run = 0; run < 11; ++run)
        MakeLog(run * 60.0)->Write("a.cpp", 1, "f", "", "line");
    const std::vector<NFile> files = CVodirRemoteResourceLog::GetLogFiles(Child("Logs"));
    ASSERT_EQ(files.size(), 10u);
    EXPECT_EQ(files.front().GetName(), "RemoteResources_2024-05-01T09-40-05Z.log");
    EXPECT_EQ(files.back().GetName(), "RemoteResources_2024-05-01T09-31-05Z.log");

    // Within a run the file stays the same and nothing more is pruned.
    auto run = MakeLog(3600);
    run->Write("a.cpp", 1, "f", "", "first");
    for (const char* name : {"RemoteResources_2000-01-01T00-00-00Z.log", "RemoteResources_2000-01-02T00-00-00Z.log"})
        ASSERT_EQ(Child("Logs").GetChild(name).SetData(Bytes("old")), kNoErr);
    run->Write("a.cpp", 2, "f", "", "second");
    // That is ten kept files plus the two old ones added after the first write: the second write
    // appends without pruning again.
    EXPECT_EQ(CVodirRemoteResourceLog::GetLogFiles(Child("Logs")).size(), 12u);
    const std::string text = Text(Child("Logs").GetChild(run->GetFileName()).GetData());
    const size_t first = text.find("] first\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("] second\n"), text.size() - std::string("] second\n").size());
}

TEST_F(RemoteResourceLog, AFolderThatCannotBeMadeLosesTheLine)
{
    // A plain file stands where the log folder should be, so the folder cannot be created.
    ASSERT_EQ(Child("Logs").SetData(Bytes("a file where the folder belongs")), kNoErr);
    auto log = MakeLog(0);
    log->Write("a.cpp", 1, "f", "", "lost");
    // The line is dropped without an error, and the file is left as it was.
    EXPECT_EQ(Text(Child("Logs").GetData()), "a file where the folder belongs");
}
} // namespace remote_resource_log_tests

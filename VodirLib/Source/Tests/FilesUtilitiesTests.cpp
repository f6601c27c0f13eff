#include "Files/CFileUtilities.h"
#include "Files/CVodirFolders.h"
#include "Files/IFileCollisionResolver.h"
#include "Testing/NTestFolder.h"

#include <sys/resource.h>

#include <algorithm>

TEST(CFileUtilities, PathStrings)
{
    struct Case
    {
        const char* path;
        CFilePathStyle style;
        const char* name;
    };
    // The numbers are path styles. For "a:b" and "dir:" the test expects style 2 to split and add
    // at ':'. The "C:\\x\\y/" case expects style 1 to drop a trailing '/' before taking the last
    // component, and "/" under style 0 leaves no name at all.
    const Case names[] = {{"a/b/", 0, "b"},        {"C:\\x\\y.txt", 1, "y.txt"}, {"a:b", 2, "b"},
                          {"C:\\x\\y/", 1, "y"},   {"plain", 0, "plain"},       {"/", 0, ""},
                          {"a/b", 7, "b"}};
    for (const Case& c : names)
    {
        // Seeding the name with "stale" shows the result is overwritten, even when the expected
        // name is empty.
        NString name("stale");
        // The call is expected to return true exactly when the name it yields is non-empty.
        EXPECT_EQ(CFileUtilities::GetFileNameFromPath(c.path, name, c.style), *c.name != 0) << c.path;
        EXPECT_EQ(name, NString(c.name)) << c.path;
    }

    NString path("dir\\");
    // A path that already ends in that style's separator gains nothing.
    CFileUtilities::AddTrailingSeparator(path, 1);
    EXPECT_EQ(path, "dir\\");
    path = "dir";
    CFileUtilities::AddTrailingSeparator(path, 2);
    EXPECT_EQ(path, "dir:");
    CFileUtilities::StripTrailingSeparator(path, 2);
    EXPECT_EQ(path, "dir");
    path = "";
    // An empty path under style 0 becomes the bare separator "/".
    CFileUtilities::AddTrailingSeparator(path, 0);
    EXPECT_EQ(path, "/");

    NString extension;
    // Only the last component counts, and only its last dot: the dot in "a.b" is ignored and
    // "c.tar.gz" gives "gz".
    EXPECT_TRUE(CFileUtilities::GetExtensionFromPath("a.b/c.tar.gz", extension, 0));
    EXPECT_EQ(extension, "gz");
    EXPECT_FALSE(CFileUtilities::GetExtensionFromPath("abc", extension, 0));
    // A failed lookup clears the "gz" left from the call before, rather than keeping it.
    EXPECT_TRUE(extension.IsEmpty());
}

using CFileUtilitiesFiles = NTestFolder;

TEST_F(CFileUtilitiesFiles, CreatesFolderChains)
{
    NFile result;
    // Seeding the flag with true proves the call writes false when it creates the chain.
    bool existed = true;
    EXPECT_EQ(CFileUtilities::CreateNewDirectoryFromPath(mFolder, "a/b/c/", result, &existed, 0), kNoErr);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(result.IsDirectory());
    EXPECT_EQ(result, mFolder.GetChild("a").GetChild("b").GetChild("c"));
    // The same chain given with backslashes under style 1 already exists, so the flag comes back
    // true.
    EXPECT_EQ(CFileUtilities::CreateNewDirectoryFromPath(mFolder, "a\\b", result, &existed, 1), kNoErr);
    EXPECT_TRUE(existed);

    NFile deep = Child("x").GetChild("y");
    EXPECT_EQ(CFileUtilities::CreateFullPath(deep), kNoErr);
    EXPECT_TRUE(deep.IsDirectory());
    NFile invalid;
    // A default-constructed NFile has no path to create and reports kNErrNotFound.
    EXPECT_EQ(CFileUtilities::CreateFullPath(invalid), kNErrNotFound);
}

TEST_F(CFileUtilitiesFiles, TextAndSignedData)
{
    EXPECT_EQ(CFileUtilities::WriteText(Child("t.txt"), "h\xC3\xA9", NStringEncoding::UTF16LE), kNoErr);
    // This file holds only the text's two UTF-16 code units of two bytes each.
    EXPECT_EQ(Child("t.txt").GetSize(), 4u); // no byte-order mark
    EXPECT_EQ(CFileUtilities::ReadText(Child("t.txt"), NStringEncoding::UTF16LE), "h\xC3\xA9");
    // A missing file reads as an empty string rather than an error.
    EXPECT_TRUE(CFileUtilities::ReadText(Child("missing"), NStringEncoding::UTF8).IsEmpty());

    NData data, signature;
    ASSERT_EQ(NFile(Child("s")).SetData(Bytes("payloadSIG")), kNoErr);
    // The last 3 bytes of the 10-byte file are split off as the signature, leaving 7 bytes of
    // payload.
    EXPECT_EQ(CFileUtilities::ReadDataAndSignature(Child("s"), data, signature, 3), kNoErr);
    EXPECT_EQ(Text(data), "payload");
    EXPECT_EQ(Text(signature), "SIG");
    // A signature of 11 bytes is longer than the 10-byte file, so the call fails with
    // kNErrMalformed.
    EXPECT_EQ(CFileUtilities::ReadDataAndSignature(Child("s"), data, signature, 11), kNErrMalformed);
    EXPECT_EQ(CFileUtilities::ReadDataAndSignature(Child("none"), data, signature, 1), kNErrNotFound);
}

TEST_F(CFileUtilitiesFiles, Links)
{
    ASSERT_EQ(NFile(Child("target")).SetData(Bytes("x")), kNoErr);
    const NFile link = Child("sub").GetChild("link");
    EXPECT_EQ(CFileUtilities::CreateLink(Child("target").GetPath(), link, NFileLink::Symbolic), kNoErr);
    // Linking again at a place that already holds the link gives kNErrDuplicate.
    EXPECT_EQ(CFileUtilities::CreateLink(Child("target").GetPath(), link, NFileLink::Symbolic), kNErrDuplicate);
    EXPECT_EQ(CFileUtilities::ReadLink(link), Child("target").GetPath());
    // A regular file is not a link, so reading it as one yields an empty path.
    EXPECT_TRUE(CFileUtilities::ReadLink(Child("target")).IsEmpty());
    NFile resolved = link;
    // ResolveLink rewrites its argument in place to the link's target.
    EXPECT_EQ(CFileUtilities::ResolveLink(resolved), kNoErr);
    EXPECT_EQ(resolved.GetName(), "target");
    NFile dangling = Child("dangling");
    // A symbolic link may point at a path that does not exist; only resolving it fails.
    ASSERT_EQ(CFileUtilities::CreateLink("/nonexistent/x", dangling, NFileLink::Symbolic), kNoErr);
    EXPECT_EQ(CFileUtilities::ResolveLink(dangling), kNErrNotFound);
    // Copying from the link to the dangling link is expected to fail with kNErrNotFound.
    EXPECT_EQ(CFileUtilities::FSAsyncCopy(link, dangling), kNErrNotFound);
}

TEST_F(CFileUtilitiesFiles, SynchronisesFiles)
{
    NFile a = Child("a"), b = Child("b");
    ASSERT_EQ(a.SetData(Bytes("new")), kNoErr);
    NFile(a).SetModificationTime(NDate(1000.0));
    // With no resolver, the missing b is created from a and takes a's modification time as well as
    // its bytes.
    EXPECT_EQ(CFileUtilities::SynchroniseWith(a, b, nullptr), kNoErr);
    EXPECT_EQ(Text(b.GetData()), "new");
    EXPECT_EQ(b.GetModificationTime().GetTime(), 1000.0);

    // A failed update leaves the destination's time alone, so it is not taken for current later.
    class FailingResolver : public CSimpleFileCollisionResolver
    {
      public:
        // The constructor's two flags are passed as they stand; only OnFileUpdate is overridden.
        FailingResolver() : CSimpleFileCollisionResolver(false, true) {}
        NStatus OnFileUpdate(NFile&, NFile&, bool) override { return kNErrIO; }
    } failing;
    NFile(b).SetModificationTime(NDate(500.0));
    EXPECT_EQ(CFileUtilities::SynchroniseWith(a, b, &failing), kNErrIO);
    EXPECT_EQ(b.GetModificationTime().GetTime(), 500.0);

    // Neither file exists, so synchronising reports kNErrNotFound.
    EXPECT_EQ(CFileUtilities::SynchroniseWith(Child("x"), Child("y"), nullptr), kNErrNotFound);
}

TEST_F(CFileUtilitiesFiles, SynchronisesFolderTrees)
{
    NFile older = Child("older"), newer = Child("newer");
    ASSERT_EQ(NFile(older.GetChild("stale.txt")).SetData(Bytes("s")), kNoErr);
    ASSERT_EQ(NFile(older.GetChild("kept.txt")).SetData(Bytes("old")), kNoErr);
    ASSERT_EQ(NFile(newer.GetChild("kept.txt")).SetData(Bytes("fresh")), kNoErr);
    ASSERT_EQ(NFile(newer.GetChild("sub").GetChild("n.txt")).SetData(Bytes("n")), kNoErr);
    // The second tree gets the later times on both the shared file and the folders.
    NFile(older.GetChild("kept.txt")).SetModificationTime(NDate(100.0));
    NFile(newer.GetChild("kept.txt")).SetModificationTime(NDate(200.0));
    NFile(older).SetModificationTime(NDate(100.0));
    NFile(newer).SetModificationTime(NDate(200.0));

    // The first folder is expected to end up matching the second: its own extra file is deleted,
    // the shared file takes the newer content, and the missing subfolder is added.
    EXPECT_EQ(CFileUtilities::RecursiveSynchroniseWith(older, newer, nullptr), kNoErr);
    EXPECT_FALSE(older.GetChild("stale.txt").Exists());
    EXPECT_EQ(Text(older.GetChild("kept.txt").GetData()), "fresh");
    EXPECT_EQ(Text(older.GetChild("sub").GetChild("n.txt").GetData()), "n");
}

TEST_F(CFileUtilitiesFiles, HiddenFilesAreLeftAlone)
{
    NFile source = Child("s"), destination = Child("d");
    ASSERT_EQ(source.SetData(Bytes("s")), kNoErr);
    ASSERT_EQ(destination.SetData(Bytes("d")), kNoErr);
    // The test skips when the platform cannot set the hidden attribute, since without it the
    // resolver would act on the files.
    if (source.SetHidden(true) != kNoErr)
        GTEST_SKIP() << "no extended attributes here";
    CSimpleFileCollisionResolver resolver(false, false);
    // Each callback still returns kNoErr for a hidden source, yet the destination keeps its own
    // bytes.
    EXPECT_EQ(resolver.OnFileUpdate(source, destination, true), kNoErr);
    EXPECT_EQ(resolver.OnFileAdded(source, destination), kNoErr);
    EXPECT_EQ(resolver.OnFileDeleted(source, destination), kNoErr);
    EXPECT_EQ(Text(destination.GetData()), "d");
}

TEST_F(CFileUtilitiesFiles, AppSupportFolder)
{
    CVodirFolders::SetAppSupport(mFolder);
    EXPECT_EQ(CVodirFolders::GetAppSupport(), mFolder);
    EXPECT_EQ(CVodirFolders::GetAppSupport("x"), Child("x"));
    // The setting is static, so it is reset to an empty NFile to keep this test's folder out of
    // later tests.
    CVodirFolders::SetAppSupport(NFile());
}

TEST(CFileUtilities, OpenFilesLimitIsOnlyRaised)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlim_t hard = saved.rlim_max;
    // A finite hard limit below 1024 leaves no room to test raising the soft limit from 512.
    if (hard != RLIM_INFINITY && hard < 1024)
        GTEST_SKIP() << "the hard limit leaves no room";
    // Reads the current limits each time it is called, so every check sees what the last call
    // left.
    const auto soft = []
    {
        struct rlimit now;
        getrlimit(RLIMIT_NOFILE, &now);
        return now;
    };
    // Changes only the soft limit and keeps the saved hard limit.
    const auto setSoft = [hard](rlim_t value)
    {
        struct rlimit wanted = {value, hard};
        return setrlimit(RLIMIT_NOFILE, &wanted) == 0;
    };

    ASSERT_TRUE(setSoft(512));
    EXPECT_EQ(CFileUtilities::SetNumMaxOpenFiles(3000), kNoErr);
    // The request raises the soft limit to 3000, or to a finite hard limit below that; for
    // example, a hard limit of 2048 gives 2048.
    EXPECT_EQ(soft().rlim_cur, hard == RLIM_INFINITY ? rlim_t(3000) : std::min<rlim_t>(3000, hard));
    // Raising the soft limit never changes the hard one.
    EXPECT_EQ(soft().rlim_max, hard);

    // A higher limit stays; a request above the hard limit stops at it.
    if (hard != RLIM_INFINITY && hard > 3000 && hard < 1000000)
    {
        ASSERT_TRUE(setSoft(hard));
        // A soft limit already above the request is left where it is, not lowered to 3000.
        EXPECT_EQ(CFileUtilities::SetNumMaxOpenFiles(3000), kNoErr);
        EXPECT_EQ(soft().rlim_cur, hard);
        ASSERT_TRUE(setSoft(512));
        // A request 100 above the hard limit stops at the hard limit instead of failing.
        EXPECT_EQ(CFileUtilities::SetNumMaxOpenFiles(unsigned(hard) + 100), kNoErr);
        EXPECT_EQ(soft().rlim_cur, hard);
        EXPECT_EQ(soft().rlim_max, hard);
    }
    // Puts back both saved limits, so the process keeps the limits it started with.
    setrlimit(RLIMIT_NOFILE, &saved);
}

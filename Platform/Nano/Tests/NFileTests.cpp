/*
 * Checks NFile, a path value whose queries and changes go to the host file system. The first two
 * tests touch no files: they check how a path splits into name, extension and parent, that
 * GetChild refuses names leading out of the folder, and that an invalid NFile answers with empty
 * results or kNErrParam. The rest run in a per-test folder. They cover creating, listing, links,
 * deleting, renaming, moving, copying, contents, times, and the write and hidden flags, together
 * with the status each failure returns.
 */
#include "NFile.h"
#include "NFileUtilities.h"
#include "NFilesTestFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <gtest/gtest.h>

TEST(NFile, NamesAndRelatives)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* extension;
        const char* parent;
    };
    // A trailing slash is dropped before splitting, so "/a/b/" names b. The root has no name and
    // no parent, and a relative name's parent is ".". Only the part after the last dot is the
    // extension, and a leading dot does not start one.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "txt", "/a/b"},
        {"/a/b/", "b", "", "/a"},
        {"/a", "a", "", "/"},
        {"/", "", "", ""},
        {"rel", "rel", "", "."},
        {"/x/.profile", ".profile", "", "/x"},
        {"/x/a.tar.gz", "a.tar.gz", "gz", "/x"},
    };
    for (const Case& c : cases)
    {
        NFile file(c.path);
        EXPECT_EQ(file.GetName(), c.name) << c.path;
        EXPECT_EQ(file.GetExtension(), c.extension) << c.path;
        EXPECT_EQ(file.GetParent().GetPath(), c.parent) << c.path;
    }

    NFile folder("/data");
    EXPECT_EQ(folder.GetChild("x").GetPath(), "/data/x");
    EXPECT_EQ(folder.GetChild("sub/x").GetPath(), "/data/sub/x");
    EXPECT_EQ(NFile("/").GetChild("x").GetPath(), "/x");
    // Nothing may climb out of the folder.
    for (const char* bad : {"", "..", "../etc", "a/../../b", "/abs"})
        EXPECT_FALSE(folder.GetChild(bad).IsValid()) << bad;
    EXPECT_FALSE(NFile().GetChild("x").IsValid());
    EXPECT_EQ(NFile("/a").Compare(NFile("/b")), -1);
    // A trailing slash makes no difference to comparison, and a lesser path compares as -1.
    EXPECT_EQ(NFile("/a/").Compare(NFile("/a")), 0);
}

TEST(NFile, InvalidFileAnswersWithoutTouchingTheHost)
{
    NFile file;
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.GetStat().exists);
    EXPECT_EQ(file.CreateFile(), kNErrParam);
    EXPECT_EQ(file.Delete(), kNErrParam);
    EXPECT_TRUE(file.GetChildren().empty());
}

using NFileHost = NFilesTestFolder;

TEST_F(NFileHost, CreateNewFileIsExclusive)
{
    NFile file = Child("deep/er/new.txt");
    // A missing folder fails and nothing is made, unless the caller asks for the parents.
    EXPECT_EQ(file.CreateNewFile(), kNErrNotFound);
    EXPECT_FALSE(Child("deep").Exists());
    EXPECT_EQ(file.CreateNewFile(NFileParents::Make), kNoErr);
    EXPECT_TRUE(file.IsFile());
    EXPECT_EQ(Child("deep/er/beside.txt").CreateNewFile(), kNoErr); // an existing folder
    EXPECT_EQ(Child("deep/new.txt/x").CreateNewFile(), kNErrNotFound); // the "folder" is a file
    EXPECT_EQ(file.CreateNewFile(), kNErrDuplicate);
    // An existing folder also gives kNErrDuplicate, not only an existing file.
    EXPECT_EQ(Child("deep").CreateNewFile(), kNErrDuplicate);
    // CreateFile keeps an existing file and its contents.
    ASSERT_EQ(file.SetData(Bytes("keep")), kNoErr);
    EXPECT_EQ(file.CreateFile(), kNoErr);
    EXPECT_EQ(Text(file.GetData()), "keep");
}

TEST_F(NFileHost, KindsAndListing)
{
    NFile dir = Child("dir");
    ASSERT_EQ(dir.CreateDirectory(), kNoErr);
    // Unlike CreateNewFile, CreateDirectory succeeds on a folder that already exists.
    EXPECT_EQ(dir.CreateDirectory(), kNoErr);
    ASSERT_EQ(dir.GetChild("b").CreateFile(), kNoErr);
    ASSERT_EQ(dir.GetChild("a").CreateDirectory(), kNoErr);
    ASSERT_EQ(dir.GetChild("c").CreateLink(dir.GetChild("b")), kNoErr);
    EXPECT_EQ(dir.GetChild("c").CreateLink(dir.GetChild("b")), kNErrDuplicate);
    EXPECT_EQ(dir.GetChild("b").CreateDirectory(), kNErrDuplicate);

    EXPECT_EQ(dir.GetKind(), NFileKind::Directory);
    EXPECT_EQ(dir.GetChild("b").GetKind(), NFileKind::File);
    // GetKind follows the link c to b by default, and passing false reports the link itself.
    EXPECT_EQ(dir.GetChild("c").GetKind(), NFileKind::File);
    EXPECT_EQ(dir.GetChild("c").GetKind(false), NFileKind::Link);
    EXPECT_EQ(dir.GetChild("c").GetLinkTarget(), dir.GetChild("b").GetPath());
    EXPECT_EQ(dir.GetChild("c").GetResolvedFile(), dir.GetChild("b").GetResolvedFile());
    EXPECT_EQ(dir.GetChild("zz").GetKind(), NFileKind::None);
    EXPECT_FALSE(dir.GetChild("zz").GetResolvedFile().IsValid());

    std::vector<NString> names;
    for (const NFile& child : dir.GetChildren())
        names.push_back(child.GetName());
    // The listing comes back in name order, not the order the entries were made in (b, a, c).
    EXPECT_EQ(names, (std::vector<NString>{"a", "b", "c"}));
    EXPECT_TRUE(dir.GetChild("b").GetChildren().empty());
}

TEST_F(NFileHost, DeleteRemovesFoldersWithContentsButNotLinkTargets)
{
    NFile outside = Child("outside.txt");
    ASSERT_EQ(outside.SetData(Bytes("x")), kNoErr);
    NFile dir = Child("tree");
    ASSERT_EQ(dir.GetChild("a/b/c.txt").CreateFile(), kNoErr);
    ASSERT_EQ(dir.GetChild("link").CreateLink(outside), kNoErr);

    // DeleteContents empties the folder but keeps it, and removing the link leaves outside.txt in
    // place.
    EXPECT_EQ(dir.DeleteContents(), kNoErr);
    EXPECT_TRUE(dir.IsDirectory());
    EXPECT_TRUE(dir.GetChildren().empty());
    EXPECT_TRUE(outside.IsFile());

    ASSERT_EQ(dir.GetChild("x/y").CreateFile(), kNoErr);
    EXPECT_EQ(dir.Delete(), kNoErr);
    EXPECT_FALSE(dir.Exists());
    EXPECT_EQ(dir.Delete(), kNErrNotFound);
    // DeleteContents on a plain file reports kNErrNotFound.
    EXPECT_EQ(outside.DeleteContents(), kNErrNotFound);
}

TEST_F(NFileHost, ReplaceAndExchange)
{
    NFile target = Child("target"), fresh = Child("fresh");
    ASSERT_EQ(target.SetData(Bytes("old")), kNoErr);
    ASSERT_EQ(fresh.SetData(Bytes("new")), kNoErr);

    // ExchangeWith swaps the two files' contents and keeps both. ReplaceWith then moves fresh over
    // target, so fresh no longer exists.
    EXPECT_EQ(target.ExchangeWith(fresh), kNoErr);
    EXPECT_EQ(Text(target.GetData()), "new");
    EXPECT_EQ(Text(fresh.GetData()), "old");

    EXPECT_EQ(target.ReplaceWith(fresh), kNoErr);
    EXPECT_EQ(Text(target.GetData()), "old");
    EXPECT_FALSE(fresh.Exists());

    // Failed exchanges and replacements leave target's contents as they were.
    EXPECT_EQ(target.ExchangeWith(Child("missing")), kNErrNotFound);
    EXPECT_EQ(target.ReplaceWith(Child("missing")), kNErrNotFound);
    EXPECT_EQ(Text(target.GetData()), "old");
}

TEST_F(NFileHost, RenamingNeverReplacesAnotherFile)
{
    NFile a = Child("a.txt"), b = Child("b.txt");
    ASSERT_EQ(a.SetData(Bytes("A")), kNoErr);
    ASSERT_EQ(b.SetData(Bytes("B")), kNoErr);
    // SetName refuses a name already in use, and b keeps its contents.
    EXPECT_EQ(a.SetName("b.txt"), kNErrDuplicate);
    EXPECT_EQ(Text(b.GetData()), "B");

    EXPECT_EQ(a.SetExtension("md"), kNoErr);
    EXPECT_EQ(a.GetName(), "a.md");
    EXPECT_EQ(Text(a.GetData()), "A");

    NFile sub = Child("sub");
    ASSERT_EQ(sub.CreateDirectory(), kNoErr);
    // MoveTo takes a folder and keeps the name, and the NFile itself follows the move: a now
    // equals sub/a.md.
    EXPECT_EQ(a.MoveTo(sub), kNoErr);
    EXPECT_EQ(a, sub.GetChild("a.md"));
    EXPECT_TRUE(a.IsFile());
    ASSERT_EQ(Child("a.md").CreateFile(), kNoErr);
    NFile back = Child("a.md");
    // A second a.md cannot move into sub, so the first one's contents survive.
    EXPECT_EQ(back.MoveTo(sub), kNErrDuplicate);
    EXPECT_EQ(Text(a.GetData()), "A");

    // RenameTo is the replacing form.
    EXPECT_EQ(a.RenameTo(b), kNoErr);
    EXPECT_EQ(Text(b.GetData()), "A");
}

TEST_F(NFileHost, CopyFilesAndFolders)
{
    NFile src = Child("src");
    ASSERT_EQ(src.GetChild("one.txt").SetData(Bytes("1")), kNoErr);
    ASSERT_EQ(src.GetChild("deep/two.txt").SetData(Bytes("22")), kNoErr);

    // Onto a path whose folder is missing: refused with nothing made, unless the parents are asked for.
    NFile dst = Child("dst/copy");
    EXPECT_EQ(src.CopyTo(dst), kNErrNotFound);
    EXPECT_EQ(src.GetChild("one.txt").CopyTo(Child("dst/one.txt")), kNErrNotFound);
    EXPECT_FALSE(Child("dst").Exists());
    // With NFileParents::Make the folder is copied with its whole tree, nested files included.
    EXPECT_EQ(src.CopyTo(dst, NFileParents::Make), kNoErr);
    EXPECT_EQ(Text(dst.GetChild("one.txt").GetData()), "1");
    EXPECT_EQ(Text(dst.GetChild("deep/two.txt").GetData()), "22");

    // A file copy replaces the target's contents.
    NFile target = Child("t.txt");
    ASSERT_EQ(target.SetData(Bytes("longer old text")), kNoErr);
    // The target held 15 bytes, and after copying a 1-byte file only "1" remains, so the copy
    // truncates the target.
    EXPECT_EQ(src.GetChild("one.txt").CopyTo(target), kNoErr);
    EXPECT_EQ(Text(target.GetData()), "1");

    // Copying a folder into itself is refused with kNErrParam.
    EXPECT_EQ(src.CopyTo(src.GetChild("inside")), kNErrParam);
    EXPECT_EQ(Child("missing").CopyTo(target), kNErrNotFound);
}

TEST_F(NFileHost, ChunkedDataAndSize)
{
    // Larger than one read chunk, with a pattern that shows misplaced chunks.
    std::string big(2 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7 + i / 4096);
    NFile file = Child("big.bin");
    ASSERT_EQ(file.SetData(Bytes(big)), kNoErr);
    EXPECT_EQ(file.GetSize(), big.size());
    EXPECT_EQ(Text(file.GetData()), big);

    EXPECT_EQ(file.AppendData(Bytes("tail")), kNoErr);
    EXPECT_EQ(file.GetSize(), big.size() + 4);
    EXPECT_EQ(file.SetSize(3), kNoErr);
    EXPECT_EQ(Text(file.GetData()), big.substr(0, 3));
    EXPECT_EQ(file.SetData(NData()), kNoErr);
    EXPECT_EQ(file.GetSize(), 0u);

    NStatus err = kNoErr;
    EXPECT_TRUE(Child("missing").GetData(&err).IsEmpty());
    EXPECT_EQ(err, kNErrNotFound);
    // GetData on a folder reports kNErrParam through the optional status pointer.
    mFolder.GetData(&err);
    EXPECT_EQ(err, kNErrParam);
}

TEST_F(NFileHost, TimesAndStat)
{
    NFile file = Child("t");
    ASSERT_EQ(file.SetData(Bytes("12345")), kNoErr);
    // The fraction .25 must survive the round trip through the host's file times.
    NDate when(700000000.25);
    EXPECT_EQ(file.SetModificationTime(when), kNoErr);
    EXPECT_EQ(file.SetAccessTime(NDate(600000000.0)), kNoErr);
    EXPECT_DOUBLE_EQ(file.GetModificationTime().GetTime(), 700000000.25);
    EXPECT_DOUBLE_EQ(file.GetAccessTime().GetTime(), 600000000.0);
    // The creation time cannot be set, though GetStat below still reports one above zero.
    EXPECT_EQ(file.SetCreationTime(when), kNErrNotSupported);
    // Times the host cannot hold are refused and leave the file's times alone.
    for (NTime bad : {std::nan(""), HUGE_VAL, -1.0e300})
    {
        EXPECT_EQ(file.SetModificationTime(NDate(bad)), kNErrParam) << bad;
        EXPECT_EQ(file.SetAccessTime(NDate(bad)), kNErrParam) << bad;
    }
    EXPECT_DOUBLE_EQ(file.GetModificationTime().GetTime(), 700000000.25);

    NFileStat stat = file.GetStat();
    EXPECT_TRUE(stat.exists);
    EXPECT_TRUE(stat.isFile);
    EXPECT_FALSE(stat.isDirectory);
    EXPECT_EQ(stat.theSize, 5u);
    EXPECT_GT(stat.creationTime, 0.0);

    NFileStat missing = Child("none").GetStat();
    EXPECT_FALSE(missing.exists);
    // A missing file's stat reports that it does not exist and gives a zero modification time.
    EXPECT_EQ(missing.modificationTime, 0.0);
    EXPECT_EQ(Child("none").SetModificationTime(when), kNErrNotFound);
}

TEST_F(NFileHost, OwnerWriteBit)
{
    NFile file = Child("w");
    ASSERT_EQ(file.CreateFile(), kNoErr);
    ASSERT_EQ(file.SetWriteable(false), kNoErr);
    struct stat info
    {
    };
    ASSERT_EQ(stat(file.GetPathUTF8().c_str(), &info), 0);
    // SetWriteable(false) must clear the owner write bit in st_mode.
    EXPECT_EQ(info.st_mode & S_IWUSR, 0u);
    // Root can still write to the file, so IsWriteable is only checked when not running as root.
    if (geteuid() != 0)
    {
        EXPECT_FALSE(file.IsWriteable());
    }
    ASSERT_EQ(file.SetWriteable(true), kNoErr);
    EXPECT_TRUE(file.IsWriteable());
    EXPECT_EQ(Child("none").SetWriteable(true), kNErrNotFound);
}

TEST_F(NFileHost, HiddenFlag)
{
    NFile file = Child("h");
    ASSERT_EQ(file.CreateFile(), kNoErr);
    EXPECT_FALSE(file.IsHidden());
    NStatus err = file.SetHidden(true);
    // Without user extended attributes SetHidden reports kNErrNotSupported, and the test is
    // skipped.
    if (err == kNErrNotSupported)
        GTEST_SKIP() << "file system without user extended attributes";
    ASSERT_EQ(err, kNoErr);
    EXPECT_TRUE(file.IsHidden());
    EXPECT_EQ(file.SetHidden(false), kNoErr);
    EXPECT_FALSE(file.IsHidden());
    EXPECT_EQ(file.SetHidden(false), kNoErr); // clearing twice is fine
    EXPECT_EQ(Child("none").SetHidden(true), kNErrNotFound);
}

/*
 * Exercises the two name trees that CVodirVFSXMLBuilder::BuildTrees builds from mappings, ghost
 * names and extra host paths. The virtual tree matches names without case and splits them on
 * backslashes. The system tree matches bytes and splits on '/'. VodirVFS_GetVirtFile and
 * VodirVFS_GetSysFile return the deepest matching node plus the unmatched rest. Backtrack climbs
 * to the nearest linked node and collects the names it passes, and MergePaths joins a node's path
 * with that rest, optionally through a CVodirVFSTransformer. The last test runs that chain against
 * real host files.
 */
#include "VFS/CVodirVFSTransformer.h"
#include "VFS/CVodirVFSUtilities.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "Testing/NTestFolder.h"

#include <memory>
#include <string>

namespace
{
using Trees = std::unique_ptr<VodirVFS_VFilesystem_t>;

Trees MakeTrees()
{
    // Three mappings whose virtual names overlap by case (Sounds, sounds\X), two ghost names, one
    // of which holds a '/', and an extra system path nested under a mapped one.
    return Trees(CVodirVFSXMLBuilder::BuildTrees({{"Data\\Maps\\Island", "/app/data/maps/island"},
                                                  {"Sounds", "/app/Sounds"},
                                                  {"sounds\\X", "/app/sounds/x"}},
                                                 {"a/b", "Ghost\\Folder"}, {"/app/Sounds/Extra"}));
}

std::string VirtualPath(const VodirVFS_VFile_t* node)
{
    return CVodirVFSUtilities::WriteFullpathToBuffer(node);
}

std::string SystemPath(const VodirVFS_SFile_t* node)
{
    return CVodirVFSUtilities::FullpathOf(node);
}
} // namespace

TEST(VFSPathTree, BuildsSortedTreesSharingOnePool)
{
    const Trees trees = MakeTrees();
    ASSERT_NE(trees, nullptr);
    const VodirVFS_VFile_t* root = trees->virtRoot;
    // Virtual names are one node whatever their case, with the first spelling; "a/b" stays one name.
    ASSERT_EQ(root->childCount, 4u);
    EXPECT_STREQ(root->children[0].name, "a/b");
    EXPECT_STREQ(root->children[1].name, "Data");
    EXPECT_STREQ(root->children[2].name, "Ghost");
    EXPECT_STREQ(root->children[3].name, "Sounds");
    // The merged Sounds node holds X as its one child.
    EXPECT_EQ(root->children[3].childCount, 1u);
    EXPECT_EQ(root->children[1].parent, root);
    // pathLength counts the whole virtual path, so 'Data' gives 4 and the empty root gives 0.
    EXPECT_EQ(root->children[1].pathLength, 4);
    EXPECT_EQ(root->pathLength, 0);
    // System names differ by case; the byte order puts "Sounds" before "data" and "sounds".
    const VodirVFS_SFile_t* app = &trees->sysRoot->children[0];
    ASSERT_EQ(app->childCount, 3u);
    EXPECT_STREQ(app->children[0].name, "Sounds");
    EXPECT_STREQ(app->children[1].name, "data");
    EXPECT_STREQ(app->children[2].name, "sounds");
    // '/app/Sounds' is 11 bytes, counting the leading '/'.
    EXPECT_EQ(app->children[0].pathLength, 11);
    // Each distinct name is stored once.
    EXPECT_EQ(root->children[3].name, app->children[0].name);
    // The two roots share the same pooled name.
    EXPECT_EQ(trees->virtRoot->name, trees->sysRoot->name);
    EXPECT_EQ(VirtualPath(&root->children[1].children[0].children[0]), "Data\\Maps\\Island");
    // Extra host paths also become system nodes, here below Sounds.
    EXPECT_EQ(SystemPath(&app->children[0].children[0]), "/app/Sounds/Extra");
    EXPECT_EQ(SystemPath(trees->sysRoot), "");
    // A null node writes an empty path instead of failing.
    EXPECT_EQ(VirtualPath(static_cast<const VodirVFS_VFile_t*>(nullptr)), "");
}

TEST(VFSPathTree, TooLongNamesFailTheBuild)
{
    const std::string name(70000, 'n');
    // A single 70000-byte name makes the whole build return null.
    EXPECT_EQ(Trees(CVodirVFSXMLBuilder::BuildTrees({{NString(name), "/x"}}, {}, {})), nullptr);
    std::string path;
    // 700 components of 101 bytes make a 70700-byte path, which also fails the build.
    for (int i = 0; i < 700; ++i)
        path += "/" + std::string(100, 'p');
    EXPECT_EQ(Trees(CVodirVFSXMLBuilder::BuildTrees({}, {}, {NString(path)})), nullptr);
}

TEST(VFSPathTree, VirtualWalks)
{
    const Trees trees = MakeTrees();
    struct Case
    {
        const char* path;
        const char* node;
        const char* remainder;
    } cases[] = {
        {"", "", ""},
        {"\\\\data\\\\MAPS\\", "Data\\Maps", ""},
        {"/Data//maps/./island", "Data\\Maps\\Island", ""},
        {"data\\Missing\\..\\maps/Island", "Data\\Maps\\Island", ""},
        {"data\\Missing\\x", "Data", "Missing\\x"},
        {"Data\\..\\x", "Data", "x"},
        {"Missing\\..\\Data", "Data", ""},
        {"Missing\\..\\..\\Data", "Data", ""},
        {"Missing\\..", "", ""},
        {"Data\\Maps\\..\\..\\Sounds", "Data", "Sounds"},
        {"A\\..\\B\\..\\sounds\\x\\y", "Sounds\\X", "y"},
        {"a/b", "", "a/b"},
        {"Data\\Map", "Data", "Map"},
        {"Data\\Mapss", "Data", "Mapss"},
    };
    // Each walk returns 0, the deepest node reached and a pointer to the first unmatched name.
    // Repeated separators and '.' are skipped, and either slash separates. A '..' after an
    // unmatched name cancels it, and an extra '..' at the root is dropped. Names compare whole, so
    // 'Map' and 'Mapss' both stop at Data. 'a/b' is split at the '/', so it never reaches the
    // ghost named 'a/b'.
    for (const Case& c : cases)
    {
        const VodirVFS_VFile_t* node = nullptr;
        const char* remainder = nullptr;
        ASSERT_EQ(VodirVFS_GetVirtFile(trees.get(), c.path, &node, &remainder), 0) << c.path;
        // The empty expected path stands for the root.
        EXPECT_EQ(VirtualPath(node), c.node) << c.path;
        EXPECT_STREQ(remainder, c.remainder) << c.path;
    }
    const VodirVFS_VFile_t* node = nullptr;
    const char* remainder = nullptr;
    // A null path, a null output pointer, null trees or a default-constructed tree set each give
    // -1.
    EXPECT_EQ(VodirVFS_GetVirtFile(trees.get(), nullptr, &node, &remainder), -1);
    EXPECT_EQ(
        VodirVFS_GetVirtFile(trees.get(), "x", static_cast<const VodirVFS_VFile_t**>(nullptr), &remainder),
        -1);
    EXPECT_EQ(VodirVFS_GetVirtFile(nullptr, "x", &node, &remainder), -1);
    VodirVFS_VFilesystem_t empty;
    EXPECT_EQ(VodirVFS_GetVirtFile(&empty, "x", &node, &remainder), -1);
}

TEST(VFSPathTree, SystemWalks)
{
    const Trees trees = MakeTrees();
    struct Case
    {
        const char* path;
        const char* node;
        const char* remainder;
    } cases[] = {
        {"/app/data/maps/island", "/app/data/maps/island", ""},
        {"/app/Data", "/app", "Data"},
        {"/app/sounds/x/", "/app/sounds/x", ""},
        {"/app/../x", "", "x"},
        {"/app/data/../Sounds/Extra", "/app/Sounds/Extra", ""},
        {"/Missing/../app", "/app", ""},
        {"/Missing/../../x", "", "../x"},
        {"app\\data", "", "app\\data"},
    };
    for (const Case& c : cases)
    {
        const VodirVFS_SFile_t* node = nullptr;
        const char* remainder = nullptr;
        // The system walk compares bytes and splits only on '/'. So 'Data' misses 'data',
        // 'app\data' is one unmatched name, and a '..' above the root stays in the remainder as
        // '../x'.
        ASSERT_EQ(VodirVFS_GetSysFile(trees.get(), c.path, &node, &remainder), 0) << c.path;
        EXPECT_EQ(SystemPath(node), c.node) << c.path;
        EXPECT_STREQ(remainder, c.remainder) << c.path;
    }
}

TEST(VFSPathTree, FindChildAndSeparators)
{
    const Trees trees = MakeTrees();
    const VodirVFS_VFile_t* root = trees->virtRoot;
    // FindChild compares only the given length, without case. 'DATAx' with length 4 matches Data,
    // while 'Dat' with length 3 does not match the 4-byte name.
    EXPECT_EQ(root->FindChild("DATA", 4), &root->children[1]);
    EXPECT_EQ(root->FindChild("DATAx", 4), &root->children[1]);
    EXPECT_EQ(root->FindChild("Dat", 3), nullptr);
    // A leaf has no children to search.
    EXPECT_EQ(root->children[1].children[0].children[0].FindChild("x", 1), nullptr);

    const char* text = "ab/c\\d";
    // FindSeparator returns the first byte found from the set, or the terminating NUL (text + 6)
    // when none occurs, which includes an empty set.
    EXPECT_EQ(VodirVFS_FindSeparator(text, "\\/"), text + 2);
    EXPECT_EQ(VodirVFS_FindSeparator(text, "\\"), text + 4);
    EXPECT_EQ(VodirVFS_FindSeparator(text, ""), text + 6);
    const char* empty = "";
    EXPECT_EQ(VodirVFS_FindSeparator(empty, "/"), empty);
}

TEST(VFSPathTree, NoCaseCompareAndHash)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"ABC", "abc", 0},         {"abc", "abcd", -1}, {"abcd", "abc", 1},  {"straße", "STRASSE", 1},
        {"ÄÖÜ", "äöü", 0},         {"abcé", "abc", 1},  {"abc", "abcé", -1}, {"a", "B", -1},
        {"Data\\x", "DATA\\X", 0}, {"\xff", "\xfe", 1},
    };
    for (const Case& c : cases)
    {
        // Length -1 means NUL-terminated. Non-ASCII letters fold too, so Ä equals ä. ß is not
        // expanded, so straße sorts after STRASSE. The lone bytes 0xff and 0xfe compare by value.
        const int32_t order = CVodirVFSUtilities::StrCmpNoCase(c.a, -1, c.b, -1);
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " / " << c.b;
        // Strings that compare equal must also hash equal.
        if (c.sign == 0)
        {
            EXPECT_EQ(CVodirVFSUtilities::ComputeNoCaseHash(c.a, -1),
                      CVodirVFSUtilities::ComputeNoCaseHash(c.b, -1));
        }
    }
    // The result is the difference of the first differing characters, and the end of 'abc' counts
    // as 0, giving 0 - 'd'.
    EXPECT_EQ(CVodirVFSUtilities::StrCmpNoCase("abc", -1, "abcd", -1), -int32_t('d'));
    // Only the first 3 bytes of each side are compared.
    EXPECT_EQ(CVodirVFSUtilities::StrCmpNoCase("abcX", 3, "ABCY", 3), 0);
    EXPECT_EQ(CVodirVFSUtilities::ComputeNoCaseHash("", -1), 0u);
    // An empty string and a zero length both hash to 0.
    EXPECT_EQ(CVodirVFSUtilities::ComputeNoCaseHash("Data", 0), 0u);
    EXPECT_NE(CVodirVFSUtilities::ComputeNoCaseHash("Data", -1),
              CVodirVFSUtilities::ComputeNoCaseHash("Date", -1));
}

TEST(VFSPathTree, BacktrackAndMerge)
{
    const Trees trees = MakeTrees();
    VodirVFS_VFile_t* data = nullptr;
    VodirVFS_SFile_t* sysData = nullptr;
    const char* remainder = nullptr;
    // Looking the nodes up by name yields mutable pointers, so the test can set their links.
    ASSERT_EQ(VodirVFS_GetVirtFile(trees.get(), "Data", &data, &remainder), 0);
    ASSERT_EQ(VodirVFS_GetSysFile(trees.get(), "/app/data", &sysData, &remainder), 0);
    const VodirVFS_VFile_t* island = &data->children[0].children[0];

    // Nothing mapped: the climb ends at the root with the whole path.
    const VodirVFS_VFile_t* node = island;
    std::string subPath;
    // With no link on the way, Backtrack climbs to the root and puts each name in front with '\';
    // an empty subPath gets no trailing separator.
    EXPECT_TRUE(CVodirVFSUtilities::Backtrack(node, &subPath));
    EXPECT_EQ(node, trees->virtRoot);
    EXPECT_EQ(subPath, "Data\\Maps\\Island");

    // Linking Data and /app/data in both directions makes Data the stopping point.
    data->link = sysData;
    sysData->link = data;
    node = island;
    subPath = "x";
    // From Island with subPath 'x', the climb stops at Data and puts 'Island', then 'Maps', in
    // front: Maps\Island\x.
    EXPECT_TRUE(CVodirVFSUtilities::Backtrack(node, &subPath));
    EXPECT_EQ(node, data);
    EXPECT_EQ(subPath, "Maps\\Island\\x");
    node = data;
    // A node that already has a link stays where it is.
    EXPECT_TRUE(CVodirVFSUtilities::Backtrack(node));
    EXPECT_EQ(node, data);
    node = nullptr;
    // A null node makes Backtrack return false.
    EXPECT_FALSE(CVodirVFSUtilities::Backtrack(node));

    const VodirVFS_SFile_t* sysNode = &sysData->children[0].children[0];
    subPath.clear();
    // BacktrackFn stops where the predicate holds, here at /app, and joins the collected names
    // with '/' because it climbs the system tree.
    EXPECT_TRUE(CVodirVFSUtilities::BacktrackFn(
        [](const VodirVFS_SFile_t* at) { return at->name == std::string_view("app"); }, sysNode, &subPath));
    EXPECT_EQ(SystemPath(sysNode), "/app");
    EXPECT_EQ(subPath, "data/maps/island");

    // MergePaths appends only len bytes of the subpath. Length 0 gives the node's path alone, and
    // 7 appends all of 'a\B.TGA' unchanged after a '/'.
    EXPECT_EQ(CVodirVFSUtilities::MergePaths(sysData, "a\\B.TGA", 0), "/app/data");
    EXPECT_EQ(CVodirVFSUtilities::MergePaths(sysData, "a\\B.TGA", 7), "/app/data/a\\B.TGA");
    // A virtual node joins with '\'.
    EXPECT_EQ(CVodirVFSUtilities::MergePaths(island, "y", 1), "Data\\Maps\\Island\\y");
    CVodirVFSTransformer lower;
    lower.SetSearchMethod(kSubpathSearchLower);
    lower.SetExtensions({{".tga", ".png"}});
    // For a system node the lower transformer turns '\' into '/', lowers the case and maps .tga to
    // .png.
    EXPECT_EQ(CVodirVFSUtilities::MergePaths(sysData, "a\\B.TGA", 7, &lower), "/app/data/a/b.png");
    // For a virtual node the mapping runs backwards, from .png to .tga.
    EXPECT_EQ(CVodirVFSUtilities::MergePaths(data, "b.png", 5, &lower), "Data\\b.tga");
}

using VFSPathTreeFolder = NTestFolder;

// A game path reaches a host file whatever the case of either spelling.
TEST_F(VFSPathTreeFolder, CaseInsensitiveWalkFindsHostFiles)
{
    // Host layout Data/Maps/Island.MAP under the scratch folder, mapped below to the virtual name
    // Game.
    ASSERT_EQ(Child("Data").GetChild("Maps").GetChild("Island.MAP").SetData(Bytes("map")), 0);
    const NString host = mFolder.GetPath() + "/Data";
    const Trees trees(CVodirVFSXMLBuilder::BuildTrees({{"Game", host}}, {}, {}));
    ASSERT_NE(trees, nullptr);
    VodirVFS_VFile_t* game = nullptr;
    VodirVFS_SFile_t* target = nullptr;
    const char* remainder = nullptr;
    // The mapping destination is a system node, so the walk consumes the host path fully.
    ASSERT_EQ(VodirVFS_GetSysFile(trees.get(), host.GetUTF8(), &target, &remainder), 0);
    ASSERT_STREQ(remainder, "");
    ASSERT_EQ(VodirVFS_GetVirtFile(trees.get(), "GAME", &game, &remainder), 0);
    // Linking both ways lets Backtrack stop at Game and gives MergePaths the host folder.
    game->link = target;
    target->link = game;

    CVodirVFSTransformer ignore;
    // The ignore search matches each name against the host folder's entries without case and uses
    // the spelling found on disk.
    ignore.SetSearchMethod(kSubpathSearchIgnore);
    const std::string base = host.GetStdString();
    // Existing names take their host spelling whatever the game wrote, and a doubled separator
    // collapses. Once a name is missing ('new', 'other'), it and every name after it keep the
    // game's spelling, even 'Maps'.
    struct Case
    {
        const char* path;
        std::string expected;
    } cases[] = {
        {"game\\maps\\island.map", base + "/Maps/Island.MAP"},
        {"GAME/MAPS/ISLAND.map", base + "/Maps/Island.MAP"},
        {"Game\\maps\\\\Island.Map", base + "/Maps/Island.MAP"},
        {"game\\maps\\new\\x.txt", base + "/Maps/new/x.txt"},
        {"game\\other\\Maps", base + "/other/Maps"},
    };
    for (const Case& c : cases)
    {
        const VodirVFS_VFile_t* node = nullptr;
        ASSERT_EQ(VodirVFS_GetVirtFile(trees.get(), c.path, &node, &remainder), 0);
        ASSERT_EQ(node, game) << c.path;
        const VodirVFS_VFile_t* mapped = node;
        // The walk stops at Game, so the remainder is the whole game subpath below it.
        std::string subPath = remainder;
        ASSERT_TRUE(CVodirVFSUtilities::Backtrack(mapped, &subPath));
        const std::string merged =
            CVodirVFSUtilities::MergePaths(mapped->link, subPath.data(), int64_t(subPath.size()), &ignore);
        EXPECT_EQ(merged, c.expected) << c.path;
    }
    // Merging only builds text, so the host file is untouched.
    EXPECT_TRUE(NFile(NString(base + "/Maps/Island.MAP")).IsFile());
    // A base folder that does not exist yet leaves the names as given.
    std::string buffer = base + "/Nowhere/";
    // Appends 3 bytes of 'a\B' at the end of the buffer, keeping the backslash as well.
    CVodirVFSTransformer::AppendCaseInsensitive("a\\B", 3, buffer, buffer.size());
    EXPECT_EQ(buffer, base + "/Nowhere/a\\B");
}

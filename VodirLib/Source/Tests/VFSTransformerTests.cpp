/*
 * Checks CVodirVFSTransformer, which turns game subpaths into host subpaths and back using a
 * search method (casing), a type (file, packed, gzip or remote) and an extension map. Copies share
 * one underlying value until a setter changes something. Equality, ordering and hashing go by that
 * shared value, not by its contents. BuildTransformers is checked for how options on destination
 * prefixes combine.
 */
#include "VFS/CVodirVFSTransformer.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace
{
CVodirVFSTransformer Make(VSubpathSearchMethod method, const std::unordered_map<NString, NString>& pairs)
{
    CVodirVFSTransformer transformer;
    transformer.SetSearchMethod(method);
    transformer.SetExtensions(pairs);
    return transformer;
}

std::string System(const CVodirVFSTransformer& transformer, const char* subPath)
{
    // A null node means there is no base folder to search.
    return transformer.MakeSystemSubpath(nullptr, subPath).GetStdString();
}

KVFSOptionsInfo Options(const char* path, uint32_t type, uint32_t casing)
{
    KVFSOptionsInfo options;
    options.path = path;
    options.type = type;
    options.casing = casing;
    return options;
}
} // namespace

TEST(VFSTransformer, NullValueAndCopyOnWrite)
{
    // A default transformer is the shared null value: file type, unset search, and neither packed
    // nor remote.
    const CVodirVFSTransformer null;
    EXPECT_EQ(null.GetType(), kVFSTypeFile);
    EXPECT_EQ(null.GetSearchMethod(), kSubpathSearchUnset);
    EXPECT_FALSE(null.IsPacked());
    EXPECT_FALSE(null.IsRemoteResource());
    EXPECT_EQ(null, CVodirVFSTransformer());
    // GetIdentity gives the address of the shared value, here the static null one.
    EXPECT_EQ(null.GetIdentity(), &CVodirVFSTransformer::GetNullValue());

    CVodirVFSTransformer original = Make(kSubpathSearchLower, {});
    CVodirVFSTransformer copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_EQ(std::hash<CVodirVFSTransformer>()(copy), std::hash<CVodirVFSTransformer>()(original));
    copy.SetType(kVFSTypeFile); // the current type: still shared
    EXPECT_EQ(copy, original);
    // A real change moves copy onto a value of its own. original keeps kVFSTypeFile, and the
    // search method carries over to copy.
    copy.SetType(kVFSTypePacked);
    EXPECT_TRUE(copy.IsPacked());
    EXPECT_EQ(original.GetType(), kVFSTypeFile);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy.GetSearchMethod(), kSubpathSearchLower);
    EXPECT_NE(copy.Compare(original), 0);
    // Compare is antisymmetric, so it can order keys.
    EXPECT_EQ(copy.Compare(original), -original.Compare(copy));

    // Equal contents built apart are different keys.
    const CVodirVFSTransformer a = Make(kSubpathSearchNative, {{".tga", ".png"}});
    const CVodirVFSTransformer b = Make(kSubpathSearchNative, {{".tga", ".png"}});
    EXPECT_NE(a, b);
    // The repeated a is dropped, leaving 2 elements.
    std::unordered_set<CVodirVFSTransformer> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);

    // The last holder of a value frees it; assignment shares.
    CVodirVFSTransformer assigned;
    assigned = a;
    EXPECT_EQ(assigned, a);
    // Self-assignment keeps the shared value.
    assigned = assigned;
    EXPECT_EQ(assigned, a);
    // Assigning a default drops this holder's share of a and returns to the null value.
    assigned = CVodirVFSTransformer();
    EXPECT_EQ(assigned, null);
}

TEST(VFSTransformer, CasingSeparatorsAndExtensions)
{
    const std::unordered_map<NString, NString> pairs{{".TGA", ".png"}};
    const CVodirVFSTransformer lower = Make(kSubpathSearchLower, pairs);
    const CVodirVFSTransformer native = Make(kSubpathSearchNative, pairs);
    // Both methods turn '\' into '/' and replace the extension.
    EXPECT_EQ(System(lower, "tex\\a.tga"), "tex/a.png");
    EXPECT_EQ(System(native, "tex\\a.tga"), "tex/a.png");
    // Lower lowers the path before matching, so 'A.TGA' becomes a.png.
    EXPECT_EQ(System(lower, "tex\\A.TGA"), "tex/a.png");
    EXPECT_EQ(System(native, "tex\\A.TGA"), "tex/A.TGA"); // keys are lower case
    // Lowering also folds non-ASCII letters.
    EXPECT_EQ(System(lower, "Ä\\ÖL.txt"), "ä/öl.txt");
    std::string raw;
    // The 0xff byte passes through, and lowering continues after it.
    CVodirVFSTransformer::AppendLowerCase("bad\xff"
                                          "X",
                                          5, raw, 0);
    EXPECT_EQ(raw, "bad\xff"
                   "x"); // undecodable bytes pass as they are
    // An empty subpath stays empty.
    EXPECT_EQ(System(native, ""), "");
    // Without a base folder the "ignore" rule passes names as given.
    EXPECT_EQ(System(Make(kSubpathSearchIgnore, pairs), "A\\b.tga"), "A/b.png");

    // The reverse map gives back the key as it was written ('.TGA') and matches values with case,
    // so 'B.PNG' stays unchanged.
    EXPECT_EQ(native.MakeVirtualSubpath("b.png").GetStdString(), "b.TGA");
    EXPECT_EQ(native.MakeVirtualSubpath("dir\\B.PNG").GetStdString(), "dir\\B.PNG");
    EXPECT_EQ(native.MakeVirtualSubpath("c.jpg").GetStdString(), "c.jpg");

    // Overlapping keys: the longer one wins.
    const CVodirVFSTransformer archive = Make(kSubpathSearchNative, {{".gz", ".z"}, {".tar.gz", ".tgz"}});
    // Keys are matched as suffixes, longest first, so 'x.tar.gz' takes .tgz rather than .gz.
    EXPECT_EQ(System(archive, "x.tar.gz"), "x.tgz");
    EXPECT_EQ(System(archive, "x.gz"), "x.z");

    // Appending at a position cuts what followed it.
    std::string buffer = "/base/old";
    // The buffer is cut at position 6 ('/base/') and 'n/a.png' is appended; the return value is
    // the new length, 13.
    EXPECT_EQ(
        native.ApplyTransformation(static_cast<const VodirVFS_SFile_t*>(nullptr), "n\\a.tga", 7, buffer, 6),
        13u);
    EXPECT_EQ(buffer, "/base/n/a.png");
    // A zero length appends nothing, returns 0 and leaves the buffer whole without cutting it at
    // 6.
    EXPECT_EQ(native.ApplyTransformation(static_cast<const VodirVFS_SFile_t*>(nullptr), "x", 0, buffer, 6),
              0u);
    EXPECT_EQ(buffer, "/base/n/a.png");
}

TEST(VFSTransformer, BuildTransformersInheritsOptions)
{
    const std::map<NString, KVFSOptionsInfo> options{
        {"/a", Options("/a", kVFSTypeGzip, kSubpathSearchLower)},
        {"/a/b", Options("/a/b", kVFSTypePacked, 0)},
        {"/r", Options("/r", kVFSTypeRemote, 0)},
    };
    // '/a/x' is listed twice but gives one entry, so 7 destinations make 6 transformers.
    const auto built = CVodirVFSXMLBuilder::BuildTransformers(
        {"/a/b/c", "/a/bc", "/a/x", "/a/x", "/plain", "/other", "/r/s"}, options, {{".tga", ".png"}});
    ASSERT_EQ(built.size(), 6u);
    const CVodirVFSTransformer& deep = built.at("/a/b/c");
    // The type comes from the nearer option '/a/b', whose casing is 0, so the casing comes from
    // '/a'.
    EXPECT_EQ(deep.GetType(), kVFSTypePacked);
    EXPECT_EQ(deep.GetSearchMethod(), kSubpathSearchLower);
    // Options match on text: /a/b reaches /a/bc too.
    EXPECT_EQ(built.at("/a/bc"), deep);
    EXPECT_EQ(built.at("/a/x").GetType(), kVFSTypeGzip);
    EXPECT_NE(built.at("/a/x"), deep);
    // Destinations without options share the native file transformer.
    EXPECT_EQ(built.at("/plain"), built.at("/other"));
    // Native is the search method used when no option sets one.
    EXPECT_EQ(built.at("/plain").GetSearchMethod(), kSubpathSearchNative);
    EXPECT_EQ(built.at("/plain").GetType(), kVFSTypeFile);
    EXPECT_TRUE(built.at("/r/s").IsRemoteResource());
    EXPECT_EQ(built.at("/r/s").GetSearchMethod(), kSubpathSearchNative);
    // Every built transformer carries the extension map, so the reverse mapping works for each of
    // them.
    for (const auto& [path, transformer] : built)
        EXPECT_EQ(transformer.MakeVirtualSubpath("t.png").GetStdString(), "t.tga") << path.GetStdString();
}

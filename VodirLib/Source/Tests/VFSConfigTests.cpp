/*
 * Tests how CVodirVFSXMLBuilder::Load parses a config: the version check, which top-level forms
 * are accepted, how each element fills the builder's tables, which error strings are recorded,
 * ${name} expansion, and reading of a RemoteResources.xml placed beside the config. The fixture
 * writes text to vfs-config.xml in the test folder and loads it into one builder, which is reused
 * for every call within a test. HasError looks for an exact match among the recorded error
 * strings.
 */
#include "VFS/CVodirVFSXMLBuilder.h"
#include "Testing/NTestFolder.h"

class VFSConfig : public NTestFolder
{
  protected:
    NStatus LoadText(const std::string& text)
    {
        NFile(Child("vfs-config.xml")).SetData(Bytes(text));
        return mBuilder.Load(Child("vfs-config.xml"));
    }
    bool HasError(const char* message) const
    {
        // Exact string comparison, so the message text in each test must match the builder's
        // wording exactly.
        for (const NString& error : mBuilder.GetErrors())
            if (error == message)
                return true;
        return false;
    }
    CVodirVFSXMLBuilder mBuilder;
};

TEST_F(VFSConfig, VersionAndTopLevel)
{
    // A missing version attribute is reported as an empty version and fails the load.
    EXPECT_EQ(LoadText("<vfs/>"), kNErrMalformed);
    EXPECT_TRUE(HasError("<vfs> has unknown version ''!"));
    EXPECT_EQ(LoadText("<vfs version=\"1.1\"/>"), kNErrMalformed);
    EXPECT_TRUE(HasError("<vfs> has unknown version '1.1'!"));
    EXPECT_EQ(LoadText("<vfs version=\"1.0\">\n  <!-- note -->\n</vfs>"), kNoErr);
    // A bare top-level <group> is accepted without a <vfs> wrapper.
    EXPECT_EQ(LoadText("<group><value name=\"a\">x</value></group>"), kNoErr);
    // A comment before the root <vfs> is rejected, although comments inside it are accepted (see
    // the line above).
    EXPECT_EQ(LoadText("<!-- c --><vfs version=\"1.0\"/>"), kNErrMalformed);
    EXPECT_EQ(LoadText("<vfs version=\"1.0\"><bogus/></vfs>"), kNErrMalformed);
    EXPECT_EQ(LoadText("<vfs version=\"1.0\">text</vfs>"), kNErrMalformed);
    EXPECT_EQ(LoadText("<vfs version=\"1.0\">"), kNErrMalformed);
    // A file that does not exist is also reported as malformed.
    EXPECT_EQ(mBuilder.Load(Child("missing.xml")), kNErrMalformed);
}

TEST_F(VFSConfig, ElementsFillTheTables)
{
    EXPECT_TRUE(mBuilder.AddCondition("platform", [](const NString& v) { return v == "ios"; }));
    // A second registration of the same name is refused, and so is "src", an attribute name that
    // elements already use.
    EXPECT_FALSE(mBuilder.AddCondition("platform", [](const NString&) { return true; }));
    EXPECT_FALSE(mBuilder.AddCondition("src", [](const NString&) { return true; }));
    mBuilder.SetValue("${Root}", "/app");
    ASSERT_EQ(LoadText("<vfs version=\"1.0\">"
                       "<value name=\"Data\">${Root}/Data</value>"
                       "<file src=\"C:\\Game\" dst=\"${Data}\"/>"
                       "<file src=\"${Missing}\\a.txt\"/>"
                       "<extension src=\".tga\" dst=\".png\"/>"
                       "<options dst=\"${AppData}\" casing=\"lower\" type=\"gzip\" mode=\"rw\" caching=\"x\"/>"
                       "<options src=\"only-src\"/>"
                       "<group platform=\"mac\"><bogus/></group>"
                       "<group platform=\"ios\"><file src=\"g\"/></group>"
                       "<action cmd=\"clone\" from=\"a\" to=\"b\" dirMode=\"contents\"/>"
                       "<action cmd=\"cloudsync\" to=\"t\" src=\"s\"/>"
                       "</vfs>"),
              kNoErr);
    EXPECT_EQ(mBuilder.GetMappings().at("C:\\Game"), "/app/Data");
    EXPECT_EQ(mBuilder.GetGhostPaths(), (std::vector<NString>{"VFS_ERROR_UNKNOWN_VALUE\\a.txt", "g"}));
    EXPECT_EQ(mBuilder.GetExtensions().at(".tga"), ".png");
    // Only one entry, because <options> with only a src adds nothing to this table.
    ASSERT_EQ(mBuilder.GetOptions().size(), 1u);
    const KVFSOptionsInfo& options = mBuilder.GetOptions()[0];
    // The dst is stored without expansion, and the unset ${AppData} is not replaced.
    EXPECT_EQ(options.path, "${AppData}");
    // Parsed codes: lower is 2, gzip is 4 and rw is 2, while an unrecognised caching value falls
    // back to 0.
    EXPECT_EQ(options.casing, 2u);
    EXPECT_EQ(options.type, 4u);
    EXPECT_EQ(options.mode, 2u);
    EXPECT_EQ(options.caching, 0u);
    ASSERT_EQ(mBuilder.GetActions().size(), 2u);
    // dirMode "contents" is stored as 2.
    EXPECT_EQ(mBuilder.GetActions()[0].directoryMode, 2u);
    EXPECT_EQ(mBuilder.GetActions()[1].src, "s");
}

TEST_F(VFSConfig, ElementErrors)
{
    struct Case
    {
        const char* element;
        const char* message; // null: fails without a message
    };
    // Each case gets its own builder (at 291), so one case's errors do not carry over into the
    // next case's list.
    const Case cases[] = {
        {"<value>x</value>", "<value> has no name!"},
        {"<file dst=\"x\"/>", "<file> has no src path!"},
        {"<extension src=\"tga\" dst=\".png\"/>", "<extension> src=\"tga\" is missing a leading '.'!"},
        {"<extension src=\".tga\"/>", "<extension> has no dst extension!"},
        {"<options casing=\"lower\"/>", nullptr},
        {"<action cmd=\"mkpath\" src=\"a\" dst=\"b\"/>", "<action> mkpath tag does not accept attribute: src"},
        {"<action cmd=\"touch\"/>", "<action> touch tag is missing required attribute: dst"},
        {"<action cmd=\"cloudsync\" to=\"t\" src=\"s\" dst=\"d\"/>",
         "<action> cloudsync requires either a src path or a dst path"},
        {"<action cmd=\"clone\" from=\"a\" to=\"b\" dirMode=\"x\"/>",
         "<action> clone contains unrecognised directory mode!"},
        {"<action cmd=\"zap\"/>", "<action> has unknown command 'zap'!"},
    };
    for (const Case& c : cases)
    {
        CVodirVFSXMLBuilder builder;
        NFile(Child("vfs-config.xml")).SetData(Bytes(std::string("<vfs version=\"1.0\">") + c.element + "</vfs>"));
        EXPECT_EQ(builder.Load(Child("vfs-config.xml")), kNErrMalformed) << c.element;
        if (c.message != nullptr)
            EXPECT_EQ(builder.GetErrors(), std::vector<NString>{c.message}) << c.element;
        else
            EXPECT_TRUE(builder.GetErrors().empty()) << c.element;
    }
}

// Expansion repeats while references remain, but stops on a self-reference instead of looping
// forever.
TEST_F(VFSConfig, ExpansionEndsOnSelfReference)
{
    mBuilder.SetValue("${v}", "a${v}");
    mBuilder.SetValue("${A}", "${B}/x");
    mBuilder.SetValue("${B}", "b");
    EXPECT_EQ(mBuilder.ExpandValues("${A}"), "b/x");
    // The self-reference expands a limited number of times, so only the leading "aa" is checked.
    EXPECT_TRUE(mBuilder.ExpandValues("${v}").StartsWith("aa"));
    // A name containing '-' is not treated as a reference and is left untouched.
    EXPECT_EQ(mBuilder.ExpandValues("${bad-name}"), "${bad-name}");
    EXPECT_EQ(mBuilder.ExpandValues("${Nope}"), "VFS_ERROR_UNKNOWN_VALUE");
}

TEST_F(VFSConfig, RemoteResources)
{
    // The sku condition applies inside RemoteResources.xml as well, so the entry marked sku="off"
    // is dropped.
    mBuilder.AddCondition("sku", [](const NString& v) { return v != "off"; });
    mBuilder.SetValue("${AppRemoteResources}", "/rr");
    // Read from the config's folder. Its <f> entries can sit at any depth, and the ancestor's
    // remoteresource list is attached to each of them.
    NFile(Child("RemoteResources.xml"))
        .SetData(Bytes("<vfs><a><b><c remoteresource=\"pack1,pack2\">"
                       "<f src=\"C:\\x.bin\" dst=\"${AppData}/x.bin\" placeholder=\"p\" size=\"42\"/>"
                       "<f src=\"C:\\y.bin\" dst=\"${AppData}/x.bin\" size=\"7\"/>"
                       "<f sku=\"off\" src=\"C:\\z.bin\" dst=\"z\"/>"
                       "</c></b></a></vfs>"));
    ASSERT_EQ(LoadText("<vfs version=\"1.0\"/>"), kNoErr);
    EXPECT_EQ(mBuilder.GetMappings().at("C:\\x.bin"), "/rr/x.bin");
    EXPECT_EQ(mBuilder.GetMappings().count("C:\\z.bin"), 0u);
    // Key is the rewritten dst: ${AppData} becomes ${AppRemoteResources}, here /rr. Two entries
    // share this dst, and the first one is kept, so the size is 42 rather than 7.
    const KVFSRemoteResourceData& data = mBuilder.GetRemoteResources().at("/rr/x.bin");
    EXPECT_EQ(data.resourceList, "pack1,pack2");
    EXPECT_EQ(data.size, 42u);
    EXPECT_EQ(mBuilder.GetImplicitMappings().at("C:\\Vodir\\RemoteResources"), "${AppRemoteResources}");
    // Loading the remote resources also appends an options entry of type 3.
    EXPECT_EQ(mBuilder.GetOptions().back().type, 3u);
}

/*
 * Checks how remote storage item records are read from and written to XML. Parse wraps a fragment
 * in a storage-file element, decodes it while skipping whitespace and passes the element to
 * CRemoteStorageDownloadResponder::ParseFile. kRequired holds the elements a record needs, and the
 * cases add or drop elements to probe defaults and failures. The last test writes an update with
 * VodirNetRemoteItemXML, adds the server-kept fields by hand and reads it back.
 */
#include "RemoteStorage/CRemoteStorageDownloadResponder.h"
#include "RemoteStorage/VodirNetRemoteItemDetails.h"

#include "NXMLEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace RemoteItemXMLTests
{
const std::string kRequired = "<file-id>77</file-id><owner-id>4242</owner-id>"
                              "<last-modified-time>1999</last-modified-time><created-time>2000</created-time>"
                              "<checksum-crc32>3735928559</checksum-crc32><access>invisible</access>"
                              "<score><up>5</up><down>2</down></score><num-subscribers>9</num-subscribers>";

// A failed decode records a test failure and returns false instead of dereferencing null.
bool Parse(const std::string& inner, VodirNetRemoteItemDetails& record, NString* manifestName = nullptr)
{
    const auto document = NXMLEncoder::Decode(NString("<storage-file>" + inner + "</storage-file>"), nullptr,
                                               kNXMLSkipWhitespace);
    EXPECT_NE(document, nullptr);
    return document != nullptr &&
           CRemoteStorageDownloadResponder::ParseFile(*document->GetChildElement("storage-file"), record, manifestName);
}

TEST(RemoteItemXML, ReadsEveryField)
{
    VodirNetRemoteItemDetails record;
    NString manifestName = "untouched";
    ASSERT_TRUE(Parse(kRequired + "<manifest-name>filedata_2</manifest-name>"
                                  "<title><string xml:lang=\"en\">First</string><string xml:lang=\"de\">Zweite</string></title>"
                                  "<description><string xml:lang=\"en\">About</string></description>"
                                  "<child-file-ids><id>4</id>\n <id>5</id></child-file-ids>"
                                  "<preview-file-ids><id>6</id></preview-file-ids>"
                                  "<dictionary><e key=\"k\" value=\"1\"/><e key=\"k\" value=\"2\"/></dictionary>"
                                  "<tags><tag>city</tag><tag>river</tag></tags>"
                                  "<is-user-subscribed>true</is-user-subscribed><user-vote>-1</user-vote>"
                                  "<category>save_manifest</category><filename>a.sav</filename>",
                      record, &manifestName));
    EXPECT_EQ(record.fileId, 77u);
    EXPECT_EQ(record.ownerId.GetID(), 4242u);
    // 1999 reads as 1 and 2000 as 2, which fits integer division by 1000.
    EXPECT_EQ(record.updatedTime, 1u);
    EXPECT_EQ(record.createdTime, 2u);
    EXPECT_EQ(record.checksumCrc32, 3735928559u);
    EXPECT_EQ(record.access, kVodirNetRemoteItemAccessInvisible);
    EXPECT_EQ(record.votesUp, 5u);
    EXPECT_EQ(record.votesDown, 2u);
    EXPECT_EQ(record.numSubscribers, 9u);
    EXPECT_EQ(manifestName, "filedata_2");
    // With two language strings the title takes the second, the de one; the description takes its
    // only string.
    EXPECT_EQ(record.title, "Zweite");
    EXPECT_EQ(record.description, "About");
    // The newline and space between the id elements are skipped because of the whitespace flag.
    EXPECT_EQ(record.childFileIds, (std::vector<uint64_t>{4, 5}));
    EXPECT_EQ(record.previewFileIds, (std::vector<uint64_t>{6}));
    // A repeated key leaves one entry holding the later value.
    EXPECT_EQ(record.dictionary.size(), 1u);
    EXPECT_EQ(record.dictionary["k"], "2");
    EXPECT_EQ(record.tags, (std::vector<NString>{"city", "river"}));
    EXPECT_TRUE(record.isUserSubscribed);
    EXPECT_EQ(record.userVote, -1);
    EXPECT_EQ(record.category, kVodirNetRemoteStorageCategorySaveManifest);
    EXPECT_EQ(record.filename, "a.sav");
}

TEST(RemoteItemXML, OptionalWordsAndMissingElements)
{
    struct Case
    {
        std::string inner;
        bool ok;
        bool subscribed;
        int vote;
        EVodirNetRemoteStorageCategory category;
        EVodirNetRemoteItemAccess access;
    };
    // Every required field except score and num-subscribers; the three cases built on it each lack
    // one of score, its down element, or num-subscribers, and all three must fail.
    const std::string noScore = "<file-id>1</file-id><owner-id>2</owner-id><last-modified-time>3</last-modified-time>"
                                "<created-time>4</created-time><checksum-crc32>5</checksum-crc32><access>public</access>";
    // Uppercase TRUE does not count as subscribed and vote 5 falls back to 0, while vote 1 and
    // category save are kept and an unknown category gives Item.
    const Case cases[] = {
        {kRequired + "<is-user-subscribed>TRUE</is-user-subscribed><user-vote>5</user-vote>", true, false, 0,
         kVodirNetRemoteStorageCategoryItem, kVodirNetRemoteItemAccessInvisible},
        {kRequired + "<user-vote>1</user-vote><category>save</category>", true, false, 1,
         kVodirNetRemoteStorageCategorySave, kVodirNetRemoteItemAccessInvisible},
        {kRequired + "<category>other</category>", true, false, 0, kVodirNetRemoteStorageCategoryItem,
         kVodirNetRemoteItemAccessInvisible},
        {noScore + "<num-subscribers>1</num-subscribers>", false, false, 0, kVodirNetRemoteStorageCategoryItem,
         kVodirNetRemoteItemAccessPublic},
        {noScore + "<score><up>1</up></score><num-subscribers>1</num-subscribers>", false, false, 0,
         kVodirNetRemoteStorageCategoryItem, kVodirNetRemoteItemAccessPublic},
        {noScore + "<score><up>1</up><down>1</down></score>", false, false, 0, kVodirNetRemoteStorageCategoryItem,
         kVodirNetRemoteItemAccessPublic},
    };
    for (const Case& test : cases)
    {
        VodirNetRemoteItemDetails record;
        record.title = "kept";
        // Failing cases still show access as public, so fields read before the failure stay in the
        // record; title stays "kept" because no case carries a title.
        EXPECT_EQ(Parse(test.inner, record), test.ok) << test.inner;
        EXPECT_EQ(record.isUserSubscribed, test.subscribed) << test.inner;
        EXPECT_EQ(record.userVote, test.vote) << test.inner;
        EXPECT_EQ(record.category, test.category) << test.inner;
        EXPECT_EQ(record.access, test.access) << test.inner;
        EXPECT_EQ(record.title, "kept") << test.inner;
    }
}

TEST(RemoteItemXML, WrittenUpdateReadsBack)
{
    VodirNetRemoteItemDetails record;
    record.fileId = 31;
    // Markup characters, quotes, a newline and a tab check that encoding escapes them and decoding
    // restores them.
    record.title = "Harbour <town> & \"bay\"";
    record.description = "Line\nbreak";
    record.tags = {"a", "b"};
    record.childFileIds = {1, 2};
    record.previewFileIds = {3};
    record.dictionary = {{"x", "1"}, {"y", "tab\there"}};
    record.access = kVodirNetRemoteItemAccessPrivate;
    record.category = kVodirNetRemoteStorageCategoryCollection;
    auto list = VodirNetRemoteItemXML::MakeList();
    VodirNetRemoteItemXML::AppendUpdate(*list, record, "filedata");
    const NString text = NXMLEncoder::Encode(*list);
    EXPECT_EQ(text.GetStdString().find("<filename>"), std::string::npos);

    // The server adds what it keeps; the rest is ours.
    const auto document = NXMLEncoder::Decode(text, nullptr, kNXMLSkipWhitespace);
    ASSERT_NE(document, nullptr);
    NXMLNode* item = document->FindElement("storage-file");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetChildElement("type")->GetElementContents(), "update");
    EXPECT_EQ(item->GetChildElement("manifest-name")->GetElementContents(), "filedata");
    // Read requires the server-side fields, so they are added as zero, along with a score of 0 up
    // and 0 down.
    for (const char* name : {"owner-id", "last-modified-time", "created-time", "checksum-crc32", "num-subscribers"})
        SimpleXMLNode::AddKeyValue(*item, name, "0");
    NXMLNode* score = SimpleXMLNode::AddKeyValue(*item, "score", "");
    SimpleXMLNode::AddKeyValue(*score, "up", "0");
    SimpleXMLNode::AddKeyValue(*score, "down", "0");
    VodirNetRemoteItemDetails read;
    ASSERT_TRUE(VodirNetRemoteItemXML::Read(*item, read, nullptr));
    EXPECT_EQ(read.fileId, 31u);
    EXPECT_EQ(read.title, record.title);
    EXPECT_EQ(read.description, record.description);
    EXPECT_EQ(read.tags, record.tags);
    EXPECT_EQ(read.childFileIds, record.childFileIds);
    EXPECT_EQ(read.previewFileIds, record.previewFileIds);
    EXPECT_EQ(read.dictionary, record.dictionary);
    EXPECT_EQ(read.access, record.access);
    EXPECT_EQ(read.category, record.category);

    // Empty lists still write their element.
    auto empty = VodirNetRemoteItemXML::MakeList();
    // A default record with an empty manifest name must still write a tags element, but no
    // manifest-name element.
    VodirNetRemoteItemXML::AppendUpdate(*empty, VodirNetRemoteItemDetails(), NString());
    const auto emptyDocument = NXMLEncoder::Decode(NXMLEncoder::Encode(*empty));
    EXPECT_NE(emptyDocument->FindElement("tags"), nullptr);
    EXPECT_EQ(emptyDocument->FindElement("manifest-name"), nullptr);
}
} // namespace RemoteItemXMLTests

/*
 * Exercises the remote-storage module against the mock service: the download responder's mapping
 * of multipart replies onto listed items, the facade's query, search, subscription, vote and
 * update calls, and the transaction responder's single multipart upload. Most tests set a route on
 * mService, start a call with a CVodirNetCallbackRef and block in Await for its result. They then
 * check both the cached item state and the requests the module sent, read back through
 * StorageRequests. Tests built on RemoteStorageRequests run with a logged-in client, while the
 * plain TESTs call the static reader or the facade with no service running.
 */
#include "RemoteStorageTestSupport.h"

#include "RemoteStorage/CRemoteStorageDownloadResponder.h"
#include "RemoteStorage/CRemoteStorageTransactionResponder.h"

#include "NListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace RemoteStorageRequestTests
{
using namespace RemoteStorageTestSupport;
using VodirNetMock::MockPart;
using VodirNetMock::MockReply;
using VodirNetMock::MockRequest;

// Wraps item elements in the list root that replies carry; attributes is pasted straight after the
// element name, so it must begin with a space, e.g. " total-files="250"" gives <storage-file-list
// total-files="250">.
std::string List(const std::string& items, const std::string& attributes = std::string())
{
    return "<?xml version=\"1.0\"?><storage-file-list" + attributes + ">" + items + "</storage-file-list>";
}

// The manifest-name element is what ties a listed item to the multipart data part of the same name
// in the download tests.
std::string Named(const std::string& name)
{
    return "<manifest-name>" + name + "</manifest-name>";
}

// The storage service's listener messages.
class StorageEvents : public NListener
{
  public:
    // Records only the message code and ignores the payload; the lock guards mCodes because Count
    // may be polled through WaitUntil while DoMessage is still being called.
    void DoMessage(NBroadcastMsg code, const void*) override
    {
        std::lock_guard hold(mLock);
        mCodes.push_back(uint32_t(code));
    }
    // Counts every recorded occurrence of code, so a message broadcast twice counts 2, as the
    // subscription test expects.
    size_t Count(uint32_t code)
    {
        std::lock_guard hold(mLock);
        return size_t(std::count(mCodes.begin(), mCodes.end(), code));
    }

  private:
    std::mutex mLock;
    std::vector<uint32_t> mCodes;
};

TEST(RemoteStorageDownloadReply, MapsDataPartsToTheirItems)
{
    const std::string xml = List(ItemXML(1, Named("p1")) + ItemXML(2, Named("p2")));
    // Parts are given name first and content last; the listing comes first and the data parts
    // follow in reverse order, p2 before p1, so a correct result shows that parts are matched by
    // manifest name rather than by position.
    const MockReply reply = MockReply::Multipart({{"", "", "application/xml", xml}, {"p2", "", "", "two"}, {"p1", "", "", "one"}});
    std::vector<DownloadedItemResult> results;
    // With metadataOnly false every listed item needs its data part; each data part is written to
    // a file held in the result, and mItemCount is the number of items read.
    const DownloadRemoteItemInternal_t mapped = CRemoteStorageDownloadResponder::ReadReply(
        NString(reply.contentType), NData(reply.body.size(), reply.body.data()), false, results);
    ASSERT_EQ(mapped.mError, kKNetErr_None);
    EXPECT_EQ(mapped.mItemCount, 2u);
    ASSERT_EQ(results.size(), 2u);
    // Results keep the listing order, item 1 then item 2, even though the data parts arrived the
    // other way round.
    EXPECT_EQ(results[0].details.fileId, 1u);
    EXPECT_EQ(results[1].details.fileId, 2u);
    EXPECT_EQ(NString(results[0].file.GetData(), NStringEncoding::UTF8), "one");
    EXPECT_EQ(NString(results[1].file.GetData(), NStringEncoding::UTF8), "two");
    // ReadReply leaves the downloaded data in files, so the test removes them itself.
    for (const auto& result : results)
        NFile(result.file).Delete();
}

TEST(RemoteStorageDownloadReply, RefusesRepliesThatDoNotFitTheirItems)
{
    const std::string xml = List(ItemXML(1, Named("p1")) + ItemXML(2, Named("p2")));
    struct Case
    {
        const char* what;
        std::vector<MockPart> parts;
        bool metadataOnly;
        VodirNetErr expect;
        uint64_t count;
    };
    // Every refused reply reports a count of 0: a data part named p9 or with no name, which no
    // item lists, is a local file error; a listed part with no data is an invalid response; an
    // item without its score element is invalid even when only details are wanted; details alone
    // with metadataOnly set read both items.
    const Case cases[] = {
        {"a data part naming an unlisted part", {{"", "", "", xml}, {"p1", "", "", "1"}, {"p9", "", "", "9"}}, false,
         kKNetErr_LocalFileError, 0},
        {"a data part without a name", {{"", "", "", xml}, {"p1", "", "", "1"}, {"", "", "", "?"}}, false,
         kKNetErr_LocalFileError, 0},
        {"one data part missing", {{"", "", "", xml}, {"p1", "", "", "1"}}, false, kKNetErr_HTTPInvalidResponse, 0},
        {"an item without its score", {{"", "", "", List("<storage-file><file-id>1</file-id></storage-file>")}}, true,
         kKNetErr_HTTPInvalidResponse, 0},
        {"details only", {{"", "", "", xml}}, true, kKNetErr_None, 2},
    };
    for (const Case& test : cases)
    {
        const MockReply reply = MockReply::Multipart(test.parts);
        std::vector<DownloadedItemResult> results;
        const DownloadRemoteItemInternal_t mapped = CRemoteStorageDownloadResponder::ReadReply(
            NString(reply.contentType), NData(reply.body.size(), reply.body.data()), test.metadataOnly, results);
        EXPECT_EQ(mapped.mError, test.expect) << test.what;
        EXPECT_EQ(mapped.mItemCount, test.count) << test.what;
        // A refused reply may already have written files for parts read before it failed, so each
        // valid one is deleted.
        for (const auto& result : results)
            if (result.file.IsValid())
                NFile(result.file).Delete();
    }
    // A details-only download answered with nothing has no items.
    std::vector<DownloadedItemResult> none;
    // The reply is plain text with an empty body, not multipart, and still gives no error when
    // only details were asked for.
    const auto empty = CRemoteStorageDownloadResponder::ReadReply("text/plain", NData(), true, none);
    EXPECT_EQ(empty.mError, kKNetErr_None);
    EXPECT_TRUE(none.empty());
}

class RemoteStorageRequests : public StorageFixture
{
};

TEST_F(RemoteStorageRequests, QueryItemsAsksForEveryIdInOrderAndCachesWhatCameBack)
{
    // The reply lists only item 7, so item 3 is asked for but never cached.
    mService.SetRoute("GET", "/files", [](const MockRequest&) {
        return MockReply::Multipart({{"", "", "application/xml", List(ItemXML(7, "<title><string>Seven</string></title>"))}});
    });
    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> ref;
    ASSERT_EQ(VodirNetRemoteStorage::QueryItems(&ref, {7, 3}), kKNetErr_None);
    const auto result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    // mFileIds echoes every requested id in request order, while mTotalItems counts only the one
    // item the reply held.
    EXPECT_EQ(result->mFileIds, (std::vector<uint64_t>{7, 3}));
    EXPECT_EQ(result->mTotalItems, 1u);

    const auto requests = StorageRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The first file_id= in the query is where the run file_id=7&file_id=3 starts, so the ids are
    // sent adjacent, in the order given, with no other file_id before them; the next check makes
    // sure the run exists at all, since two npos values would also compare equal.
    EXPECT_EQ(requests[0].query.find("file_id=7&file_id=3"), requests[0].query.find("file_id="));
    EXPECT_NE(requests[0].query.find("file_id=7&file_id=3"), std::string::npos);
    // metadata_only=true shows the query asks for details only; user_id 4242 and the bearer token
    // come from the fixture's login.
    EXPECT_EQ(requests[0].GetParam("metadata_only"), "true");
    EXPECT_EQ(requests[0].GetParam("user_id"), "4242");
    EXPECT_EQ(requests[0].GetHeader("Authorization"), "Bearer access-1");

    VodirNetRemoteItemDetails details;
    EXPECT_EQ(VodirNetRemoteStorage::GetItemDetails(7, details), kKNetErr_None);
    EXPECT_EQ(details.title, "Seven");
    details.title = "untouched";
    // An uncached id is not found and the out parameter keeps what it held.
    EXPECT_EQ(VodirNetRemoteStorage::GetItemDetails(3, details), kKNetErr_NotFoundError);
    EXPECT_EQ(details.title, "untouched");
    // Waits until the module has no pending triggers left from the query before the empty call is
    // made.
    EXPECT_TRUE(WaitUntil([&] { return Storage().GetPendingTriggerCount() == 0; }));

    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> empty;
    // An empty id list is refused with Busy and no callback is attached to the ref.
    EXPECT_EQ(VodirNetRemoteStorage::QueryItems(&empty, {}), kKNetErr_Busy);
    EXPECT_EQ(empty.GetCallback(), nullptr);
}

TEST_F(RemoteStorageRequests, QueryGameItemsSendsTheSearchFormAndReadsTheTotal)
{
    // The body is the list XML even though it is served through the JSON helper; total-files says
    // 250 while only two items are listed.
    mService.AddRoute("POST", "/search.xml",
                      MockReply::JSON(List(ItemXML(1) + ItemXML(2), " total-files=\"250\"")));
    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> ref;
    // After the ref come the limit 20 and the offset 40, as the form fields below show, then sort
    // key 9 and the order.
    ASSERT_EQ(VodirNetRemoteStorage::QueryGameItems(&ref, 20, 40, EVodirNetRemoteItemSortBy(9),
                                                    kVodirNetRemoteItemSortDescending),
              kKNetErr_None);
    const auto result = Await(ref);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    // mTotalItems comes from the total-files attribute, not from the two items on the page.
    EXPECT_EQ(result->mTotalItems, 250u);
    EXPECT_EQ(result->mFileIds, (std::vector<uint64_t>{1, 2}));
    const MockRequest request = StorageRequests().at(0);
    EXPECT_EQ(request.GetHeader("Content-Type"), "application/x-www-form-urlencoded");
    // Sort key 9 is sent by name as title and the order as descending; the search is also
    // restricted to public items of the config's game code.
    EXPECT_EQ(request.GetFormField("sort-by"), "title");
    EXPECT_EQ(request.GetFormField("sort-order"), "descending");
    EXPECT_EQ(request.GetFormField("access"), "public");
    EXPECT_EQ(request.GetFormField("game"), "vodir-game");
    EXPECT_EQ(request.GetFormField("limit"), "20");
    EXPECT_EQ(request.GetFormField("offset"), "40");
    VodirNetRemoteItemDetails details;
    // Searched items are cached as well, so item 2 can be read afterwards.
    EXPECT_EQ(VodirNetRemoteStorage::GetItemDetails(2, details), kKNetErr_None);
}

TEST_F(RemoteStorageRequests, SubscriptionsAndVotesUpdateTheCache)
{
    // Subscribe and unsubscribe share one path built from the game code, the logged-in user 4242
    // and item 55; the vote route answers 500.
    const std::string path = "/games/vodir-game/users/4242/subscriptions/55";
    mService.AddRoute("PUT", path, MockReply::JSON("{}"));
    mService.AddRoute("DELETE", path, MockReply::JSON("{}"));
    mService.AddRoute("POST", "/games/vodir-game/users/4242/votes/55", MockReply::JSON("{}", 500));
    StorageEvents events;
    Storage().AddListener(&events);

    // Subscribing twice succeeds both times and sends two PUTs, yet the id appears only once in
    // the subscribed list.
    for (int round = 0; round < 2; ++round)
    {
        CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionAdded_t> added;
        ASSERT_EQ(VodirNetRemoteStorage::AddSubscription(&added, 55), kKNetErr_None);
        const auto result = Await(added);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mError, kKNetErr_None);
        EXPECT_EQ(result->mFileId, 55u);
    }
    EXPECT_EQ(Storage().GetSubscribedFileIds(), std::vector<uint64_t>{55});
    VodirNetRemoteItemState state;
    // A subscription alone marks the item subscribed but not downloaded.
    Storage().GetItemState(55, state);
    EXPECT_TRUE(state.subscribed);
    EXPECT_FALSE(state.downloaded);
    // One added message per call, so the repeated subscription is broadcast too.
    EXPECT_TRUE(WaitUntil([&] { return events.Count(kVodirNetMsgRemoteStorageSubscriptionAdded) == 2; }));

    CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionRemoved_t> removed;
    ASSERT_EQ(VodirNetRemoteStorage::RemoveSubscription(&removed, 55), kKNetErr_None);
    ASSERT_TRUE(Await(removed).has_value());
    EXPECT_TRUE(Storage().GetSubscribedFileIds().empty());
    EXPECT_TRUE(WaitUntil([&] { return events.Count(kVodirNetMsgRemoteStorageSubscriptionRemoved) == 1; }));

    // A failed vote still names its item and changes nothing.
    CVodirNetCallbackRef<VodirNetRemoteStorageItemVoteSet_t> vote;
    ASSERT_EQ(VodirNetRemoteStorage::SetVote(&vote, 55, -1), kKNetErr_None);
    const auto voted = Await(vote);
    ASSERT_TRUE(voted.has_value());
    EXPECT_EQ(voted->mError, kKNetErr_HTTPServerError);
    EXPECT_EQ(voted->mFileId, 55u);
    Storage().RemoveListener(&events);

    const auto requests = StorageRequests();
    // Four storage requests: two PUTs, the DELETE and the vote POST, whose body is the plain
    // number -1 sent as text/plain.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].path, path);
    EXPECT_EQ(requests[3].body, "-1");
    EXPECT_EQ(requests[3].GetHeader("Content-Type"), "text/plain");
}

TEST_F(RemoteStorageRequests, TransactionSendsEachFileThenTheManifest)
{
    std::vector<NFile> files;
    // Each file holds the first three bytes of its name, so the third holds thr, not three.
    for (const char* name : {"one", "two", "three"})
    {
        files.push_back(mFolder.Child(name));
        ASSERT_EQ(files.back().SetData(NData(3, name)), kNoErr);
    }
    // An update needs an existing item id; 900 is expected back in the reply.
    VodirNetRemoteItemDetails existing;
    existing.fileId = 900;
    struct Case
    {
        MockReply reply;
        VodirNetErr expect;
        size_t items;
    };
    // A reply listing both created items and the updated item 900 succeeds with three items; one
    // lacking item 900 is an invalid response with no items at all; a 413 status maps to the
    // too-large error.
    const Case cases[] = {
        {MockReply::JSON(List(ItemXML(501) + ItemXML(502) + ItemXML(900))), kKNetErr_None, 3},
        {MockReply::JSON(List(ItemXML(501) + ItemXML(502))), kKNetErr_HTTPInvalidResponse, 0},
        {MockReply::JSON("too large", 413), kKNetErr_StorageFileTooLargeError, 0},
    };
    for (const Case& test : cases)
    {
        mService.ClearRequests();
        // The lambda captures the current case by reference and hands back a copy of its reply for
        // the upload.
        mService.SetRoute("POST", "/files/upload.xml", [&test](const MockRequest&) { return test.reply; });
        CRemoteStorageTransactionResponder transaction;
        transaction.Init("storage/test");
        // Each added change returns its change number, counting from 1 in the order of adding,
        // creates and updates alike.
        EXPECT_EQ(transaction.AddCreateRequest(kVodirNetRemoteItemAccessPrivate, kVodirNetRemoteStorageCategorySave,
                                               files[0], "one.sav"),
                  1u);
        EXPECT_EQ(transaction.AddCreateRequest(kVodirNetRemoteItemAccessPrivate, kVodirNetRemoteStorageCategorySave,
                                               files[1], ""),
                  2u);
        EXPECT_EQ(transaction.AddUpdateRequest(existing, files[2]), 3u);
        // PerformTransaction takes the storage service and the owner id and game code that appear
        // in the manifest; its returned callback ref is awaited directly.
        const auto result =
            Await(transaction.PerformTransaction(&Storage(), CVodirNetUserID(4242), "vodir-game"));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->mError, test.expect);
        EXPECT_EQ(result->mItemsByChange.size(), test.items);
        // mItemsByChange is keyed by change number, so change 3 maps to the updated item 900.
        if (test.items == 3)
        {
            EXPECT_EQ(result->mItemsByChange.at(3).fileId, 900u);
        }

        const auto requests = StorageRequests();
        // Whatever the outcome, the whole transaction goes out as one request.
        ASSERT_EQ(requests.size(), 1u);
        std::vector<std::string> names;
        for (const auto& part : requests[0].parts)
            names.push_back(part.name);
        // Data parts are named filedata_ plus their change number and come before the manifest,
        // which is the last part.
        EXPECT_EQ(names, (std::vector<std::string>{"filedata_1", "filedata_2", "filedata_3", "manifest"}));
        ASSERT_EQ(requests[0].parts.size(), 4u);
        EXPECT_EQ(requests[0].parts[1].content, "two");
        EXPECT_EQ(requests[0].parts[3].contentType, "application/xml");
        const std::string& manifest = requests[0].parts[3].content;
        // The first create's manifest entry carries type, owner, game, category, access, file name
        // and the name of its data part, in this order.
        EXPECT_NE(manifest.find("<type>create</type><owner-id>4242</owner-id><game-code>vodir-game</game-code>"
                                "<category>save</category><access>private</access><filename>one.sav</filename>"
                                "<manifest-name>filedata_1</manifest-name>"),
                  std::string::npos);
        // Manifest entries follow change order: the second create's part name comes before the
        // update's file id.
        EXPECT_LT(manifest.find("filedata_2"), manifest.find("<file-id>900</file-id>"));
    }
}

TEST_F(RemoteStorageRequests, UpdateSendsDetailsAloneForAFolderAndRefusesASecondUpdate)
{
    // Querying item 31 first puts it in the cache, which the update then changes.
    mService.AddRoute("GET", "/files", MockReply::Multipart({{"", "", "", List(ItemXML(31))}}));
    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> query;
    ASSERT_EQ(VodirNetRemoteStorage::QueryItems(&query, {31}), kKNetErr_None);
    ASSERT_TRUE(Await(query).has_value());

    MockReply held = MockReply::JSON(List(ItemXML(31, "<title><string>New</string></title>")));
    // The gate holds the upload reply back until it is opened, keeping the first update in flight.
    held.gate = std::make_shared<VodirNetMock::MockGate>();
    mService.AddRoute("POST", "/files/upload.xml", held);
    VodirNetRemoteItemDetails record;
    record.fileId = 31;
    record.title = "New";
    CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t> first;
    // The data source is the test folder itself, not a file.
    ASSERT_EQ(VodirNetRemoteStorage::UpdateRemoteItem(&first, 0, record, mFolder.Get()), kKNetErr_None);
    CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t> second;
    // While the first update is pending, a second one is refused with Busy.
    EXPECT_EQ(VodirNetRemoteStorage::UpdateRemoteItem(&second, 0, record, NFile()), kKNetErr_Busy);
    held.gate->Open();
    const auto result = Await(first);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->mError, kKNetErr_None);
    EXPECT_EQ(result->mFileId, 31u);
    VodirNetRemoteItemDetails cached;
    ASSERT_EQ(VodirNetRemoteStorage::GetItemDetails(31, cached), kKNetErr_None);
    // The reply's title is written into the cached details.
    EXPECT_EQ(cached.title, "New");

    const auto requests = StorageRequests();
    // For a folder only the manifest part is sent, and its entry names no data part.
    ASSERT_EQ(requests.back().parts.size(), 1u);
    EXPECT_EQ(requests.back().parts[0].name, "manifest");
    EXPECT_EQ(requests.back().parts[0].content.find("manifest-name"), std::string::npos);
}
// Without the storage service every request call reports busy; the item read reports unknown.
TEST(RemoteStorageFacade, AnswersBusyBeforeInit)
{
    CVodirNetCallbackRef<VodirNetRemoteStorageItemUpdate_t> update;
    EXPECT_EQ(VodirNetRemoteStorage::UpdateRemoteItem(&update, 1, VodirNetRemoteItemDetails(), NFile()), kKNetErr_Busy);
    CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionAdded_t> added;
    EXPECT_EQ(VodirNetRemoteStorage::AddSubscription(&added, 1), kKNetErr_Busy);
    CVodirNetCallbackRef<VodirNetRemoteStorageItemSubscriptionRemoved_t> removed;
    EXPECT_EQ(VodirNetRemoteStorage::RemoveSubscription(&removed, 1), kKNetErr_Busy);
    CVodirNetCallbackRef<VodirNetRemoteStorageItemVoteSet_t> vote;
    EXPECT_EQ(VodirNetRemoteStorage::SetVote(&vote, 1, 1), kKNetErr_Busy);
    CVodirNetCallbackRef<VodirNetRemoteStorageQueryItemsComplete_t> query;
    EXPECT_EQ(VodirNetRemoteStorage::QueryItems(&query, {1}), kKNetErr_Busy);
    // A null callback ref is accepted here and still gets Busy.
    EXPECT_EQ(VodirNetRemoteStorage::QueryGameItems(nullptr, 10, 0, EVodirNetRemoteItemSortBy(0),
                                                    EVodirNetRemoteItemSortOrder(0)),
              kKNetErr_Busy);
    VodirNetRemoteItemDetails details;
    EXPECT_EQ(VodirNetRemoteStorage::GetItemDetails(1, details), kKNetErr_Unknown);
    EXPECT_EQ(VodirNetRemoteStorage::CloudSaves::SyncWithCloud(nullptr), kKNetErr_Unknown);
}
} // namespace RemoteStorageRequestTests

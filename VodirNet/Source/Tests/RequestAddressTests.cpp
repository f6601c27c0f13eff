/*
 * Tests request-building pieces with an online client: CVodirNetURI placeholder filling, module
 * base addresses, percent encoding and the sorted query; CHTTPLogger masking, muting and where its
 * log files go; and CVodirNetHttpCache file names and the pairing of stored bodies with their
 * ETags. The logger writes into its client's debug text, which the checks read back with
 * GetDebugInfo.
 */
#include "VodirNetTestSupport.h"

#include "Core/CVodirNetCore.h"
#include "Http/CHTTPLogger.h"
#include "Http/CVodirNetHttpCache.h"
#include "Http/CVodirNetURI.h"

#include "Network/CClientHTTP.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

namespace RequestAddressTests
{
using namespace VodirNetTestSupport;

class RequestParts : public OnlineFixture
{
  protected:
    CVodirNetCore& Core() { return *CVodirNetService::Get<CVodirNetCore>(); }
};

TEST_F(RequestParts, AddressesFillTheirPlaceholdersAndSortTheQuery)
{
    // Gives the friendship module a base address; a path built for that module is appended to it.
    Core().SetURL(kModuleURLFriendship, "https://friends.example/f");

    CVodirNetURI blocks("/users/{user_id}/blocks/{target_id}.xml", kModuleURLFriendship, kHTTPMethodGET);
    blocks.SetUInt64("user_id", 12);
    blocks.SetUInt64("target_id", 34);
    EXPECT_EQ(blocks.BuildFullURI(), "https://friends.example/f/users/12/blocks/34.xml");

    // {version} is filled with v1 without any Set call, and the server module's base is the mock
    // service.
    CVodirNetURI tokens("/user-accounts/{version}/tokens", kModuleURLServer, kHTTPMethodPOST);
    EXPECT_EQ(tokens.BuildFullURI(), NString(mService.GetURL("/user-accounts/v1/tokens")));

    // With no module the path stands alone; {game} takes the config's game code, an unset {lobby}
    // stays as written, and values are percent encoded, so a space becomes %20 and a slash %2F,
    // keeping x/y one segment.
    CVodirNetURI games("/games/{game}/lobbies/{lobby}/{name}", kModuleURLNone, kHTTPMethodGET);
    games.SetString("name", "a b");
    EXPECT_EQ(games.BuildFullURI(), "/games/vodir-game/lobbies/{lobby}/a%20b");
    games.SetString("name", "x/y");
    games.SetGameCode("VODIR1");
    EXPECT_EQ(games.BuildFullURI(), "/games/VODIR1/lobbies/{lobby}/x%2Fy");

    CVodirNetURI query("/q", kModuleURLNone, kHTTPMethodGET);
    // No parameters give an empty string with no question mark.
    EXPECT_EQ(query.BuildAppendedParams(), "");
    query.AddParam("b", NString("2"));
    query.AddParam("a", NString("1 &"));
    query.AddParam("mediatype", NString("png"));
    // Setting mediatype to an empty value removes it, and an empty key is ignored; the rest come
    // out sorted by key, with 1 & encoded as 1%20%26 and the brackets of c[] left as they are.
    query.AddParam("mediatype", NString());
    query.AddParam("", NString("ignored"));
    query.AddBoolParam("c[]", true);
    EXPECT_EQ(query.BuildFullURI(), "/q?a=1%20%26&b=2&c[]=true");

    query.RemoveParam("c[]");
    query.AddParam("user", CVodirNetUserID(9));
    // A list repeats its key once per element in the given order; the user id is written in
    // decimal.
    query.AddParam("id", std::vector<NString>{"x", "y z"});
    EXPECT_EQ(query.BuildAppendedParams(), "?a=1%20%26&b=2&id=x&id=y%20z&user=9");
    query.AddParam("id", std::vector<NString>{});
    query.AddParam("user", CVodirNetUserID());
    // An empty list and an unset user id remove their keys; NDate(1.5) is written in milliseconds,
    // as 1500 added to a fixed offset of 978307200000.
    query.AddParam("since", NDate(1.5));
    EXPECT_EQ(query.BuildAppendedParams(), "?a=1%20%26&b=2&since=978307201500");
}

TEST_F(RequestParts, LogsCensorOnlyTheCredentialKeys)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("test");
    CHTTPLogger logger(client.get(), "login.txt");
    // Keys come out sorted byte by byte, so Password sorts before the lower-case ones; only the
    // exact lower-case keys password and refresh_token are masked, and the entry with an empty
    // value is not written.
    logger.WriteCensoredDictionary(NDictionary{{"grant_type", NVariant(NString("refresh_token"))},
                                               {"refresh_token", NVariant(NString("r-secret"))},
                                               {"client_version", NVariant(NString("1.0"))},
                                               {"Password", NVariant(NString("clear"))},
                                               {"password", NVariant(NString("p-secret"))},
                                               {"empty", NVariant(NString())}});
    EXPECT_EQ(client->GetDebugInfo(), "{\n"
                                      "\t\"Password\" : \"clear\"\n"
                                      "\t\"client_version\" : \"1.0\"\n"
                                      "\t\"grant_type\" : \"refresh_token\"\n"
                                      "\t\"password\" : \"****\"\n"
                                      "\t\"refresh_token\" : \"****\"\n"
                                      "}\n");

    std::shared_ptr<CClientHTTP> other = CClientHTTP::Create("test");
    CHTTPLogger list(other.get(), "list.txt");
    // The delivery key is process-wide, so it is cleared again below; the empty middle item is
    // skipped, leaving two masked lines, an empty dictionary still prints its braces, and
    // WriteLine formats printf-style and adds a newline.
    CHTTPLogger::SetDeliveryCredentialKey("receipt");
    list.WriteCensoredNStringList("receipt", {"a", "", "b"});
    list.WriteCensoredDictionary(NDictionary());
    list.WriteLine("%s %u", "done", 7u);
    CHTTPLogger::SetDeliveryCredentialKey(NString());
    EXPECT_EQ(other->GetDebugInfo(), "{\n\t\"receipt\" : \"****\"\n\t\"receipt\" : \"****\"\n}\n{\n}\ndone 7\n");

    CHTTPLogger muted(other.get(), "x");
    // A muted logger writes nothing, and one with no client accepts writes and SetLogFile without
    // any output.
    muted.SetMute(true);
    muted.WriteLine("never");
    muted.WriteCensoredDictionary(NDictionary{{"a", NVariant(NString("b"))}});
    CHTTPLogger detached(nullptr, "y");
    detached.WriteLine("nowhere");
    detached.SetLogFile();
    EXPECT_FALSE(other->GetDebugInfo().Contains("never"));
    EXPECT_FALSE(other->GetDebugInfo().Contains("\"a\""));
}

TEST_F(RequestParts, LogFilesGoUnderTheLogFolderOnly)
{
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("test");
    CHTTPLogger logger(client.get(), "friends/requests.txt");
    // SetLogFile places the named file, subfolder included, under the config's log folder.
    logger.SetLogFile();
    logger.WriteLine("hello");
    const NFile file = mConfig.mLogFolder.GetChild("friends/requests.txt");
    EXPECT_TRUE(file.IsFile());
    EXPECT_TRUE(NFileUtilities::GetFileText(file).Contains("hello"));

    // A name that climbs out of the folder gives no file.
    std::shared_ptr<CClientHTTP> other = CClientHTTP::Create("test");
    // A parent step in the name is refused, so nothing appears in the test folder.
    CHTTPLogger escaping(other.get(), "../escaped.txt");
    escaping.SetLogFile();
    escaping.WriteLine("x");
    EXPECT_FALSE(mFolder.Child("escaped.txt").Exists());
}

TEST_F(RequestParts, CacheFilesAreNamedAfterTheURLAndKeptInPairs)
{
    CVodirNetHttpCache cache;
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create("test");
    const NString url = "http://127.0.0.1/a?x=1";
    // A POST is not cached and gets no file name; a GET is named after its URL, query included,
    // and with no tag stored yet no If-None-Match is sent.
    cache.ApplyCacheHeaders(url, *client, kHTTPMethodPOST);
    EXPECT_TRUE(cache.GetDataFilename().IsEmpty());
    cache.ApplyCacheHeaders(url, *client, kHTTPMethodGET);
    EXPECT_EQ(cache.GetDataFilename(), CVodirNetHttpCache::GetFilenameForURL(url));
    EXPECT_NE(CVodirNetHttpCache::GetFilenameForURL("http://127.0.0.1/a?x=2"), cache.GetDataFilename());
    EXPECT_FALSE(client->GetHeaders().HasValue("If-None-Match"));

    // SaveData stores the body and its tag; a later call with another URL keeps the first name and
    // sends the stored tag as If-None-Match.
    cache.SaveData(NData(3, "abc"), "\"tag\"");
    EXPECT_EQ(cache.GetETag(), "\"tag\"");
    EXPECT_EQ(cache.GetData(), NData(3, "abc"));
    cache.ApplyCacheHeaders("http://elsewhere/", *client, kHTTPMethodGET); // keeps its first name
    EXPECT_EQ(client->GetHeader("If-None-Match"), "\"tag\"");

    // A tag without its body is dropped.
    NFile body = cache.GetCachedMessageBodyFile();
    body.Delete();
    EXPECT_EQ(cache.GetETag(), "");
    EXPECT_FALSE(cache.GetCachedETagFile().Exists());

    // Avatars and other kinds use their own folder; an unset folder stores nothing.
    CVodirNetHttpCache avatars;
    avatars.SetCacheType(kVodirNetCacheAvatars);
    avatars.SetDataFilename("12.png");
    // The avatar cache type maps to the third of the config's cache folders.
    EXPECT_EQ(avatars.GetCachedMessageBodyFile(), mConfig.mCacheFolders[2].GetChild("12.png"));
    CVodirNetHttpCache outside;
    outside.SetCacheType(VodirNetCache(9));
    outside.SetDataFilename("x");
    EXPECT_FALSE(outside.GetCachedMessageBodyFile().IsValid());
    outside.SaveData(NData(1, "x"), "t");
}
} // namespace RequestAddressTests

/*
 * Keeps the last good reply of a GET on disk so that the next GET can revalidate it.
 * ApplyCacheHeaders names the body file after a hash of the URL and sends the stored entity tag.
 * GetHTTPComplete then either turns a 304 into a copy of the reply carrying the stored body, or
 * stores a 2xx body together with its ETag. Both files live in the cache folder that the core
 * gives for mCacheKind; the tag file is the body file's name plus ".etag". A name must be set, by
 * ApplyCacheHeaders or SetDataFilename, before anything is read or saved: without one, the file
 * getters return an invalid NFile and nothing is stored.
 */
#include "Http/CVodirNetHttpCache.h"

#include "Core/CVodirNetCore.h"
#include "Http/CVodirNetHTTPUtil.h"

#include "NFileUtilities.h"

#include <metrohash/metrohash64.h>

#include <cstring>
#include <string>

NString CVodirNetHttpCache::GetFilenameForURL(const NString& url)
{
    const std::string& bytes = url.GetStdString();
    uint8_t digest[8] = {};
    MetroHash64::Hash(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest, 0);
    uint64_t value = 0;
    // The 8 digest bytes are copied as they lie into a 64-bit integer, so the decimal name depends
    // on the host's byte order.
    std::memcpy(&value, digest, sizeof(value));
    return NString(std::to_string(value));
}

void CVodirNetHttpCache::ApplyCacheHeaders(const NString& url, CClientHTTP& client, HTTPMethod method)
{
    if (method != kHTTPMethodGET)
        return;
    SetDataFilenameFromURL(url);
    // The tag came from a reply and was kept in a file: it goes into the header only as a single clean line.
    const NString etag = GetETag();
    if (etag.IsNotEmpty() && CVodirNetHTTPUtil::IsHeaderSafe(etag))
        client.SetHeader("If-None-Match", etag);
}

void CVodirNetHttpCache::SetDataFilenameFromURL(const NString& url)
{
    // The first name set sticks: a later call with another URL still reads and writes the first
    // URL's files.
    if (mDataFileName.IsEmpty())
        mDataFileName = GetFilenameForURL(url);
}

NFile CVodirNetHttpCache::GetCachedMessageBodyFile() const
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr || mDataFileName.IsEmpty())
        return NFile();
    const NFile& folder = core->GetCacheFolder(mCacheKind);
    if (!folder.IsValid())
        return NFile();
    return folder.GetChild(mDataFileName);
}

NFile CVodirNetHttpCache::GetCachedETagFile() const
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr || mDataFileName.IsEmpty())
        return NFile();
    const NFile& folder = core->GetCacheFolder(mCacheKind);
    if (!folder.IsValid())
        return NFile();
    return folder.GetChild(NString(mDataFileName.GetStdString() + ".etag"));
}

NString CVodirNetHttpCache::GetETag() const
{
    const NFile body = GetCachedMessageBodyFile();
    NFile etag = GetCachedETagFile();
    if (!body.IsValid() || !etag.IsValid())
        return NString();
    // A tag whose body is gone is deleted and not sent, because a 304 answered to it would have no
    // stored body to substitute.
    if (!body.Exists() && etag.Exists())
        etag.Delete();
    if (!etag.Exists())
        return NString();
    return NFileUtilities::GetFileText(etag, NStringEncoding::UTF8);
}

NData CVodirNetHttpCache::GetData() const
{
    const NFile body = GetCachedMessageBodyFile();
    if (!body.IsValid() || !body.Exists())
        return NData();
    return NFileUtilities::GetFileData(body);
}

void CVodirNetHttpCache::CreateParent(const NFile& file)
{
    // Creates only the file's immediate parent folder, and only when it is missing.
    NFile parent = file.GetParent();
    if (parent.IsValid() && !parent.Exists())
        parent.CreateDirectory();
}

void CVodirNetHttpCache::SaveData(const NData& body, const NString& etag) const
{
    const NFile bodyFile = GetCachedMessageBodyFile();
    const NFile etagFile = GetCachedETagFile();
    if (!bodyFile.IsValid() || !etagFile.IsValid())
        return;
    CreateParent(bodyFile);
    CreateParent(etagFile);
    NFileUtilities::SetFileData(bodyFile, body);
    NFileUtilities::SetFileText(etagFile, etag, NStringEncoding::UTF8);
}

const MsgHTTPComplete& CVodirNetHttpCache::GetHTTPComplete(const MsgHTTPComplete& reply)
{
    if (reply.statusCode == 304)
    {
        // Copies the reply's fields into this object and swaps in the stored body. The status
        // stays 304, so the caller routes it as a success. The reference returned is this object,
        // which the next 304 overwrites.
        client = reply.client;
        statusCode = reply.statusCode;
        connectTime = reply.connectTime;
        nameLookupTime = reply.nameLookupTime;
        url = reply.url;
        headers = reply.headers;
        certificate = reply.certificate;
        body = GetData();
        return *this;
    }
    if (mDataFileName.IsEmpty())
        return reply;
    // Only good replies are kept: an error body must never come back later as a revalidated success.
    if (reply.statusCode < 200 || reply.statusCode > 299)
        return reply;
    if (!reply.headers.HasValue("ETag") || !CVodirNetHTTPUtil::IsHeaderSafe(reply.headers.GetValue("ETag")))
        return reply;
    SaveData(reply.body, reply.headers.GetValue("ETag"));
    return reply;
}

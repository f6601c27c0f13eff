#pragma once

#include "Core/CVodirNetConfig.h"

#include "Network/CClientHTTP.h"
#include "Network/HTTPTypes.h"

#include "NData.h"
#include "NFile.h"
#include "NString.h"

// Lets a GET revalidate its last good reply: the stored entity tag goes out as "If-None-Match" and a 304
// comes back carrying the stored body. The object doubles as the substitute reply of a 304.
class CVodirNetHttpCache : public MsgHTTPComplete
{
  public:
    // GET only: names the files after the URL and sends the stored entity tag.
    void ApplyCacheHeaders(const NString& url, CClientHTTP& client, HTTPMethod method);
    // Keeps a name already set.
    void SetDataFilenameFromURL(const NString& url);
    void SetDataFilename(const NString& name) { mDataFileName = name; }
    const NString& GetDataFilename() const { return mDataFileName; }
    void SetCacheType(VodirNetCache kind) { mCacheKind = kind; }

    NFile GetCachedMessageBodyFile() const;
    NFile GetCachedETagFile() const;
    // Drops an entity-tag file whose body file is missing.
    NString GetETag() const;
    NData GetData() const;
    void SaveData(const NData& body, const NString& etag) const;
    static void CreateParent(const NFile& file);

    // The reply the request goes on with: a 304 becomes a copy carrying the stored body; a 2xx reply with an
    // ETag fit for a header line is stored.
    const MsgHTTPComplete& GetHTTPComplete(const MsgHTTPComplete& reply);

    // The file name a URL gives: the decimal MetroHash64 (seed 0) of its bytes.
    static NString GetFilenameForURL(const NString& url);

  private:
    NString mDataFileName;
    VodirNetCache mCacheKind = kVodirNetCacheDefault;
};

#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Stats/CStatistics.h"
#include "Types/CVodirNetIDBase.h"

inline constexpr uint32_t kVodirNetMsgStatsDownloaded = 0x4B4E0015;
inline constexpr uint32_t kVodirNetMsgStatsUploaded = 0x4B4E0016;

// A user's statistic values were downloaded (or not); the values travel in the request dictionary under
// "Result".
struct VodirNetStatsDownloaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgStatsDownloaded;
    VodirNetErr mError = kKNetErr_None;
    CVodirNetUserID mUserID;
};

struct VodirNetStatsUploaded_t
{
    static constexpr uint32_t kMessageCode = kVodirNetMsgStatsUploaded;
    VodirNetErr mError = kKNetErr_None;
};

// Downloads one user's statistic values; another user's with "visibility=public".
class CReadStatsResponder : public CVodirNetHttpResponder<VodirNetStatsDownloaded_t>
{
  public:
    CReadStatsResponder();
    ~CReadStatsResponder() override;

    // Null while busy, before a retry is allowed, or for user id 0.
    CVodirNetCallback<VodirNetStatsDownloaded_t>* Download(CVodirNetService* service, CVodirNetUserID user);

    // A reply body read into a value set: kKNetErr_Unknown without "statistics" or "values", else the result
    // of reading the values.
    static VodirNetErr ReadReply(const NData& body, CStatistics& statistics);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetStatsDownloaded_t& result) override;
    void OnGenericError(VodirNetStatsDownloaded_t& result) override;

  private:
    uint32_t mUserID = 0;
};

// Sends the logged-in user's values as {"statistics":{"values":{key: number text}}}.
class CWriteStatsResponder : public CVodirNetHttpResponder<VodirNetStatsUploaded_t>
{
  public:
    CWriteStatsResponder();
    ~CWriteStatsResponder() override;

    // Null while busy, for user id 0 or for an empty set.
    CVodirNetCallback<VodirNetStatsUploaded_t>* Upload(CVodirNetService* service, CVodirNetUserID user,
                                                       const CStatistics& statistics);
    static NData BuildBody(const CStatistics& statistics);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetStatsUploaded_t& result) override;
};

/*
 * Drives one session's upload as a state machine held in mState. Update runs on the worker thread
 * and does the database work and starts requests. DoMessage and HandleResponse run when a reply or
 * status arrives; they only move the state and signal the wake semaphore. A session first needs a
 * token, taken from its Sessions row or obtained by posting the session details. RunIdle then
 * loads up to kMaxBatch checked events and posts them as XML, and RunProcessing deletes them after
 * a 2xx reply. A 5xx reply backs off for a random time, other failures finish the uploader, and a
 * non-current session with no events left is terminated on the service and then removed from the
 * store with all its rows.
 */
#include "Analytics/CVodirAnalyticsSessionUploader.h"

#include "Network/CClientHTTP.h"
#include "Network/HTTPTypes.h"

#include "NDBHandle.h"
#include "NDictionary.h"
#include "NSemaphore.h"
#include "NTimeUtilities.h"
#include "NXMLEncoder.h"

#include <set>

namespace
{
constexpr uint32_t kRequestTimeoutSeconds = 15;
// Seconds to wait after a 5xx reply before going idle again, drawn at random between these two
// bounds.
constexpr int64_t kBackOffMin = 1800;
constexpr int64_t kBackOffMax = 2700;
// Seconds between two event posts, drawn at random between these bounds after each post.
constexpr int64_t kUploadSpacingMin = 30;
constexpr int64_t kUploadSpacingMax = 60;
constexpr size_t kMaxTokenLength = 128;

// Atomic, so a clock set from one thread is seen whole by Now on the worker thread; null means the
// system clock.
std::atomic<NTime (*)()> gUploadClock{nullptr};

// Binds only ?1; callers set any further parameters on the returned query.
NDBQuery MakeQuery(const char* sql, int64_t first)
{
    NDBQuery query(sql);
    query.SetParameter("?1", first);
    return query;
}
} // namespace

void CVodirAnalyticsSessionUploader::SetClock(NTime (*clock)())
{
    gUploadClock.store(clock);
}

NTime CVodirAnalyticsSessionUploader::Now()
{
    NTime (*clock)() = gUploadClock.load();
    return clock != nullptr ? clock() : NTimeUtilities::GetTime();
}

bool CVodirAnalyticsSessionUploader::IsValidToken(const NString& token)
{
    const std::string& text = token.GetStdString();
    if (text.empty() || text.size() > kMaxTokenLength || text == "." || text == "..")
        return false;
    // Each byte is checked on its own, so any non-ASCII byte, such as part of a multi-byte UTF-8
    // character, rejects the token.
    for (char c : text)
    {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

CVodirAnalyticsSessionUploader::CVodirAnalyticsSessionUploader(NDBHandle& db, int64_t sessionId,
                                                               const CVodirAnalyticsSessionDetails& details,
                                                               bool isCurrentSession, NSemaphore& wake,
                                                               const NString& serviceAddress)
    : mDetails(&details), mClient(CClientHTTP::Create(NString())), mWake(&wake), mDB(&db), mSessionID(sessionId),
      mIsCurrent(isCurrentSession), mServiceAddress(serviceAddress)
{
    // Replies reach DoMessage only once the uploader listens to its own client.
    mClient->AddListener(this);
    mClient->SetTimeoutSeconds(kRequestTimeoutSeconds, kHTTPTimeoutResolve, kHTTPTimeoutEnd);
    // RunInit uses the database, session ID and wake semaphore, which the initialiser list has
    // already set.
    RunInit();
}

CVodirAnalyticsSessionUploader::~CVodirAnalyticsSessionUploader()
{
    // No reply may still be inside DoMessage when the members go.
    RemoveFromBroadcasters();
    if (mClient->IsBusy())
        mClient->Cancel(false);
    mClient.reset();
}

void CVodirAnalyticsSessionUploader::SetState(int32_t state)
{
    // The state is stored before the signal, so the woken worker sees the new state in its next
    // Update.
    mState.store(state);
    mWake->Signal();
}

NString CVodirAnalyticsSessionUploader::GetToken() const
{
    std::lock_guard hold(mLock);
    return mToken;
}

double CVodirAnalyticsSessionUploader::GetConnectionTime() const
{
    std::lock_guard hold(mLock);
    return mConnectionTime;
}

bool CVodirAnalyticsSessionUploader::Update(bool)
{
    // Each case either starts the step for its state or keeps waiting; Update reports true for the
    // finished state, for an unknown state, and when RunIdle returns true.
    switch (mState.load())
    {
        case kStateFinished:
            return true;
        case kStateBackingOff:
        {
            NTime end;
            {
                std::lock_guard hold(mLock);
                end = mBackOffEnd;
            }
            // The end time is copied under the lock because HandleResponse writes it when a reply
            // arrives.
            if (Now() >= end)
                SetState(kStateIdle);
            return false;
        }
        case kStateStartNeeded:
            RunAuthBegin();
            return false;
        case kStateAwaitingStart:
        case kStateAwaitingEvents:
        case kStateAwaitingTerminate:
            return false;
        case kStateTokenReceived:
            // The token is saved and the first upload is attempted in the same step.
            RunSaveToken();
            return RunIdle();
        case kStateIdle:
            return RunIdle();
        case kStateEventsAccepted:
            RunProcessing();
            return false;
        case kStateTerminated:
            RunCleanup();
            return false;
        default:
            return true;
    }
}

void CVodirAnalyticsSessionUploader::RunInit()
{
    if (mIsCurrent)
    {
        // Adds a row with no token, then reads back the table's last AUTOINCREMENT value from
        // sqlite_sequence as this session's ID, which is the row just inserted.
        mDB->Execute("INSERT INTO Sessions ( Token ) VALUES ( NULL );");
        NDBQuery query("SELECT seq FROM sqlite_sequence WHERE name = ?1;");
        query.SetParameter("?1", "Sessions");
        mDB->Execute(query, [&](const NDBResult& row) { mSessionID = row.GetInt64(0); });
        mState.store(kStateStartNeeded);
    }
    else
    {
        NString token;
        mDB->Execute(MakeQuery("SELECT Token FROM Sessions WHERE ID = ?1;", mSessionID),
                     [&](const NDBResult& row) { token = row.GetString(0); });
        // A stored token that could not have come from the service is asked for again.
        const bool usable = IsValidToken(token);
        {
            std::lock_guard hold(mLock);
            mToken = usable ? token : NString();
        }
        // A usable stored token skips the start request entirely.
        mState.store(usable ? kStateIdle : kStateStartNeeded);
    }
    mWake->Signal();
}

bool CVodirAnalyticsSessionUploader::Post(const NString& url, int32_t waitingState)
{
    // Waiting first, so a reply that comes back at once still finds the uploader waiting.
    mState.store(waitingState);
    // Returns false when there is no service address or the client does not queue the request. The
    // waiting state is already set by then, so callers must move it on themselves.
    const bool queued = !mServiceAddress.IsEmpty() && mClient->GetURLAsync(url, kHTTPMethodPOST) == 0;
    mWake->Signal();
    return queued;
}

void CVodirAnalyticsSessionUploader::RunAuthBegin()
{
    NDictionary form;
    // With an empty extra key, nothing is added to the form for it.
    if (mDetails->extraKey.IsNotEmpty())
        form.SetValue(mDetails->extraKey, mDetails->extraValue);
    form.SetValue("client_version", mDetails->clientVersion);
    form.SetValue("sku", mDetails->sku);
    form.SetValue("gamecode", mDetails->gameCode);
    form.SetValue("edition", mDetails->edition);
    form.SetValue("hash", mDetails->installId.GetLeft(24));
    form.SetValue("configuration", "goldmaster");
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    // A request that cannot be queued counts as a failed start attempt.
    if (!Post(mServiceAddress, kStateAwaitingStart))
        FailStart();
}

void CVodirAnalyticsSessionUploader::FailStart()
{
    std::unique_lock hold(mLock);
    // The count is taken before this failure is added. With kMaxStartAttempts at 5, failures that
    // find 0 to 3 earlier attempts retry, and the fifth failure finishes the uploader.
    const uint32_t before = mStartAttempts++;
    // The lock is released before SetState, which signals the semaphore.
    hold.unlock();
    SetState(before < kMaxStartAttempts - 1 ? kStateStartNeeded : kStateFinished);
}

void CVodirAnalyticsSessionUploader::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message == kMsgHTTPComplete)
    {
        const auto* reply = static_cast<const MsgHTTPComplete*>(param);
        // The connection time passed on is the connect time less the name lookup time.
        HandleResponse(int(reply->statusCode), &reply->body, reply->connectTime - reply->nameLookupTime);
    }
    else if (message == kMsgHTTPStatus)
    {
        const auto* status = static_cast<const MsgHTTPStatus*>(param);
        // Only a cancelled request or an unexpected disconnect is acted on; any other status waits
        // for the completion message.
        if (status->status != kHTTPStatusCancelled && status->status != kHTTPStatusUnexpectedDisconnect)
            return;
        const int32_t state = mState.load();
        // A lost event or terminate request finishes the uploader for this run and leaves its rows
        // in the store; a lost start request counts as a failed attempt.
        if (state == kStateAwaitingEvents || state == kStateAwaitingTerminate)
            SetState(kStateFinished);
        else if (state == kStateAwaitingStart)
            FailStart();
    }
}

void CVodirAnalyticsSessionUploader::HandleResponse(int status, const NData* body, double connectTime)
{
    // A reply in any other state is ignored.
    const int32_t state = mState.load();
    if (state == kStateAwaitingEvents || state == kStateAwaitingTerminate)
    {
        if (status >= 200 && status <= 299)
            SetState(state == kStateAwaitingEvents ? kStateEventsAccepted : kStateTerminated);
        else if (status >= 500 && status <= 599)
        {
            {
                std::lock_guard hold(mLock);
                // Example: a 503 at time T sets the end between T+1800 and T+2700. Update goes
                // idle once Now reaches that end, and the batch is still loaded, so it is sent
                // again.
                mBackOffEnd = Now() + double(mRandom.NextInt64(kBackOffMin, kBackOffMax));
            }
            SetState(kStateBackingOff);
        }
        else
            SetState(kStateFinished);
    }
    else if (state == kStateAwaitingStart)
    {
        // The body is the token itself, read as UTF-8; a missing body gives an empty string, which
        // IsValidToken rejects.
        const NString token = (body != nullptr) ? NString(*body, NStringEncoding::UTF8) : NString();
        if (status >= 200 && status <= 299 && IsValidToken(token))
        {
            {
                std::lock_guard hold(mLock);
                mToken = token;
                mConnectionTime = connectTime;
            }
            SetState(kStateTokenReceived);
        }
        else
            FailStart();
    }
}

void CVodirAnalyticsSessionUploader::RunSaveToken()
{
    // REPLACE keeps one row per session ID and writes over the row that RunInit inserted or read.
    NDBQuery query("REPLACE INTO Sessions ( ID, Token ) VALUES ( ?1, ?2 );");
    query.SetParameter("?1", mSessionID);
    query.SetParameter("?2", GetToken());
    mDB->Execute(query);
    SetState(kStateIdle);
}

void CVodirAnalyticsSessionUploader::LoadBatch()
{
    // Rows that fail a check are removed, so they neither take a place in the batch nor stay behind; the
    // rows after them are then read in their place.
    for (;;)
    {
        struct Row
        {
            int64_t row;
            bool usable;
            int64_t checksum;
            CVodirAnalyticsEventData data;
        };
        // Rows already in the batch are skipped, so a repeated pass adds only new rows.
        std::set<int64_t> loaded;
        for (const LoadedEvent& event : mBatch)
            loaded.insert(event.row);
        std::vector<Row> rows;
        // Reads at most kMaxBatch rows in Event order, counting rows already loaded.
        NDBQuery query = MakeQuery("SELECT * FROM Events WHERE ID = ?1 ORDER BY Event LIMIT ?2;", mSessionID);
        query.SetParameter("?2", int64_t(kMaxBatch));
        mDB->Execute(query, [&](const NDBResult& result) {
            Row row{result.GetInt64(0), false, 0, {}};
            if (!loaded.insert(row.row).second)
                return;
            // A row without the expected six columns stays unusable and is deleted below.
            if (result.GetSize() == 6)
            {
                row.data.name = result.GetString(2);
                row.data.time = result.GetFloat64(3);
                row.checksum = result.GetInt64(5);
                row.usable = row.data.name.IsNotEmpty() && row.data.time != 0.0;
            }
            rows.push_back(std::move(row));
        });

        std::vector<int64_t> rejected;
        for (Row& row : rows)
        {
            if (row.usable)
            {
                NDBQuery pairs("SELECT * FROM EventPairs WHERE Event = ?1;");
                pairs.SetParameter("?1", row.row);
                mDB->Execute(pairs, [&](const NDBResult& result) {
                    if (result.GetSize() != 4 || result.GetInt64(0) != row.row)
                        return;
                    const int64_t type = result.GetInt64(1);
                    const NString key = result.GetString(2);
                    // Pairs with an unknown type or an empty key are skipped; the checksum test
                    // below then decides whether the event is kept.
                    if (type < kAnalyticsValueInteger || type > kAnalyticsValueData || key.IsEmpty())
                        return;
                    const NVariant value = CVodirAnalyticsEventData::DecodeValue(type, result.GetData(3));
                    if (value.IsValid())
                        row.data.values.SetValue(key, value);
                });
                // An event whose rebuilt values do not give the stored checksum, for example
                // because a value failed to decode, is rejected.
                row.usable = row.data.GetChecksum() == row.checksum;
            }
            // A usable row that does not fit in a full batch is neither kept nor deleted; a later
            // pass reads it again.
            if (row.usable && mBatch.size() < kMaxBatch)
                mBatch.push_back(LoadedEvent{row.row, std::move(row.data)});
            else if (!row.usable)
                rejected.push_back(row.row);
        }
        if (rejected.empty())
            return;
        // Example: 50 rows are read and 3 fail. The other 47 join the batch and the 3 are deleted.
        // The next pass reads the 47 again, skips them, and picks up to 3 further rows.
        DeleteEvents(rejected);
    }
}

bool CVodirAnalyticsSessionUploader::RunIdle()
{
    // The batch is refilled only when empty, so events left after a back-off are sent again
    // unchanged.
    if (mBatch.empty())
        LoadBatch();

    if (!mBatch.empty())
    {
        const NTime now = Now();
        // Posts are at least the random gap chosen at the previous post apart; returning false
        // makes Update call again later.
        if (now <= mNextUploadTime)
            return false;
        mNextUploadTime = now + double(mRandom.NextInt64(kUploadSpacingMin, kUploadSpacingMax));
        // Remembers how many events this post carries, for RunProcessing to delete.
        mBatchSize = uint32_t(std::min<size_t>(mBatch.size(), kMaxBatch));

        NXMLNode document(NXMLNodeType::Document);
        auto* events = document.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, "events"));
        for (uint32_t i = 0; i < mBatchSize; ++i)
            events->AddChild(mBatch[i].data.Serialise());
        // A UTF-8 XML declaration comes first, then one "events" element holding the Serialise
        // output of each event sent.
        const NString text = NString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + NXMLEncoder::Encode(document);
        mClient->SetMessageBodyBuffer(text.GetData(NStringEncoding::UTF8));
        // Posts to the address followed by "/" and the token. If the post cannot be queued, the
        // uploader finishes and the events stay stored.
        if (!Post(mServiceAddress + "/" + GetToken(), kStateAwaitingEvents))
            SetState(kStateFinished);
        return false;
    }

    // The current session may still gain events, so it stays idle and reports nothing more to do
    // for now; an older session with no events left is closed on the service.
    if (mIsCurrent)
        return true;
    Terminate();
    return false;
}

void CVodirAnalyticsSessionUploader::Terminate()
{
    // The terminate request carries an empty body in place of the events sent last.
    mClient->SetMessageBodyBuffer(NData());
    if (!Post(mServiceAddress + "/" + GetToken() + "/terminate", kStateAwaitingTerminate))
        SetState(kStateFinished);
}

void CVodirAnalyticsSessionUploader::DeleteEvents(const std::vector<int64_t>& rows)
{
    // Deleting each row's values before the row itself, inside one transaction, keeps the two
    // tables in step.
    mDB->TransactionBegin();
    for (int64_t row : rows)
    {
        mDB->Execute(MakeQuery("DELETE FROM EventPairs WHERE Event = ?1;", row));
        mDB->Execute(MakeQuery("DELETE FROM Events WHERE Event = ?1;", row));
    }
    mDB->TransactionCommit();
}

void CVodirAnalyticsSessionUploader::RunProcessing()
{
    // Exactly the rows that were sent go.
    const size_t count = std::min<size_t>(mBatchSize, mBatch.size());
    std::vector<int64_t> sent;
    for (size_t i = 0; i < count; ++i)
        sent.push_back(mBatch[i].row);
    // The sent events are dropped from the front of the batch before their rows are deleted.
    mBatch.erase(mBatch.begin(), mBatch.begin() + std::ptrdiff_t(count));
    DeleteEvents(sent);
    mBatchSize = 0;
    SetState(kStateIdle);
}

void CVodirAnalyticsSessionUploader::RunCleanup()
{
    // The session's remaining rows go with it: nothing could ever send them.
    mDB->TransactionBegin();
    // Values are deleted by way of the session's events before the events themselves, since
    // afterwards the subquery would find none.
    mDB->Execute(MakeQuery("DELETE FROM EventPairs WHERE Event IN (SELECT Event FROM Events WHERE ID = ?1);",
                           mSessionID));
    mDB->Execute(MakeQuery("DELETE FROM Events WHERE ID = ?1;", mSessionID));
    mDB->Execute(MakeQuery("DELETE FROM Sessions WHERE ID = ?1;", mSessionID));
    mDB->TransactionCommit();
    SetState(kStateFinished);
}

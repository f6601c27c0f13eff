/*
 * Keeps a local copy of a file current from a URL through a CClientHTTP it listens to.
 * Construction sends a GET with the saved ETag. Three things try to end the update: the reply in
 * DoMessage, a transport failure, and a time-out in WaitForEnd. BeginEnding lets only the first
 * through; it sets mFinished or mFailed under mStateLock, wakes waiters and broadcasts. GetFile
 * returns the local copy or the fallback, waiting first when the URL matches a suffix from the
 * update-before-use list. That list is itself a CUpdatingFile, held in sUpdateBeforeUseFiles until
 * GetSynchURLs first parses it into gSynchURLs.
 */
#include "Network/CUpdatingFile.h"

#include "NFileUtilities.h"
#include "NArray.h"
#include "NDictionary.h"
#include "NPropertyList.h"

#include <chrono>

std::unique_ptr<CUpdatingFile> CUpdatingFile::sUpdateBeforeUseFiles;

namespace
{
// Guards the list object and the parsed suffixes; GetSynchURLs holds it while the list file
// downloads.
NMutex gListLock;
std::vector<NString> gSynchURLs; // guarded by gListLock
// Set only once a registered list has been read, so a list registered later still counts.
bool gSynchURLsRead = false;     // guarded by gListLock

// Time a waiter allows beyond the request's own limit, for the thread to report it.
constexpr uint32_t kWaitGraceSeconds = 5;

bool EndsWithNoCase(const NString& text, const NString& suffix)
{
    return text.GetLower().EndsWith(suffix.GetLower());
}

NString GetTextBefore(const NString& text, char separator)
{
    const std::string& bytes = text.GetStdString();
    const size_t found = bytes.find(separator);
    // Empty when the separator is absent, which makes callers skip that check.
    return found == std::string::npos ? NString() : NString(std::string_view(bytes).substr(0, found));
}
} // namespace

CUpdatingFile::CUpdatingFile(const NFile& fallback, const NFile& local, const NString& url, bool allowed,
                             uint32_t timeoutSeconds)
    : CUpdatingFile(fallback, local, url, allowed, timeoutSeconds, StartLater{})
{
    StartUpdate();
}

CUpdatingFile::CUpdatingFile(const NFile& fallback, const NFile& local, const NString& url, bool allowed,
                             uint32_t timeoutSeconds, StartLater)
    : mLocalFile(local), mFallbackFile(fallback), mETagFile(local.GetPath() + ".etag"), mURL(url),
      mClient(CClientHTTP::Create(NString())), mDebugFile(local.GetParent().GetChild("NetworkDebug.txt")),
      mTimeoutSeconds(timeoutSeconds)
{
    // Registers for the client's broadcasts, which arrive in DoMessage.
    mClient->AddListener(this);
    if (allowed)
        mStartPending = true;
    else
        EndAsFailed();
}

void CUpdatingFile::StartUpdate()
{
    if (!mStartPending)
        return;
    mStartPending = false;
    // With a saved ETag the server may answer 304, which keeps the copy.
    const NString etag = mETagFile.IsFile() ? NFileUtilities::GetFileText(mETagFile, NStringEncoding::UTF8)
                                            : NString();
    SendHttpRequest(etag);
}

CUpdatingFile::~CUpdatingFile()
{
    // No message of the client may still be in DoMessage when the members go.
    RemoveFromBroadcasters();
    mClient.reset();
}

void CUpdatingFile::SendHttpRequest(const NString& etag)
{
    if (mURL.IsEmpty())
    {
        EndAsFailed();
        return;
    }
    if (mDebugFile.IsFile())
        mClient->SetDebugFile(mDebugFile, false);

    // The User-Agent survives RemoveHeaders; everything else, including an earlier If-None-Match,
    // is cleared.
    const NString agent = mClient->GetHeader("User-Agent");
    mClient->RemoveHeaders();
    if (agent.IsNotEmpty())
        mClient->SetHeader("User-Agent", agent);
    if (etag.IsNotEmpty())
        mClient->SetHeader("If-None-Match", etag);
    mClient->SetTimeoutSeconds(mTimeoutSeconds, kHTTPTimeoutResolve, kHTTPTimeoutEnd);
    if (mClient->GetURLAsync(mURL, kHTTPMethodGET) != 0)
        EndAsFailed();
}

void CUpdatingFile::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message == kMsgHTTPStatus)
    {
        const auto* status = static_cast<const MsgHTTPStatus*>(param);
        if (status->status == kHTTPStatusUnexpectedDisconnect)
            EndAsFailed();
        return;
    }
    if (message != kMsgHTTPComplete)
        return;

    const MsgHTTPComplete reply = *static_cast<const MsgHTTPComplete*>(param);
    if (reply.statusCode == 200 && reply.body.IsNotEmpty())
    {
        // Claims the ending before writing, so a time-out cannot report failure while the new copy
        // is going in.
        if (!BeginEnding())
            return;
        // Written beside the copy and moved over it, so a failed write leaves the earlier copy whole.
        bool written = false;
        {
            StNMutex hold(mFileLock);
            // Example: local "x.plist" is written as "x.plist.download" and renamed over it;
            // GetFile takes mFileLock too, so it sees either the old copy or the new one.
            const NFile partial(mLocalFile.GetPath() + ".download");
            NFile moving(partial);
            written = NSucceeded(NFile(partial).SetData(reply.body)) && NSucceeded(moving.RenameTo(mLocalFile));
            if (!written)
                NFile(partial).Delete();
        }
        if (!written)
        {
            {
                std::lock_guard hold(mStateLock);
                mFailed.store(true);
            }
            mStateChanged.notify_all();
            OnFail();
            return;
        }
        RecordEtag(reply.headers);
        {
            std::lock_guard hold(mStateLock);
            // mUpdated keeps its initial true, so HasUpdated turns true.
            mFinished.store(true);
        }
        mStateChanged.notify_all();
        OnFileReady();
    }
    else if (reply.statusCode == 304)
    {
        // Not modified: the update is finished, but HasUpdated stays false.
        EndAsFinished(false);
    }
    else
    {
        // 400 and above, and every reply that brings no new copy (a 200 without a body, a redirect that
        // is not followed): the update ends as failed, keeping the copy there is.
        EndAsFailed();
    }
}

bool CUpdatingFile::BeginEnding()
{
    // exchange returns the earlier value, so only the first caller sees false and gets true back.
    return !mEnding.exchange(true);
}

void CUpdatingFile::EndAsFailed()
{
    if (!BeginEnding())
        return;
    {
        // The flag is set under mStateLock before notifying, so a waiter testing it under that
        // lock cannot miss the wake-up.
        std::lock_guard hold(mStateLock);
        mFailed.store(true);
    }
    mStateChanged.notify_all();
    OnFail();
}

void CUpdatingFile::EndAsFinished(bool updated)
{
    if (!BeginEnding())
        return;
    {
        std::lock_guard hold(mStateLock);
        mUpdated.store(updated);
        mFinished.store(true);
    }
    mStateChanged.notify_all();
    OnFileReady();
}

void CUpdatingFile::OnFileReady()
{
    BroadcastMessage(kMsgUpdatingFileReady, this);
}

void CUpdatingFile::OnFail()
{
    BroadcastMessage(kMsgUpdatingFileFailed, this);
}

void CUpdatingFile::RecordEtag(const KHTTPHeaderList& headers)
{
    // A reply without an ETag removes the saved one, so the next request sends no stale
    // If-None-Match.
    const NString etag = headers.GetValue("etag");
    if (etag.IsNotEmpty())
        NFileUtilities::SetFileText(mETagFile, etag, NStringEncoding::UTF8);
    else if (mETagFile.Exists())
        mETagFile.Delete();
}

bool CUpdatingFile::WaitForEnd()
{
    // Example: a time-out of 0 waits 60 + 5 = 65 seconds, and one of 30 waits 35.
    const uint32_t limit = (mTimeoutSeconds == 0 ? kUnlimitedWaitSeconds : mTimeoutSeconds) + kWaitGraceSeconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    auto ended = [this] { return mFinished.load() || mFailed.load(); };
    {
        std::unique_lock hold(mStateLock);
        if (mStateChanged.wait_until(hold, deadline, ended))
            return true;
    }
    // Out of time: the update fails and its request goes, unless an ending is already on its way.
    if (BeginEnding())
    {
        {
            std::lock_guard hold(mStateLock);
            mFailed.store(true);
        }
        mStateChanged.notify_all();
        mClient->Cancel(false);
        OnFail();
        return true;
    }
    // Another ending claimed first but has not yet set its flag; wait for it without a deadline.
    std::unique_lock hold(mStateLock);
    mStateChanged.wait(hold, ended);
    return true;
}

void CUpdatingFile::Wait()
{
    WaitForEnd();
}

NFile CUpdatingFile::GetFile()
{
    if (ShouldGetFileSynchronously())
        WaitForEnd();
    StNMutex hold(mFileLock);
    return mLocalFile.IsFile() ? mLocalFile : mFallbackFile;
}

bool CUpdatingFile::ShouldGetFileSynchronously()
{
    // The list file itself always waits, which also keeps it from calling GetSynchURLs, which
    // holds gListLock while reading it.
    if (mIsListFile.load())
        return true;
    const std::vector<NString> suffixes = GetSynchURLs();
    if (suffixes.empty())
        return false;
    const NString beforeQuery = GetTextBefore(mURL, '?');
    const NString beforeFragment = GetTextBefore(mURL, '#');
    for (const NString& suffix : suffixes)
    {
        if (mURL.EqualTo(suffix, kNStringNoCase) || EndsWithNoCase(mURL, suffix))
            return true;
        if (beforeQuery.IsNotEmpty() && EndsWithNoCase(beforeQuery, suffix))
            return true;
        if (beforeFragment.IsNotEmpty() && EndsWithNoCase(beforeFragment, suffix))
            return true;
    }
    return false;
}

void CUpdatingFile::InitSynchronouslyDownloadedFiles(const NFile& fallback, const NFile& local, const NString& url,
                                                     bool allowed)
{
    // Uses the public constructor, so the download starts at once.
    auto file = std::make_unique<CUpdatingFile>(fallback, local, url, allowed, 60);
    file->mIsListFile.store(true);
    // The replaced list object is destroyed at the end of the function, after gListLock is
    // released.
    std::unique_ptr<CUpdatingFile> replaced;
    {
        StNMutex hold(gListLock);
        replaced = std::move(sUpdateBeforeUseFiles);
        sUpdateBeforeUseFiles = std::move(file);
    }
}

std::vector<NString> CUpdatingFile::ParseSynchURLs(const NData& propertyList)
{
    std::vector<NString> suffixes;
    const NVariant document = NPropertyList::Decode(propertyList);
    // Anything but a top-level dictionary with a "Files" array yields no suffixes; non-string
    // entries are dropped.
    const NDictionary* dictionary = document.GetValue<NDictionary>();
    if (dictionary == nullptr)
        return suffixes;
    const NVariant files = dictionary->GetValue("Files");
    if (const NArray* list = files.GetValue<NArray>())
        list->ForEach(
            [&suffixes](size_t, const NVariant& item)
            {
                if (const NString* text = item.GetValue<NString>())
                    suffixes.push_back(*text);
            });
    return suffixes;
}

std::vector<NString> CUpdatingFile::GetSynchURLs()
{
    StNMutex hold(gListLock);
    if (!gSynchURLsRead && sUpdateBeforeUseFiles)
    {
        // Waits for the list download (up to 65 seconds) while holding gListLock, so other callers
        // wait too.
        const NFile file = sUpdateBeforeUseFiles->GetFile();
        if (file.IsFile())
        {
            const std::vector<NString> suffixes = ParseSynchURLs(file.GetData());
            gSynchURLs.insert(gSynchURLs.end(), suffixes.begin(), suffixes.end());
        }
        // The list object is dropped after one read; a missing file leaves the suffixes empty
        // until ResetSynchURLs.
        sUpdateBeforeUseFiles.reset();
        gSynchURLsRead = true;
    }
    return gSynchURLs;
}

void CUpdatingFile::ResetSynchURLs()
{
    // Declared before the lock guard, so the dropped object is destroyed after the lock is
    // released.
    std::unique_ptr<CUpdatingFile> dropped;
    StNMutex hold(gListLock);
    dropped = std::move(sUpdateBeforeUseFiles);
    gSynchURLs.clear();
    gSynchURLsRead = false;
}

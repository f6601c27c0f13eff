/*
 * Connects one client to the shared transfer thread. The constructor fetches the thread, and
 * FinishCreate then registers a shared pointer to the client and keeps the returned id; every
 * later request, busy check and cancel goes through that id. A multipart form built up by the
 * AddMultipart methods leaves this object only when the thread accepts a request. mThread is
 * loaded again on each call because the thread clears it when it shuts down, and calls made after
 * that fail or do nothing.
 */
#include "Network/CClientHTTP_curl.h"

#include "Network/CClientHTTPThread_curl.h"
#include "Network/CVodirNetworkUtilities.h"

#include <curl/curl.h>

CClientHTTP_curl::CClientHTTP_curl(const NString& userAgent)
    : CClientHTTP(userAgent), mThread(CClientHTTPThread_curl::Get())
{
}

// This is separate from the constructor because registering needs a shared_ptr to the finished
// object; until it runs, mClientID stays 0.
void CClientHTTP_curl::FinishCreate(const std::shared_ptr<CClientHTTP_curl>& self)
{
    mClientID = mThread.load()->ObtainClient(self);
}

CClientHTTP_curl::~CClientHTTP_curl()
{
    // The id is unregistered only while the thread still exists, and a form never handed to a
    // request is freed here.
    if (CClientHTTPThread_curl* thread = mThread.load())
        thread->ReleaseClient(mClientID);
    if (mFormFirst != nullptr)
        curl_formfree(mFormFirst);
}

int CClientHTTP_curl::GetURLAsync(const NString& url, HTTPMethod method)
{
    CClientHTTPThread_curl* thread = mThread.load();
    if (thread == nullptr)
        return -8;

    // A body the caller wrote chunked goes out plain, its length announced by libcurl.
    if (mHeaders.HasValue("Transfer-Encoding") && mHeaders.GetValue("Transfer-Encoding") == "chunked")
    {
        mHeaders.RemoveValues("Transfer-Encoding");
        NData decoded;
        if (CVodirNetworkUtilities::DecodeChunkedEncoding(mBody, decoded))
            mBody = decoded;
    }

    // The pending form goes with the request, which owns it from now on; a method without a body drops it.
    curl_httppost* form = mFormFirst;

    // The connect time-out covers the resolve-to-send range and the transfer time-out covers the
    // send-to-end range. Both pass through uint32_t before being widened to the uint64_t
    // parameters.
    const bool accepted = thread->RequestURL(
        mClientID, url, method, mHeaders, mBody, uint32_t(GetTimeoutSeconds(kHTTPTimeoutResolve, kHTTPTimeoutSend)),
        uint32_t(GetTimeoutSeconds(kHTTPTimeoutSend, kHTTPTimeoutEnd)), mCertificatePassword, mCertificateData,
        !mCertificateChecksOff, mAcceptCompressed, form, mDownloadBody, mSaveData, mSaveCertificate);
    if (!accepted)
        return -8;
    // After a rejection the form stays with this client for a later request or for the destructor;
    // after acceptance it is forgotten here so it is not freed twice.
    if (form != nullptr)
        mFormFirst = mFormLast = nullptr;
    return 0;
}

bool CClientHTTP_curl::IsBusy()
{
    CClientHTTPThread_curl* thread = mThread.load();
    return thread != nullptr && thread->IsBusy(mClientID);
}

void CClientHTTP_curl::Cancel(bool)
{
    CClientHTTPThread_curl* thread = mThread.load();
    // A cancel is queued only when the id has at least one pending request; the bool argument is
    // never read.
    if (thread != nullptr && thread->GetPendingCount(mClientID) >= 1)
        thread->CancelRequest(mClientID);
}

bool CClientHTTP_curl::AddMultipartData(const char* name, const char* contentType, const NData& data)
{
    if (name == nullptr || contentType == nullptr)
        return false;
    // An empty part still needs a valid pointer, or libcurl would take the length of a C string.
    static const char kNothing[1] = {0};
    const char* bytes = data.IsEmpty() ? kNothing : reinterpret_cast<const char*>(data.GetData());
    // CURLFORM_COPYCONTENTS copies the bytes, so `data` need not outlive this call. The explicit
    // length keeps binary data that contains zero bytes whole.
    return curl_formadd(&mFormFirst, &mFormLast, CURLFORM_COPYNAME, name, CURLFORM_CONTENTTYPE, contentType,
                        CURLFORM_COPYCONTENTS, bytes, CURLFORM_CONTENTSLENGTH, long(data.GetSize()),
                        CURLFORM_END) == CURL_FORMADD_OK;
}

bool CClientHTTP_curl::AddMultipartFile(const char* name, const char* path)
{
    if (name == nullptr || path == nullptr)
        return false;
    // Only the path is recorded here; libcurl reads the file's contents later, when the form is
    // sent.
    return curl_formadd(&mFormFirst, &mFormLast, CURLFORM_COPYNAME, name, CURLFORM_FILE, path, CURLFORM_END) ==
           CURL_FORMADD_OK;
}

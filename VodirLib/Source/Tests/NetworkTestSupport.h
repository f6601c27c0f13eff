#pragma once

// A local HTTP(S) server on 127.0.0.1 and a listener that records an HTTP client's messages.

#include "Network/CClientHTTP.h"

#include "NListener.h"
#include "NThread.h"

// Room for every connection of the many-requests test at once; the default of 5 drops connects under load.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A server on an ephemeral port of 127.0.0.1, running on its own thread for the life of the object.
class NetworkTestServer
{
  public:
    NetworkTestServer() : mServer(std::make_unique<httplib::Server>()) { Prepare(); }
    // An https server with the given certificate and key (it takes neither over).
    NetworkTestServer(X509* certificate, EVP_PKEY* key)
        : mServer(std::make_unique<httplib::SSLServer>(certificate, key))
    {
        Prepare();
    }

    ~NetworkTestServer() { Stop(); }

    httplib::Server& Get() { return *mServer; }

    // Starts listening; false when no port could be bound.
    bool Start()
    {
        mPort = mServer->bind_to_any_port("127.0.0.1");
        if (mPort <= 0)
            return false;
        mThread = std::thread([this] { mServer->listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mServer->is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return mServer->is_running();
    }

    void Stop()
    {
        if (mThread.joinable())
        {
            mServer->stop();
            mThread.join();
        }
    }

    int GetPort() const { return mPort; }
    NString GetURL(const std::string& path, const char* scheme = "http") const
    {
        return NString(std::string(scheme) + "://127.0.0.1:" + std::to_string(mPort) + path);
    }

  private:
    void Prepare()
    {
        // Enough workers for every client of a test at once; one request per connection, so an idle
        // connection never holds a worker.
        mServer->new_task_queue = [] { return new httplib::ThreadPool(64); };
        mServer->set_keep_alive_max_count(1);
    }

    std::unique_ptr<httplib::Server> mServer;
    std::thread mThread;
    int mPort = 0;
};

// A self-signed certificate for 127.0.0.1 with its key.
class NetworkTestCertificate
{
  public:
    NetworkTestCertificate()
    {
        mKey = EVP_EC_gen("P-256");
        mCertificate = X509_new();
        X509_set_version(mCertificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(mCertificate), long(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7FFFFFFF));
        X509_gmtime_adj(X509_getm_notBefore(mCertificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(mCertificate), 86400);
        X509_set_pubkey(mCertificate, mKey);
        X509_NAME* name = X509_get_subject_name(mCertificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        X509_set_issuer_name(mCertificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, mCertificate, mCertificate, nullptr, nullptr, 0);
        if (X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"))
        {
            X509_add_ext(mCertificate, names, -1);
            X509_EXTENSION_free(names);
        }
        if (X509_EXTENSION* basic = X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE"))
        {
            X509_add_ext(mCertificate, basic, -1);
            X509_EXTENSION_free(basic);
        }
        X509_sign(mCertificate, mKey, EVP_sha256());
    }

    ~NetworkTestCertificate()
    {
        X509_free(mCertificate);
        EVP_PKEY_free(mKey);
    }

    NetworkTestCertificate(const NetworkTestCertificate&) = delete;
    NetworkTestCertificate& operator=(const NetworkTestCertificate&) = delete;

    bool IsValid() const { return mKey != nullptr && mCertificate != nullptr; }
    X509* GetCertificate() const { return mCertificate; }
    EVP_PKEY* GetKey() const { return mKey; }

    // Writes the certificate as PEM.
    bool WritePEM(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr)
            return false;
        const bool written = PEM_write_X509(file, mCertificate) == 1;
        std::fclose(file);
        return written;
    }

  private:
    EVP_PKEY* mKey = nullptr;
    X509* mCertificate = nullptr;
};

// One message as a listener saw it.
struct HTTPLoggedMessage
{
    NBroadcastMsg code = 0;
    NString thread;
    uint32_t status = 0;     // 'htst'
    uint32_t failure = 0;    // 'htst'
    uint32_t statusCode = 0; // 'htcm', 'htrh'
    KHTTPHeaderList headers; // 'htcm', 'htrh'
    NData data;              // 'htrd' chunk, 'htcm' body
    int64_t total = 0;       // 'htpr'
    int64_t current = 0;     // 'htpr'
    uint32_t percent = 0;    // 'htpr'
};

// Records every message of the clients it listens to.
class HTTPMessageLog : public NListener
{
  public:
    ~HTTPMessageLog() override { RemoveFromBroadcasters(); }

    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        HTTPLoggedMessage logged;
        logged.code = message;
        logged.thread = NThread::GetName();
        if (message == kMsgHTTPStatus)
        {
            const auto* status = static_cast<const MsgHTTPStatus*>(param);
            logged.status = status->status;
            logged.failure = status->failure;
        }
        else if (message == kMsgHTTPComplete)
        {
            const auto* complete = static_cast<const MsgHTTPComplete*>(param);
            logged.statusCode = complete->statusCode;
            logged.headers = complete->headers;
            logged.data = complete->body;
        }
        else if (message == kMsgHTTPReceiveHeader)
        {
            const auto* header = static_cast<const MsgHTTPReceiveHeader*>(param);
            logged.statusCode = header->statusCode;
            logged.headers = header->headers;
        }
        else if (message == kMsgHTTPReceiveData)
        {
            logged.data = static_cast<const MsgHTTPReceiveData*>(param)->data;
        }
        else if (message == kMsgHTTPProgress)
        {
            const auto* progress = static_cast<const MsgHTTPProgress*>(param);
            logged.total = progress->total;
            logged.current = progress->current;
            logged.percent = progress->percent;
        }
        std::lock_guard hold(mLock);
        if (IsEnd(logged))
            ++mEnds;
        mMessages.push_back(std::move(logged));
        mChanged.notify_all();
    }

    // Waits until `count` requests ended (completion, cancel or failure); false after `seconds`.
    bool WaitForEnds(size_t count = 1, int seconds = 30)
    {
        std::unique_lock hold(mLock);
        return mChanged.wait_for(hold, std::chrono::seconds(seconds), [&] { return mEnds >= count; });
    }

    std::vector<HTTPLoggedMessage> GetMessages()
    {
        std::lock_guard hold(mLock);
        return mMessages;
    }

    // The codes in order, without progress messages.
    std::vector<NBroadcastMsg> GetCodesWithoutProgress()
    {
        std::vector<NBroadcastMsg> codes;
        for (const HTTPLoggedMessage& message : GetMessages())
            if (message.code != kMsgHTTPProgress)
                codes.push_back(message.code);
        return codes;
    }

    std::vector<HTTPLoggedMessage> GetMessages(NBroadcastMsg code)
    {
        std::vector<HTTPLoggedMessage> found;
        for (const HTTPLoggedMessage& message : GetMessages())
            if (message.code == code)
                found.push_back(message);
        return found;
    }

  private:
    static bool IsEnd(const HTTPLoggedMessage& message)
    {
        return message.code == kMsgHTTPComplete ||
               (message.code == kMsgHTTPStatus &&
                (message.status == kHTTPStatusCancelled || message.status == kHTTPStatusUnexpectedDisconnect));
    }

    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<HTTPLoggedMessage> mMessages;
    size_t mEnds = 0;
};

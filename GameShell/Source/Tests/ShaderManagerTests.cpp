/*
 * Tests the shader manager singleton: how it finds compiled effects in a data folder and in an
 * update folder, how it checks Ed25519 signatures, and how it reports missing effects by HTTP
 * POST. The fixture starts an in-process httplib server on a free loopback port. It writes
 * registry settings so the manager's update URL points at that server, creates both folders and
 * resets the manager. It also injects a network check that reads `online` at call time. Tests call
 * SetFolders to hand over the folders and this fixture's freshly generated public key, and they
 * read what the server recorded through Reports().
 */
#include "GameShellFixture.h"

#include "Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h"
#include "Marendo3/CShaderManager.h"
#include "Marendo3/CShaderManagerLink.h"
#include "Registry/CBrixRegistryAccessors.h"

#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>
#include <httplib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace ShaderManagerTests
{
// One recorded POST; hasName is kept apart from name because get_header_value gives an empty
// string both for an absent header and for an empty one.
struct Report
{
    std::string name;
    std::string contentType;
    std::string body;
    bool hasName = false;
    std::string path;
};

// The update service on 127.0.0.1: records every POST.
class UpdateServer
{
  public:
    UpdateServer()
    {
        mServer.set_keep_alive_max_count(1);
        mServer.Post(R"(/.*)",
                     [this](const httplib::Request& request, httplib::Response& response)
                     {
                         std::lock_guard lock(mGuard);
                         mReports.push_back({request.get_header_value("ShaderName"),
                                             request.get_header_value("Content-Type"), request.body,
                                             request.has_header("ShaderName"), request.path});
                         // Every report is answered with an error status, so the tests check only
                         // what the manager sent, not how it treats a success.
                         response.status = 500;
                     });
        // The port is picked here, in the constructor, and `server` is a fixture member, so mPort
        // is already set when SetUp builds the update domain from it.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread; the loop below waits until the
        // server is accepting, so a report sent by the first test cannot arrive before listening
        // starts.
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running())
            std::this_thread::yield();
    }
    ~UpdateServer()
    {
        // stop() must come before join(), or listen_after_bind never returns and the join hangs.
        mServer.stop();
        mThread.join();
    }
    // Returns a copy taken under the lock, so a test can inspect it while the server thread keeps
    // appending.
    std::vector<Report> Reports()
    {
        std::lock_guard lock(mGuard);
        return mReports;
    }
    int mPort = 0;

  private:
    httplib::Server mServer;
    std::thread mThread;
    std::mutex mGuard;
    std::vector<Report> mReports;
};

std::string BufferText(TvnDirect3DXBuffer& buffer)
{
    // Copies exactly GetBufferSize bytes, so the effect data needs no terminating zero and may
    // contain zero bytes.
    return std::string(static_cast<const char*>(buffer.GetBufferPointer()), buffer.GetBufferSize());
}

class ShaderManager : public GameShellFixture
{
  protected:
    void SetUp() override
    {
        GameShellFixture::SetUp();
        game = std::make_unique<CVodirGame>();
        game->InitialiseProperties();
        const NString key = Brixwin::GetBrixAppRegistryKey();
        SetBrixRegistryString(key, "UpdateServerProtocol", "http://", HKEY_CURRENT_USER);
        SetBrixRegistryString(key, "UpdateServerDomain",
                              NString("update.vodir.invalid:" + std::to_string(server.mPort)), HKEY_CURRENT_USER);
        SetBrixRegistryString(key, "AutoUpdateHostNameShaders", "127.0.0.1", HKEY_CURRENT_USER);
        preferences = Child("Preferences/macshaders");
        dataRoot = Child("Data/macshaders");
        preferences.CreateDirectory();
        dataRoot.CreateDirectory();
        // The manager is a process-wide singleton, so state left by an earlier test is cleared
        // here and again in TearDown.
        manager().ResetForTesting();
        // The lambda reads `online` on every check, so a test can flip it between calls.
        manager().SetNetworkCheck([this] { return online; });
        // The test's own key pair stands for the bundle's.
        signer.AccessPrivateKey().GenerateRandom(random);
        // The public key is taken from a verifier built on the signer, and its 32 raw bytes become
        // key32, so only signatures made by Sign() verify against it.
        CryptoPP::ed25519Verifier verifier(signer);
        const auto& publicKey = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
        key32 = NData(32, publicKey.GetPublicKeyBytePtr());
    }
    void TearDown() override
    {
        manager().ResetForTesting();
        game.reset();
        GameShellFixture::TearDown();
    }
    static CShaderManager& manager() { return CShaderManager::Get(); }
    void SetFolders()
    {
        // Effects are looked up as "<name>.fxo"; preferences is the update folder, which needs a
        // signature, and dataRoot is the plain data folder.
        manager().SetShaderUpdateFolders(".fxo", preferences, dataRoot, VFile());
        manager().SetUpdateKey(key32);
    }
    NData Sign(const std::string& data)
    {
        // The buffer is sized to the Ed25519 signature length, and the signature covers the raw
        // bytes of `data`.
        NData signature(CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH);
        signer.SignMessage(random, reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                           signature.GetMutableData());
        return signature;
    }
    // Replaces the whole file content with the text bytes, without a terminating zero.
    static void Write(NFile file, const std::string& text) { file.SetData(NData(text.size(), text.data())); }

    // Declared first, so the server exists before SetUp runs and is destroyed after the other
    // members.
    UpdateServer server;
    std::unique_ptr<CVodirGame> game;
    NFile preferences, dataRoot;
    bool online = true;
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::ed25519Signer signer;
    NData key32;
};

TEST_F(ShaderManager, LookupOrderAndFolders)
{
    TvnDirect3DXBuffer buffer(0);
    TvnDirect3DXBuffer* slot = &buffer;
    // The same name sits in both folders; HasShader returns the data-folder copy ("root"), never
    // the update copy.
    Write(dataRoot.GetChild("water.fxo"), "root");
    Write(preferences.GetChild("water.fxo"), "prefs");
    // Before the folders are set: nothing read, nothing sent.
    EXPECT_FALSE(manager().HasShader("water", &buffer));
    EXPECT_FALSE(manager().HandleMissingShader("nowhere", "text", &slot));

    SetFolders();
    EXPECT_TRUE(manager().HasShader("water", &buffer));
    EXPECT_EQ(BufferText(buffer), "root");
    // A null name or a null output buffer makes HasShader return false.
    EXPECT_FALSE(manager().HasShader(nullptr, &buffer));
    EXPECT_FALSE(manager().HasShader("water", nullptr));

    // Only in the update folder: HandleMissingShader only, and only with a valid signature.
    Write(preferences.GetChild("sky.fxo"), "update");
    // A file that exists only in the update folder is invisible to HasShader.
    EXPECT_FALSE(manager().HasShader("sky", &buffer));
    // No "sky.fxo.sig" exists yet, so the update copy is rejected.
    EXPECT_FALSE(manager().HandleMissingShader("sky", nullptr, &slot)) << "unsigned";
    preferences.GetChild("sky.fxo.sig").SetData(Sign("tampered"));
    EXPECT_FALSE(manager().HandleMissingShader("sky", nullptr, &slot)) << "wrong signature";
    preferences.GetChild("sky.fxo.sig").SetData(Sign("update"));
    // With a signature over the exact file bytes, the effect is loaded into the buffer through the
    // slot.
    EXPECT_TRUE(manager().HandleMissingShader("sky", nullptr, &slot));
    EXPECT_EQ(BufferText(buffer), "update");
    // The earlier failed calls sent nothing either: before SetFolders nothing is reported, and the
    // "sky" calls pass no text.
    EXPECT_TRUE(server.Reports().empty());
    EXPECT_FALSE(manager().HasUpdatedShaderCache());
}

TEST_F(ShaderManager, MissingEffectIsReportedOncePerCall)
{
    TvnDirect3DXBuffer buffer(0);
    TvnDirect3DXBuffer* slot = &buffer;
    SetFolders();
    // While offline, a missing effect is neither found nor reported.
    online = false;
    EXPECT_FALSE(manager().HandleMissingShader("fog", "source", &slot));
    EXPECT_TRUE(server.Reports().empty());

    online = true;
    // Each call posts its own report, even for a name already reported; a null text gives an empty
    // body, and a null name leaves out the ShaderName header while the text is still sent.
    EXPECT_FALSE(manager().HandleMissingShader("fog", "float4 main() {}", &slot));
    EXPECT_FALSE(manager().HandleMissingShader("fog", nullptr, &slot));
    EXPECT_FALSE(manager().HandleMissingShader(nullptr, "text only", &slot));
    const std::vector<Report> reports = server.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].name, "fog");
    EXPECT_EQ(reports[0].contentType, "text/plain;charset=utf-8");
    EXPECT_EQ(reports[0].body, "float4 main() {}");
    EXPECT_EQ(reports[0].path, "/autoupdate/shaders/fog");
    EXPECT_EQ(reports[1].body, "");
    EXPECT_FALSE(reports[2].hasName);
    EXPECT_EQ(reports[2].body, "text only");

    // The host setting replaces only the host.
    const std::string url = CShaderManager::GetShaderUpdateURL("fog").GetUTF8();
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(server.mPort) + "/autoupdate/shaders/fog");
}

TEST_F(ShaderManager, RendererAsksThroughTheLink)
{
    // Install makes the manager answer through the global link; the test clears the link at its
    // end so later tests do not reach this manager.
    CShaderManagerLink::Install();
    Write(dataRoot.GetChild("water.fxo"), "root");
    SetFolders();
    online = false;
    ID3DXBuffer* buffer = nullptr;
    // The buffer comes back through the reference argument.
    ASSERT_TRUE(QV::GetShaderManagerLink().HasShader("water", buffer));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize()), "root");
    // Unknown to the manager and to the engine: no effect, and no compile result to take in its place.
    EXPECT_FALSE(QV::GetShaderManagerLink().HasShader("unknown", buffer));
    EXPECT_FALSE(QV::GetShaderManagerLink().HandleMissingShader("unknown", nullptr, buffer));
    // The test releases the buffer it received; the two failed calls did not replace it.
    buffer->Release();
    QV::SetShaderManagerLink(nullptr);
}

TEST_F(ShaderManager, SignatureCheck)
{
    const std::string data = "effect";
    // VerifySignature is static and works without folders; below, a signature over other data, a
    // 3-byte signature and a 31-byte key are each rejected.
    EXPECT_TRUE(CShaderManager::VerifySignature(NData(data.size(), data.data()), Sign(data), key32));
    EXPECT_FALSE(CShaderManager::VerifySignature(NData(data.size(), data.data()), Sign("other"), key32));
    EXPECT_FALSE(CShaderManager::VerifySignature(NData(data.size(), data.data()), NData(3), key32));
    EXPECT_FALSE(CShaderManager::VerifySignature(NData(data.size(), data.data()), Sign(data), NData(31)));
}
} // namespace ShaderManagerTests

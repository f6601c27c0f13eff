#pragma once

#include "GameLibFixture.h"

#include "Alerts/CVodirAlert.h"
#include "Alerts/CVodirAlertManager.h"
#include "Game/CVodirGameProperties.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Rules/CGameRulesLoader.h"
#include "Rules/CMachine.h"

#include "NXMLEncoder.h"

#include <memory>
#include <vector>

// The game's key in rules tests: both the game properties' key and the host's setup key.
inline constexpr const char* kRulesTestKey = "Software\\Vodir\\RulesTest\\Setup";

// The game's answers to the rules in tests.
class RulesTestHost : public Rules::CGameRulesHost
{
  public:
    NString GetSetupRegistryPath() override { return kRulesTestKey; }
    NString GetRulesLanguageName() override { return mLanguage; }
    bool HasRendererChanged() override { return mRendererChanged; }

    NString mLanguage;
    bool mRendererChanged = false;
};

// Answers every pushed alert at once with a fixed button, as a synchronous manager would.
class RulesTestAlertManager : public CVodirAlertManager
{
  public:
    void Push(CVodirAlert& alert) override
    {
        mShown.push_back(alert.GetUUID());
        if (const CVodirAlert::Callback callback = alert.GetCallBack())
            callback(&alert, mAnswer);
    }
    int mAnswer = 5;
    std::vector<NString> mShown;
};

// A fresh registry, the test host and alert manager installed, the game key set.
class RulesFixture : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        mSavedKey = CVodirGameProperties::Get()->GetPropertyString(kKPropertyAppRegistry);
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, kRulesTestKey);
        Rules::CGameRulesLoader::SetHost(&mHost);
        CVodirAlert::SetManager(&mAlerts);
    }
    void TearDown() override
    {
        CVodirAlert::SetManager(nullptr);
        Rules::CGameRulesLoader::SetHost(nullptr);
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, mSavedKey);
        GameLibRegistryFixture::TearDown();
    }

    // The first element of a document, kept alive by the fixture.
    const NXMLNode* Parse(const char* xml)
    {
        mDocuments.push_back(NXMLEncoder::Decode(NString(xml), nullptr, kNXMLSkipWhitespace));
        EXPECT_NE(mDocuments.back(), nullptr) << xml;
        return mDocuments.back() ? mDocuments.back()->GetChildElement() : nullptr;
    }

    static int32_t ReadInt(const char* name)
    {
        return GetBrixRegistryInt32(kRulesTestKey, name, HKEY_CURRENT_USER);
    }
    static bool Has(const char* name)
    {
        return Brixwin::HasBrixRegistryValue(kRulesTestKey, name, HKEY_CURRENT_USER);
    }

    RulesTestHost mHost;
    RulesTestAlertManager mAlerts;
    Rules::CMachine mMachine{Rules::CMachine::EmptyTag()};
    NString mSavedKey;
    std::vector<std::unique_ptr<NXMLNode>> mDocuments;
};

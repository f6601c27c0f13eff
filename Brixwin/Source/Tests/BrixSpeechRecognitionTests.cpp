/*
 * Exercises the SAPI-shaped speech layer: a recognizer and its recognition context, result
 * objects, grammars and the grammar manager, mostly through the COM interfaces a caller would use.
 * Each test gets a fresh recognizer with one context from the fixture. Phrases enter through the
 * framework's speech recognizer singleton via Broadcast and come out as queued events on the
 * context. The expected HRESULTs pin down both the argument checks and the calls that pass through
 * to the framework's stub recognizer. Outputs are preset to non-null or non-zero values so a test
 * can see whether a call overwrote them.
 */
#include "Speech Recognition/CBrixSpeechGrammar.h"
#include "Speech Recognition/CBrixSpeechRecognizer.h"
#include "Speech Recognition/CBrixSpeechRecognizerContext.h"
#include "Speech Recognition/CBrixSpeechResult.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"

#include <objbase.h>
#include <sapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BrixSpeechRecognitionTests
{
// Both event kinds at once: SetInterest below rejects a mask holding only recognition events, so
// this pair is the mask the context accepts.
constexpr ULONGLONG kInterest = SPFEI(SPEI_RECOGNITION) | SPFEI(SPEI_FALSE_RECOGNITION);

// Feeds a phrase in at the framework end, through the singleton speech recognizer; the context
// under test then sees it as a queued event.
void Broadcast(NBroadcastMsg message, const char* phrase)
{
    CVodirSpeechManager::GetSpeechRecognizer()->BroadcastMessage(message, phrase);
}

// Reads the text of the result object an event carries, frees the returned buffer and drops the
// reference the event holds, so each event may be passed here only once.
std::u16string TextOf(const SPEVENT& event)
{
    auto* result = reinterpret_cast<ISpRecoResult*>(event.lParam);
    LPWSTR text = nullptr;
    EXPECT_EQ(result->GetText(0, 0xFFFFFFFF, TRUE, &text, nullptr), S_OK);
    // A null text pointer becomes an empty string rather than being read.
    std::u16string copy = text != nullptr ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    result->Release();
    return copy;
}

class Speech : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // TearDown releases the context before the recognizer that created it.
        recognizer = static_cast<ISpRecognizer*>(CBrixSpeechRecognizer::Create(IID_ISpRecognizer));
        ASSERT_EQ(recognizer->CreateRecoContext(&context), S_OK);
    }
    void TearDown() override
    {
        context->Release();
        recognizer->Release();
    }

    ISpRecognizer* recognizer = nullptr;
    ISpRecoContext* context = nullptr;
};

TEST_F(Speech, RecognisedPhrasesComeBackOldestFirst)
{
    // The queue starts empty, so a zero-timeout wait returns S_FALSE at once.
    EXPECT_EQ(context->SetInterest(SPFEI(SPEI_RECOGNITION), SPFEI(SPEI_RECOGNITION)), E_INVALIDARG);
    EXPECT_EQ(context->SetInterest(kInterest, kInterest), S_OK);
    EXPECT_EQ(context->WaitForNotifyEvent(0), S_FALSE);

    Broadcast(kMsgSpeechRecognised, "build a road");
    Broadcast(kMsgSpeechRecognised, "demolish");
    Broadcast(kMsgSpeechRecognised, nullptr); // no phrase: ignored
    EXPECT_EQ(context->WaitForNotifyEvent(1000), S_OK);

    SPEVENT events[5]{};
    ULONG fetched = 0;
    // Asking for five events with two queued returns S_FALSE and the real count in fetched; events
    // come out in broadcast order.
    EXPECT_EQ(context->GetEvents(5, events, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(events[0].eEventId, SPEI_RECOGNITION);
    EXPECT_EQ(events[0].elParamType, SPET_LPARAM_IS_OBJECT);
    EXPECT_EQ(TextOf(events[0]), u"build a road");
    EXPECT_EQ(TextOf(events[1]), u"demolish");

    Broadcast(kMsgSpeechFalseRecognition, nullptr);
    // With a count above one a null fetched pointer is refused; with a count of one it may be
    // null, and an empty queue then gives S_FALSE.
    EXPECT_EQ(context->GetEvents(2, events, nullptr), E_POINTER);
    EXPECT_EQ(context->GetEvents(1, events, nullptr), S_OK);
    EXPECT_EQ(events[0].eEventId, SPEI_FALSE_RECOGNITION);
    EXPECT_EQ(context->GetEvents(1, events, nullptr), S_FALSE);

    // Events still queued go with the context.
    Broadcast(kMsgSpeechRecognised, "left behind");
}

TEST_F(Speech, ResultTextIsCutAndTerminated)
{
    // Made directly with new and dropped with Release at the end; before SetPhrase there is no
    // text, so GetText answers S_FALSE.
    auto* result = new CBrixSpeechResult();
    LPWSTR text = nullptr;
    EXPECT_EQ(result->GetText(0, 3, TRUE, &text, nullptr), S_FALSE); // empty phrase
    result->SetPhrase(u"0123456789");
    EXPECT_EQ(result->GetText(0, 3, TRUE, nullptr, nullptr), E_POINTER);
    BYTE attributes = 0;
    // Asking for per-element attributes fails even with a phrase set; without them the text is cut
    // to the three requested characters and terminated.
    EXPECT_EQ(result->GetText(0, 3, TRUE, &text, &attributes), HRESULT(0xFFFFFFFF));
    ASSERT_EQ(result->GetText(0, 3, TRUE, &text, nullptr), S_OK);
    EXPECT_EQ(std::u16string(text), u"012");
    CoTaskMemFree(text);
    SPPHRASE* phrase = nullptr;
    ASSERT_EQ(result->GetPhrase(&phrase), S_OK);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(phrase)[183], 0);
    CoTaskMemFree(phrase);
    // Preset to a non-null value so the test sees Serialize write null alongside S_FALSE.
    SPSERIALIZEDRESULT* serialized = reinterpret_cast<SPSERIALIZEDRESULT*>(1);
    EXPECT_EQ(result->Serialize(&serialized), S_FALSE);
    EXPECT_EQ(serialized, nullptr);
    result->Release();
}

TEST_F(Speech, RulesAreFoundByNameOrIdAndTakeLexicalPhrases)
{
    ISpRecoGrammar* grammar = nullptr;
    ASSERT_EQ(context->CreateGrammar(42, &grammar), S_OK);
    SPSTATEHANDLE rule = nullptr;
    // Id 0 with no name is refused before any lookup, the other flag value fails outright, and a
    // missing rule is created only when the create argument is TRUE; the handle returned equals
    // the rule id.
    EXPECT_EQ(grammar->GetRule(nullptr, 0, 0x21, TRUE, &rule), E_INVALIDARG);
    EXPECT_EQ(grammar->GetRule(nullptr, 7, 0x01, TRUE, &rule), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(grammar->GetRule(nullptr, 7, 0x21, FALSE, &rule), SPERR_RULE_NOT_FOUND);
    ASSERT_EQ(grammar->GetRule(nullptr, 7, 0x21, TRUE, &rule), S_OK);
    EXPECT_EQ(rule, reinterpret_cast<SPSTATEHANDLE>(7));
    SPSTATEHANDLE named = nullptr;
    ASSERT_EQ(grammar->GetRule(u"build", 9, 0x21, TRUE, &named), S_OK);
    // The name "build" is already bound to id 9, so pairing it with id 7 is a conflict.
    EXPECT_EQ(grammar->GetRule(u"build", 7, 0x21, TRUE, &named), SPERR_RULE_NAME_ID_CONFLICT);

    // Each character of the separator string splits words, so "road,rail-way" is stored on rule 7
    // as the single phrase "road rail way".
    EXPECT_EQ(grammar->AddWordTransition(rule, nullptr, u"road,rail-way", u",-", SPWT_LEXICAL, 1.0f, nullptr), S_OK);
    // Display words, a weight of 0.5 and the unknown handle 8 are each refused.
    EXPECT_EQ(grammar->AddWordTransition(rule, nullptr, u"x", nullptr, SPWT_DISPLAY, 1.0f, nullptr), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(grammar->AddWordTransition(rule, nullptr, u"x", nullptr, SPWT_LEXICAL, 0.5f, nullptr), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(grammar->AddWordTransition(reinterpret_cast<SPSTATEHANDLE>(8), nullptr, u"x", nullptr, SPWT_LEXICAL, 1.0f,
                                         nullptr),
              HRESULT(0xFFFFFFFF));
    // rules[0] is rule 7, the first rule this grammar created.
    const auto& rules = static_cast<CBrixSpeechGrammar*>(grammar)->GetRules();
    ASSERT_EQ(rules[0].phrases.size(), 1u);
    EXPECT_EQ(rules[0].phrases[0], NString("road rail way"));

    // State 2 fails, an unknown rule id is an invalid argument, and a known rule can be made
    // active; grammar state 4 is out of range and Commit with flag 2 fails.
    EXPECT_EQ(grammar->SetRuleIdState(7, 2), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(grammar->SetRuleIdState(8, SPRS_ACTIVE), E_INVALIDARG);
    EXPECT_EQ(grammar->SetRuleIdState(7, SPRS_ACTIVE), S_OK);
    EXPECT_EQ(grammar->SetGrammarState(4), E_INVALIDARG);
    EXPECT_EQ(grammar->Commit(2), HRESULT(0xFFFFFFFF));
    grammar->Release();
}

// The framework's stub recognizer refuses every keyphrase list, so the manager's lists are what is read.
TEST_F(Speech, ExclusiveGrammarsTakeOverAndHandBack)
{
    // The manager is one shared instance, so the test checks membership rather than list sizes
    // that other grammars could change.
    CBrixSpeechGrammarManager& manager = CBrixSpeechGrammarManager::Get();
    ISpRecoGrammar* first = nullptr;
    ISpRecoGrammar* second = nullptr;
    ASSERT_EQ(context->CreateGrammar(0, &first), S_OK);
    ASSERT_EQ(context->CreateGrammar(0, &second), S_OK);
    auto* a = static_cast<CBrixSpeechGrammar*>(first);
    auto* b = static_cast<CBrixSpeechGrammar*>(second);
    auto has = [](const std::vector<CBrixSpeechGrammar*>& list, CBrixSpeechGrammar* grammar)
    { return std::find(list.begin(), list.end(), grammar) != list.end(); };
    EXPECT_TRUE(has(manager.GetEnabled(), a));
    EXPECT_TRUE(has(manager.GetEnabled(), b));

    // Disabled to exclusive, then enabled to exclusive: both are exclusive, the first one in force.
    ASSERT_EQ(second->SetGrammarState(SPGS_DISABLED), S_OK);
    ASSERT_EQ(second->SetGrammarState(SPGS_EXCLUSIVE), S_OK);
    // The front of the exclusive list is the grammar in force; b arrived first, so it leads, and a
    // joining later moves a out of the enabled list.
    EXPECT_EQ(manager.GetExclusive().front(), b);
    ASSERT_EQ(first->SetGrammarState(SPGS_EXCLUSIVE), S_OK);
    EXPECT_FALSE(has(manager.GetEnabled(), a));
    EXPECT_TRUE(has(manager.GetExclusive(), a));

    ASSERT_EQ(second->SetGrammarState(SPGS_DISABLED), S_OK);
    EXPECT_EQ(manager.GetExclusive().front(), a);
    ASSERT_EQ(first->SetGrammarState(SPGS_ENABLED), S_OK);
    EXPECT_TRUE(manager.GetExclusive().empty() || !has(manager.GetExclusive(), a));
    EXPECT_TRUE(has(manager.GetEnabled(), a));

    first->Release();
    second->Release();
    // Releasing the last reference takes a grammar out of the manager's enabled list.
    EXPECT_FALSE(has(manager.GetEnabled(), a));
}

TEST_F(Speech, RecognizerForwardsToTheFrameworkAndStubsWriteNothingStale)
{
    // The framework's stub recognizer accepts nothing.
    EXPECT_EQ(recognizer->SetPropertyNum(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(recognizer->SetPropertyNum(u"AdaptationOn", 1), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(recognizer->SetRecoState(SPRST_ACTIVE), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(recognizer->SetRecognizer(nullptr), E_INVALIDARG);
    EXPECT_EQ(context->Resume(0), HRESULT(0xFFFFFFFF));
    EXPECT_EQ(recognizer->CreateRecoContext(nullptr), E_POINTER);

    // Preset to 99, and the token below to 1, so the stub getters are seen to write 0 and null
    // alongside S_FALSE.
    LONG value = 99;
    EXPECT_EQ(recognizer->GetPropertyNum(u"AdaptationOn", &value), S_FALSE);
    EXPECT_EQ(value, 0);
    ISpObjectToken* token = reinterpret_cast<ISpObjectToken*>(1);
    EXPECT_EQ(recognizer->GetRecognizer(&token), S_FALSE);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(recognizer->IsSharedInstance(), S_FALSE);
}
} // namespace BrixSpeechRecognitionTests

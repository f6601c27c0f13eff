/*
 * Declares a grammar that takes SAPI ISpRecoGrammar calls but keeps only plain rules of phrases,
 * and a single manager that listens to grammars and works out which of them are in force. A
 * grammar is a COM object through CBrixIUnknownST and also an NBroadcaster. The four message ids
 * below are what it can broadcast, and the manager, as an NListener, receives messages in
 * DoMessage. The manager keeps two lists, one of enabled and one of exclusive grammars, and from
 * them picks the phrases the framework recognizer listens for. Most ISpRecoGrammar methods here do
 * nothing and return S_FALSE, so rules are built only through GetRule, CreateNewState and
 * AddWordTransition.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <sapi.h>

#include "NBroadcaster.h"
#include "NListener.h"
#include "NString.h"

#include <string>
#include <vector>

class CBrixSpeechGrammar;

// A rule reduced to its phrases.
struct CBrixSpeechRule
{
    // Back-pointer to the grammar that holds this rule; it is a plain pointer and carries no COM
    // reference.
    CBrixSpeechGrammar* grammar = nullptr;
    std::u16string name;
    DWORD id = 0;
    bool active = false;
    std::vector<NString> phrases;
};

// Four-character broadcast ids built at compile time by NMakeBroadcastMsg; inline constexpr gives
// every file that includes this header one shared definition.
inline constexpr NBroadcastMsg kMsgSpeechGrammarState = NMakeBroadcastMsg("GmSc");
inline constexpr NBroadcastMsg kMsgSpeechRuleActivated = NMakeBroadcastMsg("RuAc");
inline constexpr NBroadcastMsg kMsgSpeechRuleDeactivated = NMakeBroadcastMsg("RuIn");
inline constexpr NBroadcastMsg kMsgSpeechRulePhraseAdded = NMakeBroadcastMsg("RuUp");

// A grammar: rules of phrases, and a state (disabled, enabled, exclusive) that the grammar manager follows.
class CBrixSpeechGrammar : public ISpRecoGrammar, public CBrixIUnknownST, public NBroadcaster
{
  public:
    CBrixSpeechGrammar();
    ~CBrixSpeechGrammar() override;

    DWORD GetState() const { return mState; }
    DWORD GetPreviousState() const { return mPreviousState; }
    // Returns a reference into the vector, so adding a rule may reallocate it and leave earlier
    // references or pointers to rules dangling.
    const std::vector<CBrixSpeechRule>& GetRules() const { return mRules; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE ResetGrammar(WORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetRule(LPCWSTR name, DWORD id, DWORD attributes, BOOL create,
                                      SPSTATEHANDLE* initialState) override;
    HRESULT STDMETHODCALLTYPE ClearRule(SPSTATEHANDLE) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE CreateNewState(SPSTATEHANDLE, SPSTATEHANDLE* newState) override;
    HRESULT STDMETHODCALLTYPE AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE to, LPCWSTR text, LPCWSTR separators,
                                                SPGRAMMARWORDTYPE type, float weight,
                                                const SPPROPERTYINFO* property) override;
    HRESULT STDMETHODCALLTYPE AddRuleTransition(SPSTATEHANDLE, SPSTATEHANDLE, SPSTATEHANDLE, float,
                                                const SPPROPERTYINFO*) override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE AddResource(SPSTATEHANDLE, LPCWSTR, LPCWSTR) override { return S_FALSE; }
    // A reserved value of 0 or 1 succeeds without doing anything; any larger value gets an error
    // HRESULT.
    HRESULT STDMETHODCALLTYPE Commit(DWORD reserved) override { return reserved <= 1 ? S_OK : HRESULT(0xFFFFFFFF); }
    HRESULT STDMETHODCALLTYPE GetGrammarId(ULONGLONG* id) override;
    HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext** context) override;
    HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromObject(REFCLSID, LPCWSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromResource(HMODULE, LPCWSTR, LPCWSTR, WORD, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromMemory(const void*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromProprietaryGrammar(REFGUID, LPCWSTR, const void*, ULONG, DWORD) override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR, void*, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetRuleIdState(ULONG id, DWORD state) override;
    HRESULT STDMETHODCALLTYPE LoadDictation(LPCWSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE UnloadDictation() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDictationState(DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetWordSequenceData(const WCHAR*, ULONG, const SPTEXTSELECTIONINFO*) override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetTextSelection(const SPTEXTSELECTIONINFO*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE IsPronounceable(LPCWSTR, SPWORDPRONOUNCEABLE*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetGrammarState(DWORD state) override;
    HRESULT STDMETHODCALLTYPE SaveCmd(ISpStream*, LPWSTR* errors) override;
    HRESULT STDMETHODCALLTYPE GetGrammarState(DWORD* state) override;

  private:
    CBrixSpeechRule* FindRule(DWORD id);

    // Rules are held by value, so growing the vector moves every rule, and any pointer or
    // reference to one goes stale.
    std::vector<CBrixSpeechRule> mRules;
    // A new grammar starts with state 1 and previous state 0, before any SetGrammarState call.
    DWORD mState = 1;
    DWORD mPreviousState = 0;
};

// The grammars in force and the phrases the framework recognizer listens for: the first exclusive grammar's
// active rules, or else those of every enabled grammar.
class CBrixSpeechGrammarManager : public NListener
{
  public:
    // Only Get can make the manager, because its constructor is private, so every caller shares
    // the one instance.
    static CBrixSpeechGrammarManager& Get();

    void DoMessage(NBroadcastMsg message, const void* param) override;
    void Forget(CBrixSpeechGrammar* grammar);

    const std::vector<CBrixSpeechGrammar*>& GetEnabled() const { return mEnabled; }
    const std::vector<CBrixSpeechGrammar*>& GetExclusive() const { return mExclusive; }

  private:
    CBrixSpeechGrammarManager() = default;

    // Returns an int that UpdateSpeechRecognizer takes as its action argument.
    int UpdateLists(CBrixSpeechGrammar* grammar);
    void UpdateSpeechRecognizer(CBrixSpeechGrammar* grammar, int action);
    void Rebuild();
    bool IsInForce(const CBrixSpeechGrammar* grammar) const;

    // Both lists hold plain grammar pointers, which add no COM reference to the grammars they
    // name.
    std::vector<CBrixSpeechGrammar*> mEnabled;
    std::vector<CBrixSpeechGrammar*> mExclusive;
};

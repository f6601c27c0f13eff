#pragma once

#include "Forward.h"
#include "NData.h"
#include "NDigest.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

// The record of one native graphics object (a shader or a pipeline state) the warmer can create again: its
// class, its dependency links (one per shader stage) and the state blobs its client wrote. Its 128-bit id
// is derived from exactly that content, so the same content gets the same id in every run.
class Vodir3DWarmerObject
{
  public:
    static constexpr int64_t kDefaultTrust = 5;

    // A new object captured while drawing.
    Vodir3DWarmerObject(Vodir3DWarmerClient* client, const NString& className, bool replacement);
    // A preloaded object, to be filled from the store.
    Vodir3DWarmerObject(Vodir3DWarmerClient* client, const NDigest128& id);
    // A copy of the content, without client, native or flags.
    explicit Vodir3DWarmerObject(const Vodir3DWarmerObject* other);
    Vodir3DWarmerObject(const Vodir3DWarmerObject&) = delete;
    Vodir3DWarmerObject& operator=(const Vodir3DWarmerObject&) = delete;
    ~Vodir3DWarmerObject();

    Vodir3DWarmerClient* GetClient() const { return mClient; }

    // The id, computed first when it is all zero.
    NDigest128 GetID();
    void UpdateID();

    NString GetClass() const { return mClass; }
    void SetClass(const NString& className) { mClass = className; }
    NString GetName() const { return mName; }
    void SetName(const NString& name) { mName = name; }

    bool IsPreloaded() const { return mPreloaded; }
    bool IsReplacement() const { return mReplacement; }
    bool CanCapture() const { return mCapture; }

    void* GetNative() const { return mNative; }
    // A native this object does not own.
    void SetNative(void* native);
    // Has the client create the native; the native, or null on failure.
    void* CreateNative();

    double GetCreateTime() const { return mCreateTime; }
    void SetCreateTime(double seconds) { mCreateTime = seconds; }
    int64_t GetTrust() const { return mTrust; }

    K3DWarmerLinkList GetDependencies() const { return mDependencies; }
    void SetDependencies(const K3DWarmerLinkList& links);
    void SetShaderDependencies(const std::vector<Vodir3DShader*>& shaders);
    Vodir3DShader* GetShaderDependency(int32_t stage) const;

    // One link per state blob: its tag and the state id of the blob.
    K3DWarmerLinkList GetStates() const;
    NData GetState(uint32_t tag) const;
    const uint8_t* GetStatePtr(uint32_t tag) const;
    void SetState(uint32_t tag, const NData& blob);
    void PurgeState() { mStates.clear(); }

  private:
    void UpdateCapture();
    Vodir3DWarmer* GetWarmer() const;

    Vodir3DWarmerClient* mClient = nullptr;
    bool mPreloaded = false;
    bool mReplacement = false;
    bool mCapture = false;
    bool mOwnsNative = false;
    void* mNative = nullptr;
    NDigest128 mID;
    NString mClass;
    NString mName;
    double mCreateTime = 0.0;
    int64_t mTrust = kDefaultTrust;
    K3DWarmerLinkList mDependencies;
    std::vector<std::pair<uint32_t, NData>> mStates;
};

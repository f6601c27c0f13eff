#pragma once

#include "Targets/iOS/CiOSVodirGame.h"

// The game's own game class. Least form until its own work: the game's property answers, the engine's
// editable-data switch and the end of the pre-execution hook.
class CMarendo_3Game : public CiOSVodirGame
{
  public:
    CMarendo_3Game();
    ~CMarendo_3Game() override;

    const char* GetPropertyString(unsigned int code) const override;
    int32_t GetPropertyNumber(unsigned int code) const override;
    int StartInitialiseSelf() override;
    int FinishInitialiseSelf() override;

    bool GetUseEditableData() const { return mUseEditableData; }
    bool GetIgnoreKeyboard() const { return mIgnoreKeyboard; }
    // Whether packed model meshes get buffers of their own; read by the engine's model loaders and boot.
    static bool SplitGrannyMeshBuffers() { return mSplitGrannyMeshBuffers; }

  private:
    static inline bool mSplitGrannyMeshBuffers = false;
    bool mUseEditableData = false;
    bool mIgnoreKeyboard = false;
};

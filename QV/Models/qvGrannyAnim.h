#pragma once

// The engine's animation resource for a runtime file that carries one animation, read from a block or in place
// from a record of the animation pack.

#include "blkBlock.h"
#include "granny.h"
#include "reRenderAnim.h"

namespace QV
{

class GrannyAnim : public IRenderAnim
{
  public:
    enum : int
    {
        ClassID = 50,
    };

    GrannyAnim() = default;
    ~GrannyAnim() override;

    int GetAnimClass() const override { return ClassID; }
    bool CheckForMesh(IMesh* mesh) override;

    bool Load(YOK::RCPtr<YOK::IBlock>& block, const char* name);
    // record: a pack record body of size bytes whose pointers are offsets from its start; rebased here.
    bool LoadInplace(void* record, unsigned long long size, const char* name);
    // The file info's source name (the key list of a pack record), or "".
    const char* GetKeyString() const;

    granny::file_info* GetFileInfo() const { return m_pFileInfo; }
    granny::animation* GetAnimation() const { return m_pAnimation; }
    granny::model* GetModel() const { return m_pModel; }

  private:
    bool TakeFirstAnimation(const char* name);

    granny_file* m_pFile = nullptr;
    granny::file_info* m_pFileInfo = nullptr;
    granny::animation* m_pAnimation = nullptr;
    granny::model* m_pModel = nullptr;
};

} // namespace QV

#pragma once

#include "crProgressiveLoad.h"

#include <string>
#include <vector>

namespace QV
{
// Loads, one per step, every texture file under the folders the script value "textures" lists.
class TexturesProgressiveLoad : public YOK::IProgressiveLoad
{
  public:
    void BeginLoad() override {}
    bool LoadQuant() override;
    bool IsLoadComplete() override { return m_complete; }
    void EndLoad() override;

    size_t GetFileCount() const { return m_files.size(); }

  private:
    std::vector<std::string> m_files;
    size_t m_position = 0;
    bool m_built = false;
    bool m_complete = false;
};
} // namespace QV

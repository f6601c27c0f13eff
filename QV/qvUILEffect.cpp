// The effect side of the draw pass.
#include "qvUIL.h"

namespace QV
{

void UIL::DrawCluster(const Cluster&)
{
}

} // namespace QV

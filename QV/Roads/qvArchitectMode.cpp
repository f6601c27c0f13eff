/*
 * Holds the one process-wide architect-mode flag that other subsystems read.
 */
#include "qvArchitectMode.h"

namespace QV
{

std::atomic<bool> s_VodirIsArchitectMode{false};

} // namespace QV

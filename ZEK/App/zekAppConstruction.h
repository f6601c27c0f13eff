#pragma once

namespace ZEK
{

// Gives construction the realm's road system and the render engine's water mask.
void InstallConstructionLinks();

} // namespace ZEK

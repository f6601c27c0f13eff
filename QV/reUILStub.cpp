// Stand-ins for the interface layer's 9-slice centre calls until that layer is linked in: its own definitions
// replace these.
namespace QV
{
namespace UIL
{
__attribute__((weak)) void GetCenterRectangle(const char*) {}
__attribute__((weak)) void SetCenterRectanglesLoaded() {}
} // namespace UIL
} // namespace QV

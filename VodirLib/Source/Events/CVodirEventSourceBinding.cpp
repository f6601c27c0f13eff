#include "Events/CVodirEventSource.h"

// The binding of sources to their native counterparts (the application delegate, a native window) belongs
// to the platform's application layer; headless, a source binds to nothing.

void CVodirEventSource::RegisterSource() {}

void CVodirEventSource::UnregisterSource() {}

#include "NRefCounted.h"

#include <windows.h>

#include <ctime>

extern "C"
{
    // The local time of a 32-bit time value as text ("Www Mmm dd hh:mm:ss yyyy\n"), in a per-thread buffer.
    char* _ctime32(const int32_t* time)
    {
        if (time == nullptr)
            return nullptr;
        thread_local char buffer[64];
        const time_t value = time_t(int64_t(*time));
        return ctime_r(&value, buffer);
    }
}

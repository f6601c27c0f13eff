// The process entry.

#include "Targets/iOS/CVodirMain.h"

int main(int argc, char** argv)
{
    vodir_main(argc, argv);
}

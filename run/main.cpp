#include "run/conversion_run.h"

int main(int argc, char** argv)
{
    return run_conversion(argc, argv);
}

/*
 * Hands the arguments to run_application and returns its exit status.
 */
#include "main/startup.h"

int main(int argc, char **argv)
{
    return tkl::run_application(argc, argv);
}

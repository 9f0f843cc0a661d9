/*
 * Passes the process arguments to NorvaLauncher::main and returns its result as the exit status.
 */
#include "app/NorvaLauncher.h"

int main(int argc, char *argv[])
{
    return NorvaLauncher::main(argc, argv);
}

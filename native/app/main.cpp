/*
 * Hands the process arguments to the shell; run() never returns, so nothing follows it.
 */
#include "application.h"

int main(int argc, char **argv)
{
    corvane::run(argc, argv);
}

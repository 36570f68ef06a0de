/*
 * Passes the command line to qtmn and exits with its result.
 */
#include "login.h"

int main(int argc, char *argv[])
{
    return qtmn(argc, argv);
}

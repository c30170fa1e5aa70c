/*
 * Hands the command line to RunMover and returns its exit status.
 */
#include "app/run_driver.h"

int main(int argc, char** argv) { return qf::RunMover(argc, argv); }

#include "lib/program/run.h"

// All work is done by launcher::run; main then returns 0.
int main() { launcher::run(); }

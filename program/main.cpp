/*
 * run() ends every path through _Exit or fatal, so main never reaches its own return.
 */
#include "program/run.h"

int main() { launcher::run(); }

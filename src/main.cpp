/*
 * Starts the program by handing all work to twinsift::run.
 */
#include "app/run.hpp"

int main() { twinsift::run(); }

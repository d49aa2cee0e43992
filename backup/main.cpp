// Program entry of arcsave: runs the main object and returns its result as the exit status.
#include "backup/ConvMainUpdBackup.h"

int main(int argc, char** argv) {
  ConvMainUpdBackup program;
  return RunUpdateProgram(program, argc, argv);
}

// Program entry of arcload: runs the main object and returns its result as the exit status.
#include "restore/ConvMainUpdRestore.h"

int main(int argc, char** argv) {
  ConvMainUpdRestore program;
  return RunUpdateProgram(program, argc, argv);
}

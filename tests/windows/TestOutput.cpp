// Windows test programs keep their standard handles to themselves. Under Wine those handles
// stand for the pipes that CTest reads, and CTest takes a test as ended only when its output
// closes: a process that a test starts with inherited handles (or that Wine starts for it, such
// as the console host) would hold the pipe open for as long as it lives. A child gets only the
// handles the test hands it.
#include <windows.h>

#include <initializer_list>

namespace {

const bool kStandardHandlesKept = [] {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  return true;
}();

}  // namespace

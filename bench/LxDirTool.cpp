// lxdir-tool: runs one directory operation of the foundation library on the given paths, for
// the side-by-side comparisons with cp and rm.
//
//   lxdir-tool copy SRC DST [--prune]   CopyTree of what SRC holds into DST (keeping extra
//                                       destination entries unless --prune)
//   lxdir-tool delete PATH              DeleteTree
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/LxDir.h"

int main(int argc, char** argv) {
  Result r;
  if (argc >= 4 && std::strcmp(argv[1], "copy") == 0) {
    bool keepExtra = !(argc >= 5 && std::strcmp(argv[4], "--prune") == 0);
    r = CopyTree(argv[2], argv[3], "", nullptr, keepExtra);
  } else if (argc == 3 && std::strcmp(argv[1], "delete") == 0) {
    r = DeleteTree(nullptr, argv[2], nullptr, false);
  } else {
    std::fprintf(stderr, "usage: %s copy SRC DST [--prune] | delete PATH\n", argv[0]);
    return 2;
  }
  if (r != 0) {
    std::fprintf(stderr, "%s failed: %d errno %d (%s)\n", argv[1], r, errno, std::strerror(errno));
    return 1;
  }
  return 0;
}

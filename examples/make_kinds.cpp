// Writes the trip planner, the application of the kinds of answer the
// bicycle example leaves out (hidden values, array lists, an object grid
// that hides rows), to be held in kqclient by hand.
#include <cstdio>

#include "tests/support/kinds_app.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_kinds OUTPUT.kqa\n");
    return 2;
  }
  if (!kq::testing::KindsApplication().WriteFile(argv[1])) {
    std::fprintf(stderr, "make_kinds: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

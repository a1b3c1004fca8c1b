// Writes the example application used by the README's run command.
#include <cstdio>

#include "tests/support/example_app.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example OUTPUT.kqa\n");
    return 2;
  }
  if (!kq::testing::ExampleApplication().WriteFile(argv[1])) {
    std::fprintf(stderr, "make_example: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

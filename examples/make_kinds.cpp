// Writes the trip planner, the application of the kinds of answer the
// bicycle example leaves out (hidden values, array lists, an object grid
// that hides rows), to be held in kqclient by hand. With --table its agenda
// also shows the dialog Walking, and the shell lines printed set the
// environment of the forwarding server library that adds the attribute table
// to it.
#include <cstdio>
#include <cstring>

#include "tests/support/kinds_app.h"

int main(int argc, char** argv) {
  const bool table = argc == 3 && std::strcmp(argv[2], "--table") == 0;
  if (argc != 2 && !table) {
    std::fprintf(stderr, "usage: make_kinds OUTPUT.kqa [--table]\n");
    return 2;
  }
  const auto app = table ? kq::testing::KindsApplication(kq::testing::kKindsTableAgenda)
                         : kq::testing::KindsApplication();
  if (!app.WriteFile(argv[1])) {
    std::fprintf(stderr, "make_kinds: cannot write %s\n", argv[1]);
    return 1;
  }
  // Shell lines, for eval: the record holds double quotes and blanks.
  if (table)
    std::printf("export KQ_FORWARD_DIALOG=Walking\nexport KQ_FORWARD_RECORD='%s'\n",
                kq::testing::kKindsPaceTable);
  return 0;
}

// The program that the process tests start: it records how it was started
// and ends as told, so that no test depends on a system tool.
//
//   kq_test_child RECORD SLEEP_MS EXIT_CODE [more arguments]
//
// With fewer arguments (started as a document opener) it records into the
// file that $KQ_CHILD_RECORD names, does not sleep and exits with 0.
//
// RECORD receives one line per argument ("argv[i]=..."), then the open
// descriptors ("fds=0,1,2"), then, after the sleep, "done".
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* envRecord = std::getenv("KQ_CHILD_RECORD");
  if (argc < 4 && !envRecord) return 99;
  const bool full = argc >= 4;
  FILE* out = std::fopen(full ? argv[1] : envRecord, "w");
  if (!out) return 98;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "argv[%d]=%s\n", i, argv[i]);
  std::vector<int> open;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    const int record = fileno(out);
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == own || fd == record) continue;
      open.push_back(fd);
    }
    closedir(dir);
  }
  std::sort(open.begin(), open.end());
  std::string fds;
  for (int fd : open) fds += (fds.empty() ? "" : ",") + std::to_string(fd);
  std::fprintf(out, "fds=%s\n", fds.c_str());
  std::fflush(out);
  if (full) usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
  std::fprintf(out, "done\n");
  std::fclose(out);
  return full ? std::atoi(argv[3]) : 0;
}

// Starts a program under restrictions the tests cannot set through
// RunProgram: --fsize N caps the size of every file it writes (writes beyond
// it fail with EFBIG instead of killing it), --files N caps the files it may
// have open at once, --unprivileged drops root to the user "nobody" so that
// a read-only folder really refuses deletions.
//
//   run_restricted [--fsize N] [--files N] [--unprivileged] -- program [args...]
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc) {
      rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
      struct rlimit rl = {limit, limit};
      std::signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 126;
    } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 126;
    } else if (std::strcmp(argv[i], "--unprivileged") == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        return 126;
      }
    } else {
      std::fprintf(stderr, "run_restricted: unknown option %s\n", argv[i]);
      return 126;
    }
  }
  if (i + 1 >= argc) return 126;
  execv(argv[i + 1], argv + i + 1);
  return 127;
}

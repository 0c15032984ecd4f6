#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "platform/startup.h"

namespace platform {

bool InitializeFramework() {
  // An unusable locale setting leaves the C locale in force, which still
  // works: the console then prints ASCII.
  setlocale(LC_ALL, "");
#if defined(M_TOP_PAD)
  // A run's worker threads each allocate a little for every drawing, from
  // heaps of their own; grown a page at a time, as by default, each heap
  // costs a system call per step. Growing by 4 MiB of address space (pages
  // are only touched as they are used) makes that a few calls a run.
  mallopt(M_TOP_PAD, 4 << 20);
#endif
#if defined(M_ARENA_MAX)
  // A heap for each thread a run starts with (a worker per processor and
  // the calling thread); the threads it grows to where a share is slow
  // mostly wait and share them. A heap of its own per thread, up to the
  // library's eight per processor, kept what each of those threads had
  // freed: some 0.6 MiB a thread on a local run of 64 threads. Set now, the
  // limit also spares the library its own count of the processors,
  // through files of /sys or /proc, the first time a thread needs a heap
  // beyond its first few: in the middle of a run, where under a tight limit
  // of open files that open takes the descriptor a drawing was waiting for.
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors > 0) mallopt(M_ARENA_MAX, static_cast<int>(std::min(processors, 4096L) + 1));
#endif
  return signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace platform

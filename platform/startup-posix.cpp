#include <locale.h>
#include <signal.h>

#include "platform/startup.h"

namespace platform {

bool InitializeFramework() {
  // An unusable locale setting leaves the C locale in force, which still
  // works: the console then prints ASCII.
  setlocale(LC_ALL, "");
  return signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace platform

#include "platform/system_calls-win32.h"

namespace platform::win32 {

SystemCalls& Calls() {
  static SystemCalls calls;
  return calls;
}

}  // namespace platform::win32

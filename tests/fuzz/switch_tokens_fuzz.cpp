// Switch tokens of arbitrary arguments: the tokens are exactly the maximal
// runs of characters other than '-', in order.
#include "app/command_line.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

// Builds the expected text and the count of runs from the argument itself, then holds the tokens
// against both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string arg = platform::Utf8ToUtf16Lossless(fuzz::Bytes(data, size));
  const std::vector<std::u16string> tokens = app::SplitSwitchTokens(arg);

  std::u16string joined;
  for (const std::u16string& token : tokens) {
    Check(!token.empty(), "no token is empty");
    Check(token.find(u'-') == std::u16string::npos, "no token holds a '-'");
    joined += token;
  }
  std::u16string withoutDashes;
  size_t runs = 0;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == u'-') continue;
    withoutDashes += arg[i];
    // A run is counted at its first unit, so "--ab-c" gives 2 runs and "--" none.
    if (i == 0 || arg[i - 1] == u'-') ++runs;
  }
  Check(joined == withoutDashes, "the tokens hold every other character, in order");
  // The joined text alone would not notice "ab" cut into "a" and "b"; the count does.
  Check(tokens.size() == runs, "one token per run");
  return 0;
}

// The usage text.
#pragma once

#include <string>

namespace app {

constexpr const char16_t* kProgramName = u"Tessaro";
constexpr const char16_t* kProgramVersion = u"v1.0";

// The usage text, exactly as PrintUsage writes it.
std::u16string UsageText();

// Writes the usage text to standard output.
void PrintUsage();

}  // namespace app

// The lossless conversion: any bytes become UTF-16 and turn back into the
// same bytes; any UTF-16 text becomes bytes that then round-trip too.
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::u16string text = platform::Utf8ToUtf16Lossless(bytes);
  Check(platform::Utf16ToUtf8Lossless(text) == bytes, "bytes -> UTF-16 -> bytes is the identity");
  Check(text.size() <= bytes.size(), "never more units than bytes");

  // The same input read as UTF-16 units (little-endian pairs).
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::string encoded = platform::Utf16ToUtf8Lossless(units);
  const std::u16string decoded = platform::Utf8ToUtf16Lossless(encoded);
  Check(platform::Utf16ToUtf8Lossless(decoded) == encoded, "encoded text round-trips");
  bool plain = true;  // no surrogate at all: then UTF-16 -> bytes -> UTF-16 is the identity too
  for (char16_t u : units) plain = plain && (u < 0xD800 || u > 0xDFFF);
  Check(!plain || decoded == units, "text without surrogates comes back unchanged");
  return 0;
}

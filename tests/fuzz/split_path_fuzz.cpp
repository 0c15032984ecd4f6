// The path division on arbitrary text: the four parts put together give the
// path back, each part has its form, and only a path too long for the
// fixed capacities is refused.
#include "platform/path.h"
#include "platform/utf.h"
#include "tests/fuzz/fuzz_support.h"

using fuzz::Check;

// Decodes the bytes to UTF-16 and divides the text once; a refusal is checked for cleared parts
// and ends the run, while a success goes on to the checks of each part's form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = platform::Utf8ToUtf16Lossless(fuzz::Bytes(data, size));
  platform::PathParts parts;
  // A leftover value, so that a refusal that does not clear the parts is noticed.
  parts.drive = u"stale";
  const bool divided = platform::SplitPath(path, parts);
  if (!divided) {
    Check(parts.drive.empty() && parts.directory.empty() && parts.fileName.empty() && parts.extension.empty(),
          "a refused path leaves every part empty");
    // The name and the extension hold up to 255 units each, so a path of 255 fits however it
    // divides.
    Check(path.size() >= 256, "only a path of 256 units or more can overflow a part");
    return 0;
  }
  Check(parts.drive + parts.directory + parts.fileName + parts.extension == path, "the parts make the path");
  Check(parts.drive.empty() || (parts.drive.size() == 2 && parts.drive[1] == u':'), "drive form");
  // Any first unit will do: "1:x" has the drive "1:", while "ab:" has none.
  Check(parts.drive.empty() == !(path.size() >= 2 && path[1] == u':'), "a drive exactly when the second unit is ':'");
  Check(parts.directory.empty() || parts.directory.back() == u'\\' || parts.directory.back() == u'/',
        "the directory ends with a separator");
  const std::u16string last = parts.fileName + parts.extension;
  Check(last.find_first_of(u"\\/") == std::u16string::npos, "the last component holds no separator");
  Check(parts.extension.empty() || parts.extension[0] == u'.', "the extension starts with '.'");
  // The search from 1 passes over the extension's own '.': "a.b.c" must give "a.b" and ".c".
  Check(parts.extension.empty() || parts.extension.find(u'.', 1) == std::u16string::npos,
        "the extension starts at the last '.'");
  Check(!parts.extension.empty() || parts.fileName.find(u'.') == std::u16string::npos,
        "a last component with a '.' has an extension");
  Check(parts.directory.size() < 260 && parts.fileName.size() < 256 && parts.extension.size() < 256,
        "the parts fit their capacities");
  return 0;
}

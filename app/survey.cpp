/*
 * Keeps a tally of header marks and turns it into sorted text. Count adds each mark to the counter
 * of its byte or to the one for unknown versions; Lines only reads these counters, so it can be
 * called again after more counting.
 */
#include "app/survey.h"

#include <algorithm>

#include "convert/code_pages.h"
#include "platform/utf.h"

namespace app {

namespace {

// `n` with a comma between each group of three digits: "45,120".
std::u16string Grouped(size_t n) {
  const std::u16string digits = platform::DecimalToUtf16(static_cast<long long>(n));
  std::u16string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: in 45120 before the third digit,
    // giving 45,120. The test on i keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += u',';
    grouped += digits[i];
  }
  return grouped;
}

std::u16string Counted(size_t n, const char16_t* one, const char16_t* many) {
  return Grouped(n) + u' ' + (n == 1 ? one : many);
}

}  // namespace

void ArchiveSurvey::Count(const convert::HeaderMark& mark) {
  switch (mark.kind) {
    case convert::HeaderMark::Kind::drawing:
      ++drawings_[mark.byte];
      break;
    case convert::HeaderMark::Kind::unknownVersion:
      ++unknownVersion_;
      break;
    case convert::HeaderMark::Kind::notRead:
      break;
  }
}

std::vector<std::u16string> ArchiveSurvey::Lines() const {
  // Holds bytes, not counts, gathered in ascending order; the stable sort below relies on that
  // order for ties.
  std::vector<int> found;
  for (int byte = 0; byte < static_cast<int>(drawings_.size()); ++byte)
    if (drawings_[byte] > 0) found.push_back(byte);
  // Stable: equal counts keep the order of their bytes.
  std::stable_sort(found.begin(), found.end(), [&](int a, int b) { return drawings_[a] > drawings_[b]; });
  std::vector<std::u16string> lines;
  for (const int byte : found) {
    // The range is checked before the name is looked up, so a byte past the table shows its own
    // number.
    std::u16string name = byte < convert::CODEPAGE_COUNT
                              ? std::u16string(convert::GetCodePageName(byte))
                              : u"byte " + platform::DecimalToUtf16(byte) + u" (outside the table)";
    lines.push_back(name + u": " + Counted(drawings_[byte], u"drawing", u"drawings") + u"\n");
  }
  // Added after the sort, so it stays last even when its count is the highest.
  if (unknownVersion_ > 0) lines.push_back(u"no known version: " + Counted(unknownVersion_, u"file", u"files") + u"\n");
  return lines;
}

}  // namespace app

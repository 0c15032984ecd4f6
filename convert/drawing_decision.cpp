#include "convert/drawing_decision.h"

#include <algorithm>
#include <cstring>

namespace convert {

namespace {

// "changed since the log (now <label>, <code page>)": what a drawing to
// restore holds instead of what its record says it was given.
std::u16string ChangedSince(const char16_t* label, int32_t found) {
  std::u16string reason = u"changed since the log (now ";
  reason += label;
  reason += u", ";
  reason += GetCodePageName(found);
  reason += u')';
  return reason;
}

Decision Skip(int result) {
  Decision decision;
  decision.result = result;
  return decision;
}

Decision Fail(int result, std::u16string reason) {
  Decision decision;
  decision.kind = Decision::Kind::fail;
  decision.result = result;
  decision.reason = std::move(reason);
  return decision;
}

bool HoldsByte(const DrawingHeader& header) { return header.length == sizeof header.bytes; }

}  // namespace

const char16_t* HeaderLabel(const DrawingHeader& header) {
  // A whole tag (every drawing's) is compared where it lies.
  if (header.length >= VERSION_TAG_LENGTH) return GetReleaseLabelOfBytes(header.bytes);
  char tag[VERSION_TAG_LENGTH + 1];
  std::memcpy(tag, "QV1000", sizeof tag);
  std::memcpy(tag, header.bytes, std::min<uint32_t>(header.length, VERSION_TAG_LENGTH));
  return GetReleaseLabel(tag);
}

HeaderMark MarkOf(const DrawingHeader& header) {
  if (HeaderLabel(header)[0] == 0) return {HeaderMark::Kind::unknownVersion, 0};
  if (!HoldsByte(header)) return {};
  return {HeaderMark::Kind::drawing, header.bytes[CODEPAGE_BYTE_OFFSET]};
}

Decision Decide(const DrawingHeader& header, const DrawingRule& rule, int heldBefore) {
  const char16_t* label = HeaderLabel(header);
  const bool restore = rule.kind == DrawingRule::Kind::restore;
  if (label[0] == 0) return restore ? Fail(-1, u"not a drawing") : Skip(-1);
  // No code-page byte: writing one would lengthen the drawing.
  if (!HoldsByte(header)) return Fail(-1, u"file too short");
  const unsigned char value = header.bytes[CODEPAGE_BYTE_OFFSET];
  // Only what the record says the run left is set back; a drawing that
  // already holds its original code page (a second record of it) is left
  // alone like one that holds the selection.
  if (restore && (label != rule.release || (value != static_cast<unsigned char>(rule.converted) &&
                                            value != static_cast<unsigned char>(rule.target))))
    return Fail(-1, ChangedSince(label, static_cast<int32_t>(value)));
  Decision decision;
  decision.label = label;
  decision.to = rule.target;
  decision.write = heldBefore < 0;
  decision.from = static_cast<signed char>(heldBefore >= 0 ? static_cast<unsigned char>(heldBefore) : value);
  if (decision.from == decision.to) {
    decision.result = 0;
    return decision;
  }
  decision.kind = Decision::Kind::rewrite;
  decision.result = 1;
  return decision;
}

}  // namespace convert

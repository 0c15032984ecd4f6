// What becomes of one drawing once its header is read: every rule of the
// conversion and of the undo in one pure function, with no file in sight.
#pragma once

#include <cstdint>
#include <string>

#include "convert/code_pages.h"

namespace convert {

// The first bytes of a drawing as one read gave them: the tag and the
// code-page byte.
struct DrawingHeader {
  unsigned char bytes[CODEPAGE_BYTE_OFFSET + 1] = {};
  uint32_t length = 0;  // how many of `bytes` the read gave
  uint32_t read = 0;    // how many bytes the read gave in all
};

// What the header showed: a drawing of a known version and its code-page
// byte as found (whether or not it is rewritten), a file of no known version
// tag, or nothing read (the open or the read failed, or a drawing too short
// to hold the byte).
struct HeaderMark {
  enum class Kind : unsigned char { notRead, unknownVersion, drawing };
  Kind kind = Kind::notRead;
  unsigned char byte = 0;  // for a drawing
};

// The release label of the header's tag (GetReleaseLabel): a header shorter
// than the tag keeps the rest of "QV1000", no tag of ours.
const char16_t* HeaderLabel(const DrawingHeader& header);

// What `header` shows, for the survey of a preview.
HeaderMark MarkOf(const DrawingHeader& header);

// What is asked of a drawing: to hold `target`, or in an undo, to be set
// back from `converted` (what the log says a run wrote) to `target` (what it
// held before), as long as it holds one of the two and is of the release
// `release`.
struct DrawingRule {
  enum class Kind : unsigned char { convert, restore };
  Kind kind = Kind::convert;
  int32_t target = 0;
  const char16_t* release = nullptr;  // an undo's: GetReleaseLabel's pointer
  int32_t converted = 0;              // an undo's
};

// What to do with an opened drawing.
struct Decision {
  enum class Kind : unsigned char {
    skip,     // leave it: `result` -1 for no drawing of ours, 0 for one that holds the target
    fail,     // leave it and fail: `result`, `reason`
    rewrite,  // record the change `from` -> `to`; write `to` when `write`
  };
  Kind kind = Kind::skip;
  int result = -1;  // what ConvertDrawingFile returns for the drawing
  std::u16string reason;
  const char16_t* label = u"";  // the drawing's release label
  int32_t from = 0;             // the byte found, as a code-page value
  int32_t to = 0;               // the target (also for a skip with result 0)
  bool write = true;
  // A drawing of ours that holds or is given the target: other names of it
  // in the same run may claim it (a skip with result 0, or a rewrite).
  bool Reaches() const { return kind == Kind::rewrite || (kind == Kind::skip && result == 0); }
};

// The decision for a drawing whose header is `header` under `rule`. With
// `heldBefore` (0-255), the byte the drawing held before another entry of
// the same run rewrote it: the change is then recorded from that byte, and
// nothing is written. Throws std::bad_alloc only for a failure's reason.
Decision Decide(const DrawingHeader& header, const DrawingRule& rule, int heldBefore = -1);

}  // namespace convert

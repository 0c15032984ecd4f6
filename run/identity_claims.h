// The drawings that entries in flight have opened, by the identity their
// open told, so that two names of one drawing (a hard link, a linked folder,
// a name the system reads as another) give what one pass in list order
// gives, whichever of the two threads comes first: the entry listed first
// makes the record, a later one makes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "convert/drawing_conversion.h"
#include "platform/file.h"

namespace run {

class IdentityClaims {
 public:
  // The entry at `position` (its place in the file list) opened the drawing
  // `id` and found `found`, which it rewrites to `index` when they differ.
  // Returns the byte the drawing held before a later entry of the run
  // rewrote it (the drawing now holds `index`: this entry makes the record
  // from that byte, and writes nothing), else -1. The entry holds a claim
  // on `id` from here until its Commit. Any thread; throws std::bad_alloc
  // (no claim made) when memory for the claim cannot be had.
  int Found(const platform::FileIdentity& id, size_t position, unsigned char found, int32_t index);

  // At the commit of the entry at `position`, which holds a claim on `id`,
  // every earlier entry committed: whether its record stands (false when an
  // earlier entry made the record of this drawing, as one pass would have
  // found the byte already rewritten then). `changed`: the entry made a
  // record. The claim ends. The run's thread.
  bool Commit(const platform::FileIdentity& id, size_t position, bool changed);

  // The drawings claimed now.
  size_t size();

 private:
  struct Claim {
    size_t holders = 0;
    size_t recordOwner = SIZE_MAX;  // the first entry in list order that made a record
    bool written = false;           // an entry rewrote the byte
    size_t writer = 0;              // the first that did
    unsigned char original = 0;     // the byte it found
  };
  std::mutex mutex_;
  std::unordered_map<platform::FileIdentity, Claim, convert::FileIdentityHash> claims_;
};

}  // namespace run

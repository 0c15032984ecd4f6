#include "run/identity_claims.h"

#include <algorithm>

namespace run {

int IdentityClaims::Found(const platform::FileIdentity& id, size_t position, unsigned char found, int32_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Claim& claim = claims_[id];
  ++claim.holders;
  const bool rewrites = found != static_cast<unsigned char>(index & 0xFF);
  if (rewrites) {
    // Told before the byte is written: an entry that finds the new byte
    // afterwards finds this one's claim too.
    if (!claim.written) {
      claim.written = true;
      claim.writer = position;
      claim.original = found;
    }
    claim.recordOwner = std::min(claim.recordOwner, position);
    return -1;
  }
  if (claim.written && claim.writer > position) {
    // A later entry rewrote it first: one pass would have rewritten it
    // here, from the byte that entry found.
    claim.recordOwner = std::min(claim.recordOwner, position);
    return claim.original;
  }
  return -1;
}

bool IdentityClaims::Commit(const platform::FileIdentity& id, size_t position, bool changed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = claims_.find(id);
  if (it == claims_.end()) return true;
  Claim& claim = it->second;
  const bool stands = !changed || claim.recordOwner >= position;
  if (!changed && claim.recordOwner == position) {
    // Its write did not hold: the next entry finds the old byte again.
    claim.recordOwner = SIZE_MAX;
    claim.written = false;
  }
  if (--claim.holders == 0) claims_.erase(it);
  return stands;
}

size_t IdentityClaims::size() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return claims_.size();
}

}  // namespace run

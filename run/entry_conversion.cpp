#include "run/entry_conversion.h"

#include <algorithm>
#include <new>
#include <optional>

#include "platform/find_file.h"

namespace run {

namespace {

// Keeps a record as the bytes the front end makes of it, at the end of the
// chunk's bytes.
class BytesKeeper final : public convert::RecordKeeper {
 public:
  BytesKeeper(RunFront& front, bool room, std::string& bytes, EntryOutcome& outcome)
      : front_(front), room_(room), bytes_(bytes), outcome_(outcome) {}

  bool Keep(const convert::ZNFCODEPAGEINFO& record) override {
    if (!room_) return false;
    const size_t start = bytes_.size();
    try {
      outcome_.logBytes = front_.FormatRecord(record, bytes_);
    } catch (const std::bad_alloc&) {
      bytes_.resize(start);
      throw;
    }
    outcome_.bytesStart = start;
    outcome_.rowBytes = bytes_.size() - start - outcome_.logBytes;
    return true;
  }

 private:
  RunFront& front_;
  const bool room_;
  std::string& bytes_;
  EntryOutcome& outcome_;
};

// The claims of one entry whose identity the open tells.
class EntryClaims final : public convert::DrawingClaims {
 public:
  EntryClaims(IdentityClaims& claims, const Entry& entry, EntryOutcome& outcome, bool inOrder)
      : claims_(claims), entry_(entry), outcome_(outcome), inOrder_(inOrder) {}

  bool Opened(const platform::CFile& file) override {
    uint32_t links = 0;
    known_ = file.GetIdentityAndLinks(outcome_.identity, links);
    // Where the number may be the name's, another name of the file has
    // another number: only its link count shows that it may have one.
    return inOrder_ || !known_ || links <= 1 || !platform::UntoldIdentityMayNumberNames();
  }

  int Found(unsigned char found, int32_t index) override {
    if (!known_) return -1;
    const int taken = claims_.Found(outcome_.identity, entry_.position, found, index);
    outcome_.claimed = true;
    return taken;
  }

 private:
  IdentityClaims& claims_;
  const Entry& entry_;
  EntryOutcome& outcome_;
  const bool inOrder_;
  bool known_ = false;
};

}  // namespace

void EntryConversion::Convert(const Entry& entry, EntryOutcome& outcome, std::string& bytes, bool inOrder,
                              platform::FolderCache* cache) {
  BytesKeeper keeper(front_, !entry.noRoom, bytes, outcome);
  std::optional<EntryClaims> claims;
  if (claims_ && entry.identityAtOpen) claims.emplace(*claims_, entry, outcome, inOrder);
  convert::DrawingOutcome result;
  convert::ListedEntry listed(entry.type);
  listed.folderKnown = entry.folderKnown;
  listed.folder = entry.folder;
  // The folder the walk holds open, else one kept from one drawing to the
  // next: a handle the gate does not count, kept only while the run has
  // never run short of them.
  if (entry.folderHeld) listed.folderHandle = entry.folderHeld->Handle();
  if (cache && gate_ && gate_->Allowed() != SIZE_MAX) cache->Close();
  listed.cache = !entry.folderHeld && cache && gate_ && gate_->Allowed() == SIZE_MAX ? cache : nullptr;
  const auto attempt = [&] {
    result = entry.restore
                 ? convert::RestoreDrawing(*entry.restore, conversion_, listed, &keeper)
                 : convert::ConvertDrawing(entry.path, conversion_, listed, &keeper, claims ? &*claims : nullptr);
    if (result.outOfHandles && listed.cache) {
      listed.cache->Close();
      listed.cache = nullptr;
    }
    return result.outOfHandles;
  };
  if (!gate_) {
    attempt();
  } else if (!gate_->Pass(attempt)) {
    return;
  }
  outcome.begun = true;
  outcome.changed = result.changed;
  outcome.failed = result.failed;
  outcome.busy = result.busy;
  outcome.deferred = result.deferred;
  if (conversion_.bPreview) outcome.identity = result.identity;
  outcome.reason = std::move(result.reason);
  outcome.mark = result.mark;
  outcome.leavesSearched = std::move(result.leavesSearched);
  if (result.changed && !conversion_.bPreview) outcome.changedAt = std::chrono::steady_clock::now();
}

void EntryConversion::ConvertChunk(Chunk& chunk) {
  const auto start = std::chrono::steady_clock::now();
  platform::FolderCache cache;  // the folder of the entries before, while they share it
  // An entry whose look-alike is not passed yet is left for a second round:
  // meanwhile the thread converts those after it that need not wait.
  size_t converted = ConvertRound(chunk, Round::ready, cache);
  converted += ConvertRound(chunk, Round::rest, cache);
  if (converted > 0) Measured(std::chrono::steady_clock::now() - start, converted);
}

size_t EntryConversion::ConvertRound(Chunk& chunk, Round round, platform::FolderCache& cache) {
  const PassedFlags& passed = *chunk.passed;
  size_t converted = 0;
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    if (passed.flags[i].load(std::memory_order_relaxed)) continue;  // passed in the first round
    Entry& entry = chunk.entries[i];
    EntryOutcome& outcome = chunk.outcomes[i];
    if (entry.deferred || entry.searchFailure) {
      outcome.begun = true;
      Pass(chunk, i);
      continue;
    }
    if (round == Round::ready && !LookAlikePassed(entry)) continue;
    if (Stopped() || !WaitForLookAlike(entry)) break;
    Convert(entry, outcome, chunk.bytes, false, &cache);
    Pass(chunk, i);
    ++converted;
    // The commit needs the path only to report a failure or to open the
    // drawing again; freed here, on the worker, rather than at the commit.
    if (!outcome.failed && !outcome.deferred && outcome.leavesSearched.empty()) Release(entry.path);
    // Nor its folder, unless it is opened again there.
    if (!outcome.failed && !outcome.deferred && !outcome.busy) entry.folderHeld.reset();
  }
  return converted;
}

bool EntryConversion::LookAlikePassed(const Entry& entry) {
  return !entry.after || entry.after->flags[entry.afterIndex].load() != 0;
}

bool EntryConversion::WaitForLookAlike(const Entry& entry) {
  if (LookAlikePassed(entry)) return true;
  // Counted before the flag is looked at again, and the flag set before
  // the count is looked at (both in one total order): either the waiter
  // sees the flag or the thread that set it sees the waiter and wakes it.
  // The wait ends now and then to look at the stop.
  PassedFlags& earlier = *entry.after;
  earlier.waiting.fetch_add(1);
  std::unique_lock<std::mutex> lock(earlier.lock);
  while (!LookAlikePassed(entry) && !Stopped()) earlier.wake.wait_for(lock, std::chrono::milliseconds(1));
  lock.unlock();
  earlier.waiting.fetch_sub(1);
  return LookAlikePassed(entry);
}

void EntryConversion::Pass(Chunk& chunk, size_t index) {
  PassedFlags& passed = *chunk.passed;
  passed.flags[index].store(1);
  if (passed.waiting.load() == 0) return;
  // Taken so that no waiter is between its look at the flag and its sleep.
  std::lock_guard<std::mutex> lock(passed.lock);
  passed.wake.notify_all();
}

void EntryConversion::ConvertTimed(const Entry& entry, EntryOutcome& outcome, std::string& bytes) {
  const auto start = std::chrono::steady_clock::now();
  Convert(entry, outcome, bytes, true);
  Measured(std::chrono::steady_clock::now() - start, 1);
}

void EntryConversion::Measured(std::chrono::steady_clock::duration took, size_t converted) {
  // Threads measure side by side; a sample lost between a load and a store
  // only makes the average a little older.
  const int64_t sample =
      std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() / static_cast<int64_t>(converted);
  const int64_t before = perEntry_.load(std::memory_order_relaxed);
  perEntry_.store(before == 0 ? std::max<int64_t>(sample, 1) : (3 * before + sample) / 4, std::memory_order_relaxed);
}

EntryResult ResultOf(const Entry& entry, const EntryOutcome* outcome, const std::string& bytes) {
  EntryResult result;
  if (!outcome || !outcome->begun) return result;
  result.done = true;
  result.changed = outcome->changed;
  if (outcome->changed) {
    const std::string_view all(bytes);
    result.logLine = all.substr(outcome->bytesStart, outcome->logBytes);
    result.summaryRow = all.substr(outcome->bytesStart + outcome->logBytes, outcome->rowBytes);
    result.changedAt = outcome->changedAt;
    result.identity = outcome->identity;
  }
  result.mark = outcome->mark;
  result.failed = outcome->failed;
  if (outcome->failed) {
    result.path = entry.path;
    result.reason = outcome->reason;
  }
  return result;
}

size_t ChunkSize(size_t listed, size_t threads, std::chrono::nanoseconds perEntry, size_t maxChunk) {
  size_t size = listed / (4 * (threads + 1));
  size = std::min<size_t>(size, perEntry.count() > 0 ? static_cast<size_t>(kChunkTime / perEntry) : 8);
  return std::clamp<size_t>(size, 1, std::max<size_t>(maxChunk, 1));
}

}  // namespace run

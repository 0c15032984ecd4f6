#include "run/entry_conversion.h"

#include <algorithm>
#include <new>
#include <optional>
#include <thread>

#include "platform/find_file.h"

namespace run {

namespace {

// Keeps the record of `decision` as the bytes the front end makes of it, at
// the end of `bytes`; false, with `bytes` as they were, for want of memory.
bool KeepRecord(RunFront& front, const std::u16string& path, const convert::Decision& decision, std::string& bytes,
                EntryOutcome& outcome) {
  const size_t start = bytes.size();
  try {
    outcome.logBytes = front.FormatRecord(convert::MakeRecord(path, decision), bytes);
  } catch (const std::bad_alloc&) {
    bytes.resize(start);
    return false;
  }
  outcome.bytesStart = start;
  outcome.rowBytes = bytes.size() - start - outcome.logBytes;
  return true;
}

// Whether a drawing whose open told `known` an identity and `links` names
// may be reached under another name that no number reveals: where the
// number may be the name's, another name of the file has another number,
// and only its link count shows that it may have one. Not `inOrder`, when
// nothing else is converted meanwhile.
bool MayBeOtherName(bool known, uint32_t links, bool inOrder) {
  return known && !inOrder && links > 1 && platform::UntoldIdentityMayNumberNames();
}

}  // namespace

convert::DrawingOutcome EntryConversion::Rewrite(const Entry& entry, const convert::ListedEntry& listed,
                                                 EntryOutcome& outcome, std::string& bytes, bool inOrder) {
  convert::DrawingRule rule;
  rule.target = conversion_.nCodePageIndex;
  convert::RestoreName name{&entry.path, listed, {}};
  if (entry.restore) {
    name = convert::ChooseRestoreName(*entry.restore, conversion_, listed);
    if (!name.path) return std::move(name.failure);
    rule = convert::RestoreRule(*entry.restore);
  }
  // An entry whose identity the listing did not tell claims the one its
  // open tells; never in a preview, which writes nothing, nor in an undo.
  const bool claiming = claims_ && entry.identityAtOpen && !entry.restore && !conversion_.bPreview;
  convert::DrawingFile file(*name.path, conversion_);
  if (!file.Open(name.listed)) return file.Outcome();
  bool known = false;
  if (claiming) {
    uint32_t links = 0;
    known = file.File().GetIdentityAndLinks(outcome.identity, links);
    if (MayBeOtherName(known, links, inOrder)) return file.Defer();
  }
  const std::optional<convert::DrawingHeader> header = file.ReadHeader();
  if (!header) return file.Outcome();
  try {
    convert::Decision decision = convert::Decide(*header, rule);
    if (known && decision.Reaches()) {
      const unsigned char found = header->bytes[convert::CODEPAGE_BYTE_OFFSET];
      const int taken = claims_->Found(outcome.identity, entry.position, found, decision.to);
      outcome.claimed = true;
      if (taken >= 0) decision = convert::Decide(*header, rule, taken);
    }
    if (decision.kind != convert::Decision::Kind::rewrite) return file.Leave(decision);
    // The record first: a byte written without one would be a change that
    // no report could show.
    if (entry.noRoom || !KeepRecord(front_, *name.path, decision, bytes, outcome)) return file.Abandon();
    return file.Rewrite(decision, {});
  } catch (const std::bad_alloc&) {
    return file.Abandon();
  }
}

void EntryConversion::Convert(const Entry& entry, EntryOutcome& outcome, std::string& bytes, bool inOrder,
                              platform::FolderCache* cache) {
  convert::DrawingOutcome result;
  convert::ListedEntry listed(entry.type);
  listed.folderKnown = entry.folderKnown;
  listed.folder = entry.folder;
  // A folder held from one drawing to the next is a handle the gate does
  // not count: held only while the run has never run short of them.
  if (cache && gate_ && gate_->Allowed() != SIZE_MAX) cache->Close();
  listed.cache = cache && gate_ && gate_->Allowed() == SIZE_MAX ? cache : nullptr;
  const auto attempt = [&] {
    result = Rewrite(entry, listed, outcome, bytes, inOrder);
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
  // The identity a claim took at the open stays; a preview's is its drawing's.
  const platform::FileIdentity claimed = outcome.identity;
  static_cast<convert::DrawingOutcome&>(outcome) = std::move(result);
  if (!conversion_.bPreview) outcome.identity = claimed;
  outcome.begun = true;
  if (outcome.changed && !conversion_.bPreview) outcome.changedAt = std::chrono::steady_clock::now();
}

void EntryConversion::ConvertChunk(Chunk& chunk) {
  const auto start = std::chrono::steady_clock::now();
  size_t converted = 0;
  platform::FolderCache cache;  // the folder of the entries before, while they share it
  for (size_t i = 0; i < chunk.entries.size(); ++i) {
    Entry& entry = chunk.entries[i];
    EntryOutcome& outcome = chunk.outcomes[i];
    if (entry.deferred || entry.searchFailure) {
      outcome.begun = true;
      chunk.progress->store(i + 1, std::memory_order_release);
      continue;
    }
    if (Stopped() || !WaitForLookAlike(entry)) break;
    Convert(entry, outcome, chunk.bytes, false, &cache);
    chunk.progress->store(i + 1, std::memory_order_release);
    ++converted;
    // The commit needs the path only to report a failure or to open the
    // drawing again; freed here, on the worker, rather than at the commit.
    if (!outcome.failed && !outcome.deferred && outcome.leavesSearched.empty()) Release(entry.path);
  }
  if (converted > 0) Measured(std::chrono::steady_clock::now() - start, converted);
}

bool EntryConversion::WaitForLookAlike(const Entry& entry) const {
  if (!entry.after) return true;
  // Short waits: the earlier entry is being converted by another thread,
  // a share's few round trips away.
  while (entry.after->load(std::memory_order_acquire) < entry.afterCount) {
    if (Stopped()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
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

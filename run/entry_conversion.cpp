#include "run/entry_conversion.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

#include "platform/find_file.h"

namespace run {

namespace {

// Keeps the record of `decision` as the bytes the front end makes of it, at
// the end of `bytes`; false, with `bytes` as they were, for want of memory.
bool KeepRecord(RunFront& front, const std::u16string& path, const convert::Decision& decision, std::string& bytes,
                EntryOutcome& outcome) {
  const size_t start = bytes.size();
  try {
    front.FormatRecord(path, decision, bytes);
  } catch (const std::bad_alloc&) {
    bytes.resize(start);
    return false;
  }
  outcome.recordAt = start;
  outcome.recordSize = bytes.size() - start;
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

// The time this thread's writes have taken (the write and the close after
// it, timed in Finish), which a measure takes out of its time to reach
// (TimeToReach).
thread_local std::chrono::steady_clock::duration tWritten{};

// The nanoseconds each of `converted` entries took, of `took` for them all.
int64_t NanosecondsEach(std::chrono::steady_clock::duration took, size_t converted) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() / static_cast<int64_t>(converted);
}

// Takes `took` for each of `converted` entries into the recent average
// `average`. Threads measure side by side; a sample lost between a load and
// a store only makes the average a little older.
void Average(std::atomic<int64_t>& average, std::chrono::steady_clock::duration took, size_t converted) {
  const int64_t sample = NanosecondsEach(took, converted);
  const int64_t before = average.load(std::memory_order_relaxed);
  average.store(before == 0 ? std::max<int64_t>(sample, 1) : (3 * before + sample) / 4, std::memory_order_relaxed);
}

// Makes room in `chunk` for the records of all its entries, as those of
// changed drawings in plain paths take (a path twice and some 60 bytes), so
// that they are appended without the bytes growing and being copied again
// and again. Without memory for it they grow as they come.
void ReserveRecords(Chunk& chunk) {
  const size_t wanted = 2 * chunk.pathUnits + 64 * chunk.entries.size();
  if (chunk.bytes.capacity() >= wanted) return;
  try {
    chunk.bytes.reserve(wanted);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

convert::DrawingOutcome EntryConversion::Rewrite(const Entry& entry, const convert::ListedEntry& listed,
                                                 EntryOutcome& outcome, std::string& bytes, bool inOrder,
                                                 LookStep* look) {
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
  const std::optional<convert::DrawingHeader> header = ReadHeader(file, look);
  if (!header) return file.Outcome();
  if (look && !look->entry.registered && Park(look->entry, file, *header, known, outcome.identity)) return {};
  // Examined again: once registered, or after an earlier one with its bytes.
  if (look && (!look->entry.registered || look->entry.after || look->entry.atCommit)) return file.Defer();
  return Finish(entry, *name.path, file, {*header, rule, known}, outcome, bytes);
}

convert::DrawingOutcome EntryConversion::Finish(const Entry& entry, const std::u16string& path,
                                                convert::DrawingFile& file, const ReadDrawing& read,
                                                EntryOutcome& outcome, std::string& bytes) {
  try {
    convert::Decision decision = convert::Decide(read.header, read.rule);
    if (read.known && decision.Reaches()) {
      const unsigned char found = read.header.bytes[convert::CODEPAGE_BYTE_OFFSET];
      const int taken = claims_->Found(outcome.identity, entry.position, found, decision.to);
      outcome.claimed = true;
      if (taken >= 0) decision = convert::Decide(read.header, read.rule, taken);
    }
    if (decision.kind != convert::Decision::Kind::rewrite) return file.Leave(decision);
    // The record first: a byte written without one would be a change that
    // no report could show.
    if (entry.noRoom || !KeepRecord(front_, path, decision, bytes, outcome)) return file.Abandon();
    const auto start = std::chrono::steady_clock::now();
    convert::DrawingOutcome written = file.Rewrite(decision);
    const auto end = std::chrono::steady_clock::now();
    tWritten += end - start;
    // The change was made by the write just timed (none in a preview).
    if (written.changed && !conversion_.bPreview) outcome.changedAt = end;
    return written;
  } catch (const std::bad_alloc&) {
    return file.Abandon();
  }
}

bool EntryConversion::Park(Entry& entry, convert::DrawingFile& file, const convert::DrawingHeader& header, bool known,
                           const platform::FileIdentity& identity) {
  // Only while handles are plentiful, and within what the gate lets the
  // run hold beyond its opens.
  if (!gate_ || entry.restore || gate_->Allowed() != SIZE_MAX || !gate_->TryHold()) return false;
  try {
    entry.parked = std::make_unique<ParkedDrawing>(std::move(file));
  } catch (const std::bad_alloc&) {
    gate_->Release();
    return false;
  }
  entry.parked->header = header;
  entry.parked->known = known;
  entry.parked->identity = identity;
  return true;
}

void EntryConversion::Unpark(Entry& entry, Unparked how, EntryOutcome& outcome, std::string& bytes) {
  ParkedDrawing& parked = *entry.parked;
  if (how == Unparked::goOn) {
    outcome.identity = parked.identity;
    convert::DrawingRule rule;
    rule.target = conversion_.nCodePageIndex;
    Settle(Finish(entry, entry.path, parked.file, {parked.header, rule, parked.known}, outcome, bytes), outcome);
  } else {
    parked.file.Defer();
  }
  entry.parked.reset();
  gate_->Release();
}

std::optional<convert::DrawingHeader> EntryConversion::ReadHeader(convert::DrawingFile& file, LookStep* look) {
  if (!look) return file.ReadHeader();
  Entry& entry = look->entry;
  look->head.resize(std::max<size_t>(entry.lookBytes, sizeof(convert::DrawingHeader::bytes)));
  std::optional<convert::DrawingHeader> header = file.ReadHeader(look->head);
  if (!header) return header;
  // Two names of one drawing give the same key, whatever its code page.
  const std::string_view head(reinterpret_cast<const char*>(look->head.data()), header->read);
  entry.offered = true;
  Registered(entry, entry.group->Offer(entry.groupPlace, BytesKey(head), look->flags, look->index));
  return header;
}

void EntryConversion::Registered(Entry& entry, Registration registration) {
  if (!registration.done) return;
  entry.registered = true;
  entry.atCommit = registration.atCommit;
  if (registration.earlier) {
    entry.after = std::move(registration.earlier->flags);
    entry.afterIndex = registration.earlier->index;
  }
}

void EntryConversion::Convert(const Entry& entry, EntryOutcome& outcome, std::string& bytes, bool inOrder,
                              platform::FolderCache* cache, LookStep* look) {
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
    result = Rewrite(entry, listed, outcome, bytes, inOrder, look);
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
  Settle(std::move(result), outcome);
}

void EntryConversion::Settle(convert::DrawingOutcome&& result, EntryOutcome& outcome) const {
  // The identity a claim took at the open stays; a preview's is its drawing's.
  const platform::FileIdentity claimed = outcome.identity;
  static_cast<convert::DrawingOutcome&>(outcome) = std::move(result);
  if (!conversion_.bPreview) outcome.identity = claimed;
  outcome.begun = true;
}

bool AllPassed(HeldChunk& held) {
  // The flags of a held chunk are set by the thread that holds it alone.
  const PassedFlags& passed = *held.chunk->passed;
  while (held.next < held.chunk->entries.size() && passed.flags[held.next].load(std::memory_order_relaxed)) ++held.next;
  return held.next == held.chunk->entries.size();
}

std::optional<ReadyEntry> NextReady(std::vector<HeldChunk>& held) {
  for (size_t h = 0; h < held.size(); ++h) {
    if (AllPassed(held[h])) continue;
    const Chunk& chunk = *held[h].chunk;
    const PassedFlags& passed = *chunk.passed;
    for (size_t i = held[h].next; i < chunk.entries.size(); ++i) {
      if (passed.flags[i].load(std::memory_order_relaxed)) continue;
      const Entry& entry = chunk.entries[i];
      if (entry.deferred || entry.searchFailure) return ReadyEntry{h, i};
      if (entry.group && !entry.registered) {
        if (!entry.offered || entry.group->Registered(entry.groupPlace)) return ReadyEntry{h, i};
      } else if (!entry.after || entry.after->flags[entry.afterIndex].load() != 0) {
        return ReadyEntry{h, i};
      }
    }
  }
  return std::nullopt;
}

void EntryConversion::ConvertChunks(Chunk& first, ChunkSource& source) {
  const auto start = std::chrono::steady_clock::now();
  const auto writtenBefore = tWritten;
  std::chrono::steady_clock::duration slept{};
  ThreadRoom room;
  std::vector<HeldChunk> held{{&first, 0}};
  ReserveRecords(first);
  size_t converted = 0;
  // The first entry that may go goes, in list order; while none may (each
  // waits for a look-alike on another thread), the thread takes the next
  // chunk of the queue rather than sleep, and sleeps only when none waits.
  while (!held.empty() && !Stopped()) {
    const std::optional<ReadyEntry> ready = NextReady(held);
    if (ready) {
      Chunk& chunk = *held[ready->held].chunk;
      PrefetchEntry(chunk, ready->index + 2);
      PrefetchPath(chunk, ready->index + 1);
      Entry& entry = chunk.entries[ready->index];
      if (entry.deferred || entry.searchFailure) {
        chunk.outcomes[ready->index].begun = true;
        Pass(chunk, ready->index);
      } else {
        ConvertOne(chunk, ready->index, room);
        ++converted;
      }
      if (AllPassed(held[ready->held])) {
        source.FinishChunk(chunk);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(ready->held));
      }
    } else if (Chunk* more = source.TakeChunk()) {
      ReserveRecords(*more);
      held.push_back({more, 0});
    } else {
      slept += WaitAWhile(held);
    }
  }
  for (const HeldChunk& left : held) {
    // Stopped: the drawings kept open are closed untouched.
    std::string none;
    for (size_t i = left.next; i < left.chunk->entries.size(); ++i) {
      EntryOutcome untouched;
      if (left.chunk->entries[i].parked) Unpark(left.chunk->entries[i], Unparked::closed, untouched, none);
    }
    source.FinishChunk(*left.chunk);
  }
  if (converted > 0) Measured(std::chrono::steady_clock::now() - start - slept, tWritten - writtenBefore, converted);
}

bool EntryConversion::GoOnRegistered(Entry& entry, EntryOutcome& outcome, std::string& bytes,
                                     platform::FolderCache& cache) {
  // Read before its turn, registered since: it goes on from the drawing
  // kept open (Park) unless an earlier entry has the same bytes; else, and
  // where it was not kept, it is examined again from a new open, now or
  // once that entry is passed.
  Registered(entry, entry.group->Take(entry.groupPlace));
  if (!entry.registered) return false;
  if (entry.parked) {
    Unpark(entry, entry.after || entry.atCommit ? Unparked::closed : Unparked::goOn, outcome, bytes);
  } else if (!entry.after && !entry.atCommit) {
    Convert(entry, outcome, bytes, false, &cache);
  }
  if (entry.atCommit) LeaveForCommit(outcome);
  return entry.atCommit || !entry.after;
}

bool EntryConversion::FirstLook(Chunk& chunk, size_t index, ThreadRoom& room, PathTaken taken) {
  Entry& entry = chunk.entries[index];
  EntryOutcome& outcome = chunk.outcomes[index];
  LookStep look{entry, chunk.passed, index, room.head};
  if (taken == PathTaken::yes) {
    Convert(entry, outcome, chunk.bytes, false, &room.cache, &look);
  } else {
    LeaveForCommit(outcome);
  }
  // Offered without bytes where none was read: it waits for no one. One
  // examined again at its commit makes every later one of the group so.
  if (!entry.offered) {
    entry.offered = true;
    const Examined examined = outcome.busy || outcome.deferred ? Examined::atCommit : Examined::now;
    Registered(entry, entry.group->Offer(entry.groupPlace, std::nullopt, chunk.passed, index, examined));
  }
  if (entry.registered && entry.atCommit) {
    LeaveForCommit(outcome);
    return true;
  }
  if (entry.registered && !entry.after) return true;
  // Kept open for its turn, which did not come before it was read (Park);
  // or examined again from a new open (a client's cache for this name may
  // hold the byte as it was): in its turn, where it could not be kept, or
  // once an earlier entry with the same bytes, perhaps another name of
  // this drawing, is passed.
  outcome = EntryOutcome();
  return false;
}

void EntryConversion::ConvertOne(Chunk& chunk, size_t index, ThreadRoom& room) {
  Entry& entry = chunk.entries[index];
  EntryOutcome& outcome = chunk.outcomes[index];
  // No memory for its path: examined at its commit, as a deferred entry
  // is (a look group's first examination offers it so). An entry offered
  // before has its path.
  const PathTaken taken = TryTakePath(entry, &room.path) ? PathTaken::yes : PathTaken::no;
  platform::FolderCache& cache = room.cache;
  if (entry.group && entry.offered && !entry.registered) {
    if (!GoOnRegistered(entry, outcome, chunk.bytes, cache)) return;
  } else if (entry.group && !entry.registered) {
    if (!FirstLook(chunk, index, room, taken)) return;
  } else if (taken == PathTaken::yes) {
    Convert(entry, outcome, chunk.bytes, false, &cache);
  } else {
    LeaveForCommit(outcome);
  }
  Pass(chunk, index);
  // The commit needs the path only to report a failure or to open the
  // drawing again; freed here, on the worker, rather than at the commit.
  if (!outcome.failed && !outcome.deferred && outcome.leavesSearched.empty()) GiveBackPath(entry, room.path);
  // Nor its folder, unless it is opened again there.
  if (!outcome.failed && !outcome.deferred && !outcome.busy) entry.folderHeld.reset();
}

void EntryConversion::LeaveForCommit(EntryOutcome& outcome) {
  outcome = EntryOutcome();
  outcome.begun = true;
  outcome.deferred = true;
}

bool EntryConversion::LookAlikePassed(const Entry& entry) {
  return !entry.after || entry.after->flags[entry.afterIndex].load() != 0;
}

std::chrono::steady_clock::duration EntryConversion::WaitAWhile(const std::vector<HeldChunk>& held) {
  const auto start = std::chrono::steady_clock::now();
  const Entry* waiting = nullptr;
  for (const HeldChunk& h : held) {
    for (size_t i = h.next; i < h.chunk->entries.size() && !waiting; ++i) {
      if (!h.chunk->passed->flags[i].load(std::memory_order_relaxed)) waiting = &h.chunk->entries[i];
    }
    if (waiting) break;
  }
  if (waiting && waiting->group && !waiting->registered) {
    waiting->group->WaitAWhile(waiting->groupPlace);
    return std::chrono::steady_clock::now() - start;
  }
  if (!waiting || !waiting->after) return {};
  // Counted before the flag is looked at again, and the flag set before
  // the count is looked at (both in one total order): either the waiter
  // sees the flag or the thread that set it sees the waiter and wakes it.
  // The wait ends after a while to look at the stop, at the queue and at
  // the other entries held.
  PassedFlags& earlier = *waiting->after;
  earlier.waiting.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(earlier.lock);
    if (!LookAlikePassed(*waiting) && !Stopped()) earlier.wake.wait_for(lock, std::chrono::milliseconds(1));
  }
  earlier.waiting.fetch_sub(1);
  return std::chrono::steady_clock::now() - start;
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
  const auto writtenBefore = tWritten;
  Convert(entry, outcome, bytes, true);
  Measured(std::chrono::steady_clock::now() - start, tWritten - writtenBefore, 1);
}

void EntryConversion::Measured(std::chrono::steady_clock::duration took, std::chrono::steady_clock::duration written,
                               size_t converted) {
  Average(perEntry_, took, converted);
  const int64_t reach =
      NanosecondsEach(std::max(took - written, std::chrono::steady_clock::duration::zero()), converted);
  // At least 1: a slot that holds 0 holds no measure yet.
  const size_t measure = reachMeasures_.fetch_add(1, std::memory_order_relaxed);
  reach_[measure % kReachMeasures].store(std::max<int64_t>(reach, 1), std::memory_order_relaxed);
}

std::chrono::nanoseconds EntryConversion::TimeToReach() const {
  int64_t fastest = std::numeric_limits<int64_t>::max();
  // A slot not yet written holds 0: no time until every one holds a measure.
  for (const std::atomic<int64_t>& measure : reach_)
    fastest = std::min(fastest, measure.load(std::memory_order_relaxed));
  return std::chrono::nanoseconds(fastest);
}

std::string_view RecordBytes(const EntryOutcome& outcome, const std::string& bytes) {
  if (!outcome.begun || !outcome.changed) return {};
  return std::string_view(bytes).substr(outcome.recordAt, outcome.recordSize);
}

size_t ChunkSize(size_t listed, size_t threads, std::chrono::nanoseconds perEntry, size_t maxChunk) {
  size_t size = listed / (4 * (threads + 1));
  size = std::min<size_t>(size, perEntry.count() > 0 ? static_cast<size_t>(kChunkTime / perEntry) : 8);
  return std::clamp<size_t>(size, 1, std::max<size_t>(maxChunk, 1));
}

}  // namespace run

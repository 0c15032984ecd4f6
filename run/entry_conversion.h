// The conversion of the entries of a chunk, on whichever thread runs it:
// each drawing converted, its record formatted by the front end before the
// byte is written, and the time a chunk takes measured, so that chunks stay
// short where drawings are slow to reach.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/drawing_conversion.h"
#include "run/identity_claims.h"
#include "run/open_gate.h"
#include "run/run_front.h"
#include "run/tasks.h"

namespace run {

class EntryConversion {
 public:
  // `claims`, when given, holds the drawings opened by entries whose
  // identity the listing did not tell (see Convert); each drawing's open
  // passes through `gate`, when given.
  EntryConversion(const convert::ConversionRun& conversion, RunFront& front, StopFlag stop,
                  IdentityClaims* claims = nullptr, OpenGate* gate = nullptr)
      : conversion_(conversion), front_(front), claims_(claims), stop_(stop), gate_(gate) {}

  // Converts `entry`, leaving what came of it in `outcome` and the record's
  // bytes at the end of `bytes`. Any thread. An entry whose identity the
  // listing did not tell claims the identity its open tells (the record
  // may then be one that a later entry's write left to it); one that may be
  // a second name that no number reveals (a link count above 1 where
  // numbers may name names) is left unread, `deferred`, unless `inOrder`
  // (every earlier entry is committed and no later one of that kind is
  // converted meanwhile). An entry that the stop kept from its open (while
  // it waited in the gate) is left not begun.
  // `cache`, when given, may hold the drawing's folder open for the next
  // entry (while the run has never run short of handles).
  void Convert(const Entry& entry, EntryOutcome& outcome, std::string& bytes, bool inOrder = false,
               platform::FolderCache* cache = nullptr);

  // Convert in order (nothing else is in flight), with the time it takes
  // counted in TimePerEntry.
  void ConvertTimed(const Entry& entry, EntryOutcome& outcome, std::string& bytes);

  // Converts the claimed chunk's entries, up to a raised stop: in order,
  // except that one waiting for its look-alike comes after the others;
  // deferred entries and search failures are left for the commit. Releases
  // the paths that the commit will not need. Any thread.
  void ConvertChunk(Chunk& chunk);

  // The time one entry took on its thread, as measured over recent chunks
  // (0 before any was measured).
  std::chrono::nanoseconds TimePerEntry() const {
    return std::chrono::nanoseconds(perEntry_.load(std::memory_order_relaxed));
  }

  bool Stopped() const { return stop_.Raised(); }

 private:
  const convert::ConversionRun conversion_;
  RunFront& front_;
  IdentityClaims* const claims_;
  enum class Round { ready, rest };
  // Converts the chunk's entries not passed yet, in order, up to a raised
  // stop: in the `ready` round only those whose look-alike is passed, in
  // the `rest` round each after waiting for it. Returns how many it converted.
  size_t ConvertRound(Chunk& chunk, Round round, platform::FolderCache& cache);
  // Whether the earlier entry that looks like `entry` (Entry::after), if
  // any, has been passed by its thread.
  static bool LookAlikePassed(const Entry& entry);
  // Waits until LookAlikePassed(entry); false when the stop came first.
  bool WaitForLookAlike(const Entry& entry);
  // Sets the flag of the chunk's entry `index` and wakes the threads that
  // wait for one of the chunk's flags.
  static void Pass(Chunk& chunk, size_t index);
  // The steps of `entry`'s drawing in order (convert::DrawingFile), with
  // its claim (IdentityClaims) between the open and the decision and its
  // record's bytes kept at the end of `bytes` before the byte is written.
  convert::DrawingOutcome Rewrite(const Entry& entry, const convert::ListedEntry& listed, EntryOutcome& outcome,
                                  std::string& bytes, bool inOrder);
  // Counts `converted` entries that took `took` in TimePerEntry.
  void Measured(std::chrono::steady_clock::duration took, size_t converted);

  const StopFlag stop_;
  OpenGate* const gate_;
  std::atomic<int64_t> perEntry_{0};
};

// The bytes of `outcome`'s record, which stand in `bytes` (none unless it
// changed).
std::string_view RecordBytes(const EntryOutcome& outcome, const std::string& bytes);

// The size of the next chunk: small while little is listed (every worker
// busy early, a short list spread well), else as many entries as take about
// kChunkTime on one thread, at most `maxChunk`; a few until that time is
// known. Short chunks where drawings are slow keep each record close behind
// its change.
size_t ChunkSize(size_t listed, size_t threads, std::chrono::nanoseconds perEntry, size_t maxChunk);

inline constexpr std::chrono::milliseconds kChunkTime{20};

}  // namespace run

// The conversion of the entries of a chunk, on whichever thread runs it:
// each drawing converted, its record formatted by the front end before the
// byte is written, and the time a chunk takes measured, so that chunks stay
// short where drawings are slow to reach.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/drawing_conversion.h"
#include "run/identity_claims.h"
#include "run/open_gate.h"
#include "run/run_front.h"
#include "run/tasks.h"

namespace run {

// Where a thread that converts chunks takes further ones, and marks them done.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // A queued chunk, claimed for the calling thread; null when none waits.
  virtual Chunk* TakeChunk() = 0;
  // Marks the claimed `chunk` done: the calling thread's last touch of it.
  virtual void FinishChunk(Chunk& chunk) = 0;
};

// A chunk a thread holds, with its first entry not yet passed.
struct HeldChunk {
  Chunk* chunk = nullptr;
  size_t next = 0;
};

// Where the next entry to convert is: its chunk in the list of held ones,
// and its place in that chunk.
struct ReadyEntry {
  size_t held = 0;
  size_t index = 0;
};

// Moves `held.next` past the entries passed; whether every one is.
bool AllPassed(HeldChunk& held);

// The first entry of `held` (chunks in file-list order) not passed yet that
// may be converted now: one left for the commit; of a look group, one not
// read yet, one read and registered since, or once registered, one whose
// earlier entry with the same bytes, if any, is passed. Moves each chunk's
// `next` past the entries passed.
std::optional<ReadyEntry> NextReady(std::vector<HeldChunk>& held);

// The first examination of an entry of a look group (Entry::group): its
// first bytes are read into `head` and their key offered to the group. Where
// it is not registered at once (its turn has not come), or an earlier entry
// with the same bytes is kept there, the drawing is closed untouched, to be
// examined again once registered, or once that entry is passed; one read
// before its turn is kept open instead, where the gate lets the run hold
// it, and goes on from there once registered with no such entry.
struct LookStep {
  Entry& entry;
  const std::shared_ptr<PassedFlags>& flags;  // of the entry's chunk
  size_t index = 0;                           // its place there
  std::vector<unsigned char>& head;
};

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
  // With `look`, the entry's first examination (LookStep): one that is to
  // be examined again is left with `look.entry.after` set.
  void Convert(const Entry& entry, EntryOutcome& outcome, std::string& bytes, bool inOrder = false,
               platform::FolderCache* cache = nullptr, LookStep* look = nullptr);

  // Convert in order (nothing else is in flight), with the time it takes
  // counted in TimePerEntry.
  void ConvertTimed(const Entry& entry, EntryOutcome& outcome, std::string& bytes);

  // Converts the claimed chunk `first`, and others it takes from `source`
  // while none of the entries it holds may be converted (each waits for
  // its look-alike), up to a raised stop; marks each chunk done through
  // `source` once every entry of it is passed. Deferred entries and search
  // failures are left for the commit; the paths the commit will not need
  // are released. Any thread.
  void ConvertChunks(Chunk& first, ChunkSource& source);

  // The time one entry took on its thread, as measured over recent chunks
  // (0 before any was measured).
  std::chrono::nanoseconds TimePerEntry() const {
    return std::chrono::nanoseconds(perEntry_.load(std::memory_order_relaxed));
  }

  // The time one entry took on its thread less its write (above all the
  // open, the stat and the read), in the fastest of the last kReachMeasures
  // measures; 0 until there are as many. A share makes every open a round
  // trip, so every measure is slow; a busy machine that preempts a thread
  // slows only that thread's, and a local disk that holds back writers
  // while its dirty pages are written out slows the writes alone: more
  // threads would help neither.
  std::chrono::nanoseconds TimeToReach() const;
  static constexpr size_t kReachMeasures = 4;

  bool Stopped() const { return stop_.Raised(); }

 private:
  const convert::ConversionRun conversion_;
  RunFront& front_;
  IdentityClaims* const claims_;
  // What a thread that converts chunks keeps from one entry to the next.
  struct ThreadRoom {
    platform::FolderCache cache;      // the folder of the entries before, while they share it
    std::vector<unsigned char> head;  // the first bytes of an entry of a look group
    std::u16string path;              // the room of the last path released (TakePath)
  };
  // Converts the entry `index` of `chunk` (one the commit needs converted)
  // and passes it, unless it is to be examined again (LookStep).
  void ConvertOne(Chunk& chunk, size_t index, ThreadRoom& room);
  // Waits, a short while at most, for the look-alike of the first entry of
  // `held` not passed; returns the time it slept.
  std::chrono::steady_clock::duration WaitAWhile(const std::vector<HeldChunk>& held);
  // The examination of an entry read before its turn, once its turn may
  // have come; whether it is passed now.
  bool GoOnRegistered(Entry& entry, EntryOutcome& outcome, std::string& bytes, platform::FolderCache& cache);
  // Whether an entry has its path as a string (TakePath), or there was no
  // memory for it.
  enum class PathTaken : unsigned char { yes, no };
  // The first examination of the entry `index` of `chunk`, of a look
  // group (LookStep), or without a path its offer to be examined at its
  // commit; whether it is passed now.
  bool FirstLook(Chunk& chunk, size_t index, ThreadRoom& room, PathTaken taken);
  // Leaves an entry of a look group registered after one that is examined
  // again at its commit (Entry::atCommit) for its own commit, untouched.
  static void LeaveForCommit(EntryOutcome& outcome);
  // Whether the earlier entry that looks like `entry` (Entry::after), if
  // any, has been passed by its thread.
  static bool LookAlikePassed(const Entry& entry);
  // Sets the flag of the chunk's entry `index` and wakes the threads that
  // wait for one of the chunk's flags.
  static void Pass(Chunk& chunk, size_t index);
  // The steps of `entry`'s drawing in order (convert::DrawingFile), with
  // its claim (IdentityClaims) between the open and the decision and its
  // record's bytes kept at the end of `bytes` before the byte is written.
  convert::DrawingOutcome Rewrite(const Entry& entry, const convert::ListedEntry& listed, EntryOutcome& outcome,
                                  std::string& bytes, bool inOrder, LookStep* look);
  // What a drawing's read gave, for the steps after it.
  struct ReadDrawing {
    const convert::DrawingHeader& header;
    const convert::DrawingRule& rule;
    bool known = false;  // the open told its identity (claimed in `outcome`)
  };
  // The steps after the read of `file` (at `path`, of `entry`): the
  // decision, the claim, the record kept in `bytes`, the write.
  convert::DrawingOutcome Finish(const Entry& entry, const std::u16string& path, convert::DrawingFile& file,
                                 const ReadDrawing& read, EntryOutcome& outcome, std::string& bytes);
  // Keeps `file`, read before `entry`'s turn, open in `entry.parked`, when
  // the gate lets the run hold one more handle; false: it is not kept.
  bool Park(Entry& entry, convert::DrawingFile& file, const convert::DrawingHeader& header, bool known,
            const platform::FileIdentity& identity);
  enum class Unparked : unsigned char { goOn, closed };
  // Ends `entry`'s parked drawing: goes on from the read (what came of it
  // in `outcome`, its record in `bytes`), or closes it untouched.
  void Unpark(Entry& entry, Unparked how, EntryOutcome& outcome, std::string& bytes);
  // Takes `result` into `outcome`, begun, with the identity claimed kept.
  void Settle(convert::DrawingOutcome&& result, EntryOutcome& outcome) const;
  // Reads `file`'s header, with `look` its first bytes, offered.
  static std::optional<convert::DrawingHeader> ReadHeader(convert::DrawingFile& file, LookStep* look);
  // Takes what `registration` says into `entry`, when done.
  static void Registered(Entry& entry, Registration registration);
  // Counts `converted` entries that took `took` in TimePerEntry, and
  // `took` less the `written` of their writes as a measure of TimeToReach.
  void Measured(std::chrono::steady_clock::duration took, std::chrono::steady_clock::duration written,
                size_t converted);

  const StopFlag stop_;
  OpenGate* const gate_;
  std::atomic<int64_t> perEntry_{0};
  // The last measures of TimeToReach, each written by whichever thread
  // measures next; one lost between two threads only makes them older.
  std::array<std::atomic<int64_t>, kReachMeasures> reach_{};
  std::atomic<size_t> reachMeasures_{0};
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

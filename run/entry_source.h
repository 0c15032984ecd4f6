// Where a run takes the entries it converts from, in file-list order: the
// folder search of a run, or a list given whole (the records of an undo).
#pragma once

#include <cstddef>

#include "run/folder_walk.h"
#include "run/tasks.h"

namespace run {

class EntrySource {
 public:
  using Next = FolderWalk::Next;

  virtual ~EntrySource() = default;

  // What comes next, as FolderWalk::Peek says it (the run's thread only).
  virtual Next Peek(FolderNode*& blocking) = 0;
  // Fills `entry`, a fresh one, with the next entry, after Peek said
  // kEntry: in place, so that the chunk's own entry is filled.
  virtual void TakeInto(Entry& entry) = 0;
  // The next entry, as TakeInto fills it.
  Entry Take() {
    Entry entry;
    TakeInto(entry);
    return entry;
  }
  // The entries known so far (any thread), and those taken.
  virtual size_t Listed() const = 0;
  virtual size_t Taken() const = 0;
  // Every entry is known: Listed() is final. Any thread.
  virtual bool Ended() const = 0;
};

}  // namespace run

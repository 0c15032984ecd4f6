#include "run/folder_walk.h"

#include <new>
#include <string_view>

#include "discover/folder_listing.h"

namespace run {

namespace {

using discover::MixBits;

// Equal keys for entries that name the same drawing: the file's identity
// where the listing tells it, else the path. Unequal drawings may share a
// key (a hash), which only makes the later one wait for the earlier.
uint64_t KeyOf(const discover::ListedFile& file, std::u16string_view path) {
  if (file.idKnown) return MixBits(MixBits(MixBits(file.id.volume) ^ file.id.index) ^ file.id.indexHigh);
  return MixBits(std::hash<std::u16string_view>{}(path) ^ 0x5851F42D4C957F2Dull);
}

// The look key of a file whose listing told no identity (never 0).
uint64_t LookKeyOf(const discover::ListedFile& file) {
  if (file.idKnown || !file.lookKnown) return 0;
  const uint64_t key = MixBits(MixBits(file.look.size ^ 0x2545F4914F6CDD1Dull) ^ static_cast<uint64_t>(file.look.time));
  return key != 0 ? key : 1;
}

}  // namespace

FolderWalk::FolderWalk(const SearchRequest& request, discover::SearchDisk& disk, WorkerPool& pool, OpenGate& gate,
                       StopFlag stop)
    : request_(request),
      disk_(disk),
      patterns_(discover::SplitPatternList(request.patternList)),
      pool_(pool),
      gate_(gate),
      stop_(stop),
      entries_(disk.NewEnumeration()) {
  stack_.reserve(1024);
  stack_.push_back(std::make_unique<FolderNode>());
  stack_.back()->spec = discover::StartSpec(request.folder, disk);
  stack_.back()->ancestors = discover::FoldersAbove(request.folder, disk);
  if (request.recurse) startReal_ = discover::StartRealPath(stack_.back()->spec, disk);
}

void FolderWalk::ListOnce(FolderNode& node, discover::FolderEnumeration& entries) {
  // Held open once listed where the run may hold one more handle: its
  // drawings and subfolders are then opened from it, not by path.
  const bool hold = gate_.TryHold();
  entries.KeepFolder(hold);
  bool listed = false;
  try {
    // The listing holds a handle while it reads: a folder the run had no
    // handle left for is listed again once its own are fewer.
    listed = gate_.Pass([&] {
      node.listing = discover::FolderListing();
      discover::ListPlace place;
      place.parent = node.parentKnown ? &node.parent : nullptr;
      place.parentHandle = node.parentHeld ? node.parentHeld->Handle() : -1;
      place.startReal = &startReal_;
      place.disk = &disk_;
      place.isStart = node.order.empty();
      try {
        discover::ListFolder(entries, node.spec, patterns_, request_.mode, request_.recurse, node.ancestors,
                             node.listing, place);
      } catch (const std::bad_alloc&) {
        entries.Close();
        throw;
      }
      return node.listing.outOfHandles;
    });
    if (hold) Keep(node, entries);
  } catch (...) {
    entries.KeepFolder(false);
    platform::CloseFolder(entries.TakeFolder());
    if (hold) gate_.Release();
    throw;
  }
  if (!listed) node.listing = discover::FolderListing();  // stopped before it could be listed again
}

void FolderWalk::Keep(FolderNode& node, discover::FolderEnumeration& entries) {
  entries.KeepFolder(false);
  const intptr_t kept = entries.TakeFolder();
  if (kept < 0) {
    gate_.Release();
    return;
  }
  try {
    node.held = std::make_shared<const HeldFolder>(kept, gate_);
  } catch (const std::bad_alloc&) {
    platform::CloseFolder(kept);  // the hold is ended by ListOnce
    throw;
  }
}

void FolderWalk::List(FolderNode& node, discover::FolderEnumeration& entries) {
  try {
    if (node.statFailed) {
      node.listing.searchFailed = true;
      node.listing.searchError = std::move(node.statError);
    } else if (!Stopped()) {
      const auto start = std::chrono::steady_clock::now();
      ListOnce(node, entries);
      const auto took = std::chrono::steady_clock::now() - start;
      listingNanoseconds_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                                    std::memory_order_relaxed);
      listingsGiven_.fetch_add(node.listing.files.size() + node.listing.subfolders.size() + 1,
                               std::memory_order_relaxed);
      listings_.fetch_add(1, std::memory_order_relaxed);
      LookUpAhead(node);
    }
    const bool isRoot = node.order.empty();
    if (const discover::PrintedFolder* repeated = discover::RepeatedAncestor(node.listing.print, node.above)) {
      // A share that follows a link to a folder above shows it again under
      // a new name, with a number of its own: not entered.
      node.listing.repeats = repeated->path;
      node.listing.searchFailed = node.listing.failedPartWay = false;
      Release(node.listing.files);
      node.listing.subfolders.clear();
    }
    // Held only while something is to be opened from it.
    if (!node.listing.entered || (node.listing.files.empty() && node.listing.subfolders.empty())) node.held.reset();
    if (node.listing.entered && node.listing.print.known && !node.listing.subfolders.empty())
      node.above.push_back({node.listing.print, discover::SearchedFolder(node.spec, isRoot, request_.folder)});
    for (discover::Subfolder& sub : node.listing.subfolders) {
      auto child = std::make_unique<FolderNode>();
      child->spec = std::move(sub.spec);
      child->statFailed = sub.statFailed;
      child->statError = std::move(sub.error);
      child->order = node.order;
      child->order.push_back(static_cast<uint32_t>(node.children.size()));
      child->ancestors = node.ancestors;
      child->above = node.above;
      child->parent = node.listing.id;
      child->parentKnown = node.listing.idKnown;
      child->parentHeld = node.held;
      if (node.listing.idKnown) child->ancestors.push_back(node.listing.id);
      node.children.push_back(std::move(child));
    }
    // Their entries hold the paths until their commits, in a block no
    // larger than the paths.
    if (!node.listing.files.empty()) node.paths = std::make_shared<const std::u16string>(node.listing.paths);
  } catch (const std::bad_alloc&) {
    // No memory to list the folder whole: it contributes nothing, as a
    // folder that cannot be read, and is told as one ("out of memory").
    entries.Close();
    Release(node.listing.files);
    node.children.clear();
    node.held.reset();
    node.paths.reset();
    node.listing.searchFailed = true;
    node.listing.searchError.clear();
  }
  Release(node.listing.subfolders);
  Release(node.listing.paths);
  Release(node.ancestors);
  Release(node.above);
  Release(node.order);
  node.parentHeld.reset();
  pending_.fetch_add(node.listing.files.size(), std::memory_order_relaxed);
  listed_.fetch_add(node.listing.files.size(), std::memory_order_relaxed);
  // Its subfolders count before it is taken off, so that the count is 0
  // only once the last folder is listed.
  unlisted_.fetch_add(node.children.size(), std::memory_order_relaxed);
  unlisted_.fetch_sub(1, std::memory_order_release);
  // Queued before the node is marked done: once it is, the cursor may take
  // its children over and free it.
  if (!node.children.empty()) pool_.QueueFolders(node.children);
}

bool FolderWalk::SlowListing() const {
  const auto per = std::chrono::duration_cast<std::chrono::nanoseconds>(kSlowListing).count();
  return listings_.load(std::memory_order_relaxed) >= 2 &&
         listingNanoseconds_.load(std::memory_order_relaxed) >=
             per * static_cast<int64_t>(listingsGiven_.load(std::memory_order_relaxed));
}

void FolderWalk::LookUpAhead(const FolderNode& node) {
  if (!SlowListing() || !node.held) return;
  for (const discover::ListedFile& file : node.listing.files) {
    if (Stopped()) return;
    if (!file.lookKnown) platform::LookUpName(node.held->Handle(), discover::PathOf(node.listing, file));
  }
}

FolderWalk::Next FolderWalk::Peek(FolderNode*& blocking) {
  bool listedHere = false;
  while (true) {
    if (current_) {
      if (linkDue_ || repeatDue_ || failureDue_ || nextFile_ < current_->listing.files.size()) return Next::kEntry;
      for (auto it = current_->children.rbegin(); it != current_->children.rend(); ++it)
        stack_.push_back(std::move(*it));
      current_.reset();
      currentIsRoot_ = false;
      nextFile_ = 0;
    }
    if (stack_.empty()) return Next::kEnd;
    FolderNode* top = stack_.back().get();
    if (!top->Done()) {
      // Not begun: this thread lists it rather than wait (the workers take
      // folders in the order the cursor needs them, so this is rare once
      // they run, but a search held back while far ahead elsewhere, or no
      // worker at all, needs it).
      // While no worker runs, one folder at a time: the run may start them
      // before the next (a slow share lists a folder in many round trips).
      if ((listedHere && pool_.Threads() == 0) || !pool_.Claim(*top)) {
        blocking = top;
        return Next::kWait;
      }
      List(*top, *entries_);
      pool_.Finish(*top);
      listedHere = true;
    }
    currentIsRoot_ = stack_.size() == 1 && !rootTaken_;
    rootTaken_ = true;
    current_ = std::move(stack_.back());
    stack_.pop_back();
    failureDue_ = current_->listing.searchFailed;
    linkDue_ = !current_->listing.linkTarget.empty();
    repeatDue_ = !current_->listing.repeats.empty();
  }
}

void FolderWalk::TakeInto(Entry& entry) {
  if (linkDue_) {
    linkDue_ = false;
    entry.searchFailure = true;
    entry.linkOut = true;
    try {
      entry.path = discover::SearchedFolder(current_->spec, false, request_.folder);
    } catch (const std::bad_alloc&) {
    }
    entry.reason = std::move(current_->listing.linkTarget);
    return;
  }
  if (repeatDue_) {
    repeatDue_ = false;
    entry.searchFailure = true;
    entry.repeats = true;
    try {
      entry.path = discover::SearchedFolder(current_->spec, false, request_.folder);
    } catch (const std::bad_alloc&) {
    }
    entry.reason = std::move(current_->listing.repeats);
    return;
  }
  // A folder that could not be entered is told before its place; one whose
  // listing failed part way after the entries it gave.
  if (failureDue_ && (!current_->listing.failedPartWay || nextFile_ == current_->listing.files.size())) {
    failureDue_ = false;
    entry.searchFailure = true;
    try {
      entry.path = discover::SearchedFolder(current_->spec, currentIsRoot_, request_.folder);
    } catch (const std::bad_alloc&) {
    }
    entry.reason = std::move(current_->listing.searchError);
    return;
  }
  const discover::ListedFile& file = current_->listing.files[nextFile_++];
  entry.listedPath = std::u16string_view(*current_->paths).substr(file.pathAt, file.pathSize);
  entry.folderPaths = current_->paths;
  entry.key = KeyOf(file, entry.listedPath);
  entry.lookKey = LookKeyOf(file);
  if (entry.lookKey != 0) entry.lookBytes = LookBytesOf(file.look.size);
  entry.identityAtOpen = !file.idKnown;
  entry.pathUnits = file.pathSize;
  entry.type = file.type;
  entry.folderKnown = file.folderKnown;
  entry.folder = {file.folder.volume, file.folder.index, file.folder.indexHigh};
  entry.folderHeld = current_->held;
  ++taken_;
  // Below half the limit again: a search that waited goes on.
  if (pending_.fetch_sub(1, std::memory_order_relaxed) == kSearchAhead / 2) pool_.NudgeSearch();
}

}  // namespace run

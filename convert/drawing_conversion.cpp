/*
 * Rewrites one byte per drawing, for a conversion and for its undo alike: both build a DrawingRule
 * and hand it to RewriteDrawing, which opens, reads, decides and writes through one DrawingFile.
 * What happened comes back as a RecordedOutcome, so these steps touch no shared list. The callers
 * then put each outcome through ForgetRecordedAgain in a preview and through CommitOutcome last,
 * in list order. An undo first settles which of a record's two names is meant.
 */
#include "convert/drawing_conversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "convert/code_pages.h"
#include "platform/console.h"
#include "platform/utf.h"

namespace convert {

namespace {

// `outcome`, with no record.
RecordedOutcome Unrecorded(DrawingOutcome&& outcome) { return RecordedOutcome{{std::move(outcome)}, {}}; }

// The steps of one drawing under `rule`, in order, with its record made
// before the byte is written.
RecordedOutcome RewriteDrawing(const std::u16string& path, const ConversionRun& run, const ListedEntry& listed,
                               const DrawingRule& rule) {
  DrawingFile file(path, run);
  if (!file.Open(listed)) return Unrecorded(file.Outcome());
  const std::optional<DrawingHeader> header = file.ReadHeader();
  if (!header) return Unrecorded(file.Outcome());
  try {
    const Decision decision = Decide(*header, rule);
    if (decision.kind != Decision::Kind::rewrite) return Unrecorded(file.Leave(decision));
    ZNFCODEPAGEINFO record = MakeRecord(path, decision);
    RecordedOutcome outcome = Unrecorded(file.Rewrite(decision));
    // The record depends on `changed` alone: a rewrite may come back both changed and failed, as
    // when the byte lands and the close then reports an error, and such a drawing still needs its
    // record.
    if (outcome.changed) outcome.record = std::move(record);
    return outcome;
  } catch (const std::bad_alloc&) {
    // Memory that runs out in Decide or MakeRecord ends here with the byte not yet written.
    return Unrecorded(file.Abandon());
  }
}

}  // namespace

RecordedOutcome ConvertDrawing(const std::u16string& path, const ConversionRun& run, const ListedEntry& listed) {
  DrawingRule rule;
  rule.target = run.nCodePageIndex;
  return RewriteDrawing(path, run, listed, rule);
}

namespace {

// Whether something may stand at `path`: anything but an open that found
// no file there.
enum class Found { yes, no, outOfHandles };

// Whether a file stands at `path`; outOfHandles, with the system's text in
// `reason`, when the process had no handle left to tell.
Found SomethingAt(const std::u16string& path, DrawingIo& io, std::u16string& reason) {
  platform::CFileException error;
  std::unique_ptr<platform::CFile> file = io.Open(path, error);
  if (!file) {
    if (error.m_cause == platform::CFileException::tooManyOpenFiles) {
      reason = error.GetErrorText();
      return Found::outOfHandles;
    }
    // A refusal such as a locked or read-only file still proves that something stands there, so
    // only the two "not found" causes count as no.
    return error.m_cause != platform::CFileException::fileNotFound && error.m_cause != platform::CFileException::badPath
               ? Found::yes
               : Found::no;
  }
  try {
    // Only the file's presence was asked and nothing was written, so an error from the close does
    // not change the answer.
    file->Close();
  } catch (const platform::CFileException&) {
  }
  return Found::yes;
}

}  // namespace

// The log's change turned round: for a record of 30 changed to 38, `target` is 30 and `converted`
// is 38, so a drawing that holds 38 is set back to 30.
DrawingRule RestoreRule(const RestoreRecord& record) {
  DrawingRule rule;
  rule.kind = DrawingRule::Kind::restore;
  rule.target = record.nOriginalCodePage;
  rule.release = record.lpszVersion;
  rule.converted = record.nConvertedCodePage;
  return rule;
}

// The returned `path` points into `record`, which must therefore outlive the result.
RestoreName ChooseRestoreName(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed) {
  RestoreName name;
  if (record.strLiteralName.empty()) {
    name.path = &record.strFileName;
    name.listed = listed;
    return name;
  }
  DrawingOutcome& outcome = name.failure;
  Found literal = Found::no;
  try {
    std::u16string reason;
    literal = SomethingAt(record.strLiteralName, *run.pIo, reason);
    // The decoded name is tried only when the literal one exists. Otherwise it is taken untested,
    // and the drawing's own open reports a missing file.
    const Found written = literal == Found::yes ? SomethingAt(record.strFileName, *run.pIo, reason) : Found::no;
    if (literal == Found::outOfHandles || written == Found::outOfHandles) {
      // Nothing was read or written: the run's shortage, which it waits
      // out, as for the open of a drawing.
      outcome.failed = true;
      outcome.outOfHandles = true;
      outcome.reason = std::move(reason);
      return name;
    }
    if (written == Found::yes) {
      outcome.result = -1;
      outcome.failed = true;
      outcome.reason = u"the name fits two files (its escapes read as characters, and as written)";
      return name;
    }
  } catch (const std::bad_alloc&) {
    // The reason stays empty, since building a text could need memory again; FailureReason
    // supplies the words.
    outcome.result = -1;
    outcome.failed = true;
    return name;
  }
  name.path = literal == Found::yes ? &record.strLiteralName : &record.strFileName;
  // The listing spoke of the decoded name, so its facts must not be carried over to the literal
  // one.
  if (name.path == &record.strFileName) name.listed = listed;
  return name;
}

RecordedOutcome RestoreDrawing(const RestoreRecord& record, const ConversionRun& run, const ListedEntry& listed) {
  RestoreName name = ChooseRestoreName(record, run, listed);
  if (!name.path) return Unrecorded(std::move(name.failure));
  return RewriteDrawing(*name.path, run, name.listed, RestoreRule(record));
}

void ForgetRecordedAgain(RecordedOutcome& outcome, RecordedDrawings& recorded) {
  // The order of the tests matters: `insert` runs only for a changed drawing with a known
  // identity, so an unchanged one does not enter the set. Its `second` is true on the first visit,
  // which keeps the record.
  if (!outcome.changed || !outcome.identity.Known() || recorded.insert(outcome.identity).second) return;
  // `failed` and `reason` are left as they are, so a repeated drawing whose close failed still
  // reaches the failure list.
  outcome.changed = false;
  outcome.record = ZNFCODEPAGEINFO();
  outcome.result = 0;
}

std::u16string FailureReason(const DrawingOutcome& outcome) {
  return outcome.reason.empty() ? std::u16string(u"out of memory") : outcome.reason;
}

void CommitOutcome(const std::u16string& path, RecordedOutcome& outcome, ChangeRecords& records, FileList& failures,
                   const FailureObserver& onFailure) {
  // The two tests are independent: one drawing can add both a record and a failure. The record is
  // moved out, so `outcome.record` must not be read afterwards.
  if (outcome.changed) records.push_back(std::move(outcome.record));
  if (outcome.failed) {
    failures.push_back(path);
    if (onFailure) onFailure(path, FailureReason(outcome));
  }
}

int ConvertDrawingFile(const std::u16string& path, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                       DrawingIo& io, RecordedDrawings* pPreview, const FailureObserver& onFailure) {
  ConversionRun run;
  run.nCodePageIndex = nCodePageIndex;
  run.bPreview = pPreview != nullptr;
  run.pIo = &io;
  RecordedOutcome outcome = ConvertDrawing(path, run);
  // Has to come before CommitOutcome, which would otherwise append the record of a drawing already
  // seen.
  if (pPreview) ForgetRecordedAgain(outcome, *pPreview);
  CommitOutcome(path, outcome, records, failures, onFailure);
  return outcome.result;
}

void ConvertDrawingFiles(const FileList& files, int32_t nCodePageIndex, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options) {
  records.clear();
  records.shrink_to_fit();
  // `files` must not be the same list as `failures`, which is emptied before the first path is
  // read.
  failures.clear();
  RecordedDrawings recorded;
  ConversionRun run;
  run.nCodePageIndex = nCodePageIndex;
  run.bPreview = options.bPreview;
  run.pIo = options.pIo;
  // The folder is handed on only when someone listens. The loop below calls `leavesSearched`
  // without testing it, so the two must stay tied together.
  if (options.leavesSearched) run.searchedFolder = options.searchedFolder;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].empty()) {
      RecordedOutcome outcome = ConvertDrawing(files[i], run);
      if (!outcome.leavesSearched.empty()) options.leavesSearched(files[i], outcome.leavesSearched);
      if (options.bPreview) ForgetRecordedAgain(outcome, recorded);
      CommitOutcome(files[i], outcome, records, failures, options.onFailure);
    }
    // Stands outside the test for an empty path, so the count runs without gaps: three entries
    // with an empty second one give 1, 2, 3.
    if (options.observer) options.observer(i + 1, files.size());
  }
}

void RestoreDrawingFiles(const RestoreList& restores, ChangeRecords& records, FileList& failures,
                         const BatchOptions& options) {
  records.clear();
  records.shrink_to_fit();
  failures.clear();
  ConversionRun run;
  run.bPreview = options.bPreview;
  run.pIo = options.pIo;
  RecordedDrawings recorded;
  for (size_t i = 0; i < restores.size(); ++i) {
    RecordedOutcome outcome = RestoreDrawing(restores[i], run);
    if (options.bPreview) ForgetRecordedAgain(outcome, recorded);
    // The failure carries the decoded name even if the literal one was opened, while a change
    // record carries the name that was opened.
    CommitOutcome(restores[i].strFileName, outcome, records, failures, options.onFailure);
    if (options.observer) options.observer(i + 1, restores.size());
  }
}

}  // namespace convert

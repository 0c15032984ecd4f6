// The run of an undo (switch "-u"): the log of an earlier run read back,
// and every drawing it records set back to its original code page.
#pragma once

#include "app/command_line.h"

namespace app {

// Undoes the log state.strUndoLog, writing the undo's own log to
// state.strLogFile (or Tessaro.log); state.bPreview makes it a preview.
// Before any drawing is touched, ends with exit code 2 and one line on
// standard error when no log is named ("Nothing to undo: ..."), when the log
// cannot be read or does not read as a log ("Cannot undo '<log>': line
// <n>: <what>"), and when the undo's own log would be the same file
// ("Cannot undo '<log>': it would be the undo's own log too ..."). Then
// says, when any record names ANSI_1252 as its original code page, how many
// do; restores the records on the run's worker threads, committed in the
// log's order; and ends as a run ends (the summary and the undo's log with
// the records read as the total and the drawings restored as the changes,
// "Cannot restore" for each drawing left alone, exit code 0, or 130 when
// interrupted).
int RunUndo(const RunState& state);

}  // namespace app

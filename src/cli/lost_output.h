#pragma once

namespace cli {

// For commands whose output is the whole of their work (help pages, the
// version text, completion scripts and candidates): when that output could
// not be written, the command has failed. Writes "Error: write error: REASON"
// to standard error, except when the reader simply went away (a broken pipe),
// and returns the exit status 1.
int reportLostOutput(int writeErrno);

}  // namespace cli

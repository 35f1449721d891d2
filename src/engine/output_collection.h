#pragma once

#include <string>

namespace engine {

// Reads `fd` until its end (or a read error) and returns what was read with
// Unicode white space removed at both ends, exactly as trimUnicodeSpace would
// trim the whole text.
//
// Engine output can be hundreds of megabytes (container logs), so the text is
// built in place: it is read straight into the string's own storage, that
// storage never moves once the output has outgrown a small first block (the
// address range is reserved up front; pages become memory only as output
// arrives), and trimming never copies the text. At no time are two copies of
// the output held.
std::string readTrimmedOutput(int fd);

}  // namespace engine

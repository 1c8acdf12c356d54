#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "common/status.h"

// dir + "/" + name (no doubled slash when dir already ends with one).
std::string joinPath(const std::string& dir, const std::string& name);

// Writes a file whole or not at all: write() fills a temporary file in the same directory, which
// is flushed and renamed over path only when write() returned true and the stream stayed good.
// On failure the temporary file is removed, any earlier file at path is left untouched, and the
// error names path.
Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write);
// The same with the temporary file in temporaryDir, a directory on the same file system as path:
// for writers whose private directory must hold everything that a killed run leaves behind.
Status writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& write,
                           const std::string& temporaryDir);

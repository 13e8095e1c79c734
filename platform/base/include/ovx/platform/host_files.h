#pragma once
// Opening host files as files. A Windows disk holds only files and folders:
// a FIFO, socket or device under a file's name is none of them, and opening
// one as a file could wait for ever for a peer that never comes (a FIFO's
// open waits for its other end). Such a name fails at once, as a file that
// may not be read does (errno EACCES, which the Windows calls report as
// ERROR_ACCESS_DENIED), and is never opened at all when it is one already.

#include <ios>
#include <memory>
#include <streambuf>
#include <string>

namespace ovx::platform {

// open(2) of a host path for the platform's own code: flags and mode as
// open takes them. A regular file or a folder opens as asked; anything else
// gives -1 with errno EACCES without blocking. An exclusive create
// (O_CREAT | O_EXCL) fails with EEXIST on any name that exists.
int OpenHostFile(const std::string& hostPath, int flags, unsigned mode = 0666);

// The same for code that reads or writes through a stream: a file buffer
// opened in `mode` (in, out, app, trunc, binary as std::filebuf takes them),
// or null when the file cannot be opened.
std::unique_ptr<std::streambuf> OpenHostFileBuffer(const std::string& hostPath, std::ios::openmode mode);

}  // namespace ovx::platform

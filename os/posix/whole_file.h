// Reading a file whole, the one way the POSIX file layer does it. The file is
// opened without blocking, so a FIFO in a file's place never holds the caller
// (nor the install root's lock with it), and checked with fstat to be a
// regular file before a byte is read: a FIFO, socket, device or folder is an
// error naming it. Every file has a size limit; a file that grows past it
// while it is read fails the same way as one that was too large at the start.
// Every call goes through the seam of file_calls.h. Any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace orva::os::posix {

// Words for what a file that is not a regular file is: "a FIFO", "a socket",
// "a device", "a folder", "a symbolic link"; "a special file" otherwise.
std::string KindOfFile(mode_t mode);

// The open flags every read of a whole file uses, O_NOFOLLOW aside.
int ReadFlags();

// The fstat of `fd`; throws TFileError "Unable to read <name>: it is a FIFO,
// not a regular file" (and so on) unless it is a regular file.
struct stat RequireRegularFile(int fd, const std::string& name);

// The bytes of the regular file open at `fd`, from its current offset to its
// end. Throws TFileError naming `name`: "Unable to read <name>: it is larger
// than the limit of <limit>", or the system's reason.
std::string ReadToEnd(int fd, const std::string& name, uint64_t limit);

// A size for messages: "64 MiB" when it is whole mebibytes, else "<n> bytes".
std::string SizeText(uint64_t bytes);

}  // namespace orva::os::posix

// A small program for the launch tests to start. Usage:
//   launch_probe exit <code>                 ends with <code>
//   launch_probe sleep <ms> <code>           sleeps, then ends with <code>
//   launch_probe signal <number>             ends by that signal
//   launch_probe args <file> <arg>...        writes each <arg> and a NUL to <file>
//   launch_probe cwd <file>                  writes its working folder to <file>
//   launch_probe stdin <file>                writes "eof" when standard input is
//                                            at its end within 5 s, else "open"
//   launch_probe pid <file> <ms>             writes its pid, then sleeps <ms>
//   launch_probe fds <file>                  writes the numbers of its open
//                                            descriptors, one per line
//   launch_probe say <bytes> <ms> <file>     writes "out: hello" to standard
//                                            output, "err: hello" to standard
//                                            error, then <bytes> more to
//                                            output, then its pid to <file>,
//                                            then sleeps <ms>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void Sleep(const char* ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}

// The descriptors open at start, read before the probe opens any of its own.
std::string OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "no /proc/self/fd\n";
  std::string list;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == dirfd(dir)) continue;
    list += name + "\n";
  }
  closedir(dir);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string mode = argv[1];
  if (mode == "fds") {
    const std::string list = OpenDescriptors();
    std::ofstream(argv[2], std::ios::binary) << list;
    return 0;
  }
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "say" && argc == 5) {
    const auto say = [](int fd, const std::string& text) {
      return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    if (!say(STDOUT_FILENO, "out: hello\n") || !say(STDERR_FILENO, "err: hello\n")) return 103;
    const std::string line(99, 'x');
    for (int left = std::atoi(argv[2]); left > 0; left -= 100)
      if (!say(STDOUT_FILENO, line + "\n")) return 104;
    std::ofstream(argv[4], std::ios::binary) << getpid() << std::flush;
    Sleep(argv[3]);
    return 0;
  }
  if (mode == "sleep" && argc == 4) {
    Sleep(argv[2]);
    return std::atoi(argv[3]);
  }
  if (mode == "signal") {
    signal(std::atoi(argv[2]), SIG_DFL);
    raise(std::atoi(argv[2]));
    return 101;
  }
  std::ofstream out(argv[2], std::ios::binary);
  if (mode == "args") {
    for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
    return 0;
  }
  if (mode == "cwd") {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return 102;
    out << buffer;
    return 0;
  }
  if (mode == "stdin") {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    char c;
    const bool atEnd = poll(&p, 1, 5000) == 1 && read(STDIN_FILENO, &c, 1) == 0;
    out << (atEnd ? "eof" : "open");
    return 0;
  }
  if (mode == "pid" && argc == 4) {
    out << getpid() << std::flush;
    out.close();
    Sleep(argv[3]);
    return 0;
  }
  return 100;
}

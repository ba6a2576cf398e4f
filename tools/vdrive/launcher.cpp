// kestrune-vdrive: runs a command against a virtual disc in a virtual drive.
//
//   kestrune-vdrive DISC.json [--device PATH] [--timing realtime|simulated|instant|file] -- COMMAND ARGS...
//
// The command runs with the interposer preloaded (libkestrune-vdrive.so), which answers the
// device path from the disc: open, SG_IO, the sg and cdrom ioctls, stat. Without --device the path
// is sr0 in a fresh temporary folder: a block device node of the sr driver (major 11) when the
// tool may make one (root), otherwise an empty file that the interposer shows as that node. An
// argument "{}" of the command stands for the path. The exit code is the command's (128 + the
// signal when a signal ended it); 125 when the tool itself could not start it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"

namespace {

constexpr int kToolFailed = 125;
constexpr unsigned kSrMajor = 11;
constexpr unsigned kSrMinor = 200;  // the interposer's: see its stat answers

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "kestrune-vdrive: %s\n", message);
  std::fprintf(stderr,
               "Usage: kestrune-vdrive DISC.json [--device PATH] [--timing realtime|simulated|instant|file] "
               "-- COMMAND ARGS...\n"
               "Runs COMMAND with the virtual disc in a virtual drive at PATH (\"{}\" in ARGS stands for it).\n");
  return message == nullptr ? 0 : 64;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The preload library: named by KESTRUNE_VDRIVE_LIBRARY, else beside this program (the build
// folder) or where cmake --install puts it.
std::string FindLibrary() {
  if (const char* named = std::getenv("KESTRUNE_VDRIVE_LIBRARY")) return named;
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  const std::string here = Directory(std::string(self, static_cast<size_t>(length)));
  for (const std::string& candidate :
       {here + "/libkestrune-vdrive.so", here + "/../" KESTRUNE_VDRIVE_LIBDIR "/kestrune/libkestrune-vdrive.so"}) {
    if (IsFile(candidate)) {
      char resolved[PATH_MAX];
      return realpath(candidate.c_str(), resolved) != nullptr ? resolved : candidate;
    }
  }
  return "";
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string disc;
  std::string device;
  std::string timing = "realtime";
  int commandAt = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      commandAt = i + 1;
      break;
    }
    if (word == "-h" || word == "--help") return Usage(nullptr);
    if (word == "--device" || word == "--timing") {
      if (i + 1 >= argc) return Usage((word + " needs a value").c_str());
      (word == "--device" ? device : timing) = argv[++i];
    } else if (!word.empty() && word[0] == '-') {
      return Usage(("unknown option " + word).c_str());
    } else if (disc.empty()) {
      disc = word;
    } else {
      return Usage(("a second disc file " + word + " (the command follows --)").c_str());
    }
  }
  if (disc.empty()) return Usage("no disc file");
  if (commandAt < 0 || commandAt >= argc) return Usage("no command after --");
  if (timing != "realtime" && timing != "simulated" && timing != "instant" && timing != "file")
    return Usage(("--timing " + timing + ": realtime, simulated, instant or file").c_str());

  // The disc is read here first, so that a bad file is named before the command starts.
  const kestrune::emu::LoadResult loaded = kestrune::emu::LoadVirtualDrive(disc);
  if (!loaded.drive) {
    std::fprintf(stderr, "kestrune-vdrive: %s\n", loaded.error.c_str());
    return kToolFailed;
  }
  const std::string library = FindLibrary();
  if (library.empty()) {
    std::fprintf(stderr, "kestrune-vdrive: libkestrune-vdrive.so not found (set KESTRUNE_VDRIVE_LIBRARY)\n");
    return kToolFailed;
  }

  std::string folder;  // a temporary folder of ours, removed at the end
  bool madeNode = false;
  if (device.empty()) {
    std::string pattern = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                          "/kestrune-vdrive.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "kestrune-vdrive: cannot make a folder for the device: %s\n", std::strerror(errno));
      return kToolFailed;
    }
    char resolved[PATH_MAX];
    folder = realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
    device = folder + "/sr0";
  }
  device = Absolute(device);
  struct stat existing{};
  if (lstat(device.c_str(), &existing) != 0) {
    // Only root may make a device node; anyone else gets a plain file, which the interposer shows
    // as the same node (or, with --device, nothing at all: the interposer answers for the path).
    madeNode = mknod(device.c_str(), S_IFBLK | 0660, makedev(kSrMajor, kSrMinor)) == 0;
    if (!madeNode && !folder.empty()) {
      const int fd = open(device.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
      madeNode = fd >= 0;
    }
  }

  std::string preload = library;
  if (const char* earlier = std::getenv("LD_PRELOAD"); earlier != nullptr && earlier[0] != '\0')
    preload += std::string(":") + earlier;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("KESTRUNE_SGIO_DEVICE", device.c_str(), 1);
  setenv("KESTRUNE_SGIO_DISC", Absolute(disc).c_str(), 1);
  setenv("KESTRUNE_VDRIVE_TIMING", timing.c_str(), 1);

  std::vector<std::string> words(argv + commandAt, argv + argc);
  for (std::string& w : words) {
    if (w == "{}") w = device;
  }
  std::vector<char*> command;
  for (std::string& w : words) command.push_back(w.data());
  command.push_back(nullptr);

  // The command gets the terminal's signals itself; this process only waits for it.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "kestrune-vdrive: fork: %s\n", std::strerror(errno));
    return kToolFailed;
  }
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execvp(command[0], command.data());
    std::fprintf(stderr, "kestrune-vdrive: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(errno == ENOENT ? 127 : 126);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (madeNode) unlink(device.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kToolFailed;
}

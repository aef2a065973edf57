// Test support for the disk programs: temporary machine directories,
// running the built programs with their bytes captured, and a PC attached
// inside the test process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pc/pc.h"

namespace harness {

inline std::string Bin(const std::string &name) { return std::string(KEEL_BIN_DIR) + "/" + name; }
inline std::string Corpus(const std::string &rel) { return std::string(KEEL_CORPUS) + "/" + rel; }

class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keeltest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, 128 + signal, -1 when it could not start
  std::string out;
  std::string err;
};

// Runs argv with the extra environment, feeding input, capturing both
// streams byte for byte.
inline RunResult Run(const std::vector<std::string> &argv,
                     const std::map<std::string, std::string> &env = {},
                     const std::string &input = "") {
  RunResult res;
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    for (const auto &kv : env) {
      if (kv.second.empty()) unsetenv(kv.first.c_str());
      else setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), 10000) <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == outPipe[0];
      if (r <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? res.out : res.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) res.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) res.status = 128 + WTERMSIG(status);
  return res;
}

inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A simulated PC in a temporary directory, driven through keelpc.
class TempPc {
 public:
  TempPc() : pcDir_(dir_ / "pc") {}
  const TempDir &dir() const { return dir_; }
  const std::string &pcDir() const { return pcDir_; }
  std::map<std::string, std::string> Env() const {
    return {{"KEELHAVEN_PC", pcDir_}, {"KEELHAVEN_PC_LOCK_FD", ""}, {"KEELHAVEN_PC_NESTED", ""}};
  }
  RunResult Keelpc(std::vector<std::string> args, const std::string &input = "") const {
    args.insert(args.begin(), Bin("keelpc"));
    return Run(args, Env(), input);
  }
  bool Init(const std::vector<std::string> &options) const {
    std::vector<std::string> args{"init"};
    args.insert(args.end(), options.begin(), options.end());
    return Keelpc(args).status == 0;
  }
  RunResult RunProgram(const std::string &program, const std::vector<std::string> &args = {},
                       const std::string &input = "") const {
    std::vector<std::string> all{"run", program};
    all.insert(all.end(), args.begin(), args.end());
    return Keelpc(all, input);
  }

 private:
  TempDir dir_;
  std::string pcDir_;
};

// A PC attached inside the test process with one program running, for
// calling the BIOS and the disk library directly.
class InProcessPc {
 public:
  explicit InProcessPc(const PcMachine &m) {
    std::string pc = dir_ / "pc";
    std::filesystem::create_directories(pc);
    char err[512];
    ok_ = PcWriteDescription(pc.c_str(), m, err, sizeof err) && PcAttach(pc.c_str(), err, sizeof err) &&
          PcBeginProgram("TEST", "", err, sizeof err);
    if (!ok_) error_ = err;
  }
  ~InProcessPc() {
    PcEndProgram();
    PcDetach();
  }
  InProcessPc(const InProcessPc &) = delete;
  InProcessPc &operator=(const InProcessPc &) = delete;
  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string error_;
};

// A machine with diskette unit `unit` of the given type holding image.
inline PcMachine MachineWithFloppy(int unit, const std::string &image, uint8_t type = 4) {
  PcMachine m;
  m.drives[0] = m.drives[1] = PcDriveKind::Floppy;
  m.units[unit].present = true;
  m.units[unit].type = type;
  std::snprintf(m.units[unit].image, sizeof m.units[unit].image, "%s", image.c_str());
  return m;
}

// A 1.44 MB image whose every sector carries its block number in its first
// two bytes and a tag in the rest, so a test can tell which sector it got.
inline std::vector<uint8_t> NumberedImage() {
  std::vector<uint8_t> img(kPcImageSize);
  for (uint32_t b = 0; b < 2880; ++b) {
    uint8_t *s = img.data() + 512 * b;
    s[0] = static_cast<uint8_t>(b >> 8);
    s[1] = static_cast<uint8_t>(b);
    std::memset(s + 2, static_cast<int>(b * 7 % 251), 510);
  }
  return img;
}

}  // namespace harness

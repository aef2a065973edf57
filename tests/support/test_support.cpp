#include "test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/keeltest-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (keep_) return;
  std::error_code ec;
  // Tests make files read-only; give the owner write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

bool FileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

Bytes RowsReversed(const Bytes &rows, size_t stride) {
  Bytes out;
  for (size_t at = rows.size(); stride > 0 && at >= stride; at -= stride)
    out.insert(out.end(), rows.begin() + static_cast<long>(at - stride), rows.begin() + static_cast<long>(at));
  return out;
}

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string &path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string &path, const std::string &text) { WriteFile(path, Bytes(text.begin(), text.end())); }

CommandResult RunCommand(const std::vector<std::string> &argv, const std::string &input) {
  return RunCommand(argv, Environment{}, input);
}

CommandResult RunCommand(const std::vector<std::string> &argv, const Environment &env,
                         const std::string &input) {
  // A program that exits without reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto &[name, value] : env) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  size_t written = 0;
  if (input.empty()) close(in[1]);
  CommandResult r;
  bool outOpen = true, errOpen = true, inOpen = !input.empty();
  while (outOpen || errOpen || inOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t k = write(in[1], input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        if (k <= 0 || written == input.size()) {
          close(in[1]);
          inOpen = false;
        }
        continue;
      }
      char buf[4096];
      ssize_t k = read(fds[i].fd, buf, sizeof buf);
      if (k <= 0) {
        close(fds[i].fd);
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      } else {
        (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(k));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

unsigned NobodyUid() {
  const passwd *pw = getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

unsigned NobodyGid() {
  const passwd *pw = getpwnam("nobody");
  return pw != nullptr ? pw->pw_gid : 65534;
}

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return {};
  std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=" + std::to_string(NobodyUid()),
                                   "--regid=" + std::to_string(NobodyGid()), "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

SmallDisk::SmallDisk(unsigned kilobytes, unsigned inodes) {
  std::string options = "size=" + std::to_string(kilobytes) + "k,nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill(bool inodesToo) const {
  std::string filler = folder_ / ".filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    // The last partial block as well.
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }
  for (int i = 0; inodesToo && i < 100000; ++i) {
    int f = ::open((folder_ / (".inode" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f < 0) break;
    ::close(f);
  }
}

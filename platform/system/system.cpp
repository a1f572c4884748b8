// Linux implementation of the operating-system services: /proc, XDG folders,
// stat, dirent, clock_gettime, dlopen, fork/exec pipes, Unix sockets, inotify.
#include "system/system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <limits.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace sys {

// Wraps Linux calls in plain functions that report failure through their result, such as an empty
// string, null, false or -1. Three groups keep state between calls. shell_execute lists the
// programs it starts and reaps the ended ones at its next call; start_process_reading records its
// child under the returned stream, which close_process needs to wait for that child. A FolderWatch
// ties an inotify descriptor to the paths of its folders, and poll_folder_watch extends it as
// folders appear. Both child tables are statics without a lock, so calls that use them must not
// overlap.
std::string exe_filename() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return std::string(buf);
}

// A relative XDG_DATA_HOME is ignored and HOME is used instead, as the XDG base directory rules
// ask.
std::string user_data_dir() {
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    std::string s(xdg);
    if (s.back() != '/') s += '/';
    return s;
  }
  const char* home = getenv("HOME");
  if (home && home[0]) {
    std::string s(home);
    if (s.back() != '/') s += '/';
    return s + ".local/share/";
  }
  return std::string();
}

int64_t file_mtime(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  return int64_t(st.st_mtime);
}

bool file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the folder itself first and climbs only on ENOENT, so the recursion ends at the nearest
// parent that exists. For "/a/b/c" with only "/a" present, it fails on c, makes "/a/b", then makes
// c.
bool make_directory(const char* path) {
  if (mkdir(path, 0755) == 0) return true;
  if (errno == EEXIST) return is_directory(path);
  if (errno != ENOENT) return false;
  // Missing parents (a fresh ~/.local/share, say) are made first.
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t cut = p.rfind('/');
  // No slash left, or only the leading one, means there is no parent to make.
  if (cut == std::string::npos || cut == 0) return false;
  if (!make_directory(p.substr(0, cut).c_str())) return false;
  // Another process may have made the folder in the meantime, so EEXIST is checked again.
  return mkdir(path, 0755) == 0 || (errno == EEXIST && is_directory(path));
}

bool remove_file(const char* path) { return unlink(path) == 0; }
bool rename_file(const char* from, const char* to) { return rename(from, to) == 0; }

// Being in the same folder puts the new file on the same file system as path, which rename_file
// needs to replace path in one step. temp_path stays empty on failure.
FILE* create_temp_file_beside(const char* path, std::string& temp_path) {
  temp_path.clear();
  if (!path || !path[0]) return nullptr;
  std::string name = std::string(path) + ".tmpXXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  // mkstemp makes the file private; the file it replaces had the usual rights.
  mode_t mask = umask(0);
  // umask hands out the current mask only while replacing it, so the old value is put back at
  // once.
  umask(mask);
  // With a mask of 022 this gives 0644.
  fchmod(fd, 0666 & ~mask);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  temp_path = name;
  return f;
}

bool sync_and_close_file(FILE* f) {
  if (!f) return false;
  // fflush moves the C buffer to the kernel before fsync asks for it to reach the disk; the other
  // order would miss buffered bytes.
  bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose stands first so that it runs even when the flush failed.
  return fclose(f) == 0 && ok;
}

// Symbolic links are not resolved, so the result can differ from what the kernel would reach
// through a ".." after a link. "/a/./b/../c/" becomes "/a/c/", keeping the slash at the end; a
// ".." at the root is dropped.
bool full_path(const char* path, std::string& out) {
  if (!path) return false;
  std::string p(path);
  if (p.empty() || p[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    p = std::string(cwd) + "/" + p;
  }
  // Fold "." and ".." lexically, as a full-path helper does for files that need not exist.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string r;
  for (auto& s : parts) r += "/" + s;
  if (r.empty()) r = "/";
  if (p.size() > 1 && p.back() == '/' && r != "/") r += '/';
  out = r;
  return true;
}

// Entries are added to out, which is not cleared first.
bool list_directory(const char* path, std::vector<DirEntry>& out) {
  DIR* d = opendir(path);
  if (!d) return false;
  std::string base(path);
  if (!base.empty() && base.back() != '/') base += '/';
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    bool dir = e->d_type == DT_DIR;
    // Some file systems do not report a type, and a link has to be followed to learn whether it
    // leads to a folder; both cost a stat.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) dir = is_directory((base + e->d_name).c_str());
    out.push_back({e->d_name, dir});
  }
  closedir(d);
  return true;
}

int64_t clock_ticks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t clock_frequency() { return 1000000000LL; }

void sleep_ms(int ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a signal does not shorten or restart the wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Returns the child's pid, or -1 when fork failed; the child itself never returns. With out_fd the
// child's output and error text both go there, otherwise both go to /dev/null.
static pid_t spawn(const char* path, const char* arg, const char* workdir, int out_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (workdir && chdir(workdir) != 0) _exit(127);
  if (out_fd >= 0) {
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    close(out_fd);
  } else {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
  }
  if (arg)
    execlp(path, path, arg, (char*)nullptr);
  else
    execl(path, path, (char*)nullptr);
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be written twice.
  _exit(127);
}

// Programs started by shell_execute are not waited for; those that have ended are
// reaped at the next call (only these: other children have owners that wait).
static std::vector<pid_t>& shell_children() {
  static std::vector<pid_t> pids;
  return pids;
}

static void reap_shell_children() {
  std::vector<pid_t>& pids = shell_children();
  for (size_t i = 0; i < pids.size();) {
    int status = 0;
    // 0 means still running. A pid that ended, or one waitpid no longer knows, is dropped; i stays
    // put because the last entry has moved into its place.
    if (waitpid(pids[i], &status, WNOHANG) != 0) {
      pids[i] = pids.back();
      pids.pop_back();
    } else {
      ++i;
    }
  }
}

bool open_document(const char* target) {
  return shell_execute(nullptr, target, nullptr, nullptr);
}

std::vector<std::string> split_arguments(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      // A quote starts a word even with nothing in it, so "" gives an empty argument. Quotes may
      // also sit inside a word: a"b c"d gives the single word ab cd.
      in_word = true;
    } else if (!quoted && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += *p;
      in_word = true;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

bool shell_execute(const char* operation, const char* file, const char* parameters, const char* directory) {
  if (!file || !file[0]) return false;
  if (operation && operation[0] && strcmp(operation, "open") != 0 && strcmp(operation, "edit") != 0 &&
      strcmp(operation, "explore") != 0)
    return false;
  std::vector<std::string> args = split_arguments(parameters);
  std::vector<std::string> argv_s;
  // Parameters that are null or only blanks count as none, so the file is opened as a document.
  if (args.empty()) {
    argv_s = {"xdg-open", file};
  } else {
    argv_s.push_back(file);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
  }
  std::vector<char*> argv;
  // argv points into the strings of argv_s, which must not change from here on. Both are built
  // before fork, leaving the child only system calls to make.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  reap_shell_children();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (directory && directory[0] && chdir(directory) != 0) _exit(127);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  shell_children().push_back(pid);
  return true;
}

// RTLD_NOW makes a missing function symbol fail here rather than at its first call; RTLD_LOCAL
// keeps the library's symbols from being used by libraries loaded later.
void* load_library(const char* path) { return path && path[0] ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }
void* library_symbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }
bool free_library(void* lib) { return lib && dlclose(lib) == 0; }
// dlerror also clears the message, so a second call in a row gives "".
const char* library_error() {
  const char* e = dlerror();
  return e ? e : "";
}

static std::map<FILE*, pid_t>& child_pids() {
  static std::map<FILE*, pid_t> m;
  return m;
}

FILE* start_process_reading(const char* path, const char* workdir) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  pid_t pid = spawn(path, nullptr, workdir, fds[1]);
  // The parent must drop its copy of the write end, or reading would never reach the end after the
  // child exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return nullptr;
  }
  FILE* f = fdopen(fds[0], "r");
  if (!f) {
    close(fds[0]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  child_pids()[f] = pid;
  return f;
}

int close_process(FILE* pipe) {
  if (!pipe) return -1;
  auto it = child_pids().find(pipe);
  pid_t pid = it == child_pids().end() ? -1 : it->second;
  // The entry goes before fclose, since a later stream may get the same address.
  if (it != child_pids().end()) child_pids().erase(it);
  // Closing before the wait matters: a child blocked on a full pipe then gets a write error or
  // SIGPIPE instead of keeping waitpid waiting for good.
  fclose(pipe);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tells whether a read would find something at once, without waiting. The count covers either the
// stream's buffer or the pipe, so more may follow after it is read.
int pipe_bytes_available(FILE* pipe) {
  if (!pipe) return 0;
  // Bytes already buffered in the C stream come first.
  if (pipe->_IO_read_ptr < pipe->_IO_read_end) return int(pipe->_IO_read_end - pipe->_IO_read_ptr);
  pollfd p{fileno(pipe), POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0) return 1;
  if (ready == 0) return 0;
  int n = 0;
  if (ioctl(fileno(pipe), FIONREAD, &n) != 0) return 1;
  // Readable with nothing to read: the end (or an error) waits for the caller's read.
  return n > 0 ? n : 1;
}

int local_pipe_listen(const char* path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its NUL in sun_path.
  if (strlen(path) >= sizeof(addr.sun_path)) {
    close(fd);
    return -1;
  }
  strcpy(addr.sun_path, path);
  // A socket file left by an earlier run would make bind fail.
  unlink(path);
  // The narrow mask keeps other users out from the moment bind creates the file, before chmod
  // runs.
  mode_t old = umask(077);
  int ok = bind(fd, (sockaddr*)&addr, sizeof(addr));
  umask(old);
  if (ok != 0 || chmod(path, 0600) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int local_pipe_accept(int listener) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Only the same user may talk to us.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// One call takes one message; the part of it that does not fit in size is lost, as SOCK_SEQPACKET
// keeps message bounds.
int local_pipe_receive(int fd, void* buf, int size) {
  ssize_t n = recv(fd, buf, size_t(size), MSG_DONTWAIT);
  if (n > 0) return int(n);
  if (n == 0) return -1;
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
}

bool local_pipe_send(int fd, const void* buf, int size) {
  // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
  // process.
  return send(fd, buf, size_t(size), MSG_NOSIGNAL) == size;
}

void local_pipe_close(int fd) {
  if (fd >= 0) close(fd);
}

struct FolderWatch {
  int fd;
  // Watch descriptor to folder path; an event carries only the descriptor and the entry's name.
  std::map<int, std::string> dirs;
};

static void add_watch_tree(FolderWatch* w, const std::string& path) {
  // The watch is set before the folder is listed, so a subfolder made in between shows up in the
  // list or as an event. A folder already watched returns its old descriptor, and its path is then
  // replaced.
  int wd = inotify_add_watch(w->fd, path.c_str(),
                             IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY);
  if (wd < 0) return;
  w->dirs[wd] = path;
  std::vector<DirEntry> entries;
  if (!list_directory(path.c_str(), entries)) return;
  for (auto& e : entries)
    if (e.is_dir) add_watch_tree(w, path + "/" + e.name);
}

FolderWatch* watch_folder_tree(const char* path) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  FolderWatch* w = new FolderWatch{fd, {}};
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  add_watch_tree(w, p);
  return w;
}

int poll_folder_watch(FolderWatch* w) {
  if (!w) return 0;
  // The buffer is cast to inotify_event, so it needs that type's alignment.
  alignas(inotify_event) char buf[16384];
  int events = 0;
  for (;;) {
    ssize_t n = read(w->fd, buf, sizeof(buf));
    // The descriptor does not block: EAGAIN means the queue is empty and the count is returned.
    if (n <= 0) return (n < 0 && errno != EAGAIN) ? -1 : events;
    for (char* p = buf; p < buf + n;) {
      inotify_event* e = reinterpret_cast<inotify_event*>(p);
      ++events;
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len) {
        auto it = w->dirs.find(e->wd);
        // inotify does not watch subfolders by itself, so a folder created or moved in is added
        // with all it holds.
        if (it != w->dirs.end()) add_watch_tree(w, it->second + "/" + e->name);
      }
      // len counts the name with its padding, and is 0 for an event without a name.
      p += sizeof(inotify_event) + e->len;
    }
  }
}

void close_folder_watch(FolderWatch* w) {
  if (!w) return;
  // Closing the inotify descriptor removes all of its watches.
  close(w->fd);
  delete w;
}

int read_gpu_busy_percent(const char* path) {
  if (!path || !path[0]) return -1;
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  int v = -1;
  if (fscanf(f, "%d", &v) != 1) v = -1;
  fclose(f);
  // A negative figure counts as unreadable, and one above 100 is cut to 100.
  return v < 0 ? -1 : v > 100 ? 100 : v;
}

std::string find_gpu_busy_file(const char* pattern) {
  glob_t g;
  std::string found;
  if (glob(pattern, 0, nullptr, &g) == 0) {
    // A match is accepted only after a trial read gives a number; the first that does ends the
    // loop.
    for (size_t i = 0; i < g.gl_pathc && found.empty(); ++i)
      if (read_gpu_busy_percent(g.gl_pathv[i]) >= 0) found = g.gl_pathv[i];
  }
  globfree(&g);
  return found;
}

}  // namespace sys

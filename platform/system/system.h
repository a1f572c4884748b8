// The operating-system services the program uses: folders and files, the clock,
// libraries, child processes, local message pipes, the folder watcher and the GPU
// activity figure. Linux implementation in system.cpp.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sys {

// Full file name of the running executable (from /proc/self/exe); "" on failure.
std::string exe_filename();
// $XDG_DATA_HOME with a trailing "/", else $HOME/.local/share/; "" when neither is set.
std::string user_data_dir();

// Modification time in seconds; 0 when missing.
int64_t file_mtime(const char* path);
bool file_exists(const char* path);
bool is_directory(const char* path);
bool make_directory(const char* path);  // makes missing parents; an existing folder counts as success
bool remove_file(const char* path);
// rename(2): an existing `to` is replaced in one step, so `to` is never missing.
bool rename_file(const char* from, const char* to);
// A new file in the folder of path, named path + ".tmp" + a unique suffix, open for
// writing ("wb"); its name goes to temp_path. Null when it cannot be created.
FILE* create_temp_file_beside(const char* path, std::string& temp_path);
// Flushes f, has the system write it to the disk and closes it; false when any of
// these fails (f is closed in every case).
bool sync_and_close_file(FILE* f);
// Canonical absolute path (no need for the file to exist); false when it cannot be formed.
bool full_path(const char* path, std::string& out);

struct DirEntry {
  std::string name;
  bool is_dir;
};
// Entries of a folder without "." and ".."; false when the folder cannot be read.
bool list_directory(const char* path, std::vector<DirEntry>& out);

// Monotonic clock in ticks (nanoseconds).
int64_t clock_ticks();
int64_t clock_frequency();
void sleep_ms(int ms);

// Opens a document or address with the desktop's handler (xdg-open, no shell).
bool open_document(const char* target);
// The shell's "open" of a file: with parameters, the file is run as a program with
// them as its arguments (split at blanks, double quotes group; no shell is involved);
// without, the document is opened (xdg-open). "open", "edit", "explore" or no
// operation; directory (may be null) is the working folder. False when nothing could
// be started or the operation is unknown; the program is not waited for.
bool shell_execute(const char* operation, const char* file, const char* parameters, const char* directory);
// The words of a command line: blanks separate, double quotes group (and are dropped).
std::vector<std::string> split_arguments(const char* text);

void* load_library(const char* path);
void* library_symbol(void* lib, const char* name);
bool free_library(void* lib);
const char* library_error();

// Child process whose standard output is read through a pipe, without waiting.
FILE* start_process_reading(const char* path, const char* workdir);
int close_process(FILE* pipe);   // the exit code, -1 when it cannot be had
int pipe_bytes_available(FILE* pipe);

// Message-mode local pipes: SOCK_SEQPACKET Unix sockets, mode 0600.
int local_pipe_listen(const char* path);
int local_pipe_accept(int listener);  // -1 when none is waiting
int local_pipe_receive(int fd, void* buf, int size);  // bytes, 0 none yet, -1 closed
bool local_pipe_send(int fd, const void* buf, int size);
void local_pipe_close(int fd);

// Folder watcher over inotify, polled without waiting.
struct FolderWatch;
FolderWatch* watch_folder_tree(const char* path);
int poll_folder_watch(FolderWatch* w);  // events drained, -1 on error
void close_folder_watch(FolderWatch* w);

// The kernel's DRM statistics file of the GPU busy percent: the first of the files
// matching the pattern that reads as a number, "" when there is none. Searched once;
// the figure is then read from that file.
constexpr const char* GPU_BUSY_PATTERN = "/sys/class/drm/card*/device/gpu_busy_percent";
std::string find_gpu_busy_file(const char* pattern = GPU_BUSY_PATTERN);
// The percent (0 to 100) read from that file; -1 when it cannot be read.
int read_gpu_busy_percent(const char* path);

}  // namespace sys

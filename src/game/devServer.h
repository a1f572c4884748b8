// The development command server: a message pipe server (LocalServer) over the
// platform's local pipes in the per-user folder, the command decoder (DevServer) with
// its typed parameters, the one instance dev_server and the application's hooks.
#pragma once
#include <cstdint>

#include "cont/zu_dynArray.h"

// File name of the server's pipe in the per-user folder, for whoever starts it.
#define DEV_SERVER_PIPE_NAME "dev_server.pipe"
// The longest message taken; longer ones are refused whole.
constexpr int DEV_MESSAGE_MAX = 16384;
// Messages read by one poll at most; the rest wait for the next.
constexpr int DEV_MESSAGES_PER_POLL = 64;

class LocalServer {
 public:
  LocalServer() = default;
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  virtual ~LocalServer();
  // Listens on the pipe `name` in the per-user folder: a plain file name, mode 0600,
  // only the same user's processes connect.
  virtual bool start(const char* name);
  virtual void stop();
  virtual bool is_started();
  // One complete message.
  virtual void on_message(const uint8_t* data, int size) = 0;
  // One reply message, retried a bounded number of times while the pipe is full.
  virtual void send(const void* data, int size);
  // Accepts a client and reads what it sent, without waiting.
  virtual void poll();
  // A message longer than DEV_MESSAGE_MAX was refused.
  virtual void on_message_refused() {}

  const char* pipe_path() const { return path; }

 protected:
  int listener = -1;  // -1 while not started
  int client = -1;    // the one client served, -1 none
  char path[256] = {};
};

class DevServer : public LocalServer {
 public:
  void on_message(const uint8_t* data, int size) override;
  void on_message_refused() override;
  void send_string(const char* text);
};

// One parameter of a command: a string value is a general-allocator block, freed
// by free_dev_params.
struct DevParam {
  char name[256];
  union {
    int32_t i;
    double d;
    char* s;
  } value;
  char type;  // 'i', 'd', 's'; 0 while unset
};

// Decodes a message into the command (a buffer of 256) and its parameters; throws
// InputStream::Exception for a short message or an unknown value type.
void read_dev_message(const uint8_t* data, int size, char* command, DynArray<DevParam>& params);
void free_dev_params(DynArray<DevParam>& params);
// The first parameter named name, of the type asked (a number takes 'i' or 'd');
// InputStream::Exception (offset -1) when it is missing or of another type.
int32_t get_int_param(const DynArray<DevParam>& params, const char* name);
double get_double_param(const DynArray<DevParam>& params, const char* name);
const char* get_string_param(const DynArray<DevParam>& params, const char* name);

extern DevServer dev_server;
// Left to gameobj.so; set by the "forceDevMap" command.
extern bool force_dev_map;

// The application's hooks: empty, the server is never started by the program.
void init_dev_server();
void update_dev_server();
void close_dev_server();

// The development command server: LocalServer serves one client at a time over a
// message pipe in the per-user folder; DevServer decodes each message into a command
// with typed parameters, runs it and replies "k..." or "e...". The hooks stay empty.
#include "game/devServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/allocator.h"
#include "core/debug.h"
#include "core/paths.h"
#include "core/streams.h"
#include "game/appWindow.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "game/version.h"
#include "system/system.h"
#include "world/sky.h"
#include "world/worldScript.h"

// Receives commands from a local client and answers each message once. poll accepts a client and
// hands its messages to on_message, which decodes them, runs the command and sends the reply
// through the same pipe. Decoding and parameter look-up report bad input by throwing
// InputStream::Exception, which on_message turns into an error reply. String parameters are
// separate heap blocks owned by the parameter list, and a guard frees them however the message
// ends.
DevServer dev_server;
bool force_dev_map = false;

void init_dev_server() {}
void update_dev_server() {}
void close_dev_server() {}

// ---- LocalServer ----

namespace {

// Attempts, 1 ms apart, to hand a reply to a client whose pipe is full.
constexpr int SEND_ATTEMPTS = 50;

// A plain file name: no folders, not "." or "..", printable characters only.
bool valid_pipe_name(const char* name) {
  if (!name || !name[0] || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
  // The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would otherwise
  // be negative and refused as control characters.
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || (unsigned char)(*p) < 32) return false;
  return true;
}

}  // namespace

LocalServer::~LocalServer() { stop(); }

bool LocalServer::start(const char* name) {
  if (is_started()) {
    debug("LocalServer: server already started");
    return false;
  }
  if (!valid_pipe_name(name)) {
    debug("LocalServer: bad pipe name '%s'", name ? name : "");
    return false;
  }
  TempString<260> folder = get_appdata_folder_path(nullptr);
  sys::make_directory(folder.str);
  const size_t folderLen = std::strlen(folder.str), nameLen = std::strlen(name);
  // The name is appended directly, so the folder must already end in a separator. Equality is
  // refused too, because the terminating zero needs the last byte of path.
  if (folderLen + nameLen >= sizeof(path)) {
    debug("LocalServer: error %08X creating named pipe '%s'", unsigned(ENAMETOOLONG), name);
    return false;
  }
  std::memcpy(path, folder.str, folderLen);
  std::memcpy(path + folderLen, name, nameLen + 1);
  // Cleared so that the message below cannot report an error left by an earlier call.
  errno = 0;
  listener = sys::local_pipe_listen(path);
  if (listener < 0) {
    debug("LocalServer: error %08X creating named pipe '%s'", unsigned(errno), path);
    // path is non-empty only while the server runs; stop relies on it to remove the pipe's file.
    path[0] = 0;
    return false;
  }
  return true;
}

void LocalServer::stop() {
  // Makes repeated calls harmless, including the one from the destructor.
  if (!is_started()) return;
  if (client >= 0) sys::local_pipe_close(client);
  client = -1;
  sys::local_pipe_close(listener);
  listener = -1;
  // Removed after the listener is closed and before path is cleared, since the name is needed
  // here.
  sys::remove_file(path);
  path[0] = 0;
}

bool LocalServer::is_started() { return listener >= 0; }

void LocalServer::send(const void* data, int size) {
  // Without a client the reply is dropped; nothing is queued for the next one.
  if (client < 0) return;
  for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
    errno = 0;
    if (sys::local_pipe_send(client, data, size)) return;
    int err = errno;
    // A full pipe, or a failure that sets no errno, is tried again; other errors give up at once.
    // The client is left open here, and poll closes it when a receive reports the end.
    if (err != 0 && err != EAGAIN && err != EWOULDBLOCK) {
      debug("LocalServer: pipe write error %08X", unsigned(err));
      return;
    }
    sys::sleep_ms(1);
  }
  debug("LocalServer: pipe write error %08X", unsigned(EAGAIN));
}

// Does not wait for input: it returns when nobody is connecting or no message is ready, so it is
// meant to be called regularly.
void LocalServer::poll() {
  if (!is_started()) return;
  if (client < 0) {
    client = sys::local_pipe_accept(listener);
    if (client < 0) return;  // nobody waiting (or a peer of another user, refused)
  }
  // One byte more than the limit tells an oversized message (the kernel cuts it there).
  static uint8_t buffer[DEV_MESSAGE_MAX + 1];
  // The limit keeps a busy client from holding up the caller; further messages wait for the next
  // call. The static buffer is reused for each message, so a handler must not keep a pointer into
  // it.
  for (int i = 0; i < DEV_MESSAGES_PER_POLL; ++i) {
    int n = sys::local_pipe_receive(client, buffer, int(sizeof(buffer)));
    if (n == 0) return;
    if (n < 0) {
      // The client closed its end: wait for the next one.
      sys::local_pipe_close(client);
      client = -1;
      return;
    }
    // A message that fills the extra byte has been cut, so it is refused whole and not decoded.
    if (n > DEV_MESSAGE_MAX) {
      debug("LocalServer: message of more than %d bytes refused", DEV_MESSAGE_MAX);
      on_message_refused();
    } else {
      on_message(buffer, n);
    }
    // A handler may call stop, after which there is no client left to receive from.
    if (client < 0) return;  // stopped meanwhile
  }
}

// ---- parameters ----

void read_dev_message(const uint8_t* data, int size, char* command, DynArray<DevParam>& params) {
  // A message is the command name, then for each parameter its name, one type byte and the value,
  // until size is reached. A parameter is in the list before its value is read, so a throw halfway
  // leaves it there for free_dev_params.
  MemoryInputStream s(data, size);
  s.readShortString(command);
  while (s.getPos() < size) {
    DevParam& p = params.push_back();
    s.readShortString(p.name);
    char type = char(s.readByte());
    switch (type) {
      case 'i':
        p.value.i = s.readInt();
        p.type = 'i';
        break;
      case 'd':
        p.value.d = s.readDouble();
        p.type = 'd';
        break;
      case 's': {
        // The length is a single byte, so a text has at most 255 characters and its block at most
        // 256 bytes.
        int len = s.readByte();
        char* text = static_cast<char*>(dlmalloc(size_t(len) + 1));
        G_ASSERT(text);
        text[0] = 0;
        // Pointer and type are stored before the read because the read may throw; free_dev_params
        // then still finds and frees the block.
        p.value.s = text;
        p.type = 's';
        s.read(text, len);
        // The message carries only the length, so the terminating zero is added here.
        text[len] = 0;
        break;
      }
      default: {
        char msg[64];
        std::snprintf(msg, sizeof(msg), "unknown value type '%c'", type);
        throw InputStream::Exception(msg, -1);
      }
    }
  }
}

void free_dev_params(DynArray<DevParam>& params) {
  // Only strings own memory. It comes from dlmalloc and so must go back through dlfree.
  for (DevParam& p : params)
    if (p.type == 's') dlfree(p.value.s);
  params.clear();
}

namespace {

// Never gives null: a missing name throws, so the getters use the result unchecked. If a name is
// sent twice, the first one counts.
const DevParam* find_param(const DynArray<DevParam>& params, const char* name) {
  for (const DevParam& p : params)
    if (!std::strcmp(p.name, name)) return &p;
  char msg[300];
  std::snprintf(msg, sizeof(msg), "expected param '%s'", name);
  throw InputStream::Exception(msg, -1);
}

[[noreturn]] void wrong_type(const char* kind, const char* name) {
  char msg[320];
  std::snprintf(msg, sizeof(msg), "expected %s value for param '%s'", kind, name);
  throw InputStream::Exception(msg, -1);
}

}  // namespace

int32_t get_int_param(const DynArray<DevParam>& params, const char* name) {
  const DevParam* p = find_param(params, name);
  if (p->type != 'i') wrong_type("int", name);
  return p->value.i;
}

double get_double_param(const DynArray<DevParam>& params, const char* name) {
  const DevParam* p = find_param(params, name);
  // Whole numbers are accepted too, so a client may send 90 as an int where 90.0 is meant.
  if (p->type == 'i') return double(p->value.i);
  if (p->type != 'd') wrong_type("double", name);
  return p->value.d;
}

// The text belongs to params and is valid only until free_dev_params; copy it to keep it longer.
const char* get_string_param(const DynArray<DevParam>& params, const char* name) {
  const DevParam* p = find_param(params, name);
  if (p->type != 's') wrong_type("string", name);
  return p->value.s;
}

// ---- DevServer ----

namespace {

constexpr double DEG_TO_RAD = 0.017453292519943295;

// Window rectangles stay within what the window layer's 16-bit coordinates hold.
int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void log_params(const DynArray<DevParam>& params) {
  for (const DevParam& p : params) {
    if (p.type == 'i')
      debug("  %s = int %d", p.name, p.value.i);
    else if (p.type == 'd')
      debug("  %s = double %g", p.name, p.value.d);
    else if (p.type == 's')
      debug("  %s = str \"%s\"", p.name, p.value.s);
  }
}

// Runs one command; its reply goes into reply (256 bytes).
void run_command(const char* cmd, const DynArray<DevParam>& params, char* reply) {
  // Success is the default reply; a branch writes to it only to return data or an error.
  std::strcpy(reply, "k");
  if (!std::strcmp(cmd, "setWorldPalColor")) {
    int32_t color = get_int_param(params, "color");
    const char* name = get_string_param(params, "name");
    set_world_pal_color(name, uint32_t(color));
  } else if (!std::strcmp(cmd, "showWorldPal")) {
    get_int_param(params, "seed");
  } else if (!std::strcmp(cmd, "startShowWorldPal")) {
    set_game_mode(dev_mode);
    use_fog = false;
  } else if (!std::strcmp(cmd, "setCamera")) {
    double z = get_double_param(params, "z");
    double y = get_double_param(params, "y");
    double x = get_double_param(params, "x");
    set_camera_pos(v_make(float(x), float(y), float(z), 1.0f));
    double ha = get_double_param(params, "ha");
    double va = get_double_param(params, "va");
    // Angles arrive in degrees: 90 becomes about 1.5708 radians.
    camera_yaw = float(ha * DEG_TO_RAD);
    camera_pitch = float(va * DEG_TO_RAD);
  } else if (!std::strcmp(cmd, "setSunDir")) {
    double z = get_double_param(params, "z");
    double y = get_double_param(params, "y");
    double x = get_double_param(params, "x");
    set_sun_direction(v_make(float(x), float(y), float(z), 0.0f), true);
  } else if (!std::strcmp(cmd, "forceDevMap")) {
    force_dev_map = get_int_param(params, "show") != 0;
  } else if (!std::strcmp(cmd, "checkServer")) {
    // The version is what follows the first space of the label: "Name 1.2" is answered as "k1.2".
    // Without a space the whole label is sent.
    const char* version = std::strchr(app_version_label, ' ');
    std::snprintf(reply, 256, "k%s", version ? version + 1 : app_version_label);
  } else if (!std::strcmp(cmd, "setWindowPos")) {
    set_fullscreen(false);
    int height = get_int_param(params, "height");
    int width = get_int_param(params, "width");
    int top = get_int_param(params, "top");
    int left = get_int_param(params, "left");
    // Out-of-range values are pulled in, not refused: a left of 40000 becomes 32767 and a width of
    // 0 becomes 1.
    set_window_pos(clamp_int(left, -32768, 32767), clamp_int(top, -32768, 32767), clamp_int(width, 1, 16384),
                   clamp_int(height, 1, 16384));
  } else {
    std::strcpy(reply, "eUnknown command");
  }
}

// Frees the strings on return and on a throw alike. It holds a reference, so it must be declared
// after the list it guards.
struct ParamsGuard {
  DynArray<DevParam>& params;
  ~ParamsGuard() { free_dev_params(params); }
};

}  // namespace

void DevServer::on_message(const uint8_t* data, int size) {
  char command[256] = {};
  char reply[256];
  DynArray<DevParam> params;
  ParamsGuard guard{params};
  try {
    read_dev_message(data, size, command, params);
    debug("DevServer: command <%s>", command);
    log_params(params);
    run_command(command, params, reply);
  } catch (const InputStream::Exception& e) {
    // The exact reason goes only to the log; the client gets the same general reply for a broken
    // message, a missing parameter and a wrong type.
    debug("DevServer: %s", e.message);
    std::strcpy(reply, "eBad message format");
  }
  send_string(reply);
}

// An oversized message is answered as well, so a client waiting for a reply gets one.
void DevServer::on_message_refused() { send_string("eMessage too long"); }

// Sends the text without its terminating zero; the receiver has to go by the message length.
void DevServer::send_string(const char* text) { send(text, int(std::strlen(text))); }

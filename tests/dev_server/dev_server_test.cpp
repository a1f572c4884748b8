// The development command server over a real pipe: a client connects to the
// socket in the per-user folder, sends commands and reads the "k"/"e" replies;
// malformed, oversized and flooding messages; the pipe's file, name and peers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/streams.h"
#include "game/appWindow.h"
#include "game/devServer.h"
#include "game/frameCompose.h"
#include "game/gameMode.h"
#include "test_env.h"
#include "world/sky.h"

namespace {

// A message in the server's format.
struct Message {
  std::string bytes;
  explicit Message(const std::string& command) { str(command); }
  Message& str(const std::string& s) {
    bytes += char(uint8_t(s.size()));
    bytes += s;
    return *this;
  }
  Message& i(const std::string& name, int32_t v) {
    str(name);
    bytes += 'i';
    bytes.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Message& d(const std::string& name, double v) {
    str(name);
    bytes += 'd';
    bytes.append(reinterpret_cast<const char*>(&v), 8);
    return *this;
  }
  Message& s(const std::string& name, const std::string& v) {
    str(name);
    bytes += 's';
    return str(v);
  }
};

int connect_client(const char* path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  return fd;
}

class DevServerTest : public testing::Test {
 protected:
  DevServer server;
  int client = -1;

  void SetUp() override {
    ASSERT_TRUE(server.start("test_dev.pipe"));
    client = connect_client(server.pipe_path());
    ASSERT_GE(client, 0);
  }
  void TearDown() override {
    if (client >= 0) close(client);
    server.stop();
  }
  void post(const std::string& bytes) {
    ASSERT_EQ(send(client, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }
  std::string reply() {
    char buf[2048];
    ssize_t n = recv(client, buf, sizeof(buf), 0);
    return n < 0 ? "<none>" : std::string(buf, size_t(n));
  }
  // Sends one message, lets the server poll once and reads its reply.
  std::string ask(const std::string& bytes) {
    post(bytes);
    server.poll();
    return reply();
  }
};

TEST_F(DevServerTest, CheckServerRepliesWithTheVersionEvenWithExtraParams) {
  EXPECT_EQ(ask(Message("checkServer").bytes), "k0.27.1 full");
  EXPECT_EQ(ask(Message("checkServer").i("x", 1).s("y", "z").d("w", 2.5).bytes), "k0.27.1 full");
}

TEST_F(DevServerTest, SetCameraTakesIntegerOrDoubleNumbers) {
  EXPECT_EQ(ask(Message("setCamera").i("x", 10).i("y", 20).i("z", 30).d("ha", 90).d("va", 0).bytes), "k");
  EXPECT_FLOAT_EQ(v_getx(camera_target), 10.0f);
  EXPECT_FLOAT_EQ(v_gety(camera_target), 20.0f);
  EXPECT_FLOAT_EQ(v_getz(camera_target), 30.0f);
  EXPECT_FLOAT_EQ(v_getw(camera_target), 1.0f);
  EXPECT_FLOAT_EQ(camera_yaw, float(M_PI / 2));
  EXPECT_FLOAT_EQ(camera_pitch, 0.0f);

  // Without "ha" the position is already set when the error is found.
  EXPECT_EQ(ask(Message("setCamera").d("x", 1.5).d("y", 2).d("z", 3).bytes), "eBad message format");
  EXPECT_FLOAT_EQ(v_getx(camera_target), 1.5f);
  EXPECT_FLOAT_EQ(camera_yaw, float(M_PI / 2));
}

TEST_F(DevServerTest, CommandsChangeTheirState) {
  force_dev_map = false;
  EXPECT_EQ(ask(Message("forceDevMap").i("show", 7).bytes), "k");
  EXPECT_TRUE(force_dev_map);
  EXPECT_EQ(ask(Message("forceDevMap").i("show", 0).bytes), "k");
  EXPECT_FALSE(force_dev_map);

  EXPECT_EQ(ask(Message("setSunDir").d("z", 0).d("y", 2).i("x", 0).bytes), "k");
  EXPECT_NEAR(v_gety(sun_dir), 1.0f, 1e-6f);

  use_fog = true;
  GameMode* before = cur_game_mode;
  EXPECT_EQ(ask(Message("startShowWorldPal").bytes), "k");
  EXPECT_EQ(cur_game_mode, static_cast<GameMode*>(dev_mode));
  EXPECT_FALSE(use_fog);
  set_game_mode(before);

  want_fullscreen = true;
  EXPECT_EQ(ask(Message("setWindowPos").i("height", 300).i("width", 400).i("top", 5).i("left", 6).bytes), "k");
  EXPECT_FALSE(want_fullscreen);
  // Full screen is left before the parameters are read.
  want_fullscreen = true;
  EXPECT_EQ(ask(Message("setWindowPos").i("height", 300).bytes), "eBad message format");
  EXPECT_FALSE(want_fullscreen);

  EXPECT_EQ(ask(Message("showWorldPal").i("seed", 3).bytes), "k");
  EXPECT_EQ(ask(Message("setWorldPalColor").i("color", -1).s("name", "water").bytes), "k");
}

TEST_F(DevServerTest, MalformedMessagesGetBadFormatAndUnknownCommandsSaySo) {
  Message typeX("checkServer");
  typeX.str("p").bytes += 'x';
  const std::string cases[] = {
      typeX.bytes,                                                 // unknown value type
      Message("forceDevMap").bytes,                                // missing parameter
      Message("forceDevMap").d("show", 1).bytes,                   // a double where an int is needed
      Message("setWorldPalColor").i("color", 1).i("name", 2).bytes,  // an int where a string is needed
      Message("forceDevMap").i("show", 1).bytes.substr(0, 15),     // int cut short
      std::string("\x20" "abc", 4),                                // command longer than the message
      Message("checkServer").str("p").bytes + "s\x05" "ab",        // string longer than the message
      Message("checkServer").str("p").bytes,                       // parameter without a type
  };
  for (const std::string& c : cases) EXPECT_EQ(ask(c), "eBad message format") << c;
  EXPECT_EQ(ask(Message("setcamera").bytes), "eUnknown command");
  EXPECT_EQ(ask(Message("").bytes), "eUnknown command");
}

TEST_F(DevServerTest, LongMessagesAreWholeAndOversizedOnesAreRefused) {
  Message longer("checkServer");
  for (int i = 0; i < 40; ++i) longer.s("pad" + std::to_string(i), std::string(100, 'a'));
  ASSERT_GT(longer.bytes.size(), 1024u);
  ASSERT_LT(longer.bytes.size(), size_t(DEV_MESSAGE_MAX));
  EXPECT_EQ(ask(longer.bytes), "k0.27.1 full");

  Message huge("checkServer");
  while (huge.bytes.size() <= size_t(DEV_MESSAGE_MAX)) huge.s("pad", std::string(200, 'b'));
  EXPECT_EQ(ask(huge.bytes), "eMessage too long");
  // The connection stays in step.
  EXPECT_EQ(ask(Message("checkServer").bytes), "k0.27.1 full");
}

TEST_F(DevServerTest, OnePollAnswersABoundedNumberOfMessages) {
  const int sent = DEV_MESSAGES_PER_POLL + 10;
  for (int i = 0; i < sent; ++i) post(Message("forceDevMap").i("show", 1).bytes);
  server.poll();
  int answered = 0;
  timeval tv{0, 100000};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  while (reply() == "k") ++answered;
  EXPECT_EQ(answered, DEV_MESSAGES_PER_POLL);
  server.poll();
  answered = 0;
  while (reply() == "k") ++answered;
  EXPECT_EQ(answered, 10);
}

TEST_F(DevServerTest, NextClientIsServedAfterTheFirstCloses) {
  EXPECT_EQ(ask(Message("checkServer").bytes), "k0.27.1 full");
  close(client);
  client = connect_client(server.pipe_path());
  ASSERT_GE(client, 0);
  server.poll();  // sees the first client gone
  EXPECT_EQ(ask(Message("checkServer").bytes), "k0.27.1 full");
}

TEST(DevServerPipe, LivesInThePerUserFolderForItsUserOnly) {
  DevServer server;
  EXPECT_FALSE(server.is_started());
  for (const char* bad : {"", ".", "..", "../escape", "a/b"}) EXPECT_FALSE(server.start(bad)) << bad;
  ASSERT_TRUE(server.start(DEV_SERVER_PIPE_NAME));
  std::string path = server.pipe_path();
  EXPECT_EQ(path, qmtest::data_home() + "/Quillmoor/" DEV_SERVER_PIPE_NAME);
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(server.start("other.pipe"));  // already started

  if (geteuid() == 0) {
    // Another user is refused even past the file's mode: no reply ever comes.
    chmod(path.c_str(), 0777);
    // Open the folders of this test process (the temporary root, the data home and
    // its Quillmoor folder) so that only the peer check stands in the way.
    std::string home = qmtest::data_home();
    for (std::string d : {home.substr(0, home.rfind('/')), home, home + "/Quillmoor"}) chmod(d.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      if (setuid(65534) != 0) _exit(2);
      int fd = connect_client(path.c_str());
      if (fd < 0) _exit(3);  // the folders were opened: the connection itself must be made
      std::string m = Message("checkServer").bytes;
      send(fd, m.data(), m.size(), 0);
      char buf[64];
      _exit(recv(fd, buf, sizeof(buf), 0) > 0 ? 1 : 0);
    }
    for (int i = 0; i < 50; ++i) {
      server.poll();
      usleep(20000);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  server.stop();
  EXPECT_FALSE(server.is_started());
  EXPECT_NE(stat(path.c_str(), &st), 0);  // the socket file is gone
  server.poll();                          // polling a stopped server does nothing
}

TEST(DevParams, ParametersAreFoundByNameAndType) {
  Message m("cmd");
  m.i("n", -5).d("f", 0.25).s("t", "text").i("n", 9);
  char command[256];
  DynArray<DevParam> params;
  read_dev_message(reinterpret_cast<const uint8_t*>(m.bytes.data()), int(m.bytes.size()), command, params);
  EXPECT_STREQ(command, "cmd");
  ASSERT_EQ(params.size(), 4);
  EXPECT_EQ(get_int_param(params, "n"), -5);  // the first of that name
  EXPECT_DOUBLE_EQ(get_double_param(params, "n"), -5.0);
  EXPECT_DOUBLE_EQ(get_double_param(params, "f"), 0.25);
  EXPECT_STREQ(get_string_param(params, "t"), "text");
  auto message_of = [&](auto fn) {
    try {
      fn();
    } catch (const InputStream::Exception& e) {
      EXPECT_EQ(e.offset, -1);
      return std::string(e.message);
    }
    return std::string("<none>");
  };
  EXPECT_EQ(message_of([&] { get_int_param(params, "f"); }), "expected int value for param 'f'");
  EXPECT_EQ(message_of([&] { get_double_param(params, "t"); }), "expected double value for param 't'");
  EXPECT_EQ(message_of([&] { get_string_param(params, "n"); }), "expected string value for param 'n'");
  EXPECT_EQ(message_of([&] { get_int_param(params, "N"); }), "expected param 'N'");
  free_dev_params(params);
  EXPECT_EQ(params.size(), 0);
}

}  // namespace

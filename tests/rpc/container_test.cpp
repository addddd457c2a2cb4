/*
 * Checks how the server container turns INI text into its settings and starts its server. Each
 * test writes its configuration to a file, wraps the loaded file as a parameter source and builds
 * a container from it, the fixture's registry and its auth. The tests then compare the container's
 * getters with expected values. Reading getStartServer starts the server once, on the configured
 * TCP port; a port already held raises a socket error. The static resolveTcpPort and
 * resolveHttpPort are checked on their own, the HTTP one without any container.
 */
#include "rpc/server_container.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/core/exceptions.h"
#include "common/files/ini_file.h"
#include "rpc/server_classes.h"
#include "rpc_fixture.h"
#include "support/free_port.h"

namespace zyn::rpc::test {
namespace {

// Forwards each read to the IniFile with section, key and default unchanged, so the container
// reads real INI text through the ParameterSource interface.
class IniParameters : public ParameterSource {
 public:
  explicit IniParameters(IniFile ini) : ini_(std::move(ini)) {}
  int readInteger(std::string_view s, std::string_view k, int d) const override {
    return ini_.readInteger(s, k, d);
  }
  bool readBool(std::string_view s, std::string_view k, bool d) const override {
    return ini_.readBool(s, k, d);
  }
  std::string readString(std::string_view s, std::string_view k, std::string_view d) const override {
    return ini_.readString(s, k, d);
  }

 private:
  IniFile ini_;
};

class ContainerTest : public RpcFixture {
 protected:
  ContainerTest() { registerServerClasses(registry_); }

  // An empty text loads a file with no sections, so every read the container makes falls back to
  // its default.
  IniParameters config(const std::string& text) {
    return IniParameters(IniFile::load(dir_.write("ServidorZYN.ini", text)));
  }

  // getPathImagem is built from executableDir: with no PATH_IMAGEM it is this directory plus "/",
  // with one the value is appended after that "/" as written, backslash included.
  ContainerOptions containerOptions() {
    ContainerOptions o;
    o.executableDir = dir_.path() / "servidor";
    o.server = localOptions();
    return o;
  }
};

TEST_F(ContainerTest, ConfigurationReadsAndDefaults) {
  // porta is what getPorta reads back and resolved is what resolveTcpPort makes of it. PORT=0
  // reads 0 and resolves to 211. PORT=abc is no integer, so the read itself already falls back to
  // 211.
  struct Case {
    const char* ini;
    int porta;
    int resolved;
  };
  const Case cases[] = {
      {"", 211, 211},
      {"[SERVER]\r\nPORT=0\r\n", 0, 211},
      {"[SERVER]\r\nPORT=-5\r\n", -5, 211},
      {"[SERVER]\r\nPORT=abc\r\n", 211, 211},
      {"[SERVER]\r\nPORT=4321\r\n", 4321, 4321},
  };
  for (const Case& c : cases) {
    IniParameters ini = config(c.ini);
    TServerContainerZYN container(ini, registry_, containerOptions(), &auth_);
    EXPECT_EQ(container.getPorta(), c.porta) << c.ini;
    EXPECT_EQ(TServerContainerZYN::resolveTcpPort(container.getPorta()), c.resolved) << c.ini;
  }

  // An empty file shows every default at once: manager port 57076, start on, stop flag set and
  // nothing started.
  IniParameters empty = config("");
  TServerContainerZYN defaults(empty, registry_, containerOptions(), &auth_);
  EXPECT_EQ(defaults.getPortaGerenciador(), 57076);
  EXPECT_TRUE(defaults.getStart());
  EXPECT_EQ(defaults.getPathImagem(), (dir_.path() / "servidor").string() + "/");
  EXPECT_TRUE(defaults.getStopServer());
  EXPECT_FALSE(defaults.getStartedServer());

  IniParameters set = config(
      "[GERENCIADOR]\r\nPORT=6000\r\n[SERVER]\r\nAUTOSTART=0\r\n[FILE]\r\nPATH_IMAGEM=img\\logo.png\r\n");
  TServerContainerZYN configured(set, registry_, containerOptions(), &auth_);
  EXPECT_EQ(configured.getPortaGerenciador(), 6000);
  EXPECT_FALSE(configured.getStart());
  EXPECT_EQ(configured.getPathImagem(), (dir_.path() / "servidor").string() + "/img\\logo.png");
}

TEST_F(ContainerTest, StartServerStartsOnceOnTheConfiguredPort) {
  // A free loopback port lets the test bind a real socket without clashing with other servers on
  // the machine.
  const uint16_t port = zyn::test::freeLoopbackPort();
  IniParameters ini = config("[SERVER]\r\nPORT=" + std::to_string(port) + "\r\n");
  TServerContainerZYN container(ini, registry_, containerOptions(), &auth_);
  // The first read starts the server and answers true; the second only reports, so one server runs
  // on the port.
  EXPECT_TRUE(container.getStartServer());
  EXPECT_TRUE(container.getStartServer()) << "a second read answers true and starts nothing";
  EXPECT_TRUE(container.getStartedServer());
  EXPECT_EQ(container.server().tcpPort(), port);

  ClientOptions options;
  options.port = port;
  options.user = kUser;
  options.password = kKey;
  // A client using the fixture's credentials proves that the started server dispatches: both the
  // DSAdmin listing and a TEcho call answer.
  RpcClient client(options);
  EXPECT_EQ(text(client.call("DSAdmin", "ListClasses", {})).substr(0, 30),
            R"([["DSAdmin","TEcho","TEchoDeri)");
  EXPECT_EQ(text(client.call("TEcho", "Soma", {json("2"), json("3")})), "[5]");
}

TEST_F(ContainerTest, APortInUseRaises) {
  // The container then asks for the same port, so its start must fail on the bind.
  start();  // the fixture's server holds a port
  IniParameters ini = config("[SERVER]\r\nPORT=" + std::to_string(server_->tcpPort()) + "\r\n");
  TServerContainerZYN container(ini, registry_, containerOptions(), &auth_);
  try {
    container.getStartServer();
    FAIL();
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.code(), 10048);
  }
  // After the failed start the container reports itself not started.
  EXPECT_FALSE(container.getStartedServer());
}

// Port 211 itself is never bound here: a server may hold it on this machine.
// With both transports off the start binds nothing and still sets the port.
TEST_F(ContainerTest, NoPortMeansTheDefault211) {
  IniParameters ini = config("[SERVER]\r\nPORT=-5\r\n");
  ContainerOptions options = containerOptions();
  options.server.tcpEnabled = false;
  options.server.httpEnabled = false;
  TServerContainerZYN container(ini, registry_, std::move(options), &auth_);
  // PORT=-5 resolves to 211 in the server's options, and the start succeeds only because nothing
  // is bound.
  ASSERT_TRUE(container.getStartServer());
  EXPECT_EQ(container.server().options().tcpPort, 211);
}

TEST(ContainerHttpPort, FixedUnlessAHarnessChoosesAnother) {
  // An unset or empty value gives 8080; any other value must be all digits within 1 to 65535, else
  // EConvertError.
  const std::pair<const char*, int> accepted[] = {
      {nullptr, 8080}, {"", 8080}, {"18080", 18080}, {"1", 1}, {"65535", 65535}};
  for (const auto& [value, port] : accepted)
    EXPECT_EQ(TServerContainerZYN::resolveHttpPort(value), port) << (value ? value : "(unset)");
  for (const char* value : {"0", "65536", "-1", "8080x", " 8080", "abc"})
    EXPECT_THROW(TServerContainerZYN::resolveHttpPort(value), EConvertError) << value;
}

}  // namespace
}  // namespace zyn::rpc::test

#pragma once
// The engine's services manager (the services API of the client library):
// database maintenance run by the engine itself, in this process for the
// embedded engine or on the Firebird server that holds the database.
//
// Credentials travel only inside the attach parameter block; they never
// reach a command line, an environment or a log.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "database/fb/fb.h"

namespace Firebird {
class IService;
}

namespace zyn::fb {

// Where a database name points: the Firebird server part ("host" or
// "host/port", empty for the embedded engine) and the path the engine opens.
struct DatabaseLocation {
  std::string server;
  std::string path;
};

// "host/port:path" and "host:path" name a server; a name starting with "/"
// (or without any ":") is a local path for the embedded engine.
DatabaseLocation splitDatabaseName(std::string_view database);

struct ServiceOptions {
  std::string server{};  // empty: the embedded engine under the FIREBIRD root
  std::string user{};    // empty: none given (the embedded engine needs none)
  std::string password{};
};

// One action of the services manager and its items, in order. Byte-valued
// and integer-valued items are told apart because the engine checks the
// size of each.
class ServiceRequest {
 public:
  explicit ServiceRequest(unsigned char action) : action_(action) {}

  ServiceRequest& text(unsigned char tag, std::string value);
  ServiceRequest& integer(unsigned char tag, uint32_t value);
  ServiceRequest& byte(unsigned char tag, unsigned char value);

  unsigned char action() const { return action_; }

  struct Item {
    enum class Kind { kText, kInteger, kByte };
    unsigned char tag;
    Kind kind;
    std::string text;
    uint32_t number = 0;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  unsigned char action_;
  std::vector<Item> items_;
};

// The ready-made requests of database maintenance; `path` is the database
// as the engine that runs the service sees it (without the server part).
namespace services {
enum class ShutdownMode { kMulti, kSingle, kFull };
ServiceRequest sweep(const std::string& path);
ServiceRequest pageBuffers(const std::string& path, uint32_t buffers);
ServiceRequest sweepInterval(const std::string& path, uint32_t transactions);
ServiceRequest forcedWrites(const std::string& path, bool synchronous);
ServiceRequest reserveSpace(const std::string& path, bool useAllSpace);
// Shutdown that ends the attachments still there after `timeoutSeconds`.
ServiceRequest shutdown(const std::string& path, ShutdownMode mode, uint32_t timeoutSeconds);
ServiceRequest online(const std::string& path);
}  // namespace services

struct ServiceOutcome {
  bool finished = false;  // false: the bound passed while the action still ran
  std::string output;     // the engine's text output, UTF-8
};

// An attachment to the services manager, detached when the object goes.
class ServiceConnection {
 public:
  explicit ServiceConnection(const ServiceOptions& options);  // throws FbError
  ~ServiceConnection();
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;

  // Starts the action and reads its output until it has ended or `bound`
  // has passed on `clock`. A failure of the action raises FbError. After the
  // bound the action goes on inside the engine; nothing here can stop it.
  ServiceOutcome run(const ServiceRequest& request, std::chrono::milliseconds bound, const Clock& clock);

 private:
  Firebird::IService* handle_ = nullptr;
};

}  // namespace zyn::fb

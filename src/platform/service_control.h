#pragma once
// Querying and driving the services of the suite (this server, the update
// manager, the signing service, the bridge, the database engine).
//
// TServiceHelperZYN keeps the Windows programs' rules (state codes, the 100 ms
// polling bounded by 35 s, which answers mean success) over a ServiceManager:
// systemd in production, a fake in tests. Windows service names stay the
// names callers use; the systemd manager maps them to unit names.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "platform/process.h"
#include "platform/windows_functions.h"

namespace zyn::platform {

// The service manager's state codes.
enum class ServiceState : uint32_t {
  Unknown = 0,  // the state could not be read
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7
};

struct ServiceStatus {
  ServiceState state = ServiceState::Unknown;
  // Grows while a pending start or stop makes progress; one that goes down
  // ends a wait at once. systemd has none and always answers 0.
  uint32_t checkPoint = 0;
  uint32_t processId = 0;
};

struct ServiceReply {
  bool ok = false;
  ServiceStatus status;
  std::string errorText;  // the manager's text for the outcome, also on success
};

// The operations the helper needs of a service manager. Service names are
// the Windows names.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual ServiceReply connect() = 0;                       // the manager answers at all
  virtual ServiceReply open(std::string_view service) = 0;  // the service exists
  virtual ServiceReply query(std::string_view service) = 0;
  virtual ServiceReply setAutomaticStart(std::string_view service) = 0;
  // Refused unless the service is stopped.
  virtual ServiceReply start(std::string_view service, const std::vector<std::string>& arguments) = 0;
  // Refused when the service is already stopped; the status comes back either way.
  virtual ServiceReply stop(std::string_view service) = 0;
};

// Windows service name -> systemd unit. Names are matched without regard to
// letter case; a name without an entry becomes its lower-case form with
// ".service". The defaults can be replaced from the settings.
class ServiceUnitNames {
 public:
  ServiceUnitNames();
  void set(std::string_view service, std::string unit);
  // "" when the result is not a valid unit name (so it never reaches
  // systemctl as an option or a pattern).
  std::string unitFor(std::string_view service) const;

 private:
  std::map<std::string, std::string> units_;  // key: upper-case service name
};

struct SystemdOptions {
  std::filesystem::path systemctl = "/usr/bin/systemctl";
  ServiceUnitNames units;
  // Start arguments are handed to the started service in "<unit>.args" here,
  // one per line; empty: a start with arguments is refused.
  std::filesystem::path argumentsDir;
  // Each systemctl run; starts and stops are queued (--no-block) and return at once.
  std::chrono::milliseconds commandBound{30000};
};

class SystemdServiceManager final : public ServiceManager {
 public:
  SystemdServiceManager(ProcessRegistry& processes, SystemdOptions options);

  ServiceReply connect() override;
  ServiceReply open(std::string_view service) override;
  ServiceReply query(std::string_view service) override;
  ServiceReply setAutomaticStart(std::string_view service) override;
  ServiceReply start(std::string_view service, const std::vector<std::string>& arguments) override;
  ServiceReply stop(std::string_view service) override;

  // The arguments a start left for the unit; empty when there are none.
  static std::vector<std::string> readStartArguments(const std::filesystem::path& argumentsDir,
                                                     std::string_view unit);
  // The same, deleting the file: what a start left is seen by that start
  // alone, not by the manager's own restarts of the unit afterwards.
  static std::vector<std::string> takeStartArguments(const std::filesystem::path& argumentsDir,
                                                     std::string_view unit);

 private:
  struct Outcome {
    bool ok = false;
    std::string output;
  };
  Outcome systemctl(std::vector<std::string> arguments);
  ServiceReply show(const std::string& unit);
  bool writeStartArguments(const std::string& unit, const std::vector<std::string>& arguments,
                           std::string& errorText);

  ProcessRegistry& processes_;
  SystemdOptions options_;
};

// An in-memory service manager for tests; one thread at a time.
class FakeServiceManager final : public ServiceManager {
 public:
  struct Service {
    ServiceStatus status{ServiceState::Stopped, 0, 0};
    // The state a start or stop request moves the service to.
    ServiceState stateAfterStart = ServiceState::Running;
    ServiceState stateAfterStop = ServiceState::Stopped;
    // Answered by the next queries, one each, before the status settles.
    std::deque<ServiceStatus> upcoming;
    bool automaticStart = false;
    std::vector<std::string> startArguments;
    int startRequests = 0;
    int stopRequests = 0;
  };

  bool reachable = true;
  Service& add(std::string name);  // stopped, reaching running when started
  Service& add(std::string name, Service service);
  Service* find(std::string_view name);

  ServiceReply connect() override;
  ServiceReply open(std::string_view service) override;
  ServiceReply query(std::string_view service) override;
  ServiceReply setAutomaticStart(std::string_view service) override;
  ServiceReply start(std::string_view service, const std::vector<std::string>& arguments) override;
  ServiceReply stop(std::string_view service) override;

 private:
  std::map<std::string, Service, std::less<>> services_;
};

class TServiceHelperZYN {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{100};
  static constexpr std::chrono::milliseconds kWaitBound{35000};

  // `startParameters`: what the service manager handed this process's own
  // service when it started it (none when it runs outside a service).
  TServiceHelperZYN(ServiceManager& manager, const Clock& clock, Sleeper& sleeper,
                    std::vector<std::string> startParameters = {});

  // A machine name other than this machine's cannot be reached.
  bool ServiceExists(std::string_view maquina, std::string_view servico);
  ServiceState ServiceGetStatus(std::string_view maquina, std::string_view servico);
  uint32_t ServiceGetPid(std::string_view maquina, std::string_view servico);
  // True when the service was seen running; a running service is refused by
  // the manager and answers false.
  bool ServiceStart(std::string_view maquina, std::string_view servico, bool inicioAutomatico,
                    const TLogProc& log = {});
  bool ServiceStart(std::string_view maquina, std::string_view servico,
                    const std::vector<std::string>& argumentos, bool inicioAutomatico,
                    const TLogProc& log = {});
  // True when the service was seen stopped, also when it already was.
  bool ServiceStop(std::string_view maquina, std::string_view servico);
  bool ServiceRestart(std::string_view maquina, std::string_view servico, const TLogProc& log = {});

  int ParamCount() const { return static_cast<int>(startParameters_.size()); }
  std::string Param(int indice) const;
  int ParamIndex(std::string_view valor) const;  // exact comparison; -1 when absent

 private:
  ServiceReply connect(std::string_view maquina);

  ServiceManager& manager_;
  const Clock& clock_;
  Sleeper& sleeper_;
  std::vector<std::string> startParameters_;
};

ServiceState ServiceGetStatus(TServiceHelperZYN& servicos, std::string_view maquina,
                              std::string_view servico);
bool ServiceExists(TServiceHelperZYN& servicos, std::string_view maquina, std::string_view servico);
// "localhost", "127.0.0.1", this machine's address or its name, ignoring
// surrounding blanks and letter case.
bool EhMaquinaLocal(std::string_view endereco);

}  // namespace zyn::platform

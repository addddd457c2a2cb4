/*
 * Controls services by name through a ServiceManager: SystemdServiceManager runs systemctl, and
 * FakeServiceManager keeps scripted states for tests. TServiceHelperZYN sits above either one,
 * connects, opens, acts and then polls until the wanted state or a time bound, logging in the
 * manner of the calls it mirrors. Service names become unit names through ServiceUnitNames, a
 * case-insensitive table with a lowercase ".service" fallback. Start arguments pass to a systemd
 * service through a per-unit file, which is written before the start and read or taken by the
 * service.
 */
#include "platform/service_control.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/text/text.h"

namespace fs = std::filesystem;

namespace zyn::platform {

namespace {

// The service manager's texts for the outcomes the helper tells apart.
constexpr std::string_view kSuccess = "Success";
// These texts are returned to callers as errorText, so callers can compare against them.
constexpr std::string_view kUnreachable = "The RPC server is unavailable.";
constexpr std::string_view kNoSuchService = "The specified service does not exist as an installed service.";
constexpr std::string_view kAlreadyRunning = "An instance of the service is already running.";
constexpr std::string_view kNotActive = "The service has not been started.";

// The status is carried on refusals as well, so callers can read the state that caused them.
ServiceReply success(ServiceStatus status = {}) { return {true, status, std::string(kSuccess)}; }
ServiceReply failure(std::string_view text, ServiceStatus status = {}) {
  return {false, status, std::string(text)};
}

// Accepts only 1 to 255 characters from a fixed set, at least one dot, and no leading '-' or '.'.
// "signzyn.service" passes; "my unit.service" fails on the space, and "signzyn" fails for lacking
// a dot.
bool validUnitName(std::string_view unit) {
  if (unit.empty() || unit.size() > 255 || unit.front() == '-' || unit.front() == '.') return false;
  if (unit.find('.') == std::string_view::npos) return false;
  for (const char c : unit) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == ':' || c == '_' || c == '.' || c == '-' || c == '@' || c == '\\';
    if (!allowed) return false;
  }
  return true;
}

// Maps systemd's ActiveState onto the service states. Any value not listed, including an empty
// one, becomes Unknown.
ServiceState stateOf(std::string_view activeState) {
  if (activeState == "active" || activeState == "reloading" || activeState == "refreshing")
    return ServiceState::Running;
  if (activeState == "activating") return ServiceState::StartPending;
  if (activeState == "deactivating") return ServiceState::StopPending;
  if (activeState == "inactive" || activeState == "failed") return ServiceState::Stopped;
  return ServiceState::Unknown;
}

// Returns the first line that is not blank, trimmed, or "" when every line is blank. systemctl's
// first message line becomes errorText this way.
std::string firstLine(std::string_view text) {
  for (const auto& line : splitAll(text, '\n')) {
    const auto trimmed = trim(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// The numeric value of the state, for the log line of the start wait.
std::string stateCode(ServiceState state) { return std::to_string(static_cast<uint32_t>(state)); }

}  // namespace

ServiceUnitNames::ServiceUnitNames() {
  set("ServidorZYNServico", "servidorzyn.service");
  set("GerenciadorZYNService", "gerenciadorzyn.service");
  set("SignZYNService", "signzyn.service");
  set("ServiceNivra", "servicenivra.service");
  set("BridgeZYNHTTPContainer", "bridgezyn-http.service");
  set("BridgeZYNGuardian", "bridgezyn-guardian.service");
  set("PushZYNServico", "pushzyn.service");
  set("FirebirdServerDefaultInstance", "firebird3.0.service");
}

// Keys are stored uppercased, so lookups ignore letter case. Setting a name again replaces its
// unit.
void ServiceUnitNames::set(std::string_view service, std::string unit) {
  units_[upperAscii(service)] = std::move(unit);
}

// A listed name takes its unit from the table. Any other name is lowercased and gets ".service"
// unless it already has a dot: "MyService" gives "myservice.service" and "foo.timer" stays as it
// is. A name that fails validUnitName yields "", which the callers report as kNoSuchService.
std::string ServiceUnitNames::unitFor(std::string_view service) const {
  std::string unit;
  if (const auto found = units_.find(upperAscii(service)); found != units_.end()) {
    unit = found->second;
  } else {
    unit = lowerAscii(service);
    if (unit.find('.') == std::string::npos) unit += ".service";
  }
  return validUnitName(unit) ? unit : std::string();
}

SystemdServiceManager::SystemdServiceManager(ProcessRegistry& processes, SystemdOptions options)
    : processes_(processes), options_(std::move(options)) {}

// The configured systemctl path becomes argv[0]. Success needs exit code 0 within commandBound. A
// process that cannot start yields false with the error text standing in for the output.
SystemdServiceManager::Outcome SystemdServiceManager::systemctl(std::vector<std::string> arguments) {
  ProcessOptions options;
  options.arguments = {options_.systemctl.string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  try {
    auto result = processes_.run(options, options_.commandBound);
    const bool ok = !result.timedOut && result.exit.code == 0;
    return {ok, std::move(result.output)};
  } catch (const EProcessStartError& error) {
    return {false, error.what()};
  }
}

// An empty unit, from an invalid name, never reaches systemctl.
ServiceReply SystemdServiceManager::show(const std::string& unit) {
  if (unit.empty()) return failure(kNoSuchService);
  // "--" ends the options, so the unit name is never read as a switch.
  const auto outcome = systemctl({"show", "--property=LoadState,ActiveState,SubState,MainPID", "--", unit});
  if (!outcome.ok) return failure(firstLine(outcome.output));
  std::map<std::string, std::string, std::less<>> properties;
  // Reads "Key=Value" lines and trims each value; lines without '=' are skipped.
  for (const auto& line : splitAll(outcome.output, '\n')) {
    const auto equals = line.find('=');
    if (equals != std::string::npos)
      properties[line.substr(0, equals)] = std::string(trim(std::string_view(line).substr(equals + 1)));
  }
  const auto load = properties["LoadState"];
  // An unknown unit still makes systemctl succeed, but with LoadState "not-found"; that case and a
  // missing LoadState both read as absent.
  if (load.empty() || load == "not-found") return failure(kNoSuchService);
  ServiceStatus status;
  status.state = stateOf(properties["ActiveState"]);
  // An empty or non-numeric MainPID parses as 0.
  status.processId = static_cast<uint32_t>(std::strtoul(properties["MainPID"].c_str(), nullptr, 10));
  return success(status);
}

ServiceReply SystemdServiceManager::connect() {
  // Only checks that the systemctl path is executable. On failure, errno's text becomes errorText.
  if (::access(options_.systemctl.c_str(), X_OK) != 0) return failure(std::system_category().message(errno));
  return success();
}

// Opening and querying both run show; a single show both checks existence and reads the state.
ServiceReply SystemdServiceManager::open(std::string_view service) {
  return show(options_.units.unitFor(service));
}

ServiceReply SystemdServiceManager::query(std::string_view service) {
  return show(options_.units.unitFor(service));
}

ServiceReply SystemdServiceManager::setAutomaticStart(std::string_view service) {
  const auto unit = options_.units.unitFor(service);
  if (unit.empty()) return failure(kNoSuchService);
  const auto outcome = systemctl({"enable", "--", unit});
  return outcome.ok ? success() : failure(firstLine(outcome.output));
}

// Any state other than Stopped is refused, including Unknown, StartPending and StopPending.
ServiceReply SystemdServiceManager::start(std::string_view service,
                                          const std::vector<std::string>& arguments) {
  const auto unit = options_.units.unitFor(service);
  const auto current = show(unit);
  if (!current.ok) return current;
  // systemd starts an active unit again without complaint; the service
  // manager this stands for refuses, and callers rely on that answer.
  if (current.status.state != ServiceState::Stopped) return failure(kAlreadyRunning, current.status);
  std::string errorText;
  // The arguments file is written before the start, so the service can find it when it starts.
  if (!writeStartArguments(unit, arguments, errorText)) return failure(errorText, current.status);
  // --no-block returns without waiting for the unit. The status returned is the one from before
  // the start, and the helper's poll follows the state from there.
  const auto outcome = systemctl({"start", "--no-block", "--", unit});
  return outcome.ok ? success(current.status) : failure(firstLine(outcome.output), current.status);
}

ServiceReply SystemdServiceManager::stop(std::string_view service) {
  const auto unit = options_.units.unitFor(service);
  const auto current = show(unit);
  if (!current.ok) return current;
  // Only Stopped is refused, so a unit in Unknown state still gets a stop request.
  if (current.status.state == ServiceState::Stopped) return failure(kNotActive, current.status);
  const auto outcome = systemctl({"stop", "--no-block", "--", unit});
  return outcome.ok ? success(current.status) : failure(firstLine(outcome.output), current.status);
}

// Hands the arguments over as one line each in "<unit>.args" inside argumentsDir. For example,
// {"/a", "b c"} gives "/a\nb c\n". Without a folder, only an empty argument list succeeds.
bool SystemdServiceManager::writeStartArguments(const std::string& unit,
                                                const std::vector<std::string>& arguments,
                                                std::string& errorText) {
  std::error_code ec;
  if (options_.argumentsDir.empty()) {
    if (arguments.empty()) return true;
    errorText = "start arguments need a folder to hand them to the service";
    return false;
  }
  const auto file = options_.argumentsDir / (unit + ".args");
  if (arguments.empty()) {
    // A plain start must not see the arguments of an earlier one.
    fs::remove(file, ec);
    return true;
  }
  std::string text;
  for (const auto& argument : arguments) {
    // A line break would split one argument into two when read back, so it is refused.
    if (argument.find('\n') != std::string::npos) {
      errorText = "a start argument holds a line break";
      return false;
    }
    text += argument;
    text += '\n';
  }
  // A failure to create the folder is ignored here; it shows up as the write failure below.
  fs::create_directories(options_.argumentsDir, ec);
  const auto temporary = options_.argumentsDir / (unit + ".args.tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      errorText = "cannot write " + temporary.string();
      return false;
    }
  }
  // Writing a temporary file and renaming it means a reader sees either the old file or the whole
  // new one, never a partial one.
  fs::rename(temporary, file, ec);
  if (ec) {
    errorText = "cannot write " + file.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// A missing file yields no arguments. Each line is one argument, and the final newline adds no
// empty one.
std::vector<std::string> SystemdServiceManager::readStartArguments(const fs::path& argumentsDir,
                                                                   std::string_view unit) {
  std::vector<std::string> arguments;
  std::ifstream in(argumentsDir / (std::string(unit) + ".args"), std::ios::binary);
  for (std::string line; std::getline(in, line);) arguments.push_back(line);
  return arguments;
}

// Removing the file after reading it keeps a later plain start from receiving these arguments
// again.
std::vector<std::string> SystemdServiceManager::takeStartArguments(const fs::path& argumentsDir,
                                                                   std::string_view unit) {
  auto arguments = readStartArguments(argumentsDir, unit);
  std::error_code ec;
  fs::remove(argumentsDir / (std::string(unit) + ".args"), ec);
  return arguments;
}

FakeServiceManager::Service& FakeServiceManager::add(std::string name) {
  return add(std::move(name), Service{});
}

// Adding an existing name replaces that service and its recorded counts.
FakeServiceManager::Service& FakeServiceManager::add(std::string name, Service service) {
  return services_[std::move(name)] = std::move(service);
}

// Exact, case-sensitive lookup, unlike the systemd table.
FakeServiceManager::Service* FakeServiceManager::find(std::string_view name) {
  const auto found = services_.find(name);
  return found == services_.end() ? nullptr : &found->second;
}

// The reachable flag alone decides whether connecting succeeds.
ServiceReply FakeServiceManager::connect() { return reachable ? success() : failure(kUnreachable); }

ServiceReply FakeServiceManager::open(std::string_view service) {
  return find(service) ? success() : failure(kNoSuchService);
}

ServiceReply FakeServiceManager::query(std::string_view service) {
  auto* found = find(service);
  if (!found) return failure(kNoSuchService);
  // Each query takes the next scripted status from upcoming. Once the script is empty, the last
  // status is repeated, so a test can drive the helper's wait loop step by step.
  if (!found->upcoming.empty()) {
    found->status = found->upcoming.front();
    found->upcoming.pop_front();
  }
  return success(found->status);
}

ServiceReply FakeServiceManager::setAutomaticStart(std::string_view service) {
  auto* found = find(service);
  if (!found) return failure(kNoSuchService);
  found->automaticStart = true;
  return success();
}

ServiceReply FakeServiceManager::start(std::string_view service, const std::vector<std::string>& arguments) {
  auto* found = find(service);
  if (!found) return failure(kNoSuchService);
  // The same refusal rule as the systemd manager: only a Stopped service starts. The new state
  // comes from stateAfterStart, and the counts and arguments are recorded.
  if (found->status.state != ServiceState::Stopped) return failure(kAlreadyRunning, found->status);
  ++found->startRequests;
  found->startArguments = arguments;
  found->status.state = found->stateAfterStart;
  return success(found->status);
}

ServiceReply FakeServiceManager::stop(std::string_view service) {
  auto* found = find(service);
  if (!found) return failure(kNoSuchService);
  // Refuses only a Stopped service, then moves to stateAfterStop.
  if (found->status.state == ServiceState::Stopped) return failure(kNotActive, found->status);
  ++found->stopRequests;
  found->status.state = found->stateAfterStop;
  return success(found->status);
}

TServiceHelperZYN::TServiceHelperZYN(ServiceManager& manager, const Clock& clock, Sleeper& sleeper,
                                     std::vector<std::string> startParameters)
    : manager_(manager), clock_(clock), sleeper_(sleeper), startParameters_(std::move(startParameters)) {}

ServiceReply TServiceHelperZYN::connect(std::string_view maquina) {
  // An empty machine name means this machine; any name that is not local is reported as
  // unreachable without asking the manager.
  if (!maquina.empty() && !EhMaquinaLocal(maquina)) return failure(kUnreachable);
  return manager_.connect();
}

bool TServiceHelperZYN::ServiceExists(std::string_view maquina, std::string_view servico) {
  // A manager that cannot be reached cannot deny the service: it may exist.
  if (!connect(maquina).ok) return true;
  // The open succeeds only for a service the manager knows.
  return manager_.open(servico).ok;
}

// Any failed step yields Unknown rather than an error.
ServiceState TServiceHelperZYN::ServiceGetStatus(std::string_view maquina, std::string_view servico) {
  if (!connect(maquina).ok || !manager_.open(servico).ok) return ServiceState::Unknown;
  const auto reply = manager_.query(servico);
  return reply.ok ? reply.status.state : ServiceState::Unknown;
}

// 0 when the service cannot be reached, opened or queried.
uint32_t TServiceHelperZYN::ServiceGetPid(std::string_view maquina, std::string_view servico) {
  if (!connect(maquina).ok || !manager_.open(servico).ok) return 0;
  const auto reply = manager_.query(servico);
  return reply.ok ? reply.status.processId : 0;
}

bool TServiceHelperZYN::ServiceStart(std::string_view maquina, std::string_view servico,
                                     bool inicioAutomatico, const TLogProc& log) {
  return ServiceStart(maquina, servico, {}, inicioAutomatico, log);
}

// Runs connect, open, an optional enable, start and a first query in that order, logging each
// step, and returns false at the first failure. A service that is already running is refused by
// the manager, so this returns false for it.
bool TServiceHelperZYN::ServiceStart(std::string_view maquina, std::string_view servico,
                                     const std::vector<std::string>& argumentos, bool inicioAutomatico,
                                     const TLogProc& log) {
  const auto say = [&](const std::string& line) {
    if (log) log("ServiceStart " + line);
  };
  const auto handle = [](const ServiceReply& reply) { return reply.ok ? "1" : "0"; };
  const auto result = [](const ServiceReply& reply) { return reply.ok ? "true" : "false"; };

  ServiceStatus status{ServiceState::Stopped};
  const auto manager = connect(maquina);
  say("OpenSCManager schm: " + std::string(handle(manager)) + " - " + manager.errorText);
  if (!manager.ok) return false;
  const auto opened = manager_.open(servico);
  say("OpenService schs: " + std::string(handle(opened)) + " - " + opened.errorText);
  if (!opened.ok) return false;
  // A failed enable is only logged; the start still goes ahead.
  if (inicioAutomatico) say("ChangeServiceConfig " + manager_.setAutomaticStart(servico).errorText);
  const auto started = manager_.start(servico, argumentos);
  say("StartServiceW result=" + std::string(result(started)) + " - " + started.errorText);
  if (!started.ok) return false;
  const auto first = manager_.query(servico);
  say("QueryServiceStatus result=" + std::string(result(first)) + " - " + first.errorText);
  if (!first.ok) return false;
  status = first.status;

  // The bound is fixed after the first query, so the manager's own call time does not count
  // against it.
  const auto deadline = clock_.steadyNow() + kWaitBound;
  // Polls every kPollInterval until Running, a failed query, a checkPoint lower than the last one,
  // or kWaitBound. A manager that never changes checkPoint ends the wait only by the deadline or a
  // failed query.
  while (status.state != ServiceState::Running) {
    const auto checkPoint = status.checkPoint;
    sleeper_.sleepFor(kPollInterval);
    const auto reply = manager_.query(servico);
    if (!reply.ok) {
      say("QueryServiceStatus=false " + reply.errorText);
      break;
    }
    status = reply.status;
    say("QueryServiceStatus=true " + reply.errorText + "ss.dwCurrentState=" + stateCode(status.state));
    if (status.checkPoint < checkPoint || clock_.steadyNow() > deadline) break;
  }
  return status.state == ServiceState::Running;
}

// The wait mirrors ServiceStart's, bounded by the same deadline and checkPoint rules, but it polls
// for Stopped and logs nothing.
bool TServiceHelperZYN::ServiceStop(std::string_view maquina, std::string_view servico) {
  if (!connect(maquina).ok || !manager_.open(servico).ok) return false;
  // A refusal still carries the status: a service that is already stopped
  // counts as stopped.
  const auto stopped = manager_.stop(servico);
  // On a refusal, this status is the one from before the call: kNotActive carries Stopped and
  // yields true, while a missing service carries the default status.
  ServiceStatus status = stopped.status;
  if (stopped.ok) {
    const auto first = manager_.query(servico);
    if (first.ok) {
      status = first.status;
      const auto deadline = clock_.steadyNow() + kWaitBound;
      while (status.state != ServiceState::Stopped) {
        const auto checkPoint = status.checkPoint;
        sleeper_.sleepFor(kPollInterval);
        const auto reply = manager_.query(servico);
        if (!reply.ok) break;
        status = reply.status;
        if (status.checkPoint < checkPoint || clock_.steadyNow() > deadline) break;
      }
    }
  }
  return status.state == ServiceState::Stopped;
}

bool TServiceHelperZYN::ServiceRestart(std::string_view maquina, std::string_view servico,
                                       const TLogProc& log) {
  // The stop's result is ignored. If the service is still stopping when the bound runs out, the
  // start is refused and this returns false.
  ServiceStop(maquina, servico);
  return ServiceStart(maquina, servico, false, log);
}

std::string TServiceHelperZYN::Param(int indice) const {
  // An out-of-range index, including a negative one, yields "".
  if (indice < 0 || indice >= ParamCount()) return {};
  return startParameters_[static_cast<size_t>(indice)];
}

// Exact comparison, letter case included; the first match wins.
int TServiceHelperZYN::ParamIndex(std::string_view valor) const {
  for (int i = 0; i < ParamCount(); ++i)
    if (startParameters_[static_cast<size_t>(i)] == valor) return i;
  return -1;
}

// Free forms of the helper's members, for callers that hold the helper as an argument.
ServiceState ServiceGetStatus(TServiceHelperZYN& servicos, std::string_view maquina,
                              std::string_view servico) {
  return servicos.ServiceGetStatus(maquina, servico);
}

bool ServiceExists(TServiceHelperZYN& servicos, std::string_view maquina, std::string_view servico) {
  return servicos.ServiceExists(maquina, servico);
}

bool EhMaquinaLocal(std::string_view endereco) {
  // Both sides are trimmed and lowercased before comparing, so " LocalHost " counts as local.
  const auto address = lowerAscii(trim(endereco));
  // An empty address names no machine, also when the address or the name of
  // this one cannot be read.
  if (address.empty()) return false;
  // The own address is compared as returned, without trimming or lowercasing.
  const auto ownAddress = TWindowsFunctions_ZYN::getIP();
  const auto ownName = lowerAscii(trim(TWindowsFunctions_ZYN::getPCname()));
  return address == "localhost" || address == "127.0.0.1" || address == ownAddress || address == ownName;
}

}  // namespace zyn::platform

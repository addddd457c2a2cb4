/*
 * Checks TServiceHelperZYN's start, stop, status, pid and parameter answers over two managers:
 * FakeServiceManager, whose services the tests script state by state, and SystemdServiceManager,
 * which runs a shell script in place of systemctl. Each fixture builds the clock, the sleeper, the
 * manager and then the helper over them; a test then sets service states, calls the helper and
 * reads back the log lines, the sleeps, the request counts or the recorded systemctl command
 * lines. Free checks cover local machine names and the mapping from Windows service names to unit
 * names.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text/text.h"

#include "support/temp_dir.h"

namespace zyn::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Members initialise in declaration order, so the clock exists before the sleeper takes its
// address and the helper is built over all three.
struct FakeServices : ::testing::Test {
  FakeClock clock{makeDateTime(2024, 3, 1, 10)};
  FakeSleeper sleeper{&clock};
  FakeServiceManager manager;
  TServiceHelperZYN helper{manager, clock, sleeper};
  std::vector<std::string> log;
  TLogProc logger = [this](const std::string& line) { log.push_back(line); };

  // The trailing space in the poll prefix "QueryServiceStatus=true " keeps the single
  // "QueryServiceStatus result=true" line of the first status out of the count.
  size_t countStartingWith(std::string_view prefix) const {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
};

// The service never leaves StartPending, so the start gives up on time: the total slept lands in
// [35000, 35200) ms and the answer is false.
TEST_F(FakeServices, AServiceStuckInStartPendingAnswersFalseAfterTheBound) {
  manager.add("SignZYNService").stateAfterStart = ServiceState::StartPending;
  EXPECT_FALSE(helper.ServiceStart("", "SignZYNService", false, logger));
  EXPECT_GE(sleeper.slept(), milliseconds(35000));
  EXPECT_LT(sleeper.slept(), milliseconds(35000 + 200));
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "ServiceStart OpenSCManager schm: 1 - Success");
  EXPECT_EQ(log[1], "ServiceStart OpenService schs: 1 - Success");
  EXPECT_EQ(log[2], "ServiceStart StartServiceW result=true - Success");
  EXPECT_EQ(log[3], "ServiceStart QueryServiceStatus result=true - Success");
  // Every sleep is followed by one poll line, so the two counts must match.
  EXPECT_EQ(countStartingWith("ServiceStart QueryServiceStatus=true "),
            static_cast<size_t>(sleeper.sleeps()));
  EXPECT_EQ(log.back(), "ServiceStart QueryServiceStatus=true Successss.dwCurrentState=2");
}

// The queued statuses are answered in order; the checkpoint rising from 1 to 10 counts as
// progress, and the Running entry, carrying pid 77, ends the wait after ten sleeps.
TEST_F(FakeServices, AServiceThatReachesRunningLogsOneLinePerPoll) {
  auto& service = manager.add("GerenciadorZYNService");
  service.stateAfterStart = ServiceState::StartPending;
  for (uint32_t point = 1; point <= 10; ++point)
    service.upcoming.push_back({ServiceState::StartPending, point, 0});
  service.upcoming.push_back({ServiceState::Running, 0, 77});
  EXPECT_TRUE(helper.ServiceStart("", "GerenciadorZYNService", false, logger));
  EXPECT_EQ(sleeper.sleeps(), 10);
  EXPECT_EQ(countStartingWith("ServiceStart QueryServiceStatus=true "), 10u);
  EXPECT_EQ(log.back(), "ServiceStart QueryServiceStatus=true Successss.dwCurrentState=4");
  // The pid comes from the third field of the Running status that ended the wait.
  EXPECT_EQ(helper.ServiceGetPid("", "GerenciadorZYNService"), 77u);
}

// A lower checkpoint (5, then 3) stops the wait after one sleep, long before the 35 s bound, and
// the start answers false.
TEST_F(FakeServices, ACheckPointGoingDownEndsTheWaitAtOnce) {
  auto& service = manager.add("SignZYNService");
  service.stateAfterStart = ServiceState::StartPending;
  service.upcoming = {{ServiceState::StartPending, 5, 0}, {ServiceState::StartPending, 3, 0}};
  EXPECT_FALSE(helper.ServiceStart("", "SignZYNService", false, logger));
  EXPECT_EQ(sleeper.sleeps(), 1);
}

// With the flag set, automatic start is configured before the start request, so it holds even
// though StartServiceW is refused and nothing is waited for.
TEST_F(FakeServices, StartingARunningServiceAnswersFalseButStillSetsAutomaticStart) {
  auto& service = manager.add("ServidorZYNServico");
  service.status.state = ServiceState::Running;
  EXPECT_FALSE(helper.ServiceStart("", "ServidorZYNServico", true, logger));
  EXPECT_TRUE(service.automaticStart);
  EXPECT_EQ(service.startRequests, 0);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "ServiceStart ChangeServiceConfig Success");
  EXPECT_EQ(log[3],
            "ServiceStart StartServiceW result=false - An instance of the service is already "
            "running.");
  EXPECT_EQ(sleeper.sleeps(), 0);
}

// Each case adds the service under the same name from a fresh Service value. An already stopped
// service is refused but answers true; one left in StopPending answers false once the bound is
// reached.
TEST_F(FakeServices, StoppingAnswersWhetherTheServiceWasSeenStopped) {
  struct Case {
    ServiceState before, afterStop;
    bool stopped;
    int stopRequests;
  } cases[] = {
      {ServiceState::Stopped, ServiceState::Stopped, true, 0},  // refused, yet stopped
      {ServiceState::Running, ServiceState::Stopped, true, 1},
      {ServiceState::Running, ServiceState::StopPending, false, 1},  // after the bound
  };
  for (const auto& c : cases) {
    FakeServiceManager::Service service;
    service.status.state = c.before;
    service.stateAfterStop = c.afterStop;
    auto& added = manager.add("BridgeZYNGuardian", service);
    EXPECT_EQ(helper.ServiceStop("", "BridgeZYNGuardian"), c.stopped);
    EXPECT_EQ(added.stopRequests, c.stopRequests);
  }
  // Only the third case waits out the bound, which alone brings the total to 35 s.
  EXPECT_GE(sleeper.slept(), milliseconds(35000));
}

// A missing service answers false, Unknown and pid 0; its start stops at OpenService with handle
// 0, so only two log lines are written.
TEST_F(FakeServices, MissingServicesAndUnreachableManagers) {
  EXPECT_FALSE(helper.ServiceExists("", "PushZYNServico"));
  EXPECT_EQ(helper.ServiceGetStatus("", "PushZYNServico"), ServiceState::Unknown);
  EXPECT_EQ(ServiceGetStatus(helper, "", "PushZYNServico"), ServiceState::Unknown);
  EXPECT_EQ(helper.ServiceGetPid("", "PushZYNServico"), 0u);
  EXPECT_FALSE(helper.ServiceStart("", "PushZYNServico", false, logger));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("ServiceStart OpenService schs: 0 - "));

  // A manager that cannot be reached cannot deny a service.
  EXPECT_TRUE(ServiceExists(helper, "outro-servidor.invalid", "PushZYNServico"));
  manager.reachable = false;
  EXPECT_TRUE(helper.ServiceExists("", "PushZYNServico"));
  EXPECT_EQ(helper.ServiceGetStatus("", "PushZYNServico"), ServiceState::Unknown);
  EXPECT_FALSE(helper.ServiceStop("", "PushZYNServico"));
}

// A restart is one stop and one start with no arguments. The start overload taking an argument
// list passes "UPDATE " through with its trailing space.
TEST_F(FakeServices, RestartStopsThenStartsWithTheArgumentsOfAStart) {
  auto& service = manager.add("GerenciadorZYNService");
  service.status.state = ServiceState::Running;
  EXPECT_TRUE(helper.ServiceRestart("", "GerenciadorZYNService"));
  EXPECT_EQ(service.stopRequests, 1);
  EXPECT_EQ(service.startRequests, 1);
  EXPECT_TRUE(service.startArguments.empty());

  ASSERT_TRUE(helper.ServiceStop("", "GerenciadorZYNService"));
  EXPECT_TRUE(helper.ServiceStart("", "GerenciadorZYNService", {"UPDATE "}, false));
  EXPECT_EQ(service.startArguments, std::vector<std::string>{"UPDATE "});
}

// Param returns "" past the end, and ParamIndex matches case by case, so a lower-cased name gives
// -1; a helper built without parameters has none.
TEST(ServiceParameters, ParamIndexComparesExactly) {
  FakeClock clock{makeDateTime(2024, 3, 1)};
  FakeSleeper sleeper{&clock};
  FakeServiceManager manager;
  TServiceHelperZYN helper{manager, clock, sleeper, {"ReinicioPorProcessoAutomatico", "x"}};
  EXPECT_EQ(helper.ParamCount(), 2);
  EXPECT_EQ(helper.Param(1), "x");
  EXPECT_EQ(helper.Param(2), "");
  EXPECT_EQ(helper.ParamIndex("ReinicioPorProcessoAutomatico"), 0);
  EXPECT_EQ(helper.ParamIndex("reinicioporprocessoautomatico"), -1);
  TServiceHelperZYN outsideAService{manager, clock, sleeper};
  EXPECT_EQ(outsideAService.ParamCount(), 0);
  EXPECT_EQ(outsideAService.Param(0), "");
}

TEST(ServiceMachine, LocalNamesAndAddresses) {
  const auto name = TWindowsFunctions_ZYN::getPCname();
  ASSERT_FALSE(name.empty());
  struct Case {
    std::string address;
    bool local;
  } cases[] = {
      {"  LocalHost ", true},
      {"127.0.0.1", true},
      {upperAscii(name), true},
      {" " + name + " ", true},
      {TWindowsFunctions_ZYN::getIP(), true},
      {"outro-servidor.invalid", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EhMaquinaLocal(c.address), c.local) << c.address;
}

// A name set explicitly wins; known names map to their own units without regard to case, others
// become lower case plus ".service", and a name with a leading dash, a space or a slash, or an
// empty one, maps to "", which is no unit.
TEST(ServiceUnits, WindowsNamesMapToValidUnitNamesOnly) {
  ServiceUnitNames units;
  units.set("SignZYNService", "assinador.service");
  const std::pair<const char*, const char*> cases[] = {
      {"ServidorZYNServico", "servidorzyn.service"},
      {"SERVIDORZYNSERVICO", "servidorzyn.service"},
      {"FirebirdServerDefaultInstance", "firebird3.0.service"},
      {"SignZYNService", "assinador.service"},
      {"PushZYNServico", "pushzyn.service"},
      {"OutroServico", "outroservico.service"},
      {"--now", ""},
      {"a b", ""},
      {"../etc/x", ""},
      {"", ""},
  };
  for (const auto& [service, unit] : cases) EXPECT_EQ(units.unitFor(service), unit) << service;
}

// systemd through a stand-in systemctl that records its arguments and
// answers `show` from a file the test writes.
struct SystemdServices : ::testing::Test {
  zyn::test::TempDir temp;
  // The script appends its arguments as one line to calls.log; start and stop copy the prepared
  // after-state into show.txt, so the next show sees the new state; an unknown verb fails with
  // status 1.
  fs::path script = temp.write("systemctl",
                               "#!/bin/sh\n"
                               "d='" +
                                   temp.path().string() +
                                   "'\n"
                                   "printf '%s\\n' \"$*\" >> \"$d/calls.log\"\n"
                                   "case \"$1\" in\n"
                                   "  show) cat \"$d/show.txt\" ;;\n"
                                   "  start) cp \"$d/after-start.txt\" \"$d/show.txt\" ;;\n"
                                   "  stop) cp \"$d/after-stop.txt\" \"$d/show.txt\" ;;\n"
                                   "  enable) ;;\n"
                                   "  *) echo \"Unknown command verb $1.\" >&2; exit 1 ;;\n"
                                   "esac\n");
  ProcessRegistry registry{temp.path()};
  FakeClock clock{makeDateTime(2024, 3, 1, 10)};
  FakeSleeper sleeper{&clock};
  // Built in SetUp, after the script is made runnable, and kept behind pointers because the helper
  // holds a reference to *manager.
  std::unique_ptr<SystemdServiceManager> manager;
  std::unique_ptr<TServiceHelperZYN> helper;

  void SetUp() override {
    fs::permissions(script, fs::perms::owner_all);
    SystemdOptions options;
    options.systemctl = script;
    // Start arguments are written under this folder and read back with readStartArguments.
    options.argumentsDir = temp / "run";
    manager = std::make_unique<SystemdServiceManager>(registry, options);
    helper = std::make_unique<TServiceHelperZYN>(*manager, clock, sleeper);
  }

  // Reproduces the key=value lines of systemctl show for the four queried properties.
  static std::string show(std::string_view active, int pid = 0) {
    return "LoadState=loaded\nActiveState=" + std::string(active) +
           "\nSubState=x\nMainPID=" + std::to_string(pid) + "\n";
  }
  // One entry per systemctl run; splitting after the final line break leaves an empty last
  // element, which is dropped. No log file means no run.
  std::vector<std::string> calls() const {
    if (!fs::exists(temp / "calls.log")) return {};
    auto all = splitAll(zyn::test::readFile(temp / "calls.log"), '\n');
    all.pop_back();  // after the last line break
    return all;
  }
};

// The "--" ends the options, so the unit name that follows cannot be taken as one.
constexpr const char* kShow = "show --property=LoadState,ActiveState,SubState,MainPID -- ";

// active and reloading read as Running, activating as StartPending, deactivating as StopPending,
// inactive and failed as Stopped; LoadState=not-found makes the service absent and its state
// Unknown whatever ActiveState says.
TEST_F(SystemdServices, TheStateComesFromShowUnderTheUnitName) {
  const std::pair<const char*, ServiceState> cases[] = {
      {"active", ServiceState::Running},          {"reloading", ServiceState::Running},
      {"activating", ServiceState::StartPending}, {"deactivating", ServiceState::StopPending},
      {"inactive", ServiceState::Stopped},        {"failed", ServiceState::Stopped},
  };
  for (const auto& [active, state] : cases) {
    temp.write("show.txt", show(active, 4321));
    EXPECT_EQ(helper->ServiceGetStatus("", "FirebirdServerDefaultInstance"), state) << active;
  }
  EXPECT_EQ(helper->ServiceGetPid("", "FirebirdServerDefaultInstance"), 4321u);
  ASSERT_FALSE(calls().empty());
  EXPECT_EQ(calls()[0], std::string(kShow) + "firebird3.0.service");

  temp.write("show.txt", "LoadState=not-found\nActiveState=inactive\nSubState=dead\nMainPID=0\n");
  EXPECT_FALSE(helper->ServiceExists("", "BridgeZYNHTTPContainer"));
  EXPECT_EQ(helper->ServiceGetStatus("", "BridgeZYNHTTPContainer"), ServiceState::Unknown);
}

// After the start, show.txt already says active, so the first status after the queued start ends
// the wait with no poll.
TEST_F(SystemdServices, StartEnablesQueuesTheStartAndHandsOverItsArguments) {
  temp.write("show.txt", show("inactive"));
  temp.write("after-start.txt", show("active", 99));
  EXPECT_TRUE(helper->ServiceStart("", "GerenciadorZYNService", {"UPDATE "}, true));
  const std::string unit = "gerenciadorzyn.service";
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         kShow + unit,         // the service exists
                         "enable -- " + unit,  // automatic start
                         kShow + unit,         // only a stopped service starts
                         "start --no-block -- " + unit,
                         kShow + unit,  // the first status
                     }));
  EXPECT_EQ(SystemdServiceManager::readStartArguments(temp / "run", unit),
            std::vector<std::string>{"UPDATE "});

  // Running now: refused, no second start request.
  EXPECT_FALSE(helper->ServiceStart("", "GerenciadorZYNService", false));
  const auto recorded = calls();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "start --no-block -- " + unit), 1);
}

// The first stop sees active and queues a stop; the second finds the unit inactive, is refused and
// still answers true, leaving a single stop in the log.
TEST_F(SystemdServices, StopQueuesAStopAndWaitsForTheUnitToBeInactive) {
  temp.write("show.txt", show("active", 10));
  temp.write("after-stop.txt", show("inactive"));
  EXPECT_TRUE(helper->ServiceStop("", "ServidorZYNServico"));
  const auto recorded = calls();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "stop --no-block -- servidorzyn.service"),
            recorded.end());
  // Already stopped: the refusal carries the stopped state.
  EXPECT_TRUE(helper->ServiceStop("", "ServidorZYNServico"));
  const auto again = calls();
  EXPECT_EQ(std::count(again.begin(), again.end(), "stop --no-block -- servidorzyn.service"), 1);
}

// Names that map to no unit are turned down before any command runs, so calls.log is never
// written.
TEST_F(SystemdServices, NamesThatAreNoUnitNeverReachSystemctl) {
  EXPECT_FALSE(helper->ServiceExists("", "--now"));
  EXPECT_FALSE(helper->ServiceStart("", "-H evil", true));
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace zyn::platform

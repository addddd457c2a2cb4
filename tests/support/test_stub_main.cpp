// zyn_test_stub: one small program that stands for the outside programs the
// server starts (console workers, job programs, push processes). Installed
// under the name a test needs, as a copy or a hard link (never a symlink:
// /proc/<pid>/exe would name the link's target), it reads what to do from
// the file "<its own path>.stub" beside it, one "key=value" a line, and does
// it in this order:
//   record=FILE       appends its arguments and environment to FILE
//   lock_dir=DIR      the run folder of the named locks (with lock=)
//   lock=NAME         takes that named lock and holds it until it ends
//   attach=DATABASE   attaches that database and keeps the attachment
//   descriptors=N     opens N more descriptors (on /dev/null)
//   ready=FILE        creates FILE once all of the above is in place
//   sleep=MS          sleeps MS milliseconds, or "signal": until SIGTERM or
//                     SIGINT (at most 10 minutes, so a forgotten copy ends)
//   exit=CODE         the exit code (0 when absent)
// A missing file means: exit 0 at once.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/text/datetime.h"
#include "database/fb/fb.h"
#include "platform/current_process.h"
#include "platform/named_lock.h"

extern char** environ;

namespace {

std::map<std::string, std::string> lerModos(const std::filesystem::path& arquivo) {
  std::map<std::string, std::string> modos;
  std::ifstream in(arquivo);
  for (std::string linha; std::getline(in, linha);) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const auto igual = linha.find('=');
    if (igual != std::string::npos) modos[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return modos;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path eu = zyn::platform::executablePath();
  auto modos = lerModos(eu.string() + ".stub");
  try {
    if (auto it = modos.find("record"); it != modos.end()) {
      std::ofstream out(it->second, std::ios::app);
      out << "pid " << ::getpid() << "\n";
      for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
      for (char** e = environ; *e != nullptr; ++e) out << "env " << *e << "\n";
      out << "end\n";
    }
    zyn::SystemClock relogio;
    zyn::SystemSleeper dorminhoco;
    std::unique_ptr<zyn::platform::NamedLocks> travas;
    std::optional<zyn::platform::NamedLock> trava;
    if (modos.contains("lock")) {
      travas = std::make_unique<zyn::platform::NamedLocks>(modos["lock_dir"], relogio, dorminhoco);
      trava = travas->acquire(modos["lock"], std::chrono::seconds(10));
      if (!trava) {
        std::cerr << "zyn_test_stub: lock not taken: " << modos["lock"] << "\n";
        return 97;
      }
    }
    std::unique_ptr<zyn::fb::Attachment> anexo;
    if (modos.contains("attach")) anexo = std::make_unique<zyn::fb::Attachment>(zyn::fb::ConnectionOptions{modos["attach"]});
    if (modos.contains("descriptors"))
      for (int i = std::stoi(modos["descriptors"]); i > 0; --i) ::open("/dev/null", O_RDONLY);
    if (modos.contains("ready")) std::ofstream(modos["ready"]) << ::getpid() << "\n";
    if (auto it = modos.find("sleep"); it != modos.end()) {
      if (it->second == "signal") {
        sigset_t sinais;
        sigemptyset(&sinais);
        sigaddset(&sinais, SIGTERM);
        sigaddset(&sinais, SIGINT);
        sigprocmask(SIG_BLOCK, &sinais, nullptr);
        timespec limite{600, 0};
        sigtimedwait(&sinais, nullptr, &limite);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(it->second)));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "zyn_test_stub: " << e.what() << "\n";
    return 98;
  }
  return modos.contains("exit") ? std::stoi(modos["exit"]) : 0;
}

#pragma once
// Network time: one SNTP fetch (RFC 4330, over UDP) from the configured time
// server, kept for the life of the process with the monotonic clock's
// reading at that moment; from then on the current UTC time is the fetched
// time plus the monotonic time elapsed since, so a local clock that is
// wrong, or set back or forward, does not move the answer.
//
// While no fetch has succeeded every ask starts a fetch (one at a time) and
// waits for it up to 30 x 100 ms on the sleeper; a reply that arrives later,
// within the fetch's own socket wait, still serves the next ask. Without a
// host there is no network time at all: the local clock answers at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/config/settings.h"
#include "common/text/datetime.h"

namespace zyn {
class ServerConfig;
namespace platform {
class ThreadRegistry;
}
}  // namespace zyn

namespace zyn::jobs {

using HoraUTC = std::chrono::sys_time<std::chrono::milliseconds>;

// The UTC instant of a local date-time of the process's time zone (the
// earlier one where a clock change repeats an hour).
HoraUTC utcDoLocal(LocalDateTime local);

class TDataHoraUTC {
 public:
  static constexpr int kTentativas = 30;
  static constexpr std::chrono::milliseconds kIntervalo{100};
  // How long one fetch waits for its reply.
  static constexpr std::chrono::milliseconds kEsperaSocket{5000};

  // [SNTP] HOST and PORT of ServidorZYN.ini; an empty host: no network time.
  struct Opcoes {
    std::string host{settings::kSntpHost.defaultValue};
    uint16_t porta = settings::kSntpPort.defaultValue;
    std::chrono::milliseconds esperaSocket = kEsperaSocket;

    static Opcoes ler(ServerConfig& config);
  };

  // `threads`: where the fetches are registered, so the stop ends them;
  // none: not registered. Clock, sleeper and registry must outlive this.
  TDataHoraUTC(Opcoes opcoes, const Clock& clock, Sleeper& sleeper, platform::ThreadRegistry* threads);
  // Asks a fetch still running to end; it never touches this object again.
  ~TDataHoraUTC();
  TDataHoraUTC(const TDataHoraUTC&) = delete;
  TDataHoraUTC& operator=(const TDataHoraUTC&) = delete;

  // The current UTC time from network time; none when no fetch has succeeded.
  std::optional<HoraUTC> HoraGlobal();
  // The current UTC time: network time when known, else the local clock's.
  // Never raises.
  HoraUTC GetDataHoraUTC();

  // Whether a fetch has succeeded (no waiting, no fetch started).
  bool temHoraGlobal() const;

 private:
  struct Estado;
  class TThreadBuscaHora;
  void iniciaBusca();
  bool buscando() const;

  Opcoes opcoes_;
  const Clock& clock_;
  Sleeper& sleeper_;
  platform::ThreadRegistry* threads_;
  std::shared_ptr<Estado> estado_;
};

}  // namespace zyn::jobs

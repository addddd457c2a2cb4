#include "jobs/network_time/hora_rede.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "common/config/server_config.h"
#include "platform/thread_registry.h"

namespace zyn::jobs {

using namespace std::chrono;

namespace {

// Seconds from 1900-01-01 (the NTP era 0) to 1970-01-01.
constexpr int64_t kSegundos1900a1970 = 2'208'988'800LL;
constexpr size_t kTamanhoPacote = 48;
constexpr size_t kOrigem = 24;
constexpr size_t kTransmissao = 40;

uint64_t lerTimestamp(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void gravarTimestamp(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v & 0xff);
    v >>= 8;
  }
}

uint64_t paraNtp(HoraUTC hora) {
  const int64_t ms = hora.time_since_epoch().count();
  const int64_t segundos = ms / 1000 + kSegundos1900a1970;
  const uint64_t fracao = (static_cast<uint64_t>(ms % 1000) << 32) / 1000;
  return (static_cast<uint64_t>(segundos) << 32) | fracao;
}

// RFC 4330 section 3: seconds with the top bit clear belong to the era that
// begins in 2036.
HoraUTC deNtp(uint64_t ntp) {
  const uint64_t segundos = ntp >> 32;
  const int64_t desde1900 = (segundos & 0x80000000u) ? static_cast<int64_t>(segundos)
                                                     : static_cast<int64_t>(segundos) + (int64_t{1} << 32);
  const int64_t ms = ((ntp & 0xffffffffu) * 1000) >> 32;
  return HoraUTC(milliseconds((desde1900 - kSegundos1900a1970) * 1000 + ms));
}

bool mesmoEndereco(const sockaddr_storage& a, socklen_t la, const sockaddr* b, socklen_t lb) {
  return la == lb && std::memcmp(&a, b, la) == 0;
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

HoraUTC utcDoLocal(LocalDateTime local) {
  const CivilTime c = civil(local);
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return HoraUTC(seconds(t)) + milliseconds(c.millisecond);
}

TDataHoraUTC::Opcoes TDataHoraUTC::Opcoes::ler(ServerConfig& config) {
  Opcoes o;
  o.host = config.read(settings::kSntpHost);
  o.porta = static_cast<uint16_t>(config.read(settings::kSntpPort));
  return o;
}

// What the asks and the fetches share. A fetch holds it, so an object gone
// in the meantime is never reached; the clock is read only under the lock
// while `vivo`, that is while the owner (and so the clock) exists.
struct TDataHoraUTC::Estado {
  std::mutex mutex;
  bool vivo = true;
  const Clock* clock = nullptr;
  std::optional<HoraUTC> FHoraGlobal;
  steady_clock::time_point FHoraGlobalLocal;  // the monotonic reading right after the fetch
  bool buscando = false;
  std::weak_ptr<platform::WorkerThread> busca;
};

class TDataHoraUTC::TThreadBuscaHora final : public platform::WorkerThread {
 public:
  TThreadBuscaHora(std::shared_ptr<Estado> estado, Opcoes opcoes, uint64_t transmissao)
      : estado_(std::move(estado)), opcoes_(std::move(opcoes)), transmissao_(transmissao) {}
  std::string className() const override { return "TThreadBuscaHora"; }

 protected:
  void execute(std::stop_token stop) override {
    std::optional<HoraUTC> hora;
    try {
      hora = buscar(stop);
    } catch (...) {
      // an error ends the fetch without storing anything
    }
    std::lock_guard lock(estado_->mutex);
    estado_->buscando = false;
    if (hora && estado_->vivo && !estado_->FHoraGlobal) {
      estado_->FHoraGlobal = *hora;
      estado_->FHoraGlobalLocal = estado_->clock->steadyNow();
    }
  }

 private:
  std::optional<HoraUTC> buscar(const std::stop_token& stop) {
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_DGRAM;
    addrinfo* enderecos = nullptr;
    const std::string porta = std::to_string(opcoes_.porta);
    if (::getaddrinfo(opcoes_.host.c_str(), porta.c_str(), &dica, &enderecos) != 0 || enderecos == nullptr)
      return std::nullopt;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guarda(enderecos, &::freeaddrinfo);
    const addrinfo& alvo = *enderecos;

    Socket s(::socket(alvo.ai_family, alvo.ai_socktype | SOCK_CLOEXEC, alvo.ai_protocol));
    if (s.fd() < 0) return std::nullopt;
    std::array<uint8_t, kTamanhoPacote> pedido{};
    pedido[0] = (4 << 3) | 3;  // no leap warning, version 4, client
    gravarTimestamp(&pedido[kTransmissao], transmissao_);
    if (::sendto(s.fd(), pedido.data(), pedido.size(), 0, alvo.ai_addr, alvo.ai_addrlen) !=
        static_cast<ssize_t>(pedido.size()))
      return std::nullopt;

    const auto limite = steady_clock::now() + opcoes_.esperaSocket;
    while (!stop.stop_requested()) {
      const auto resta = duration_cast<milliseconds>(limite - steady_clock::now());
      if (resta <= milliseconds(0)) return std::nullopt;
      pollfd p{s.fd(), POLLIN, 0};
      const int pronto = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(resta.count(), 100)));
      if (pronto <= 0) continue;
      std::array<uint8_t, 512> resposta{};
      sockaddr_storage de{};
      socklen_t tamanhoDe = sizeof(de);
      const ssize_t n = ::recvfrom(s.fd(), resposta.data(), resposta.size(), 0,
                                   reinterpret_cast<sockaddr*>(&de), &tamanhoDe);
      if (n < static_cast<ssize_t>(kTamanhoPacote)) continue;
      if (auto hora = validar(resposta.data(), de, tamanhoDe, alvo)) return hora;
    }
    return std::nullopt;
  }

  // A reply counts only from the address asked, in server mode, answering
  // this very request (our transmit time as its originate time), from a
  // synchronised server (stratum 1 to 15) and with a time in it; anything
  // else is ignored and the wait goes on.
  std::optional<HoraUTC> validar(const uint8_t* r, const sockaddr_storage& de, socklen_t tamanhoDe,
                                 const addrinfo& alvo) const {
    if (!mesmoEndereco(de, tamanhoDe, alvo.ai_addr, alvo.ai_addrlen)) return std::nullopt;
    if ((r[0] & 0x07) != 4) return std::nullopt;
    if (r[1] < 1 || r[1] > 15) return std::nullopt;
    if (lerTimestamp(r + kOrigem) != transmissao_) return std::nullopt;
    const uint64_t transmissao = lerTimestamp(r + kTransmissao);
    if (transmissao == 0) return std::nullopt;
    return deNtp(transmissao);
  }

  std::shared_ptr<Estado> estado_;
  Opcoes opcoes_;
  uint64_t transmissao_;
};

TDataHoraUTC::TDataHoraUTC(Opcoes opcoes, const Clock& clock, Sleeper& sleeper,
                           platform::ThreadRegistry* threads)
    : opcoes_(std::move(opcoes)),
      clock_(clock),
      sleeper_(sleeper),
      threads_(threads),
      estado_(std::make_shared<Estado>()) {
  estado_->clock = &clock_;
}

TDataHoraUTC::~TDataHoraUTC() {
  std::shared_ptr<platform::WorkerThread> busca;
  {
    std::lock_guard lock(estado_->mutex);
    estado_->vivo = false;
    busca = estado_->busca.lock();
  }
  if (busca) {
    busca->terminate();
    if (threads_) threads_->removeThread(busca.get());
  }
}

bool TDataHoraUTC::temHoraGlobal() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->FHoraGlobal.has_value();
}

bool TDataHoraUTC::buscando() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->buscando;
}

void TDataHoraUTC::iniciaBusca() {
  // The transmit time is also the request's mark: the low bits of its
  // fraction, below a millisecond, are random so a guessed reply cannot match.
  static_assert(sizeof(uint64_t) == 8);
  std::random_device aleatorio;
  const uint64_t transmissao =
      (paraNtp(utcDoLocal(clock_.now())) & ~uint64_t{0x3fffff}) | (aleatorio() & 0x3fffff);
  auto busca = std::make_shared<TThreadBuscaHora>(estado_, opcoes_, transmissao);
  {
    std::lock_guard lock(estado_->mutex);
    if (estado_->buscando || estado_->FHoraGlobal) return;
    estado_->buscando = true;
    estado_->busca = busca;
  }
  if (threads_) threads_->adicionarThread(busca);
  busca->start();
}

std::optional<HoraUTC> TDataHoraUTC::HoraGlobal() {
  if (opcoes_.host.empty()) return std::nullopt;
  if (!temHoraGlobal()) {
    try {
      iniciaBusca();
      // A fetch that ended without a time has nothing more to wait for.
      for (int i = 0; i < kTentativas && !temHoraGlobal() && buscando(); ++i) sleeper_.sleepFor(kIntervalo);
    } catch (...) {
      return std::nullopt;
    }
  }
  std::lock_guard lock(estado_->mutex);
  if (!estado_->FHoraGlobal) return std::nullopt;
  return *estado_->FHoraGlobal + duration_cast<milliseconds>(clock_.steadyNow() - estado_->FHoraGlobalLocal);
}

HoraUTC TDataHoraUTC::GetDataHoraUTC() {
  try {
    if (auto hora = HoraGlobal()) return *hora;
  } catch (...) {
  }
  return utcDoLocal(clock_.now());
}

}  // namespace zyn::jobs

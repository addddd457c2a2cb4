#pragma once
// The running service's start parameters and event-log entries
// (TServiceAuxiliarZYN), and the two sibling services the server brings
// with it: the signing service (TServiceSignZYNAux: install, start, stop,
// uninstall) and the module service (TServiceNivraAux: uninstall). Their
// programs are Windows programs, normally absent here; service control goes
// through TServiceHelperZYN, so systemd units in production and a fake in
// tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/text/datetime.h"

namespace zyn::platform {

class EventLog;
class ProcessRegistry;
class TServiceHelperZYN;

class TServiceAuxiliarZYN {
 public:
  // `servico` and `log` must outlive this object; without the service there
  // are no parameters and Log writes nothing.
  explicit TServiceAuxiliarZYN(const TServiceHelperZYN* servico = nullptr, EventLog* log = nullptr)
      : servico_(servico), log_(log) {}

  int getParametroCount() const;
  // "" when the index is out of range.
  std::string getParametro(int indice) const;
  // Exact comparison, letter case included.
  bool temParametro(std::string_view texto) const { return getIdxParametro(texto) >= 0; }
  bool temInicioParametro(std::string_view texto) const { return getIdxInicioParametro(texto) >= 0; }
  // The first parameter equal to, or beginning with, the text; -1 when none.
  int getIdxParametro(std::string_view texto) const;
  int getIdxInicioParametro(std::string_view texto) const;
  // An error entry of the service's event log.
  void Log(std::string_view mensagem) const;

 private:
  const TServiceHelperZYN* servico_;
  EventLog* log_;
};

// What the sibling-service operations use: service control on this machine,
// the process layer that runs the install programs, the sleeper of the
// checks and where a program that cannot be started is reported.
struct ServicosIrmaos {
  static constexpr int kVerificacoes = 15;
  static constexpr std::chrono::milliseconds kIntervaloVerificacao{1000};

  TServiceHelperZYN& servicos;
  ProcessRegistry& processos;
  Sleeper& sleeper;
  std::function<void(std::string_view)> log;

  // Runs `programa` with its switch and "/silent" without waiting for it,
  // then checks up to 15 times, 1000 ms apart, until `servico` exists (or,
  // with `existir` false, is gone). An absent program is neither run nor
  // logged; one that is there but cannot be started is logged and not
  // waited for.
  void executaEAguarda(const std::filesystem::path& programa, std::string_view chave,
                       std::string_view servico, bool existir);
};

class TServiceSignZYNAux {
 public:
  static constexpr std::string_view kServico = "SignZYNService";
  static constexpr std::string_view kProgramaPadrao = "SignZYN.exe";

  // `programa`: the signing program's file name in the server folder.
  explicit TServiceSignZYNAux(ServicosIrmaos irmaos, std::string programa = std::string(kProgramaPadrao))
      : irmaos_(std::move(irmaos)), programa_(std::move(programa)) {}

  void instalarServiceSignZYN(const std::filesystem::path& pastaServidor);
  void desinstalarServiceSignZYN(const std::filesystem::path& pastaServidor);
  // Installs it from the server folder when absent, then starts it when it
  // exists; true when it runs afterwards.
  bool iniciarServiceSignZYN(const std::filesystem::path& pastaServidor);
  void pararServiceSignZYN();

 private:
  ServicosIrmaos irmaos_;
  std::string programa_;
};

class TServiceNivraAux {
 public:
  static constexpr std::string_view kServico = "ServiceNivra";
  static constexpr std::string_view kProgramaPadrao = "ServicoNivra.exe";

  explicit TServiceNivraAux(ServicosIrmaos irmaos, std::string programa = std::string(kProgramaPadrao))
      : irmaos_(std::move(irmaos)), programa_(std::move(programa)) {}

  // The modules folder of a server or update folder: each component
  // "servidor" or "update" (any letter case) becomes "modulos".
  static std::filesystem::path pastaModulos(const std::filesystem::path& pastaExecutavel);
  // Runs the module program of the modules folder with "/uninstall" when
  // the service exists.
  void desinstalarServiceNivra(const std::filesystem::path& pastaExecutavel);

 private:
  ServicosIrmaos irmaos_;
  std::string programa_;
};

}  // namespace zyn::platform

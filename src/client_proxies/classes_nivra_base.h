#pragma once
// Classes by name, looked for in the module packages when the run-time class
// registry does not have them yet. The host tells the loader once which
// package file belongs to each of the 23 slots and where it keeps each
// package's handle; a look-up that misses loads the packages one after the
// other, in a fixed order, until one of them registers the class.
//
// A package is a shared library (platform/dynamic_library.h) exporting the
// entry point kEntradaPacote, which the loader calls right after loading it
// to register the package's classes in the registry. No code of this server
// hands the loader package files, so here every slot stays empty and a
// look-up is the registry's alone.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/named_class_registry.h"

namespace zyn::proxies {

// The entry point every package exports, as extern "C":
//   void zynRegistraClassesPacote(zyn::platform::NamedClassRegistry* registro);
inline constexpr const char* kEntradaPacote = "zynRegistraClassesPacote";
using EntradaPacote = void (*)(platform::NamedClassRegistry*);

// One slot: the host's handle variable (null while the package is not
// loaded) and the package's file (empty: the slot is not in use).
struct SlotPacote {
  void** handle = nullptr;
  std::filesystem::path arquivo;
};

class TClassesNivraBase {
 public:
  // The slots in initHandles' order.
  enum Slot : size_t {
    kZYN,
    kMZYN,
    kConnection,
    kPelgrin,
    kDastrel,
    kLalur,
    kEF,
    kRH,
    kFolha,
    kControles,
    kOrcamento,
    kProtocolos,
    kIntegracao,
    kTemporizador,
    kGestorImpostos,
    kCentralNotificacoes,
    kFinanceiro,
    kFinanceiroContabilidade,
    kAuditoria,
    kPonto,
    kSST,
    kQuelt,
    kBI,
    kQuantidadeSlots
  };
  // The marker file in the base folder: loading waits while another process
  // holds it.
  static constexpr std::string_view kMarcador = "QUELTF9.zyn";

  TClassesNivraBase(platform::NamedClassRegistry& classes, std::filesystem::path pastaBase);

  // Stores every slot, replacing what was there.
  void initHandles(const std::array<SlotPacote, kQuantidadeSlots>& slots);

  // The class of that name (letter case aside); none when nobody registers
  // it. With `carregarAutomaticamente`, packages not loaded yet are loaded in
  // search order until one registers the name; they stay loaded. "TFR" (any
  // letter case) is looked up in the registry only. Raises
  // platform::EPackageError when a package does not load (its search stops
  // there).
  std::shared_ptr<const platform::NamedClassRegistry::Entry> GetClass(std::string_view nome,
                                                                      bool carregarAutomaticamente);

  // Each loads its one package when the host's handle for it is null; they
  // do not look at the marker. A slot without a handle or a file loads
  // nothing.
  void tryLoadBplPelgrin() { tentaCarregar(kPelgrin); }
  void tryLoadBplDastrel() { tentaCarregar(kDastrel); }
  void tryLoadBplLalur() { tentaCarregar(kLalur); }
  void tryLoadBplEF() { tentaCarregar(kEF); }
  void tryLoadBplRH() { tentaCarregar(kRH); }
  void tryLoadBplFolha() { tentaCarregar(kFolha); }
  void tryLoadBplControles() { tentaCarregar(kControles); }
  void tryLoadBplOrcamento() { tentaCarregar(kOrcamento); }
  void tryLoadBplProtocolos() { tentaCarregar(kProtocolos); }
  void tryLoadBplIntegracao() { tentaCarregar(kIntegracao); }
  void tryLoadBplTemporizador() { tentaCarregar(kTemporizador); }
  void tryLoadBplGestorImpostos() { tentaCarregar(kGestorImpostos); }
  void tryLoadBplCentralNotificacoes() { tentaCarregar(kCentralNotificacoes); }
  void tryLoadBplFinanceiro() { tentaCarregar(kFinanceiro); }
  void tryLoadBplFinanceiroContabilidade() { tentaCarregar(kFinanceiroContabilidade); }
  void tryLoadBplAuditoria() { tentaCarregar(kAuditoria); }
  void tryLoadBplPonto() { tentaCarregar(kPonto); }
  void tryLoadBplSST() { tentaCarregar(kSST); }
  void tryLoadBplQuelt() { tentaCarregar(kQuelt); }
  void tryLoadBplBI() { tentaCarregar(kBI); }

 private:
  void tentaCarregar(size_t slot);
  // Loads the slot's package, stores its handle and registers its classes.
  void carrega(SlotPacote& slot);

  platform::NamedClassRegistry& classes_;
  std::filesystem::path marcador_;
  // Guards the slots and the host's handles while a package loads.
  std::mutex mutex_;
  std::array<SlotPacote, kQuantidadeSlots> slots_{};
};

}  // namespace zyn::proxies

/*
 * Resolves class names against a shared registry and loads module packages when a name is missing.
 * initHandles stores the host's slots. GetClass asks the registry first, then walks kOrdemBusca
 * under the mutex. For each slot it loads the package if allowed and the marker lock is free, then
 * asks the registry again. carrega loads the library, finds the exported entry point, stores the
 * handle in the host's variable and lets the package register its classes. The tryLoad methods
 * load one slot without the marker check.
 */
#include "client_proxies/classes_nivra_base.h"

#include "common/files/file_lock.h"
#include "common/text/text.h"
#include "platform/dynamic_library.h"

namespace zyn::proxies {

namespace {

using S = TClassesNivraBase;

// The search order: the suite's most used packages first.
constexpr std::array<size_t, S::kQuantidadeSlots> kOrdemBusca = {S::kZYN,
                                                                 S::kMZYN,
                                                                 S::kConnection,
                                                                 S::kRH,
                                                                 S::kFolha,
                                                                 S::kEF,
                                                                 S::kPelgrin,
                                                                 S::kFinanceiro,
                                                                 S::kDastrel,
                                                                 S::kLalur,
                                                                 S::kPonto,
                                                                 S::kSST,
                                                                 S::kQuelt,
                                                                 S::kControles,
                                                                 S::kOrcamento,
                                                                 S::kProtocolos,
                                                                 S::kIntegracao,
                                                                 S::kTemporizador,
                                                                 S::kGestorImpostos,
                                                                 S::kCentralNotificacoes,
                                                                 S::kFinanceiroContabilidade,
                                                                 S::kAuditoria,
                                                                 S::kBI};

}  // namespace

TClassesNivraBase::TClassesNivraBase(platform::NamedClassRegistry& classes, std::filesystem::path pastaBase)
    : classes_(classes), marcador_(std::move(pastaBase) / kMarcador) {}

void TClassesNivraBase::initHandles(const std::array<SlotPacote, kQuantidadeSlots>& slots) {
  std::lock_guard lock(mutex_);
  slots_ = slots;
}

std::shared_ptr<const platform::NamedClassRegistry::Entry> TClassesNivraBase::GetClass(
    std::string_view nome, bool carregarAutomaticamente) {
  // The registry is asked before taking the lock, so a class already registered never waits on a
  // package load.
  if (auto classe = classes_.find(nome)) return classe;
  // "TFR" never starts a package load; a miss ends here with no class.
  if (upperAscii(nome) == "TFR") return nullptr;
  std::lock_guard lock(mutex_);
  for (const size_t indice : kOrdemBusca) {
    SlotPacote& slot = slots_[indice];
    // Slots with no file or no host handle are skipped whether loading is asked or not.
    if (slot.arquivo.empty() || slot.handle == nullptr) continue;
    if (*slot.handle == nullptr) {
      if (!carregarAutomaticamente) continue;
      // Linux deletes open files, so "held open by another process" is a
      // flock on the marker: while one holds it, nothing loads.
      if (removeUnheldLockFile(marcador_)) carrega(slot);
    }
    // The registry is asked again after every slot, loaded now or earlier, so a name nobody
    // registers walks all slots and ends with no class.
    if (auto classe = classes_.find(nome)) return classe;
  }
  return nullptr;
}

void TClassesNivraBase::tentaCarregar(size_t indice) {
  std::lock_guard lock(mutex_);
  SlotPacote& slot = slots_[indice];
  // A package that is already loaded is left alone, so repeated tryLoad calls load it once.
  if (slot.handle == nullptr || slot.arquivo.empty() || *slot.handle != nullptr) return;
  carrega(slot);
}

void TClassesNivraBase::carrega(SlotPacote& slot) {
  void* biblioteca = platform::loadLibrary(slot.arquivo);
  auto entrada = reinterpret_cast<EntradaPacote>(platform::librarySymbol(biblioteca, kEntradaPacote));
  // This throw comes before the handle is stored, so the host's handle stays null and a later
  // look-up tries that slot again.
  if (entrada == nullptr)
    throw platform::EPackageError(slot.arquivo.string() + ": " + kEntradaPacote + " não encontrado");
  *slot.handle = biblioteca;
  entrada(&classes_);
}

}  // namespace zyn::proxies

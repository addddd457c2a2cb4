/*
 * Carries out the state classes' start, stop and lookup steps. SecaoChaves::cria,
 * preparaVerificacao and libera follow the start's connection open and the stop. criaTravasServico
 * and liberaTravasServico pair up the same way, flipping abertas_ so the three guarded locks are
 * reachable only between them. The rest reads or swaps single values under their own locks or
 * atomics.
 */
#include "remote_methods/unit_state.h"

#include <array>

namespace zyn::remote_methods {

// --- SecaoChaves ---

void SecaoChaves::cria(DatabaseLogs* logs) {
  // Only the connection and an unbound query are made here; criada_ is set last, which makes
  // FPIDMutex answer the section.
  conexao_ = std::make_unique<TSQLConnectionZYN>(logs);
  query_ = std::make_unique<TSQLQueryZYN>();
  criada_.store(true);
}

void SecaoChaves::preparaVerificacao() {
  // Runs after the start opened the connection; the check query keeps its read-only transaction
  // between runs.
  query_->setSQLConnection(conexao_.get());
  verificacao_ = std::make_unique<TSQLQueryZYN>(conexao_.get());
  verificacao_->setSQL("select * from TVERSAOFDB");
  verificacao_->setLeituraMantida(true);
}

std::string SecaoChaves::caminhoBanco() const {
  // A reader takes its own reference to the published string, so a concurrent publish or libera
  // never frees it mid-copy; with no path published the answer is an empty string.
  const auto caminho = caminhoBanco_.load();
  return caminho ? *caminho : std::string();
}

void SecaoChaves::publicaCaminhoBanco(std::string caminho) {
  caminhoBanco_.store(std::make_shared<const std::string>(std::move(caminho)));
}

void SecaoChaves::libera() {
  // The path and criada_ go first, so new callers see no section before the objects behind it are
  // freed; verificacao_ goes before the connection it was made on.
  caminhoBanco_.store(nullptr);
  criada_.store(false);
  verificacao_.reset();
  conexao_.reset();
  query_.reset();
}

// --- EstadoCarga ---

std::string EstadoCarga::FTUpdatebdSituacao() const { return situacao_.read()->FTUpdatebdSituacao; }

std::optional<LocalDateTime> EstadoCarga::FTUpdatebdSituacaoDesde() const {
  return situacao_.read()->FTUpdatebdSituacaoDesde;
}

void EstadoCarga::setSituacaoUpdate(std::string situacao, std::optional<LocalDateTime> desde) {
  auto s = situacao_.lock();
  s->FTUpdatebdSituacao = std::move(situacao);
  s->FTUpdatebdSituacaoDesde = desde;
}

// --- Contadores ---

int32_t Contadores::UpdateCodigoAlteracoesGlobais() {
  // Atomic arithmetic wraps; the new value is computed unsigned so that the
  // step past 2147483647 is defined here too.
  const int32_t anterior = FChaveAlteracoesGlobais_.fetch_add(1);
  // For example, anterior 2147483647 becomes 2147483648 unsigned, which converts back to
  // -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(anterior) + 1u);
}

// --- TravasServico ---

void TravasServico::criaTravasServico(bool logMutexAtivo) {
  const auto nova = [](int nivel, std::string_view nome) {
    return std::make_unique<TCriticalSection>(nivel, nome);
  };
  FMutexTXT_ = nova(nivel::kTXT, "FMutexTXT");
  FGetDiferencaMutex_ = nova(nivel::kGetDiferenca, "FGetDiferencaMutex");
  FParticipanteMutex_ = nova(nivel::kParticipante, "FParticipanteMutex");
  FProdutosMutex_ = nova(nivel::kProdutos, "FProdutosMutex");
  FMutexInfCom_ = nova(nivel::kInfCom, "FMutexInfCom");
  FMutexRegIncoPro_ = nova(nivel::kRegIncoPro, "FMutexRegIncoPro");
  FMutexVincProImpMem_ = nova(nivel::kVincProImpMem, "FMutexVincProImpMem");
  FMutexVincFatConv_ = nova(nivel::kVincFatConv, "FMutexVincFatConv");
  FMutexSAT_ = nova(nivel::kSAT, "FMutexSAT");
  FMutexSaveLog_ = nova(nivel::kSaveLog, "FMutexSaveLog");
  // Set before abertas_ opens the three guarded locks.
  FLogMutexAtivo_.store(logMutexAtivo);
  FCSZYNReportFolha_ = nova(nivel::kZYNReportFolha, "FCSZYNReportFolha");
  FCSProcessoPush_ = nova(nivel::kProcessoPush, "FCSProcessoPush");
  FCSEnvioDashboard_ = nova(nivel::kEnvioDashboard, "FCSEnvioDashboard");
  // Last, so the three guarded locks become reachable only once every lock above exists.
  abertas_.store(true);
}

void TravasServico::liberaTravasServico() {
  // The shared command connection and the mutex-log records go, each under
  // its lock; then the import locks and the sections the start created.
  abertas_.store(false);
  FMutexCommandText_.lock()->FConnectionImp.reset();
  for (auto* trava : {&FParticipanteMutex_, &FProdutosMutex_, &FMutexInfCom_, &FMutexRegIncoPro_,
                      &FMutexVincProImpMem_, &FMutexVincFatConv_, &FMutexSAT_, &FMutexSaveLog_})
    trava->reset();
  FMutexLogMutex_.lock()->FCdsLogMutex.reset();
  for (auto* trava :
       {&FCSZYNReportFolha_, &FCSProcessoPush_, &FCSEnvioDashboard_, &FMutexTXT_, &FGetDiferencaMutex_})
    trava->reset();
}

// --- ConexoesImportacao ---

ConexoesImportacao::Conexao ConexoesImportacao::ler(Slot slot) const { return (*slots_.read()).*slot; }

void ConexoesImportacao::trocar(Slot slot, Conexao nova) {
  Conexao antiga = std::exchange((*slots_.lock()).*slot, std::move(nova));
  // A connection whose last holder was the slot closes here, outside the lock.
}

void ConexoesImportacao::libera() {
  // Each slot only lets go: a connection still held by an import call stays open until that holder
  // drops it.
  setFParticipanteConnection(nullptr);
  setFProdutosConnection(nullptr);
  setFConexaoInfCom(nullptr);
}

// --- RegistrosFolha ---

TCalculoFolha* RegistrosFolha::registro(int32_t tipo) {
  using R = RegistrosFolha;
  // Indexed by kind, so the order must match the kinds 0 to 16 of RegistrosFolha.
  static constexpr std::array<TCalculoFolha R::*, kTipos> kRegistros = {
      &R::FCalc_Normal_Individual_,
      &R::FCalc_Normal_Geral_,
      &R::FCalc_Autonomo_Individual_,
      &R::FCalc_Autonomo_Geral_,
      &R::FCalc_Ferias_Individual_,
      &R::FCalc_Ferias_Coletiva_,
      &R::FCalc_Adiantamento_Salarial_Individual_,
      &R::FCalc_Adiantamento_Salarial_Geral_,
      &R::FCalc_Complementar_Individual_,
      &R::FCalc_Complementar_Geral_,
      &R::FCalc_13_Adiantamento_Individual_,
      &R::FCalc_13_Adiantamento_Geral_,
      &R::FCalc_13_Individual_,
      &R::FCalc_13_Geral_,
      &R::FCalc_13_Complemento_Individual_,
      &R::FCalc_13_Complemento_Geral_,
      &R::FCalc_13_Previa_Rescisao_};
  // For example, 16 gives FCalc_13_Previa_Rescisao_, while 17 or -1 give null.
  if (tipo < 0 || tipo >= kTipos) return nullptr;
  return &(this->*kRegistros[static_cast<size_t>(tipo)]);
}

}  // namespace zyn::remote_methods

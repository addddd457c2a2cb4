#include "remote_methods/unit_state.h"

namespace zyn::remote_methods {

// --- SecaoChaves ---

void SecaoChaves::cria(DatabaseLogs* logs) {
  FPIDMutex_ = std::make_unique<TSecaoPID>(nivel::kSecaoChaves, "FPIDMutex");
  conexao_ = std::make_unique<TSQLConnectionZYN>(logs);
  query_ = std::make_unique<TSQLQueryZYN>();
}

void SecaoChaves::preparaVerificacao() {
  query_->setSQLConnection(conexao_.get());
  verificacao_ = std::make_unique<TSQLQueryZYN>(conexao_.get());
  verificacao_->setSQL("select * from TVERSAOFDB");
  verificacao_->setLeituraMantida(true);
}

void SecaoChaves::libera() {
  FPIDMutex_.reset();
  verificacao_.reset();
  conexao_.reset();
  query_.reset();
}

// --- EstadoChaves ---

EstadoChaves::EstadoChaves(const SecaoChaves& secao)
    : secao_(secao),
      FPlanoContas_(std::make_unique<TPlanoContas>()),
      FDarfPadrao_(std::make_unique<TDarfPadrao>()),
      FBem_(std::make_unique<TBem>()) {}

void EstadoChaves::exigeSecao() const {
  if (!secao_.seguradaPorEstaThread())
    throw ELockOrder("O estado das chaves foi usado fora da seção FPIDMutex.");
}

// --- EstadoCarga ---

std::string EstadoCarga::FTUpdatebdSituacao() const {
  std::lock_guard lock(situacaoMutex_);
  return FTUpdatebdSituacao_;
}

std::optional<LocalDateTime> EstadoCarga::FTUpdatebdSituacaoDesde() const {
  std::lock_guard lock(situacaoMutex_);
  return FTUpdatebdSituacaoDesde_;
}

void EstadoCarga::setSituacaoUpdate(std::string situacao, std::optional<LocalDateTime> desde) {
  std::lock_guard lock(situacaoMutex_);
  FTUpdatebdSituacao_ = std::move(situacao);
  FTUpdatebdSituacaoDesde_ = desde;
}

// --- Contadores ---

int32_t Contadores::UpdateCodigoAlteracoesGlobais() {
  // Atomic arithmetic wraps; the new value is computed unsigned so that the
  // step past 2147483647 is defined here too.
  const int32_t anterior = FChaveAlteracoesGlobais_.fetch_add(1);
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
  FMutexCommandText_ = nova(nivel::kCommandText, "FMutexCommandText");
  FMutexSAT_ = nova(nivel::kSAT, "FMutexSAT");
  FMutexLogMutex_ = nova(nivel::kLogMutex, "FMutexLogMutex");
  FMutexSessao_ = nova(nivel::kMutexSessao, "FMutexSessao");
  FMutexSaveLog_ = nova(nivel::kSaveLog, "FMutexSaveLog");
  FLogMutexAtivo_ = logMutexAtivo;
  FCSZYNReportFolha_ = nova(nivel::kZYNReportFolha, "FCSZYNReportFolha");
  FCSProcessoPush_ = nova(nivel::kProcessoPush, "FCSProcessoPush");
  FCSEnvioDashboard_ = nova(nivel::kEnvioDashboard, "FCSEnvioDashboard");
}

void TravasServico::liberaTravasServico() {
  // The import locks and the shared command connection, the mutex-log
  // records, then the sections the start created.
  FConnectionImp_.reset();
  for (auto* trava : {&FParticipanteMutex_, &FProdutosMutex_, &FMutexInfCom_, &FMutexRegIncoPro_,
                      &FMutexVincProImpMem_, &FMutexVincFatConv_, &FMutexCommandText_, &FMutexSAT_,
                      &FMutexLogMutex_, &FMutexSessao_, &FMutexSaveLog_})
    trava->reset();
  FCdsLogMutex_.reset();
  for (auto* trava :
       {&FCSZYNReportFolha_, &FCSProcessoPush_, &FCSEnvioDashboard_, &FMutexTXT_, &FGetDiferencaMutex_})
    trava->reset();
}

// --- ConexoesImportacao ---

ConexoesImportacao::Conexao ConexoesImportacao::ler(const Conexao& slot) const {
  std::lock_guard lock(lock_);
  return slot;
}

void ConexoesImportacao::trocar(Conexao& slot, Conexao nova) {
  Conexao antiga;
  {
    std::lock_guard lock(lock_);
    antiga = std::exchange(slot, std::move(nova));
  }
  // A connection whose last holder was the slot closes here, outside the lock.
}

void ConexoesImportacao::libera() {
  setFParticipanteConnection(nullptr);
  setFProdutosConnection(nullptr);
  setFConexaoInfCom(nullptr);
}

}  // namespace zyn::remote_methods

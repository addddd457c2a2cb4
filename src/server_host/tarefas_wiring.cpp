#include "server_host/tarefas_wiring.h"

#include "jobs/ambiente_tarefas.h"
#include "jobs/monitora_processos.h"
#include "jobs/processos_timers.h"
#include "jobs/servico_nivra.h"
#include "remote_methods/unit_globals.h"
#include "server_host/matilha_servidor.h"
#include "server_host/partes_servico.h"
#include "server_host/status_files.h"

namespace zyn::server_host {

namespace {

// A timer process whose duty is not part of this server yet: it records
// that it was added and freed.
class ProcessoTimerPendente final : public jobs::TProcessoTimer {
 public:
  ProcessoTimerPendente(DiarioChamadas& diario, std::string nome) : diario_(diario), nome_(std::move(nome)) {
    diario_.registra("TThreadProcessosTimers.addProcesso(" + nome_ + ")");
  }
  ~ProcessoTimerPendente() override { diario_.registra(nome_ + " liberado", false); }
  std::string className() const override { return nome_; }
  void executa() override {}

 private:
  DiarioChamadas& diario_;
  std::string nome_;
};

class ServicosVizinhosComTarefas final : public ServicosVizinhos {
 public:
  ServicosVizinhosComTarefas(const PartesServico& p, std::unique_ptr<ServicosVizinhos> base)
      : base_(std::move(base)),
        diario_(p.diario),
        ambiente_(jobs::AmbienteTarefas::Dependencias{
            p.baseDir, p.config, p.textLog, p.fabricaConexoes, p.processos, p.threads, p.travas,
            p.eventLog, p.clock, p.sleeper,
            [&log = p.messageLog](std::string_view texto, int tipo, bool gravar) {
              log.MeuLogMessage(texto, tipo, 0, 0, gravar, false);
            },
            &p.hook, [&globais = p.globais] { return globais.carga().FLoadingTempTables().load(); }}),
        iniciador_(ambiente_, ambiente_.tokenParada()) {
    auto ligacoes = p.globais.servicosHost().ligacoes();
    ligacoes.workers = &iniciador_;
    p.globais.servicosHost().ligar(std::move(ligacoes));
    if (jobs::SlotsThreads* slots = base_->slotsThreads()) preencheSlotsThreads(*slots, ambiente_, p);
  }

  void iniciaProcessosTimers(ThreadRegistry&) override {
    jobs::TThreadProcessosTimers& runner = jobs::ThreadProcessosTimers(ambiente_);
    runner.addProcesso(std::make_unique<ProcessoTimerPendente>(diario_, "TProcessoExclusaoEmpresas"));
    runner.addProcesso(std::make_unique<ProcessoTimerPendente>(diario_, "TProcessoTimerMigracaoCertificado"));
  }

  // Also the supervisor: once this returns no job starts, so the stop's end
  // of the children that follows finds every one.
  void terminaProcessosTimers() override {
    diario_.registra("TThreadProcessosTimers.Terminate", false);
    ambiente_.pedeParada();
    if (auto* runner = ambiente_.processosTimersSeIniciado()) runner->terminate();
    if (monitor_) monitor_->pararInicios();
  }

  void iniciaMonitorProcessosFilhos(platform::ProcessRegistry&) override {
    monitor_ = std::make_shared<jobs::TThreadMonitoraProcessosFilhos>(ambiente_);
    ambiente_.threads().adicionarThread(monitor_);
    monitor_->start();
    diario_.registra("TThreadMonitoraProcessosFilhos.Start", false);
  }

  void CarregarOqueJaTem() override { base_->CarregarOqueJaTem(); }
  void CarregarCacheTabelas(TSQLConnectionZYN& conexao) override { base_->CarregarCacheTabelas(conexao); }
  void pCarregarTabelasTemporarias() override { base_->pCarregarTabelasTemporarias(); }
  void DetoursWEBInicia(int32_t codigo, const std::string& versao, const TProxy& proxy) override {
    base_->DetoursWEBInicia(codigo, versao, proxy);
  }
  void iniciaCarregaTabelasTemporarias(remote_methods::TServidorMetodosGlobais& globais) override {
    base_->iniciaCarregaTabelasTemporarias(globais);
  }
  void registraModulosProvedores(rpc::ClassRegistry& registry, BindingSessoes& binding) override {
    base_->registraModulosProvedores(registry, binding);
  }
  ContadoresProvedores contadoresProvedores() override { return base_->contadoresProvedores(); }
  void servidorParado() override { base_->servidorParado(); }
  void cancelaOperacoes() override { base_->cancelaOperacoes(); }
  bool iniciarServiceSignZYN() override { return base_->iniciarServiceSignZYN(); }
  void pararServiceSignZYN() override { base_->pararServiceSignZYN(); }
  void IniciarProcessosPendentes() override { base_->IniciarProcessosPendentes(); }
  void terminaThreadsPortalEBridge() override { base_->terminaThreadsPortalEBridge(); }
  jobs::SlotsThreads* slotsThreads() override { return base_->slotsThreads(); }

 private:
  std::unique_ptr<ServicosVizinhos> base_;
  DiarioChamadas& diario_;
  jobs::AmbienteTarefas ambiente_;
  jobs::IniciadorWorkers iniciador_;
  std::shared_ptr<jobs::TThreadMonitoraProcessosFilhos> monitor_;
};

}  // namespace

std::unique_ptr<ServicosVizinhos> criaServicosVizinhosComTarefas(const PartesServico& partes,
                                                                 std::unique_ptr<ServicosVizinhos> base) {
  return std::make_unique<ServicosVizinhosComTarefas>(partes, std::move(base));
}

}  // namespace zyn::server_host

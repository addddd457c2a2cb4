// Every long-lived connection of the server against attachments deleted from
// outside: each is used once, every attachment but isql's own is deleted
// from MON$ATTACHMENTS, and the connection's owner uses it again. The use
// that meets the dead attachment may fail (its caller's failure path); the
// next one works on a new attachment. One fixture for all: a session server
// over the method unit's globals and the jobs' state on the same database.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounting_finance/threads/thread_calculo_faturamento.h"
#include "common/config/settings.h"
#include "common/core/scope_exit.h"
#include "common/files/ini_file.h"
#include "database/fb/attachment_cut.h"
#include "database/sql_query.h"
#include "hr_payroll/thread_atualizacao_esocial.h"
#include "hr_payroll/thread_auditor_esocial.h"
#include "hr_payroll/thread_auditoria_folha.h"
#include "jobs/ambiente_fixture.h"
#include "jobs/exclusao_empresas.h"
#include "jobs/migracao_certificado.h"
#include "jobs/monitora_processos.h"
#include "jobs/servico_nivra.h"
#include "jobs/thread_acesso_banco.h"
#include "remote_methods/command_text.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/zyn_util.h"
#include "server_host/sessions_fixture.h"
#include "support/child_process.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::server_host::reabertura {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A provider module that binds the session's connection and reads on it.
class ModuloReabertura : public rpc::ServerObject, public ModuloProvedor {
 public:
  ModuloReabertura(BindingSessoes& binding, remote_methods::TServidorMetodosGlobais& globais)
      : binding_(binding), globais_(globais) {
    ContextoSessao* contexto = contextoSessaoAtual();
    numero_ = contexto == nullptr ? 0 : contexto->numeroSessao;
    binding_.BindConnection(numero_, *this, true);
  }
  ~ModuloReabertura() override { binding_.BindConnection(numero_, *this, false); }
  std::string nomeComponente() const override { return "TModuloReabertura"; }
  void apontaConexao(TSQLConnectionZYN* conexao) override { conexao_ = conexao; }

  int32_t Conexao() {
    TSQLQueryZYN q(conexao_);
    q.setSQL("select current_connection from rdb$database");
    q.openOrRaise();
    return static_cast<int32_t>(q.Fields(0).asInt64().value_or(0));
  }
  // A read in the global key-allocation section, on its shared connection.
  int32_t Secao() {
    remote_methods::SecaoPID secao(globais_.FZYN_Util(), "ModuloReabertura.Secao");
    TSQLQueryZYN& q = globais_.FZYN_Util().FPIDSQLQuery();
    q.setSQL("select current_connection from rdb$database");
    q.openOrRaise();
    const auto id = q.Fields(0).asInt64();
    q.Close();
    return static_cast<int32_t>(id.value_or(0));
  }

 private:
  BindingSessoes& binding_;
  remote_methods::TServidorMetodosGlobais& globais_;
  int32_t numero_ = 0;
  TSQLConnectionZYN* conexao_ = nullptr;
};

// A job on the worker-thread base.
class ThreadReabertura final : public jobs::TThreadAcessoBancoBase {
 public:
  explicit ThreadReabertura(jobs::AmbienteTarefas& a) : TThreadAcessoBancoBase(a) {}
  std::string className() const override { return "ThreadReabertura"; }
  std::string GetDescricaoLogProcesso() override { return {}; }
  jobs::TTipoProcessoServicoNivra GetCodigoProcesso() override {
    return jobs::TTipoProcessoServicoNivra::tpTarefaAutomatica;
  }
  std::string GetNomeProcesso() override { return "ThreadReabertura"; }

 protected:
  void Execute(std::stop_token) override {}
};

class ConexoesReabertas : public test::SessoesFixture {
 protected:
  ConexoesReabertas() {
    // The session pool: a session's connection goes back to it and the next
    // session takes it over.
    std::ofstream(inst.pasta() / "pool.zyn") << "";
    globais.iniciarServico();
    criarSessoes();
    registry_
        .add<ModuloReabertura>("TModuloReabertura",
                               [this] { return std::make_unique<ModuloReabertura>(*binding, globais); })
        .method("Conexao", &ModuloReabertura::Conexao, {})
        .method("Secao", &ModuloReabertura::Secao, {});
    globais.carga().FLoadingTempTables() = false;
    iniciarServidor();

    fs::create_directories(inst.pasta() / "run");
    ambiente = std::make_unique<jobs::AmbienteTarefas>(jobs::AmbienteTarefas::Dependencias{
        inst.pasta(),
        inst.config(),
        threadsLog,
        inst.fabrica(),
        processos,
        threads,
        travas,
        eventos,
        relogio,
        dorme,
        [this](std::string_view texto, int tipo, bool) {
          std::lock_guard lock(mensagensMutex_);
          mensagens_.push_back(std::to_string(tipo) + "|" + std::string(texto));
        },
        nullptr,
        {},
        [] { return false; },
        [] { return 8; }});
    dorme.avanca = [this](std::chrono::milliseconds d) { relogio.avanca(d); };
    std::ofstream(inst.pasta() / "ServerDesempenho.ini") << "[quelt]\r\ndia=50\r\nnoite=50\r\n";
  }
  ~ConexoesReabertas() override {
    pararServidor();
    // SIGTERM first: a worker killed while it holds one of the engine's
    // shared tables would leave it locked for every later attach.
    zyn::test::endChildProcesses();
    processos.reap();
  }

  void derrubaAnexos() {
    inst.db().isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
  }
  int64_t chamadas(const std::string& nome) {
    return std::stoll(inst.escalar("select count(*) from TEST_CALLS where NAME = '" + nome + "'"));
  }
  std::vector<std::string> mensagens() {
    std::lock_guard lock(mensagensMutex_);
    return mensagens_;
  }

  jobs::test::SleeperCurto dorme;
  jobs::test::EventLogGravado eventos;
  jobs::test::RelogioTeste relogio{makeDateTime(2024, 5, 16, 10, 0, 0)};  // office hours
  platform::ProcessRegistry processos{inst.pasta()};
  platform::NamedLocks travas{inst.pasta() / "run", clock, dorme};
  std::unique_ptr<jobs::AmbienteTarefas> ambiente;

 private:
  std::mutex mensagensMutex_;
  std::vector<std::string> mensagens_;
};

// One connection: what makes its owner (once, before the first use) and
// one use through the owner's own path, true when it reached the database.
struct Caso {
  std::string conexao;
  std::function<std::function<bool()>()> dono;
};

// A use that raises failed.
bool semErro(const std::function<void()>& uso) {
  try {
    uso();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(ConexoesReabertas, EachLongLivedConnectionReopensAfterItsAttachmentWasDeleted) {
  inst.executar("insert into TEMPRESAS (BDCODEMP, BDEXCLUIREMP, BDEXCLUIR_QDO) values (31, 'TRUE', 2)");
  inst.executar("insert into TPARAMETRO (BDPARAM, BDVALORSTR) values ('FRCADCERTIFICADO', 'TRUE')");
  inst.executar(
      "insert into VRH_BASE_PLANO_ALERTA_VENC (BDCHAVE, BDHORAEXECUCAO, BDDATAULTEXECUCAO) values (1, "
      "'08:30', '2024-05-15')");
  zyn::test::installTestStub(ambiente->pastaWorker(), "ZORIRIZEVUDEREZAZER.EXE",
                             {{"mailbox", inst.db().connectionString()}, {"manter_empresa", "1"}});
  // The job program ends at once, so a probe that finds work starts it
  // again at the next pass.
  zyn::test::installTestStub(inst.pasta(), "servidorThreads.exe", {});
  {
    IniFile ini = IniFile::load(inst.pasta() / "ServidorZYN.ini");
    for (std::string_view job : jobs::C_PROCESSOS_IMPLEMENTADOS) ini.writeInteger("SERV_THREADS", job, 0);
    ini.writeInteger("SERV_THREADS", "TThreadIntegracaoImendes", -1);
    ini.save();
  }
  inst.executar("insert into VEF_EMP_TAUDIMENDES (BDCHAVE) values (1)");

  const std::vector<Caso> casos{
      {"session's bound connection",
       [this]() -> std::function<bool()> {
         std::shared_ptr<rpc::RpcClient> sessao = cliente();
         return [sessao] { return semErro([&] { sessao->call("TModuloReabertura", "Conexao", {}); }); };
       }},
      {"session pool",
       [this]() -> std::function<bool()> {
         return [this] {
           const bool ok = semErro([&] { cliente()->call("TModuloReabertura", "Conexao", {}); });
           // The session's end puts the connection back in the pool.
           return ok && static_cast<bool>(
                            test::SessoesFixture::esperar([&] { return binding->conexoesNoPool() > 0; }));
         };
       }},
      {"quick select",
       [this]() -> std::function<bool()> {
         return [this] {
           return semErro([&] {
             globais.selectsRapidos().exec([](TSQLQueryZYN& q) {
               q.setSQL("select 1 from rdb$database");
               q.openOrRaise();
             });
           });
         };
       }},
      {"key section",
       [this]() -> std::function<bool()> {
         return [this] {
           return semErro([&] {
             remote_methods::SecaoPID secao(globais.FZYN_Util(), "ConexoesReabertas");
             TSQLQueryZYN& q = globais.FZYN_Util().FPIDSQLQuery();
             q.setSQL("select 1 from rdb$database");
             q.openOrRaise();
             q.Close();
           });
         };
       }},
      {"key generator",
       [this]() -> std::function<bool()> {
         auto empresa = std::make_shared<int>(100);
         return [this, empresa] {
           // A new parent each time: the generator seeds it from the database.
           return semErro([&] {
             globais.geraChaves().GeraChaveServidor("VKRD_EMPRESAS_TLAN", {"BDCODEMP"},
                                                    {std::to_string(++*empresa)}, "BDCHAVE", 1);
           });
         };
       }},
      {"command-text connection",
       [this]() -> std::function<bool()> {
         return [this] {
           return semErro([&] {
             globais.commandText().LeituraCommandText("select 1 from rdb$database",
                                                      [](TSQLQueryZYN& q) { q.raiseIfClosed(); });
           });
         };
       }},
      {"asynchronous query pool",
       [this]() -> std::function<bool()> {
         auto pool = std::make_shared<TExpansiveConnectionPool>(inst.fabrica(), nullptr, dorme);
         return [pool] {
           return semErro([&] {
             ConnectionLease conexao = pool->lease(1);
             TSQLQueryZYN q(conexao.get());
             q.setSQL("select 1 from rdb$database");
             q.openOrRaise();
           });
         };
       }},
      {"worker-thread base",
       [this]() -> std::function<bool()> {
         auto thread = std::make_shared<ThreadReabertura>(*ambiente);
         return [thread] {
           return semErro([&] {
             TSQLQueryZYN& q = thread->Query();
             q.setSQL("select 1 from rdb$database");
             q.openOrRaise();
             q.Close();
           });
         };
       }},
      {"launcher's mailbox",
       [this]() -> std::function<bool()> {
         return [this] {
           return semErro([&] { jobs::TServicoNivra_Helper(*ambiente).retornoSvcNivraLista("x"); });
         };
       }},
      {"company deletion",
       [this]() -> std::function<bool()> {
         inst.config().WriteParametro("SERVER", "INTERVALO_EXCLUSAO_EMPRESAS", int32_t{1});
         auto processo = std::make_shared<jobs::TProcessoExclusaoEmpresas>(
             *ambiente,
             []() -> std::unique_ptr<jobs::GerenciadorBackup> { throw Exception("sem gerenciador"); });
         return [this, processo] {
           // The marked company handed to a worker (which keeps it marked).
           const int64_t antes = chamadas("mailbox");
           relogio.avanca(2s);
           processo->executa();
           return chamadas("mailbox") > antes;
         };
       }},
      {"certificate migration",
       [this]() -> std::function<bool()> {
         auto processo = std::make_shared<jobs::TProcessoTimerMigracaoCertificado>(*ambiente);
         return [this, processo] {
           relogio.avanca(61s);
           return semErro([&] { processo->executa(); });
         };
       }},
      {"supervisor's probes",
       [this]() -> std::function<bool()> {
         auto monitor = std::make_shared<jobs::TThreadMonitoraProcessosFilhos>(*ambiente);
         return [monitor] {
           // The probe finds its row: the job (which ends at once) starts
           // and its pid is recorded.
           monitor->passagem();
           return monitor->getPIDThread("TThreadIntegracaoImendes") != 0;
         };
       }},
      {"billing thread",
       [this]() -> std::function<bool()> {
         auto thread = std::make_shared<jobs::TThreadEnvioCalculoFaturamento>(*ambiente);
         return [thread] { return semErro([&] { thread->PossuiAgendamentoBackup(); }); };
       }},
      {"payroll audit thread",
       [this]() -> std::function<bool()> {
         auto thread = std::make_shared<jobs::TThreadAuditoriaFolha>(*ambiente);
         return [thread] { return semErro([&] { thread->IniciarProcesso(); }); };
       }},
      {"eSocial auditor thread",
       [this]() -> std::function<bool()> {
         auto thread = std::make_shared<jobs::TThreadProcessoAuditoreSocial>(*ambiente);
         return [thread] { return semErro([&] { thread->getListaEmpresas(); }); };
       }},
      {"eSocial events thread",
       [this]() -> std::function<bool()> {
         auto thread = std::make_shared<jobs::TThreadAtualizacaoeSocial>(*ambiente);
         return [thread] { return semErro([&] { thread->buscaEAtualiza(); }); };
       }},
  };

  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.conexao);
    const std::function<bool()> usa = caso.dono();
    ASSERT_TRUE(usa()) << "before the attachments were deleted";
    derrubaAnexos();
    usa();  // may meet the dead attachment: its failure path runs
    EXPECT_TRUE(usa()) << "the next use reopens";
  }
}

// Sessions calling on their own connections and on the key section's shared
// one while the attachments are deleted under them, again and again: every
// call answers or fails with the engine's error, and once the deletions stop
// every session's calls answer (run under ThreadSanitizer too).
class ReaberturaSobCarga : public ConexoesReabertas {};

TEST_F(ReaberturaSobCarga, SessionsCallingWhileTheirAttachmentsAreDeletedEndUpAnswered) {
  // The server's own pause before a reattach: without it the embedded
  // engine crashes now and then as the deleted attachments are released
  // under sixteen sessions reattaching.
  fb::setReattachPause(std::chrono::milliseconds(settings::kPausaReaberturaBancoMs.defaultValue));
  const auto semPausa = makeScopeExit([] { fb::setReattachPause(std::chrono::milliseconds(0)); });
  constexpr int kSessoes = 16;
  std::atomic<bool> derrubando{true};
  std::atomic<int> respostas{0};
  std::vector<std::thread> sessoes;
  std::vector<std::shared_ptr<rpc::RpcClient>> clientes;
  for (int s = 0; s < kSessoes; ++s) clientes.push_back(cliente());
  for (int s = 0; s < kSessoes; ++s)
    sessoes.emplace_back([&, s] {
      rpc::RpcClient& c = *clientes[static_cast<size_t>(s)];
      for (int i = 0; derrubando.load() || i < 4; ++i) {
        const char* metodo = i % 2 == 0 ? "Conexao" : "Secao";
        try {
          c.call("TModuloReabertura", metodo, {});
          ++respostas;
        } catch (const rpc::RemoteException&) {
          // the engine's error for a call that met a dead attachment
        }
      }
    });
  for (int vez = 0; vez < 3; ++vez) {
    const int antes = respostas.load();
    ASSERT_TRUE(zyn::test::waitUntil([&] { return respostas.load() > antes + kSessoes; }, "calls answered"));
    derrubaAnexos();
  }
  derrubando = false;
  for (auto& t : sessoes) t.join();
  for (auto& c : clientes) {
    try {
      c->call("TModuloReabertura", "Conexao", {});
    } catch (const rpc::RemoteException&) {
      // its session's first call since the last deletion may meet it
    }
    EXPECT_NO_THROW(c->call("TModuloReabertura", "Conexao", {}));
    EXPECT_NO_THROW(c->call("TModuloReabertura", "Secao", {}));
  }
}

}  // namespace
}  // namespace zyn::server_host::reabertura

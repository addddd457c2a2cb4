// The running ServidorZYN64 program when the engine drops every attachment
// under it: with sessions open and the jobs started, the attachments are
// deleted from MON$ATTACHMENTS (embedded engine), or the Firebird server
// under a host/port:path database is stopped and started again. Without a
// restart of the server, within two passes of each job (short intervals
// from the installation's settings): a session call answers, keys from many
// sessions at once are distinct, the company deletion finds its marked
// company, the supervisor starts no job without work, a worker hand-off
// delivers its mailbox and the finance thread's next pass runs.
//
// The engine away under load (MotorAusente): sixteen sessions calling while
// the attachments are deleted again and again, or while the Firebird server
// is frozen; the stop while a frozen server holds a call under the command
// lock; and sixteen sessions' applies while the database's disk fills, or
// the disk of the whole installation with the engine's lock folder on a
// tmpfs of its own. No call waits past a liveness bound, the calls answer once
// the engine is back, no key is given twice, and the stop ends within its
// bound with exit code 0. With a listener that accepts and never answers in
// place of the Firebird server, key calls and log-ons wait for one attach
// at most.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/config/secrets.h"
#include "common/core/scope_exit.h"
#include "database/fb/attachment_cut.h"
#include "database/sql_query.h"
#include "rpc/client.h"
#include "rpc/errors.h"
#include "server_host/status_files.h"
#include "support/child_process.h"
#include "support/firebird_server.h"
#include "support/free_port.h"
#include "support/server_program.h"
#include "support/silent_listener.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_stub.h"
#include "support/tmpfs_mount.h"
#include "support/wait.h"

namespace zyn::server_host::queda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zyn::test::waitUntil;

constexpr const char* kUsuario = "teste";
constexpr const char* kChave = "chave-do-teste";
// The jobs whose probes read a table that holds no row here: none of them
// has work, so the supervisor never starts one.
const std::vector<std::string> kSemTrabalho{"TThreadRecebimentoAutomatico", "TThreadValidacaoSped",
                                            "TThreadIntegracaoImendes",     "TThreadQuelt",
                                            "TThreadBackupEmpresas",        "TThreadArquivamento"};

std::string lerTexto(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

size_t ocorrencias(const std::string& texto, std::string_view parte) {
  size_t n = 0;
  for (size_t at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
  return n;
}

// An installation whose database is embedded or, with `servidorFirebird`,
// behind that Firebird server as host/port:path.
class InstalacaoQueda {
 public:
  // `ajustes`: more [SERVER] lines of ServidorZYN.ini. `pasta`: the
  // installation and its database lie there (a small disk of the test's own)
  // instead of in a temporary folder.
  explicit InstalacaoQueda(zyn::test::FirebirdServer* servidorFirebird = nullptr,
                           const std::string& ajustes = {},
                           const std::optional<fs::path>& pasta = std::nullopt)
      : servidorFirebird_(servidorFirebird), pasta_(pasta.value_or(raiz_.path())) {
    fs::create_directories(servidor());
    fs::create_directories(modulos());
    db_.isql(
        std::string(zyn::test::kOfficeRowsSql) +
        "INSERT INTO TEMPRESAS (BDCODEMP, BDEXCLUIREMP, BDEXCLUIR_QDO) VALUES (31, 'TRUE', 2);\n"
        "INSERT INTO TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) VALUES (1, 'Curitiba', 'PR', 4106902);\n"
        "COMMIT;\n");
    arquivoBanco_ = db_.file();
    if (pasta) {
      arquivoBanco_ = *pasta / "banco.fdb";
      fs::copy_file(db_.file(), arquivoBanco_);
    }
    const fs::path segredos = servidor() / "ServidorZYN.secrets";
    std::ofstream(segredos) << "AccessKey." << kUsuario << "="
                            << SecretsFile::hashAccessKey(kChave, "sal", 1000)
                            << "\nFIREBIRD_SYSDBA_PASSWORD=masterkey\n";
    ::chmod(segredos.c_str(), 0600);
    // The job program's name is this installation's own: the start ends
    // every running program of that name.
    std::string extra =
        "LogExclusaoEmpresas=1\r\nINTERVALO_EXCLUSAO_EMPRESAS=2\r\nINTERVALO_MONITOR_PROCESSOS=1\r\n"
        "EXECUTAVEL_TAREFAS=" +
        programaTarefas() + "\r\n";
    if (servidorFirebird_ != nullptr)
      extra += "FIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=" + std::to_string(servidorFirebird_->port()) + "\r\n";
    extra += ajustes;
    std::ofstream(servidor() / "ServidorZYN.ini", std::ios::binary)
        << zyn::test::testServerIni(arquivoBanco_.string(), portaTcp, ZYN_DATA_DIR, extra);
    std::ofstream(servidor() / "ativalog.ini") << "";
    std::ofstream(servidor() / "ServerDesempenho.ini") << "[quelt]\r\ndia=50\r\nnoite=50\r\n";

    // The console worker: reads its mailbox, leaves a deleted company in place.
    std::vector<std::pair<std::string, std::string>> worker{{"mailbox", banco()}, {"manter_empresa", "1"}};
    if (servidorFirebird_ != nullptr)
      worker.insert(worker.end(), {{"usuario", "SYSDBA"}, {"senha", "masterkey"}});
    zyn::test::installTestStub(modulos(), "ZORIRIZEVUDEREZAZER.EXE", worker);
    // The job program: records each start and holds its job's lock.
    zyn::test::installTestStub(servidor(), programaTarefas(),
                               {{"record", inicios().string()},
                                {"lock_dir", (servidor() / "run").string()},
                                {"lock_arg", "Global\\"},
                                {"sleep", "signal"}});
  }

  fs::path servidor() const { return pasta_ / "servidor"; }
  fs::path modulos() const { return pasta_ / "modulos"; }
  fs::path inicios() const { return pasta_ / "inicios.txt"; }
  std::string programaTarefas() const { return "tarefas" + std::to_string(portaTcp) + ".exe"; }
  // The database as the test's own connections and the worker name it.
  std::string banco() const {
    if (servidorFirebird_ == nullptr) return arquivoBanco_.string();
    return "127.0.0.1/" + std::to_string(servidorFirebird_->port()) + ":" + arquivoBanco_.string();
  }

  // The one value of a one-row query, on a connection of the test's own.
  std::string valor(const std::string& sql) const {
    std::string r;
    proprio(sql, [&](TSQLConnectionZYN& c) {
      TSQLQueryZYN q(&c);
      q.setSQL(sql);
      q.openOrRaise();
      r = q.IsEmpty() ? "" : q.Fields(0).asString().value_or("");
    });
    return r;
  }
  int64_t caixasEntregues(const std::string& processo) const {
    return std::stoll(
        valor("select count(*) from TEST_CALLS where NAME = 'mailbox' and ARGS like '%|" + processo + "|%'"));
  }

  // Every attachment but isql's own goes; the embedded engine in Classic
  // mode sees the server's attachments on the same file.
  void derrubaAnexos() const {
    // Bounded: an engine that died inside the server (a zombie not reaped
    // yet) keeps its locks, and isql would wait on them for ever.
    db_.isql("delete from mon$attachments where mon$attachment_id <> current_connection;\ncommit;\n", 60s);
  }

  // Every attachment but this one's goes, deleted through the Firebird
  // server (which holds the database file for itself).
  void derrubaAnexosPeloServidor() const {
    const std::string sql = "delete from mon$attachments where mon$attachment_id <> current_connection";
    proprio(sql, [&](TSQLConnectionZYN& c) { c.ExecuteDirect(sql); });
  }

  // The jobs the job program was started for, in order.
  std::vector<std::string> tarefasIniciadas() const {
    std::vector<std::string> r;
    std::ifstream in(inicios());
    bool primeiro = false;
    for (std::string l; std::getline(in, l);) {
      if (l.starts_with("pid ")) primeiro = true;
      if (!l.starts_with("arg ")) continue;
      if (primeiro) {
        primeiro = false;  // the program's path
        continue;
      }
      r.push_back(l.substr(4));
    }
    return r;
  }
  std::string logExclusao() const {
    std::string tudo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(servidor() / "log", ec))
      if (f.path().filename().string().starts_with("LogExclusaoEmpresas")) tudo += lerTexto(f.path());
    return tudo;
  }
  // Every text log of the installation, one after the other.
  std::string logs() const {
    std::string tudo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(servidor() / "log", ec)) tudo += lerTexto(f.path());
    return tudo;
  }
  std::string mensagens() const {
    std::string tudo;
    if (auto registros = lerLogErr(servidor() / "logerr.xml"))
      for (const auto& r : *registros) tudo += r.bdMENSAGEM + "\n";
    return tudo;
  }

  // A session on the TCP port; one refused while the start loads its
  // tables is tried again.
  std::unique_ptr<rpc::RpcClient> sessao() const { return zyn::test::testSession(portaTcp); }

  uint16_t portaTcp = zyn::test::freeLoopbackPort();
  // How often the Firebird server crashed under the test's statements.
  mutable int quedasDoServidorFirebird = 0;

 private:
  // A statement of the test's own on a fresh connection. The engine may be
  // busy with the outage the test made, or drop this connection too: a lost
  // connection is tried again for a while; what still fails raises naming
  // the statement (and the Firebird server's end, when it ended). A Firebird
  // server that crashed under the deletions (a fault of the engine's own,
  // which README names) is one more outage for the server under test to
  // outlive: it is started again, with a line in the test's output, and the
  // statement tried on it; one that ended otherwise fails the test.
  void proprio(const std::string& sql, const std::function<void(TSQLConnectionZYN&)>& uso) const {
    const auto limite = std::chrono::steady_clock::now() + 30s;
    for (int tentativa = 1;; ++tentativa) {
      try {
        TSQLConnectionZYN c;
        c.Params().database = banco();
        c.Params().userName = "SYSDBA";
        c.Params().password = "masterkey";
        c.Open();
        uso(c);
        c.Close();
        return;
      } catch (const std::exception& e) {
        const std::string fim = servidorFirebird_ != nullptr ? servidorFirebird_->endedBy() : "";
        if (!fim.empty() && servidorFirebird_->endSignal() != 0 &&
            std::chrono::steady_clock::now() < limite) {
          std::cerr << "the test's own statement \"" << sql << "\" met a crash of the engine: " << fim
                    << "\nthe Firebird server is started again\n";
          ++quedasDoServidorFirebird;
          servidorFirebird_->start();
          continue;
        }
        if (isLostConnection(e) && fim.empty() && std::chrono::steady_clock::now() < limite) {
          std::this_thread::sleep_for(500ms);
          continue;
        }
        throw std::runtime_error("the test's own statement \"" + sql + "\" failed (try " +
                                 std::to_string(tentativa) + "): " + e.what() + (fim.empty() ? "" : "; ") +
                                 fim);
      }
    }
  }

  zyn::test::FirebirdServer* servidorFirebird_;
  zyn::test::TempDir raiz_;
  fs::path pasta_;
  zyn::test::TestDatabase db_;
  fs::path arquivoBanco_;
};

// A call that answers, or the server's error as text.
std::optional<std::string> falha(const std::function<void()>& chamada) {
  try {
    chamada();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

// The whole scenario, with the fault the test brings about.
void sobreviveAQueda(InstalacaoQueda& inst, const std::function<void()>& queda) {
  zyn::test::ServerProgram daemon(zyn::test::serverProgramPath().string(), inst.servidor(),
                                  inst.servidor().parent_path(), zyn::test::freeLoopbackPort());
  ASSERT_TRUE(daemon.ready()) << daemon.output();

  // The first general module starts the background threads.
  auto primeira = inst.sessao();
  const auto nome =
      primeira->call("TZYN", "GetProviderName",
                     {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)});
  const std::string provider = nome.back().text();
  const auto le = [&] {
    primeira->call("TZYN", "AS_GetRecords",
                   {JsonValue::string(provider), JsonValue::string("select BDNOMCID from TCIDADE"),
                    JsonValue::array(), JsonValue::number(int64_t{-1}), JsonValue::boolean(false)});
  };
  le();
  ASSERT_TRUE(waitUntil([&] { return ocorrencias(inst.logExclusao(), "Possui empresas = -1") >= 1; },
                        "the company deletion's first run"))
      << inst.logExclusao();
  ASSERT_TRUE(
      waitUntil([&] { return inst.mensagens().find("cobrança de serviços finalizado") != std::string::npos; },
                "the finance thread's first pass"))
      << inst.mensagens();
  ASSERT_TRUE(waitUntil([&] { return !inst.tarefasIniciadas().empty(); }, "the supervisor's first starts"));

  const size_t achadasAntes = ocorrencias(inst.logExclusao(), "Possui empresas = -1");
  const size_t financeiroAntes = ocorrencias(inst.mensagens(), "cobrança de serviços finalizado");
  queda();
  const size_t iniciadasNaQueda = inst.tarefasIniciadas().size();

  // The session that was open: the call that meets the dead attachment may
  // fail; the next one answers.
  if (auto erro = falha(le)) {
    EXPECT_EQ(falha(le), std::nullopt) << "after " << *erro;
  }

  // Keys from sixteen sessions at once, fifty each: all answered, none twice.
  std::mutex m;
  std::vector<int64_t> chaves;
  std::vector<std::string> erros;
  std::vector<std::thread> sessoes;
  for (int s = 0; s < 16; ++s)
    sessoes.emplace_back([&] {
      try {
        auto c = inst.sessao();
        for (int i = 0; i < 50; ++i) {
          const int64_t chave = std::stoll(
              c->call("TZYNMetodos", "GetChave_ReqLivros", {JsonValue::number(int64_t{1})}).back().text());
          std::lock_guard lock(m);
          chaves.push_back(chave);
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(m);
        erros.push_back(e.what());
      }
    });
  for (auto& t : sessoes) t.join();
  EXPECT_TRUE(erros.empty()) << ::testing::PrintToString(erros);
  EXPECT_EQ(chaves.size(), 800u);
  EXPECT_EQ(std::set<int64_t>(chaves.begin(), chaves.end()).size(), chaves.size());

  // The company deletion finds its marked company again.
  EXPECT_TRUE(
      waitUntil([&] { return ocorrencias(inst.logExclusao(), "Possui empresas = -1") > achadasAntes; },
                "the company deletion to find the marked company"))
      << inst.logExclusao() << inst.mensagens();

  // A worker hand-off delivers its mailbox.
  auto outra = inst.sessao();
  const int64_t entregues = inst.caixasEntregues("12");
  EXPECT_EQ(falha([&] {
              outra->call("TZYNMetodos", "IniciarZoririzEvudeRezazer",
                          {JsonValue::number(int64_t{12}), *JsonValue::parse(R"({"queda":1})")});
            }),
            std::nullopt);
  EXPECT_EQ(inst.caixasEntregues("12"), entregues + 1);

  // The finance thread's next pass runs.
  EXPECT_EQ(falha([&] {
              outra->call("TFinanceiroMetodos", "ExecuteThreadFinanceiro_GerarCobrancaServicoProcesso", {});
            }),
            std::nullopt);
  EXPECT_TRUE(waitUntil(
      [&] { return ocorrencias(inst.mensagens(), "cobrança de serviços finalizado") > financeiroAntes; },
      "the finance thread's next pass"))
      << inst.mensagens();

  // The supervisor said the engine was away and that it came back (passes
  // after the fault), and started no job that has no work meanwhile.
  EXPECT_TRUE(waitUntil([&] { return inst.mensagens().find("voltou a responder") != std::string::npos; },
                        "the supervisor's probes to answer again"))
      << inst.mensagens();
  EXPECT_EQ(ocorrencias(inst.mensagens(), "o banco de dados não responde"), 1u) << inst.mensagens();
  const auto iniciadas = inst.tarefasIniciadas();
  for (size_t i = 0; i < iniciadas.size(); ++i)
    EXPECT_EQ(std::count(kSemTrabalho.begin(), kSemTrabalho.end(), iniciadas[i]), 0)
        << iniciadas[i] << (i >= iniciadasNaQueda ? " (after the fault)" : "");
}

TEST(QuedaDoBanco, TheRunningServerOutlivesItsAttachmentsDeletedFromOutside) {
  InstalacaoQueda inst;
  sobreviveAQueda(inst, [&] { inst.derrubaAnexos(); });
}

TEST(QuedaDoBanco, TheRunningServerOutlivesARestartOfItsFirebirdServer) {
  zyn::test::FirebirdServer servidorFirebird("masterkey");
  InstalacaoQueda inst(&servidorFirebird);
  sobreviveAQueda(inst, [&] { servidorFirebird.restart(); });
}

// ---- The engine away under load --------------------------------------------

// A call (or a log-on) that neither answers nor fails within this bound
// hangs: with the engine away, calls fail with its error; with the engine
// frozen, they wait for it and answer once it is back.
constexpr auto kVivacidade = 30s;
// The stop's own bound: 10 s for running calls, 10 s more after their
// statements were cancelled, then what is still attached is cut and the
// rest of the stop runs without waiting on the engine.
constexpr auto kLimiteParada = 50s;

// Sessions calling in turn for a key, a dataset read and a quick select,
// each session on its own connection, until ended. A session whose
// connection to the server broke logs on again.
class CargaSessoes {
 public:
  enum Tipo { kChave, kLeitura, kSelectRapido, kTipos };

  // The sessions log on one after the other before any calls.
  CargaSessoes(const InstalacaoQueda& inst, int sessoes) : sessoes_(static_cast<size_t>(sessoes)) {
    std::vector<std::unique_ptr<rpc::RpcClient>> clientes;
    for (size_t s = 0; s < sessoes_.size(); ++s) clientes.push_back(inst.sessao());
    for (size_t s = 0; s < sessoes_.size(); ++s)
      threads_.emplace_back(
          [this, &inst, s, c = std::move(clientes[s])]() mutable { roda(inst, s, std::move(c)); });
  }
  ~CargaSessoes() { encerra(); }
  CargaSessoes(const CargaSessoes&) = delete;
  CargaSessoes& operator=(const CargaSessoes&) = delete;

  void encerra() {
    parar_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

  // From now on answers count as answers after the fault.
  void faltaTerminou() { fase_.store(fase_.load() + 1); }

  // The longest wait of a call still under way, and what it is.
  std::pair<std::chrono::milliseconds, std::string> esperaMaisLonga() const {
    const int64_t agora = agoraNs();
    std::pair<std::chrono::milliseconds, std::string> pior{0ms, ""};
    for (size_t s = 0; s < sessoes_.size(); ++s) {
      const int64_t desde = sessoes_[s].desde.load();
      if (desde == 0) continue;
      const auto espera =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(agora - desde));
      if (espera > pior.first)
        pior = {espera, "session " + std::to_string(s) + ": " + kNomes[sessoes_[s].tipo.load()]};
    }
    return pior;
  }

  // Every session had each kind of call answered since the fault ended.
  bool todasResponderamDepois() const {
    for (const Sessao& s : sessoes_)
      for (const auto& n : s.respostasDepois)
        if (n.load() == 0) return false;
    return true;
  }
  std::string resumo() const {
    std::lock_guard lock(m_);
    std::string r = std::to_string(respostas_) + " answered, " + std::to_string(falhas_.size()) + " failed";
    for (size_t i = 0; i < falhas_.size() && i < 5; ++i) r += "\n  " + falhas_[i];
    return r;
  }
  std::vector<int64_t> chaves() const {
    std::lock_guard lock(m_);
    return chaves_;
  }

 private:
  static constexpr const char* kNomes[] = {"GetChave_ReqLivros", "AS_GetRecords",
                                           "GetCodigoPersonalizacaoInt", "log-on"};
  struct Sessao {
    std::atomic<int64_t> desde{0};  // steady nanoseconds; 0: no call under way
    std::atomic<int> tipo{0};
    std::array<std::atomic<int>, kTipos> respostasDepois{};
  };

  static int64_t agoraNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void roda(const InstalacaoQueda& inst, size_t s, std::unique_ptr<rpc::RpcClient> c) {
    Sessao& eu = sessoes_[s];
    std::string provider;
    for (int i = 0; !parar_.load(); ++i) {
      const int fase = fase_.load();
      const int tipo = c ? i % kTipos : kTipos;
      eu.tipo = tipo;
      eu.desde = agoraNs();
      try {
        if (!c) {
          rpc::ClientOptions o;
          o.port = inst.portaTcp;
          o.user = kUsuario;
          o.password = kChave;
          c = std::make_unique<rpc::RpcClient>(o);
          provider.clear();
        } else if (tipo == kChave) {
          const int64_t chave = std::stoll(
              c->call("TZYNMetodos", "GetChave_ReqLivros", {JsonValue::number(int64_t{1})}).back().text());
          std::lock_guard lock(m_);
          chaves_.push_back(chave);
        } else if (tipo == kLeitura) {
          if (provider.empty())
            provider =
                c->call("TZYN", "GetProviderName",
                        {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)})
                    .back()
                    .text();
          c->call("TZYN", "AS_GetRecords",
                  {JsonValue::string(provider), JsonValue::string("select BDNOMCID from TCIDADE"),
                   JsonValue::array(), JsonValue::number(int64_t{-1}), JsonValue::boolean(false)});
        } else {
          c->call("TZYNMetodos", "GetCodigoPersonalizacaoInt", {});
        }
        eu.desde = 0;
        if (tipo == kTipos) continue;
        if (fase > 0) ++eu.respostasDepois[static_cast<size_t>(tipo)];
        std::lock_guard lock(m_);
        ++respostas_;
      } catch (const std::exception& e) {
        eu.desde = 0;
        // The server's own error answers; anything else broke the
        // session's connection (or refused the log-on): log on again.
        if (dynamic_cast<const rpc::RemoteException*>(&e) == nullptr || tipo == kTipos) {
          c.reset();
          std::this_thread::sleep_for(1s);
        }
        std::lock_guard lock(m_);
        falhas_.push_back(std::string(kNomes[tipo]) + ": " + e.what());
      }
    }
  }

  std::vector<Sessao> sessoes_;
  std::vector<std::thread> threads_;
  std::atomic<bool> parar_{false};
  std::atomic<int> fase_{0};
  mutable std::mutex m_;
  std::vector<int64_t> chaves_;
  std::vector<std::string> falhas_;
  int64_t respostas_ = 0;
};

// Watches the server and the calls for `duracao` while `acao` runs now and
// then (each `intervalo`): false after a failure that says what hung; the
// server is then killed, so that the sessions' calls end.
bool vigia(zyn::test::ServerProgram& daemon, const CargaSessoes& carga, std::chrono::milliseconds duracao,
           std::chrono::milliseconds limite, std::chrono::milliseconds intervalo = 0ms,
           const std::function<void()>& acao = {}) {
  const auto fim = std::chrono::steady_clock::now() + duracao;
  auto proxima = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < fim) {
    if (!daemon.alive()) {
      ADD_FAILURE() << "the server program ended";
      return false;
    }
    const auto [espera, oQue] = carga.esperaMaisLonga();
    if (espera > limite) {
      ADD_FAILURE() << "a call has waited " << espera.count() << " ms (" << oQue << ")";
      ::kill(daemon.pid(), SIGKILL);
      return false;
    }
    if (acao && std::chrono::steady_clock::now() >= proxima) {
      acao();
      proxima = std::chrono::steady_clock::now() + intervalo;
    }
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The first general module starts the background threads. `ambiente`
// ("NAME=value") replaces the tests' engine root and lock folder.
std::unique_ptr<zyn::test::ServerProgram> iniciaServidor(const InstalacaoQueda& inst,
                                                         const std::vector<std::string>& ambiente = {}) {
  auto daemon = std::make_unique<zyn::test::ServerProgram>(
      zyn::test::serverProgramPath().string(), inst.servidor(), inst.servidor().parent_path(),
      zyn::test::freeLoopbackPort(), std::nullopt, ambiente);
  EXPECT_TRUE(daemon->ready()) << daemon->output();
  auto primeira = inst.sessao();
  primeira->call("TZYN", "GetProviderName",
                 {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)});
  return daemon;
}

// After the fault: every session's calls answer again, no key was given
// twice, and the stop ends within its bound with the usual exit code.
void terminaBem(zyn::test::ServerProgram& daemon, CargaSessoes& carga) {
  carga.faltaTerminou();
  const auto todas = waitUntil([&] { return carga.todasResponderamDepois(); },
                               "every session's calls to answer", kVivacidade);
  EXPECT_TRUE(todas) << carga.resumo();
  // A session still waiting would keep its thread: the server goes first.
  if (!todas || !vigia(daemon, carga, 1s, kVivacidade)) ::kill(daemon.pid(), SIGKILL);
  carga.encerra();
  const auto chaves = carga.chaves();
  EXPECT_FALSE(chaves.empty());
  EXPECT_EQ(std::set<int64_t>(chaves.begin(), chaves.end()).size(), chaves.size());
  EXPECT_EQ(daemon.stop(SIGTERM, kLimiteParada), std::optional<int>(0)) << daemon.output();
}

// About twenty deletions of every attachment, one each 0.7 s, under sixteen
// sessions calling.
void derrubaSobCarga(InstalacaoQueda& inst, const std::function<void()>& derruba) {
  auto daemon = iniciaServidor(inst);
  CargaSessoes carga(inst, 16);
  ASSERT_TRUE(vigia(*daemon, carga, 2s, kVivacidade)) << carga.resumo();
  ASSERT_TRUE(vigia(*daemon, carga, 14s, kVivacidade, 700ms, derruba)) << carga.resumo() << daemon->output();
  terminaBem(*daemon, carga);
}

TEST(MotorAusente, SixteenSessionsOutliveTheirAttachmentsDeletedAgainAndAgain) {
  InstalacaoQueda inst;
  derrubaSobCarga(inst, [&] { inst.derrubaAnexos(); });
}

TEST(MotorAusente, SixteenSessionsOutliveTheirAttachmentsDeletedAgainAndAgainOnAFirebirdServer) {
  zyn::test::FirebirdServer servidorFirebird("masterkey");
  InstalacaoQueda inst(&servidorFirebird);
  derrubaSobCarga(inst, [&] { inst.derrubaAnexosPeloServidor(); });
}

TEST(MotorAusente, SessionsWaitOutAFrozenFirebirdServerAndAnswerOnceItIsBack) {
  zyn::test::FirebirdServer servidorFirebird("masterkey");
  InstalacaoQueda inst(&servidorFirebird);
  auto daemon = iniciaServidor(inst);
  CargaSessoes carga(inst, 16);
  ASSERT_TRUE(vigia(*daemon, carga, 2s, kVivacidade)) << carga.resumo();
  servidorFirebird.freeze();
  // Calls wait for the engine; the server itself stays up.
  const bool vivo = vigia(*daemon, carga, 5s, kVivacidade);
  servidorFirebird.resume();
  ASSERT_TRUE(vivo) << carga.resumo();
  terminaBem(*daemon, carga);
}

TEST(MotorAusente, TheStopEndsWhileAFrozenFirebirdServerHoldsACallUnderTheCommandLock) {
  zyn::test::FirebirdServer servidorFirebird("masterkey");
  InstalacaoQueda inst(&servidorFirebird);
  auto daemon = iniciaServidor(inst);
  CargaSessoes carga(inst, 4);
  ASSERT_TRUE(vigia(*daemon, carga, 2s, kVivacidade)) << carga.resumo();
  auto sessao = inst.sessao();
  // The shared command connection is open before the engine freezes.
  sessao->call("TZYNMetodos", "RefazTabelaTExportacao_Sped", {});
  servidorFirebird.freeze();
  std::thread refaz([&] {
    try {
      sessao->call("TZYNMetodos", "RefazTabelaTExportacao_Sped", {});
    } catch (const std::exception&) {
      // cut by the stop, or its connection closed with the server
    }
  });
  // The call takes the command lock and waits on the engine under it.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(daemon->alive());
  const auto inicio = std::chrono::steady_clock::now();
  const auto codigo = daemon->stop(SIGTERM, kLimiteParada);
  const auto duracao = std::chrono::steady_clock::now() - inicio;
  servidorFirebird.resume();
  refaz.join();
  carga.encerra();
  EXPECT_EQ(codigo, std::optional<int>(0)) << daemon->output();
  EXPECT_LT(duracao, kLimiteParada) << inst.logs();
  EXPECT_NE(inst.logs().find("conexões com o banco cortadas"), std::string::npos) << inst.logs();
}

// ---- A Firebird server that accepts and never answers -------------------

// The installation's pause before a reattach and attach time-out: short, so
// that one attach to the server that never answers takes a few seconds.
constexpr auto kPausaReabertura = 500ms;
constexpr auto kEsperaConexao = 3s;
// A key call or a log-on still under way by then has waited for more than
// one attach: each key call used to wait for the attach of every caller
// ahead of it in the key section, and a log-on for all of them.
constexpr auto kUmaConexao = kPausaReabertura + kEsperaConexao + 4s;

int64_t chave(rpc::RpcClient& sessao) {
  return std::stoll(
      sessao.call("TZYNMetodos", "GetChave_ReqLivros", {JsonValue::number(int64_t{1})}).back().text());
}

// What one call of the test ended with, and when.
struct Desfecho {
  std::atomic<bool> terminou{false};
  std::optional<std::string> erro;  // none: answered
  std::chrono::milliseconds duracao{0};
};

std::string resumo(const std::vector<std::string>& nomes,
                   const std::vector<std::unique_ptr<Desfecho>>& desfechos) {
  std::string r;
  for (size_t i = 0; i < desfechos.size(); ++i) {
    const Desfecho& d = *desfechos[i];
    r += "\n  " + nomes[i] + ": " +
         (!d.terminou
              ? std::string("under way")
              : (std::to_string(d.duracao.count()) + " ms, " + (d.erro ? *d.erro : std::string("answered"))));
  }
  return r;
}

// With the Firebird server replaced by a listener that accepts and never
// answers, four sessions' key calls each fail within one attach (the pause
// plus the attach's time-out) with the engine's message, and a new log-on
// and one that reuses a standby slot answer meanwhile; once the server is
// back, all answer.
TEST(MotorAusente, KeyCallsAndLogOnsWaitForOneAttachAtMostWhileTheFirebirdServerNeverAnswers) {
  zyn::test::FirebirdServer servidorFirebird("masterkey");
  InstalacaoQueda inst(&servidorFirebird,
                       "PAUSA_REABERTURA_BANCO_MS=" + std::to_string(kPausaReabertura.count()) +
                           "\r\nESPERA_CONEXAO_BANCO_SEGUNDOS=" + std::to_string(kEsperaConexao.count()) +
                           "\r\n");
  zyn::test::ServerProgram daemon(zyn::test::serverProgramPath().string(), inst.servidor(),
                                  inst.servidor().parent_path(), zyn::test::freeLoopbackPort());
  ASSERT_TRUE(daemon.ready()) << daemon.output();
  // The connection log, whose switch the start removes.
  std::ofstream(inst.servidor() / "ativalog.ini") << "";
  // The first general module starts the background threads; its session
  // stays, so the one standby slot is the one left below.
  auto primeira = inst.sessao();
  primeira->call("TZYN", "GetProviderName",
                 {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)});
  std::vector<std::unique_ptr<rpc::RpcClient>> sessoes;
  for (int s = 0; s < 4; ++s) {
    sessoes.push_back(inst.sessao());
    chave(*sessoes.back());
  }
  const fs::path logConexoes = inst.servidor() / "logConexaoDesconexao.txt";
  inst.sessao()->close();  // bound no module: its slot goes on standby at its end
  ASSERT_TRUE(
      waitUntil([&] { return ocorrencias(lerTexto(logConexoes), "o encerrada, ThreadSession: ") >= 1; },
                "the slot of the session that ended to stand by"));
  const size_t standbyAntes = ocorrencias(lerTexto(logConexoes), "Utilizando conex");

  // What the engine's client says of an attach to a server that never answers.
  const auto esperaAntes = fb::attachTimeout();
  fb::setAttachTimeout(kEsperaConexao);
  const auto restaura = makeScopeExit([&] { fb::setAttachTimeout(esperaAntes); });

  servidorFirebird.stop();
  std::vector<std::string> nomes;
  std::vector<std::unique_ptr<Desfecho>> desfechos;
  std::vector<std::jthread> chamadas;
  std::vector<std::unique_ptr<rpc::RpcClient>> novas(2);
  std::string mensagemDoMotor;
  {
    zyn::test::SilentListener silencioso(servidorFirebird.port());
    const auto chama = [&](std::string nome, std::function<void()> chamada) {
      nomes.push_back(std::move(nome));
      desfechos.push_back(std::make_unique<Desfecho>());
      chamadas.emplace_back([chamada = std::move(chamada), &d = *desfechos.back()] {
        const auto inicio = std::chrono::steady_clock::now();
        d.erro = falha(chamada);
        d.duracao =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
        d.terminou = true;
      });
    };
    for (size_t s = 0; s < sessoes.size(); ++s)
      chama("key call of session " + std::to_string(s), [&, s] { chave(*sessoes[s]); });
    for (size_t n = 0; n < novas.size(); ++n)
      chama("log-on " + std::to_string(n), [&, n] { novas[n] = inst.sessao(); });
    chama("the test's own attach", [&] {
      TSQLConnectionZYN c;
      c.Params().database = "127.0.0.1/" + std::to_string(servidorFirebird.port()) + ":/nenhum.fdb";
      c.Params().userName = "SYSDBA";
      c.Params().password = "masterkey";
      c.Open();
    });
    const bool todas = waitUntil(
        [&] {
          return std::all_of(desfechos.begin(), desfechos.end(),
                             [](const auto& d) { return d->terminou.load(); });
        },
        "the key calls and log-ons to end", kUmaConexao);
    EXPECT_TRUE(todas) << resumo(nomes, desfechos);
    // Calls still held end when the server program does.
    if (!todas) ::kill(daemon.pid(), SIGKILL);
    for (auto& t : chamadas) t.join();
    mensagemDoMotor = desfechos.back()->erro.value_or("");
  }
  ASSERT_FALSE(mensagemDoMotor.empty());
  for (size_t s = 0; s < sessoes.size(); ++s) {
    ASSERT_TRUE(desfechos[s]->erro.has_value()) << nomes[s] << " answered without the engine";
    EXPECT_NE(desfechos[s]->erro->find(mensagemDoMotor), std::string::npos)
        << nomes[s] << ": " << *desfechos[s]->erro << " (the engine: " << mensagemDoMotor << ")";
  }
  for (size_t n = 0; n < novas.size(); ++n)
    EXPECT_EQ(desfechos[sessoes.size() + n]->erro, std::nullopt) << nomes[sessoes.size() + n];
  EXPECT_EQ(ocorrencias(lerTexto(logConexoes), "Utilizando conex"), standbyAntes + 1)
      << "one of the log-ons took the standby slot";
  ASSERT_TRUE(daemon.alive());

  servidorFirebird.start();
  for (auto& sessao : sessoes) EXPECT_EQ(falha([&] { chave(*sessao); }), std::nullopt);
  for (auto& sessao : novas) {
    if (sessao) {
      EXPECT_EQ(falha([&] { chave(*sessao); }), std::nullopt);
    }
  }
  EXPECT_EQ(falha([&] { chave(*inst.sessao()); }), std::nullopt) << "a log-on after the engine came back";
  EXPECT_EQ(daemon.stop(SIGTERM, kLimiteParada), std::optional<int>(0)) << daemon.output();
}

// ---- A full disk ------------------------------------------------------------

// A filesystem of `bytes` for this test alone (support/tmpfs_mount.h); the
// server the test then starts inherits it.
class DiscoPequeno {
 public:
  explicit DiscoPequeno(uint64_t bytes)
      : montagem_(pasta_.path(), "size=" + std::to_string(bytes) + ",mode=0700") {}

  bool montado() const { return montagem_.mounted(); }
  const std::string& porQueNao() const { return montagem_.failure(); }
  const fs::path& pasta() const { return pasta_.path(); }

  // Takes all but `livre` bytes of what is free.
  void enche(uint64_t livre) {
    struct statvfs s {};
    ASSERT_EQ(::statvfs(pasta().c_str(), &s), 0);
    const uint64_t disponivel = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
    ASSERT_GT(disponivel, livre);
    const int fd = ::open((pasta() / "enchimento").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(disponivel - livre));
    ::close(fd);
    ASSERT_EQ(r, 0);
  }
  // Takes every byte left, to the last page.
  void encheTudo() {
    const int fd = ::open((pasta() / "resto").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string pagina(4096, 'x');
    while (::write(fd, pagina.data(), pagina.size()) > 0) {
    }
    ::close(fd);
  }
  void esvazia() {
    fs::remove(pasta() / "enchimento");
    fs::remove(pasta() / "resto");
  }

 private:
  zyn::test::TempDir pasta_;
  zyn::test::TmpfsMount montagem_;
};

// 3,000 new cities from `primeiro` on, as an apply's changes.
std::string novasCidades(int64_t primeiro, int64_t quantas = 3000) {
  std::string d = "[";
  for (int64_t i = 0; i < quantas; ++i) {
    const std::string codigo = std::to_string(primeiro + i);
    if (i > 0) d += ',';
    d += R"({"op":"insert","new":{"BDCODCID":)" + codigo + R"(,"BDNOMCID":"Cidade de nome longo )" + codigo +
         R"(","BDUF":"PR"}})";
  }
  return d + "]";
}

int64_t agoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One thread's calls; it marks each call under way in its clock (steady
// milliseconds; 0 between calls).
using Tarefa = std::function<void(std::atomic<int64_t>& desde)>;

// Runs each task on a thread of its own while the server and the calls are
// watched: false, after a failure that says why, when the server ended or a
// call waited past the liveness bound (the server is then killed, so that
// the calls under way end).
bool rodaVigiando(zyn::test::ServerProgram& daemon, const std::vector<Tarefa>& tarefas) {
  std::vector<std::atomic<int64_t>> relogios(tarefas.size());
  std::atomic<size_t> terminadas{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < tarefas.size(); ++i)
    threads.emplace_back([&, i] {
      tarefas[i](relogios[i]);
      relogios[i] = 0;
      ++terminadas;
    });
  bool vivo = true;
  for (;;) {
    // Looked at first: the calls under way end at once when it dies.
    if (!daemon.alive()) {
      ADD_FAILURE() << "the server program ended (signal " << daemon.endSignal() << ")\n" << daemon.output();
      vivo = false;
      break;
    }
    if (terminadas.load() == tarefas.size()) break;
    int64_t pior = 0;
    for (const auto& relogio : relogios)
      if (const int64_t desde = relogio.load(); desde != 0) pior = std::max(pior, agoraMs() - desde);
    if (pior > kVivacidade.count() * 1000) {
      ADD_FAILURE() << "a call on the full disk has waited " << pior << " ms";
      ::kill(daemon.pid(), SIGKILL);
      vivo = false;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  for (auto& t : threads) t.join();
  return vivo;
}

std::string providerCidades(rpc::RpcClient& c) {
  return c
      .call("TZYN", "GetProviderName",
            {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)})
      .back()
      .text();
}

// Sixteen sessions apply 3,000 new rows each, `rodadas` times, with
// MaxErrors -1 (commit whatever succeeded), while the database's disk fills
// under them (`inst` on `disco`, its server running): no apply waits past
// the liveness bound, one the disk refused answers uncommitted with the
// engine's error. `comODiscoCheio` runs then; once there is room again, an
// apply commits and a new session logs on.
void aplicaAteODiscoEncher(DiscoPequeno& disco, const InstalacaoQueda& inst, zyn::test::ServerProgram& daemon,
                           int rodadas, const std::function<void()>& comODiscoCheio = {}) {
  // Room for the start's files and a few applies: the sessions fill the rest.
  disco.enche(uint64_t{6} << 20);

  struct Sessao {
    std::unique_ptr<rpc::RpcClient> cliente;
    std::string provider;
  };
  const auto aplica = [](Sessao& s, const std::string& delta) {
    return s.cliente
        ->call("TZYN", "AS_ApplyUpdates",
               {JsonValue::string(s.provider), JsonValue::string("select * from TCIDADE"),
                *JsonValue::parse(delta), JsonValue::number(int64_t{-1})})
        .back();
  };
  std::vector<Sessao> sessoes(16);
  for (Sessao& s : sessoes) {
    s.cliente = inst.sessao();
    s.provider = providerCidades(*s.cliente);
  }

  std::mutex m;
  int gravadas = 0;
  std::vector<std::string> recusas;  // the first error of each apply the disk refused
  std::vector<std::string> falhas;   // anything else
  std::vector<Tarefa> tarefas;
  for (size_t n = 0; n < sessoes.size(); ++n)
    tarefas.push_back([&, n](std::atomic<int64_t>& desde) {
      for (int rodada = 0; rodada < rodadas; ++rodada) {
        const std::string delta = novasCidades(1000000 + static_cast<int64_t>(n) * 100000 + rodada * 3000);
        desde = agoraMs();
        std::string recusa;
        std::string falha;
        try {
          const JsonValue r = aplica(sessoes[n], delta);
          if (!r.find("committed")->asBool())
            recusa = r.find("errors")->elements().at(0).find("message")->text();
        } catch (const std::exception& e) {
          falha = e.what();
        }
        desde = 0;
        std::lock_guard lock(m);
        if (!falha.empty()) {
          falhas.push_back(falha);
        } else if (!recusa.empty()) {
          recusas.push_back(recusa);
        } else {
          ++gravadas;
        }
      }
    });
  ASSERT_TRUE(rodaVigiando(daemon, tarefas));
  EXPECT_TRUE(falhas.empty()) << falhas.front();
  // The disk filled: applies were refused, each with the engine's error.
  ASSERT_FALSE(recusas.empty()) << gravadas << " applies committed";
  for (const std::string& r : recusas) EXPECT_NE(r.find("No space left on device"), std::string::npos) << r;
  if (comODiscoCheio) comODiscoCheio();
  if (::testing::Test::HasFatalFailure()) return;

  // With room again, the same sessions write, and a new one logs on.
  disco.esvazia();
  for (Sessao& s : sessoes) {
    const JsonValue r =
        aplica(s, novasCidades(9000000 + static_cast<int64_t>(&s - sessoes.data()) * 100, 10));
    EXPECT_TRUE(r.find("committed")->asBool()) << r.toJson();
  }
  EXPECT_EQ(falha([&] { providerCidades(*inst.sessao()); }), std::nullopt) << "a log-on once room came back";
}

TEST(MotorAusente, AppliesOnAFullDiskAnswerAnErrorWithinTheBound) {
  DiscoPequeno disco(uint64_t{96} << 20);
  if (!disco.montado()) GTEST_SKIP() << disco.porQueNao();
  InstalacaoQueda inst(nullptr, {}, disco.pasta());
  auto daemon = iniciaServidor(inst);
  aplicaAteODiscoEncher(disco, inst, *daemon, 8);
}

// The whole installation on one small disk, the engine root too, with the
// engine's lock folder on a tmpfs of its own as packaging/ mounts it. The
// engine's lock files never meet the full disk: applies answer the disk's
// error, sixteen sessions logging on at once on the disk left without a
// byte (each a new attachment, whose locks grow the lock table) open or are
// refused with an error, the server serves again once there is room, its
// stop is ordered, and the database validates clean in the server's lock
// folder. With the lock folder on that disk the server ends by SIGBUS.
TEST(MotorAusente, AFullDiskUnderTheWholeInstallationKillsNothingWithTheLockFolderOnItsOwnTmpfs) {
  DiscoPequeno disco(uint64_t{96} << 20);
  if (!disco.montado()) GTEST_SKIP() << disco.porQueNao();
  const fs::path raiz = disco.pasta() / "firebird";
  const auto feita = zyn::test::runChild(
      {(fs::path(ZYN_DATA_DIR).parent_path() / "scripts" / "make-engine-root").string(), raiz.string()});
  ASSERT_EQ(feita.exitCode, 0) << feita.output;
  const zyn::test::TmpfsMount travas(raiz / "lock", "size=64m,mode=0700,nosuid,nodev,noexec");
  if (!travas.mounted()) GTEST_SKIP() << travas.failure();
  InstalacaoQueda inst(nullptr, {}, disco.pasta());
  const std::vector<std::string> motor{"FIREBIRD=" + raiz.string(),
                                       "FIREBIRD_LOCK=" + travas.where().string()};

  auto daemon = iniciaServidor(inst, motor);
  EXPECT_EQ(daemon->output().find("tmpfs"), std::string::npos) << daemon->output();
  aplicaAteODiscoEncher(disco, inst, *daemon, 4, [&] {
    disco.encheTudo();
    std::mutex m;
    std::vector<std::string> respostas;
    const std::vector<Tarefa> logons(16, [&](std::atomic<int64_t>& desde) {
      desde = agoraMs();
      std::string resposta = "aberta";
      try {
        auto c = inst.sessao();
        const std::string provider = providerCidades(*c);
        c->call("TZYN", "AS_GetRecords",
                {JsonValue::string(provider), JsonValue::string("select BDNOMCID from TCIDADE"),
                 JsonValue::array(), JsonValue::number(int64_t{-1}), JsonValue::boolean(false)});
      } catch (const std::exception& e) {
        resposta = e.what();
      }
      desde = 0;
      std::lock_guard lock(m);
      respostas.push_back(resposta);
    });
    ASSERT_TRUE(rodaVigiando(*daemon, logons));
    EXPECT_EQ(respostas.size(), logons.size());
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(daemon->stop(SIGTERM, kLimiteParada), std::optional<int>(0)) << daemon->output();

  std::vector<std::string> gfix{"env"};
  gfix.insert(gfix.end(), motor.begin(), motor.end());
  gfix.insert(gfix.end(), {"gfix", "-v", "-full", "-n", "-user", "SYSDBA", inst.banco()});
  const auto validacao = zyn::test::runChild(gfix, {}, 120s);
  EXPECT_EQ(validacao.exitCode, 0) << validacao.output;
  EXPECT_EQ(validacao.output, "");
}

}  // namespace
}  // namespace zyn::server_host::queda

// Remote scripts, session script transactions, background SQL, operation
// locks and session counts, over the protocol against a real server whose
// sessions pass the connect handler and the session binding; isql-fb sees
// what was committed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "common/diagnostics/server_exception_handler.h"
#include "common/files/exclusive_access.h"
#include "common/incident_report_reader.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "platform/named_lock.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/bloqueios_operacao.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/scripts.h"
#include "remote_methods/scripts_globais.h"
#include "server_host/sessions_fixture.h"

namespace zyn::server_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rpc::test::json;
using Linhas = std::vector<std::string>;

// The connection each session bound, by session id, as its module saw it.
class ConexoesDasSessoes {
 public:
  void registra(const std::string& sessao, TSQLConnectionZYN* conexao) {
    std::lock_guard lock(mutex_);
    conexoes_[sessao] = conexao;
  }
  // Returns the connection recorded for the session id. map::at throws std::out_of_range when the
  // session never built a TModuloScripts, so a test calls ligado() before conexaoDe(). The pointer
  // is not owned here; the server's session keeps the connection.
  TSQLConnectionZYN& de(const std::string& sessao) {
    std::lock_guard lock(mutex_);
    return *conexoes_.at(sessao);
  }

 private:
  std::mutex mutex_;
  // Keyed by the rpc session id string. A later registra for the same id replaces the earlier
  // pointer. The server's threads write the map while the test thread reads it, so the mutex
  // guards both.
  std::map<std::string, TSQLConnectionZYN*> conexoes_;
};

// A provider module: binds its session's connection while it lives.
class TModuloScripts : public rpc::ServerObject, public ModuloProvedor {
 public:
  // Runs on the server's thread that serves the session's first call to the module. Without a
  // current session context the number stays 0 and BindConnection still runs with 0, but no
  // connection is recorded.
  TModuloScripts(BindingSessoes& binding, ConexoesDasSessoes& conexoes) : binding_(binding) {
    const ContextoSessao* contexto = contextoSessaoAtual();
    numero_ = contexto == nullptr ? 0 : contexto->numeroSessao;
    // Binds with true here and with false in the destructor, always with the same number, so the
    // binding lasts exactly as long as the module object.
    binding_.BindConnection(numero_, *this, true);
    if (contexto != nullptr)
      conexoes.registra(rpc::SessionContext::current()->id(), contexto->FConexaoSessao());
  }
  // Unbinds with the number stored at construction, not with whatever context is current when the
  // session ends.
  ~TModuloScripts() override { binding_.BindConnection(numero_, *this, false); }
  std::string nomeComponente() const override { return "TModuloScripts"; }
  // Returns the session number bound at construction. A client calling it remotely is what makes
  // the server create the module for that session.
  int32_t Sessao() { return numero_; }

 private:
  BindingSessoes& binding_;
  int32_t numero_ = 0;
};

// Returns the same fixed description on every call. The fixture hands it to the incident
// environment, so saved reports do not depend on the machine that runs the tests.
class NenhumFato final : public SystemFacts {
 public:
  SystemDescription describe() const override { return {"Debian", "x86", "srv", "zyn", 1}; }
};

// Keeps the order of the lines, which the server numbers when it reports a failing line; an empty
// vector gives an empty JSON array.
JsonValue arr(const Linhas& linhas) {
  JsonValue a = JsonValue::array();
  for (const auto& l : linhas) a.append(JsonValue::string(l));
  return a;
}

// Builds one statement with no trailing ";". Callers append ";" where the line needs one. The text
// is spliced between the quotes as is, so callers pass text with no single quote. For example,
// insert(3) gives "insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (3, 'x')".
std::string insert(int codigo, const std::string& texto = "x") {
  return "insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (" + std::to_string(codigo) + ", '" + texto +
         "')";
}

// The base folder is <installation>/servidor, so the modules folder is
// <installation>/modulos; the exception hook files incidents under it.
class ScriptsTest : public test::SessoesFixture {
 protected:
  // The order matters: the service starts and the sessions are built first, then the session
  // service that carries the lock hook, then the registry, and only then does the server start
  // taking calls. The exception handler is installed last, after its report folder exists.
  ScriptsTest() {
    globais.iniciarServico();
    criarSessoes();
    // The end of every session removes its operation locks, as the service
    // wires it.
    SessoesServidor::Dependencies sessoesServico{globais, *binding, settings, &linhas};
    // Runs at the end of each session with that session's number. It removes every operation lock
    // the session took, which OperationLocksBetweenTwoSessionsAndTheirEnd relies on.
    sessoesServico.excluiBloqueiosSessao = [this](int32_t sessao) {
      remote_methods::excluiBloqueiosDaSessao(globais, sessao);
    };
    sessoes = std::make_unique<SessoesServidor>(std::move(sessoesServico));
    // Registers the module under the name clients call. The factory captures binding and conexoes,
    // so each session's instance binds its connection and records it where conexaoDe() finds it.
    registry_
        .add<TModuloScripts>("TModuloScripts",
                             [this] { return std::make_unique<TModuloScripts>(*binding, conexoes); })
        .method("Sessao", &TModuloScripts::Sessao, {});
    // Adds the standard methods that chama() reaches under "TZYNMetodos".
    remote_methods::registerMetodosPadrao(registry_, globais);
    // Cleared before iniciarServidor(), so the flag already holds false when the first call
    // arrives.
    globais.carga().FLoadingTempTables() = false;
    iniciarServidor();
    // The report folder must exist before the handler that files incidents under it is built.
    fs::create_directories(mon);
    auto tratador = std::make_unique<TTratadorExcecoesServidor>(
        hook, mon, IncidentEnvironment{clock, fatos, processo}, instalacao() / "nada" / "rapida.zyn");
    hook.instalaTratador(std::move(tratador));
  }
  // Stops the server in the destructor body. Members such as hook, processo and conexoes are
  // destroyed only after this body, so no session still running can reach them.
  ~ScriptsTest() override { pararServidor(); }

  // The lines the service writes to its message log from now on, from any
  // thread: lidas() reads them, esquece() drops those read so far.
  void gravaMensagens() {
    // Only the error-message hook is set. The worker threads call it, so each append takes
    // mensagensMutex_.
    remote_methods::RecursosExternos::Ligacoes ligacoes;
    ligacoes.logMensagemErro = [this](std::string_view m) {
      std::lock_guard lock(mensagensMutex_);
      mensagens_.emplace_back(m);
    };
    globais.recursosExternos().ligar(std::move(ligacoes));
  }
  // Returns a copy made under the lock, so callers can inspect it while workers keep appending.
  std::vector<std::string> lidas() {
    std::lock_guard lock(mensagensMutex_);
    return mensagens_;
  }
  void esquece() {
    std::lock_guard lock(mensagensMutex_);
    mensagens_.clear();
  }

  // The base folder (the fixture's) is <installation>/servidor.
  fs::path instalacao() const { return inst.pasta().parent_path(); }
  // Files this folder's tree holds are referenced in scripts as "12345/modulos/...", a path
  // relative to instalacao().
  fs::path modulos() const { return instalacao() / "modulos"; }

  // A client whose session has bound its connection (a provider read).
  std::unique_ptr<rpc::RpcClient> ligado(std::string processo = "nivra.exe;4321") {
    // The Sessao call makes the server create this session's TModuloScripts. That binds the
    // connection and records it, which conexaoDe() needs; without this call conexaoDe() throws.
    auto c = cliente(std::move(processo));
    c->call("TModuloScripts", "Sessao", {});
    return c;
  }
  std::vector<JsonValue> chama(rpc::RpcClient& c, std::string_view metodo,
                               std::vector<JsonValue> params = {}) {
    // Every call goes to "TZYNMetodos". The caller takes what it needs from the returned result
    // array, most often its last element.
    return c.call("TZYNMetodos", metodo, std::move(params));
  }
  std::string script(rpc::RpcClient& c, const Linhas& linhas, int modo = 0, bool novaTrans = false) {
    // Sends the four parameters of Executa_Script in order: the lines, the mode, whether to use a
    // new transaction, and a client stack text. That text is what incidentes("pilha do cliente")
    // later finds in a filed report. The text of the last result comes back, and the tests read an
    // empty string as success.
    return chama(c, "Executa_Script",
                 {arr(linhas), JsonValue::number(int64_t{modo}), JsonValue::boolean(novaTrans),
                  JsonValue::string("pilha do cliente")})
        .back()
        .text();
  }
  TSQLConnectionZYN& conexaoDe(rpc::RpcClient& c) { return conexoes.de(c.sessionId()); }

  int conta(const std::string& condicao = "1=1") {
    // Counts through isql on a connection of its own, so only committed rows show. The "N=" prefix
    // finds the number in isql's output. For example, output holding "N=2" gives 2, and output
    // with no "N=" gives -1.
    const std::string saida =
        inst.db().isql("select 'N=' || count(*) from TSCRIPT_TESTE where " + condicao + ";");
    const size_t at = saida.find("N=");
    return at == std::string::npos ? -1 : std::stoi(saida.substr(at + 2));
  }
  // Reports of failed scripts whose body holds the text.
  int incidentes(const std::string& texto) {
    // Counts the reports saved under mon whose body holds the text. Each failed script that files
    // an incident adds one.
    int n = 0;
    for (const auto& f : zyn::test::savedReports(mon))
      if (zyn::test::readSavedReport(f).body.find(texto) != std::string::npos) ++n;
    return n;
  }
  fs::path arquivo(const std::string& nome, const std::string& bytes) {
    // Writes the bytes raw, with no newline or encoding added, so a test controls exactly what the
    // server reads. A script names the file as "12345/modulos/temp/<nome>".
    const fs::path p = modulos() / "temp" / nome;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // Built from instalacao(), which reads the base fixture's inst. The base is built before these
  // members, so the path is already valid here.
  fs::path mon = instalacao() / "modulos" / "mon";
  ConexoesDasSessoes conexoes;
  NenhumFato fatos;
  FakeSleeper dorme;
  // The process lock and the exception hook both work in the servidor folder and use the fixture's
  // clock; the process lock sleeps through the fake sleeper.
  acesso_exclusivo::AcessoExclusivoProcesso processo{instalacao() / "servidor", clock, dorme};
  ExceptionHook hook{instalacao() / "servidor", "server_host_tests", clock};

 private:
  std::mutex mensagensMutex_;
  std::vector<std::string> mensagens_;
};

// What a session's connection ran: each statement's text and thread.
struct Observador {
  std::mutex m;
  // Each statement the connection ran, in order, with the thread that ran it, as the statement
  // observer reported them.
  std::vector<std::pair<std::string, std::thread::id>> vistos;
  // The connection whose observer this object set; null until liga().
  TSQLConnectionZYN* conexao = nullptr;
  // The connection outlives the observer: it must not call a gone one.
  ~Observador() {
    // Clears the observer so the connection never calls into a destroyed Observador. Tests
    // therefore keep each Observador alive only for the calls they inspect.
    if (conexao != nullptr) conexao->setStatementObserver({});
  }
  void liga(TSQLConnectionZYN& c) {
    // Replaces whatever observer the connection had, so only the newest Observador on a connection
    // records statements.
    conexao = &c;
    // Runs on whatever thread executes the statement, a worker or the call's own thread, hence the
    // recorded thread id and the lock.
    c.setStatementObserver([this](std::string_view sql) {
      std::lock_guard l(m);
      vistos.emplace_back(std::string(sql), std::this_thread::get_id());
    });
  }
  // The EXECUTE BLOCKs: their statement lines and whether another thread ran them.
  std::vector<std::pair<int, bool>> blocos(std::thread::id chamador) {
    // Takes away two lines for the block's opening and closing lines, so a block of 3 statements
    // split into 5 lines gives 3. The flag compares with the caller's id. The tests pass a default
    // id, which matches no running thread, so there the flag is always true and only the counts
    // are compared.
    std::lock_guard l(m);
    std::vector<std::pair<int, bool>> r;
    for (const auto& [sql, t] : vistos)
      if (sql.starts_with("EXECUTE BLOCK"))
        r.emplace_back(static_cast<int>(splitLines(sql).size()) - 2, t != chamador);
    return r;
  }
  std::vector<std::string> textos() {
    // Gives every observed statement in order, blocks included, with the threads dropped.
    std::lock_guard l(m);
    std::vector<std::string> r;
    for (const auto& v : vistos) r.push_back(v.first);
    return r;
  }
};

TEST_F(ScriptsTest, ModeZeroCommitsOrReportsTheFailingLineRollsBackAndFilesOneIncident) {
  // Mode 0 runs the lines in one transaction that commits when every line succeeds.
  auto c = ligado();
  EXPECT_EQ(script(*c, {insert(1), insert(2)}), "");
  EXPECT_EQ(conta(), 2);

  // The second line repeats key 1, so the whole call fails and the row inserted by its first line
  // goes with it.
  const std::string falha = script(*c, {insert(3), insert(1)});
  // "Linha: 1" names the second line, so lines are counted from zero. The tail holds the failing
  // statement and ends the text.
  const std::string cauda = ". Linha: 1\rSql: " + insert(1) + "\r\n";
  ASSERT_TRUE(falha.ends_with(cauda)) << falha;
  EXPECT_NE(falha.find("PK_TSCRIPT_TESTE"), std::string::npos) << falha;
  // The first carriage return found is the one right after ". Linha: 1", so the error message
  // before it holds none.
  EXPECT_EQ(falha.find('\r'), falha.size() - cauda.size() + std::string(". Linha: 1").size())
      << "only the message before";
  EXPECT_EQ(conta(), 2) << "row 3 rolled back";
  // The failure filed exactly one report, and that report carries both the method's name and the
  // client's stack text.
  EXPECT_EQ(incidentes("Executa_Script: "), 1);
  EXPECT_EQ(incidentes("pilha do cliente"), 1);

  try {
    // The marker line makes the server run the lines as an execute block. A duplicate inside the
    // block throws to the client instead of returning text.
    script(*c, {"--USAREXECUTEBLOCK;", insert(10), insert(10)});
    FAIL() << "the block failure reaches the client";
  } catch (const rpc::RemoteException& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro em Execute_Script usando ExecuteBlock: "))
        << e.what();
    EXPECT_NE(std::string(e.what()).find(". Linha: 4\rSql: EXECUTE BLOCK AS BEGIN\r\n"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(conta("BDCODIGO = 10"), 0);
  // Still one report: the failure that raised filed none of its own.
  EXPECT_EQ(incidentes("Executa_Script: "), 1) << "the block failure raises instead";
}

// Lines from `de` on, one per row.
Linhas insercoes(int de, int quantas) {
  // insercoes(1000, 3) gives the inserts of codes 1000, 1001 and 1002, each ending with ";".
  Linhas r;
  for (int i = 0; i < quantas; ++i) r.push_back(insert(de + i) + ";");
  return r;
}
Linhas atualizacoes(int de, int quantas, const std::string& texto) {
  // Updates the rows from `de` on to the text, one line per row; the rows must exist for an update
  // to change anything.
  Linhas r;
  for (int i = 0; i < quantas; ++i)
    r.push_back("update TSCRIPT_TESTE set BDTEXTO = '" + texto +
                "' where BDCODIGO = " + std::to_string(de + i) + ";");
  return r;
}

TEST_F(ScriptsTest, BlocksAsTheConnectionRunsThem) {
  // The module must be bound before conexaoDe() can give the connection to observe.
  auto c = ligado();
  // A block holds at most 256 lines and 256 of the engine's contexts: an
  // insert takes one, an update two.
  struct Caso {
    const char* nome;
    Linhas linhas;
    int modo;
    std::vector<std::pair<int, bool>> blocos;  // statement lines, run on another thread
  };
  Linhas seiscentas{"--USAREXECUTEBLOCK;"};
  // The marker plus 599 inserts make 600 lines, taking codes 1000 to 1598.
  for (const auto& l : insercoes(1000, 599)) seiscentas.push_back(l);
  Linhas trezentasMarcadas{"--USAREXECUTEBLOCK;"};
  for (const auto& l : atualizacoes(1000, 300, "m0")) trezentasMarcadas.push_back(l);
  // 127 updates take 254 contexts and 2 inserts take 2 more, filling 256, so the first block holds
  // 129 lines and the other 127 inserts form the second.
  Linhas mistas = atualizacoes(1000, 127, "mx");
  for (const auto& l : insercoes(2000, 129)) mistas.push_back(l);
  // Worked splits: 600 lines give 256+256+88. In mode 1, 257 inserts give 256 on the worker and 1
  // on the call's thread. 300 updates take two contexts each, so 128 per block, giving 128+128+44.
  // With the marker, which takes no context, the first block holds 129 lines.
  std::vector<Caso> casos = {
      {"mode 0, 600 lines with the marker", seiscentas, 0, {{256, false}, {256, false}, {88, false}}},
      {"mode 1, 257 lines", insercoes(1600, 257), 1, {{256, true}, {1, false}}},
      {"mode 0, 300 updates with the marker",
       trezentasMarcadas,
       0,
       {{129, false}, {128, false}, {44, false}}},
      {"mode 1, 300 updates", atualizacoes(1000, 300, "m1"), 1, {{128, true}, {128, true}, {44, false}}},
      {"mode 1, 127 updates then 129 inserts", mistas, 1, {{129, true}, {127, false}}},
  };
  for (const Caso& caso : casos) {
    Observador obs;
    obs.liga(conexaoDe(*c));
    // The observer is bound before the call, so every statement of this script is recorded and
    // nothing of earlier cases is.
    ASSERT_EQ(script(*c, caso.linhas, caso.modo), "") << caso.nome;
    // The calls run on the server's threads: none of them is this one.
    const auto blocos = obs.blocos(std::thread::id());
    ASSERT_EQ(blocos.size(), caso.blocos.size()) << caso.nome;
    // Only the line counts are compared, because the thread flag is always true with the default
    // id.
    for (size_t i = 0; i < blocos.size(); ++i) EXPECT_EQ(blocos[i].first, caso.blocos[i].first) << caso.nome;
    // The last block runs on the call's thread, the others on a worker.
    if (caso.modo == 1) {
      std::lock_guard l(obs.m);
      std::vector<std::thread::id> threads;
      for (const auto& [sql, t] : obs.vistos)
        if (sql.starts_with("EXECUTE BLOCK")) threads.push_back(t);
      // Compares the first block's thread with the last block's, which the server ran on different
      // threads.
      EXPECT_NE(threads.front(), threads.back()) << caso.nome;
    }
  }
  // Each script committed whole.
  EXPECT_EQ(conta("BDCODIGO between 1000 and 1598"), 599);
  EXPECT_EQ(conta("BDTEXTO = 'mx'"), 127);
  EXPECT_EQ(conta("BDTEXTO = 'm1'"), 300 - 127);
  EXPECT_EQ(conta("BDCODIGO between 2000 and 2128"), 129);
  // The session's queue runs a 300-line update file in blocks of its own.
  std::string arquivoAtualizacoes;
  // Lines end with CRLF in the file the queue reads.
  for (const auto& l : atualizacoes(1000, 300, "m2")) arquivoAtualizacoes += l + "\r\n";
  arquivo("m2.sql", arquivoAtualizacoes);
  // Mode 2 queues the file on the session's worker. The mode 5 call that follows returns only
  // after the queued work ran, so the count right after it sees all 300 rows.
  EXPECT_EQ(script(*c, {"12345/modulos/temp/m2.sql"}, 2), "");
  EXPECT_EQ(script(*c, {}, 5), "");
  EXPECT_EQ(conta("BDTEXTO = 'm2'"), 300);

  Observador obs;
  obs.liga(conexaoDe(*c));
  // A "~" inside a line becomes a carriage return in the statement, and a line holding just "~" is
  // not run.
  EXPECT_EQ(script(*c, {insert(20, "a~b"), "~"}), "");
  EXPECT_EQ(obs.textos(), Linhas{insert(20, "a\rb")}) << "the marker line is not run";
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 20"), "a\rb");

  Observador ponto;
  ponto.liga(conexaoDe(*c));
  // A last lone ";" is sent as SQL; it fails, and the failure rolls back insert(21) as well.
  EXPECT_NE(script(*c, {insert(21), ";"}), "") << "a last \";\" is run, and fails as SQL";
  EXPECT_EQ(ponto.textos(), (Linhas{insert(21), ";"}));
  EXPECT_EQ(conta("BDCODIGO = 21"), 0);
}

TEST_F(ScriptsTest, LargeInsertScriptsDropTheColumnListOnlyWhenItNamesEveryColumnInOrder) {
  auto c = ligado();
  // At 300 bytes of text each line is well over 300 bytes, so the 70,000-byte threshold is passed
  // after a couple of hundred lines.
  const std::string texto(300, 'y');
  // The two column lists differ only in the space before "values". The expected texts below show
  // the block keeps the list in one case and drops it in the other.
  for (const std::string colunas : {"(BDCODIGO, BDTEXTO)values ", "(BDCODIGO, BDTEXTO) values "}) {
    inst.executar("delete from TSCRIPT_TESTE");
    Linhas linhas;
    size_t total = 0;
    for (int i = 1; total < 70'000; ++i) {
      linhas.push_back("INSERT INTO TSCRIPT_TESTE " + colunas + "(" + std::to_string(i) + ", '" + texto +
                       "');");
      // Adds two bytes per line for the CRLF that ends it, so the total counts a script's size as
      // lines and line ends.
      total += linhas.back().size() + 2;
    }
    Observador obs;
    obs.liga(conexaoDe(*c));
    ASSERT_EQ(script(*c, linhas, 1), "") << colunas;
    EXPECT_EQ(conta(), static_cast<int>(linhas.size()));
    for (const std::string& sql : obs.textos()) {
      if (!sql.starts_with("EXECUTE BLOCK")) continue;
      // Without ") values" the list is dropped and leaves two spaces before "values(". With it,
      // the line reaches the block unchanged.
      const std::string esperado = colunas.find(") values") == std::string::npos
                                       ? "INSERT INTO TSCRIPT_TESTE  values(1, '"
                                       : "INSERT INTO TSCRIPT_TESTE " + colunas + "(1, '";
      EXPECT_NE(sql.find(esperado), std::string::npos) << colunas << sql.substr(0, 200);
      // Only the first block is checked; every block holds the same shape of line.
      break;
    }
  }

  // A block that fails on the worker fails the script: nothing stays.
  inst.executar("delete from TSCRIPT_TESTE");
  Linhas linhas;
  // 257 lines in mode 1, so the first 256 run as a block on a worker and the last one on the
  // call's thread.
  for (int i = 1; i <= 257; ++i) linhas.push_back(insert(i) + ";");
  // The sixth line repeats key 1 inside the worker's block. The whole script fails, and not even
  // the call thread's line stays.
  linhas[5] = insert(1) + ";";
  EXPECT_NE(script(*c, linhas, 1), "");
  EXPECT_EQ(conta(), 0);
}

TEST_F(ScriptsTest, ReferencedFilesRunAndGoOnlyInsideTheModulesTree) {
  auto c = ligado();
  // The file holds Win-1252 bytes; the row read back through isql is "ação", so the server
  // converted the text when it read the file.
  const fs::path f = arquivo("f.sql", toWin1252(insert(30, "ação")));
  EXPECT_EQ(script(*c, {"12345/modulos/temp/f.sql"}), "");
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 30"), "ação");
  // A referenced file that ran is deleted afterwards.
  EXPECT_FALSE(fs::exists(f));

  // Files the server may not read: the settings in the base folder, a path
  // climbing out, a link leaving the tree. Each runs as an inline line.
  const fs::path ini = instalacao() / "servidor" / "ServidorZYN.ini";
  const std::string configuracao = zyn::remote_methods::test::lerArquivo(ini);
  // The file outside the modules tree holds a valid insert, so a read of it would leave code 32 in
  // the table.
  std::ofstream(instalacao() / "fora.sql", std::ios::binary) << insert(32);
  fs::create_directories(modulos() / "temp");
  fs::create_symlink(instalacao() / "fora.sql", modulos() / "temp" / "link.sql");
  for (const std::string ref : {"12345/servidor/ServidorZYN.ini", "12345/modulos/../servidor/ServidorZYN.ini",
                                "12345/modulos/temp/link.sql"}) {
    Observador obs;
    obs.liga(conexaoDe(*c));
    EXPECT_NE(script(*c, {ref}), "") << ref;
    // The observer sees the reference text itself as the one statement, so nothing of the file was
    // read. That statement fails as SQL, hence the non-empty answer.
    EXPECT_EQ(obs.textos(), Linhas{ref}) << ref;
  }
  EXPECT_EQ(zyn::remote_methods::test::lerArquivo(ini), configuracao);
  EXPECT_EQ(zyn::remote_methods::test::lerArquivo(instalacao() / "fora.sql"), insert(32));
  EXPECT_TRUE(fs::is_symlink(modulos() / "temp" / "link.sql"));
  EXPECT_EQ(conta("BDCODIGO = 32"), 0);

  // The modules' own files inside the tree: programs, libraries, settings,
  // version files (any letter case, also behind a link) and executables are
  // neither read, echoed nor deleted, by any mode.
  const auto modulo = [&](const std::string& nome, const std::string& conteudo) {
    // Returns the path it wrote, so the loop below can check that each file is still there
    // afterwards.
    const fs::path p = modulos() / nome;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << conteudo;
    return p;
  };
  const std::string segredo = "[SERVER]\r\nDATABASE=segredo.fdb\r\n";
  const std::vector<fs::path> proprios = {modulo("ServerConfiguration.con", segredo),
                                          modulo("nivra.ver", "[Version]\r\nVersion=9.9\r\n"),
                                          modulo("NIVRA.VER", "[Version]\r\n"),
                                          modulo("bin/nivra.exe", "MZ"),
                                          modulo("bin/libzyn.so", "ELF"),
                                          modulo("bin/modulo.BPL", "x"),
                                          modulo("bin/util.dll", "x"),
                                          modulo("update.unx", "[UPDATE]\r\n"),
                                          modulo("config.ini", "[X]\r\n"),
                                          modulo("temp/roda.sql", insert(33))};
  // Gives an ordinary .sql file the owner's execute bit, so it is judged as an executable and not
  // run.
  fs::permissions(modulos() / "temp" / "roda.sql", fs::perms::owner_exec, fs::perm_options::add);
  // A .sql name inside temp that leads to a version file; the target's kind decides, not the
  // link's name.
  fs::create_symlink(modulos() / "nivra.ver", modulos() / "temp" / "versao.sql");
  std::vector<std::string> referencias;
  // Each reference is "12345/" plus the path from the installation folder, for example
  // "12345/modulos/bin/nivra.exe".
  for (const fs::path& p : proprios) referencias.push_back("12345/" + fs::relative(p, instalacao()).string());
  referencias.push_back("12345/modulos/temp/versao.sql");
  for (const std::string& ref : referencias) {
    // In modes 0 and 1 the reference line must be run as one SQL statement holding the reference.
    // In modes 4 and 5 only the answer is checked, for the file's contents.
    for (int modo : {0, 4, 5, 1}) {
      Observador obs;
      obs.liga(conexaoDe(*c));
      const std::string resposta = script(*c, {ref}, modo);
      if (modo == 0 || modo == 1) {
        const Linhas textos = obs.textos();
        ASSERT_EQ(textos.size(), 1u) << ref << " mode " << modo;
        EXPECT_NE(textos.front().find(ref), std::string::npos) << ref << " mode " << modo;
      }
      // Neither the configuration's database line nor the version line may come back in any
      // answer.
      EXPECT_EQ(resposta.find("DATABASE=segredo"), std::string::npos) << ref << " mode " << modo;
      EXPECT_EQ(resposta.find("Version=9.9"), std::string::npos) << ref << " mode " << modo;
    }
  }
  for (const fs::path& p : proprios) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(zyn::remote_methods::test::lerArquivo(modulos() / "ServerConfiguration.con"), segredo);
  EXPECT_TRUE(fs::is_symlink(modulos() / "temp" / "versao.sql"));
  // Code 33 would exist if the executable roda.sql had been run.
  EXPECT_EQ(conta("BDCODIGO = 33"), 0);
}

// A second name of a file (a hard link) passes every check of the path it
// is reached by, and a versioned library (libf.so.1) is a module's file all
// the same: neither is read, echoed, run nor deleted, by any mode.
TEST_F(ScriptsTest, HardLinksAndVersionedLibrariesAreNotScripts) {
  // Binds the module so each Observador below can watch this session's connection.
  auto c = ligado();
  const std::string segredo = "[SERVER]\r\nDATABASE=segredo.fdb\r\n";
  const fs::path configuracao = modulos() / "ServerConfiguration.con";
  fs::create_directories(modulos() / "bin");
  std::ofstream(configuracao, std::ios::binary) << segredo;
  const fs::path comum = arquivo("comum.sql", insert(34));
  std::vector<std::pair<fs::path, fs::path>> elos = {
      {configuracao, modulos() / "temp" / "configuracao.sql"},
      {instalacao() / "servidor" / "ServidorZYN.ini", modulos() / "temp" / "ini.sql"},
      {instalacao() / "servidor" / "secrets.conf", modulos() / "temp" / "segredos.sql"},
      {comum, modulos() / "temp" / "segundo-nome.sql"},
  };
  // Each second name sits in temp with a .sql name, while its first name lies outside temp or
  // outside the tree.
  for (const auto& [alvo, elo] : elos) fs::create_hard_link(alvo, elo);
  std::error_code mesmoDisco;
  // A hard link to the database file works only on the same file system. The error_code overload
  // keeps a failure from throwing, and the pair is kept only when the link was made.
  fs::create_hard_link(inst.db().file(), modulos() / "temp" / "banco.sql", mesmoDisco);
  if (!mesmoDisco) elos.emplace_back(inst.db().file(), modulos() / "temp" / "banco.sql");
  std::vector<fs::path> bibliotecas;
  for (const std::string nome : {"libf.so.1", "libf.so.1.2", "LIBG.SO.10"}) {
    bibliotecas.push_back(modulos() / "bin" / nome);
    // Each library holds a valid insert, so code 35 would appear if any of them ran.
    std::ofstream(bibliotecas.back(), std::ios::binary) << insert(35);
  }
  std::vector<std::string> referencias;
  for (const auto& par : elos)
    referencias.push_back("12345/" + fs::relative(par.second, instalacao()).string());
  for (const fs::path& p : bibliotecas)
    referencias.push_back("12345/" + fs::relative(p, instalacao()).string());
  for (const std::string& ref : referencias) {
    for (int modo : {0, 4, 5, 1}) {
      Observador obs;
      obs.liga(conexaoDe(*c));
      const std::string resposta = script(*c, {ref}, modo);
      if (modo == 0 || modo == 1) {
        const Linhas textos = obs.textos();
        ASSERT_EQ(textos.size(), 1u) << ref << " mode " << modo;
        EXPECT_NE(textos.front().find(ref), std::string::npos) << ref << " mode " << modo;
      }
      EXPECT_EQ(resposta.find("DATABASE="), std::string::npos) << ref << " mode " << modo;
      EXPECT_EQ(resposta.find("FIREBIRD_SYSDBA_PASSWORD"), std::string::npos) << ref << " mode " << modo;
    }
  }
  for (const auto& [alvo, elo] : elos) {
    EXPECT_TRUE(fs::exists(elo)) << elo;
    // A count of 2 means both names still exist: nothing was removed through either name.
    EXPECT_EQ(fs::hard_link_count(alvo), 2u) << alvo;
  }
  for (const fs::path& p : bibliotecas) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(zyn::remote_methods::test::lerArquivo(configuracao), segredo);
  EXPECT_EQ(conta("BDCODIGO in (34, 35)"), 0);

  // A file of one name still runs and goes.
  fs::remove(modulos() / "temp" / "segundo-nome.sql");
  EXPECT_EQ(script(*c, {"12345/modulos/temp/comum.sql"}), "");
  EXPECT_EQ(conta("BDCODIGO = 34"), 1);
  EXPECT_FALSE(fs::exists(comum));
}

// Someone who writes the modules share swaps a folder of the path for a
// link to a canary folder between the checks and the read or the removal:
// the file the checks judged is the one read and removed, and the canary's
// file, whose text a failing line would echo back, is neither read nor
// removed.
TEST_F(ScriptsTest, AFolderSwappedForALinkAfterTheChecksLeadsNowhereElse) {
  auto c = ligado();
  const fs::path canario = instalacao() / "canario";
  const fs::path pasta = modulos() / "lote";
  const fs::path afastada = modulos() / "lote-original";
  const std::string segredo = "SEGREDO DO CANARIO";
  std::atomic<bool> trocar{false};
  // Runs after the server's checks of each file. exchange(false) lets the swap happen once per
  // case and only for f.sql, and it tells the test that the swap ran.
  globais.scripts().setAposVerificarArquivo([&](const fs::path& caminho) {
    if (caminho.filename() != "f.sql" || !trocar.exchange(false)) return;
    // Moves the checked folder aside and puts a link to the canary in its place, so the same path
    // now leads into the canary folder.
    fs::rename(pasta, afastada);
    fs::create_directory_symlink(canario, pasta);
  });
  struct Caso {
    const char* nome;
    int modo;
  };
  for (const Caso& caso : {Caso{"read and removed (mode 0)", 0}, Caso{"removed (mode 4)", 4}}) {
    SCOPED_TRACE(caso.nome);
    // Removes what is left at the folder's path from the previous case, which is the directory
    // link, without touching its target.
    fs::remove(pasta);
    fs::remove_all(afastada);
    fs::create_directories(pasta);
    fs::create_directories(canario);
    // Gives each mode its own code, 60 for mode 0 and 64 for mode 4.
    std::ofstream(pasta / "f.sql", std::ios::binary) << insert(60 + caso.modo);
    std::ofstream(canario / "f.sql", std::ios::binary) << segredo;
    trocar = true;
    const std::string resposta = script(*c, {"12345/modulos/lote/f.sql"}, caso.modo);
    EXPECT_FALSE(trocar) << "the swap ran";
    EXPECT_EQ(resposta.find(segredo), std::string::npos) << resposta;
    EXPECT_EQ(zyn::remote_methods::test::lerArquivo(canario / "f.sql"), segredo) << "the canary stays";
    // The file in the moved folder is gone, so the removal reached the file that was checked
    // although its folder had moved.
    EXPECT_FALSE(fs::exists(afastada / "f.sql")) << "the file checked goes";
  }
  globais.scripts().setAposVerificarArquivo({});
  // Code 60 is mode 0's insert; it ran from the file that was checked, not from the canary's text.
  EXPECT_EQ(conta("BDCODIGO = 60"), 1) << "the lines checked ran";
}

// What a line reads takes contexts of the engine besides the statement's
// own: each shape fills a block to the most lines the engine takes (one
// more fails it with "Too many Contexts") and its next line starts another.
TEST_F(ScriptsTest, BlocksCountTheContextsOfWhatEachLineReads) {
  auto c = ligado();
  // Row 1 is the row that the shapes reading a table match or read from.
  inst.executar("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (1, 'um')");
  struct Forma {
    const char* nome;
    std::function<std::string(int)> linha;
    int limite;  // lines of one block, as measured on the engine
  };
  // Turns a line index into digits; shapes that use it put the index into the keys they touch.
  const auto n = [](int i) { return std::to_string(i); };
  const std::vector<Forma> formas = {
      {"MERGE from a select of RDB$DATABASE, both WHENs",
       [&](int i) {
         return "merge into TSCRIPT_TESTE t using (select " + n(10000 + i) +
                " as C from RDB$DATABASE) s on t.BDCODIGO = s.C when matched then update set BDTEXTO = 'a' "
                "when not matched then insert (BDCODIGO, BDTEXTO) values (s.C, 'a');";
       },
       64},
      {"MERGE from a table, both WHENs",
       [&](int) {
         return "merge into TSCRIPT_TESTE t using RDB$DATABASE s on t.BDCODIGO = 1 when matched then update "
                "set "
                "BDTEXTO = 'b' when not matched then insert (BDCODIGO, BDTEXTO) values (1, 'b');";
       },
       64},
      {"MERGE from a table, one WHEN",
       [&](int) {
         return "MERGE INTO TSCRIPT_TESTE T USING TSCRIPT_TESTE S ON T.BDCODIGO = S.BDCODIGO AND S.BDCODIGO "
                "= 1 "
                "WHEN MATCHED THEN UPDATE SET BDTEXTO = 'c';";
       },
       85},
      {"UPDATE ... IN (SELECT ...)",
       [&](int i) {
         return "update TSCRIPT_TESTE set BDTEXTO = 'd' where BDCODIGO in (select BDCODIGO from "
                "TSCRIPT_TESTE "
                "where BDCODIGO = " +
                n(10000 + i) + ");";
       },
       85},
      {"UPDATE ... IN (SELECT ... JOIN ...)",
       [&](int i) {
         return "update TSCRIPT_TESTE set BDTEXTO = 'e' where BDCODIGO in (select a.BDCODIGO from "
                "TSCRIPT_TESTE a "
                "join TSCRIPT_TESTE b on b.BDCODIGO = a.BDCODIGO where a.BDCODIGO = " +
                n(10000 + i) + ");";
       },
       64},
      {"nested IN (SELECT ...)",
       [&](int i) {
         return "update TSCRIPT_TESTE set BDTEXTO = 'f' where BDCODIGO in (select BDCODIGO from "
                "TSCRIPT_TESTE "
                "where BDCODIGO in (select BDCODIGO from TSCRIPT_TESTE where BDCODIGO = " +
                n(10000 + i) + "));";
       },
       64},
      {"INSERT ... SELECT ... JOIN",
       [&](int i) {
         return "insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) select a.BDCODIGO + " + n(20000 + i) +
                ", 'g' from TSCRIPT_TESTE a join TSCRIPT_TESTE b on b.BDCODIGO = a.BDCODIGO where a.BDCODIGO "
                "= 1;";
       },
       85},
      {"UPDATE SET x = (SELECT ...)",
       [&](int i) {
         return "update TSCRIPT_TESTE set BDTEXTO = (select first 1 BDTEXTO from TSCRIPT_TESTE where "
                "BDCODIGO = 1) "
                "where BDCODIGO = " +
                n(10000 + i) + ";";
       },
       85},
      {"an aggregate",
       [&](int) {
         return "update TSCRIPT_TESTE set BDTEXTO = 'h' where BDCODIGO = (select max(BDCODIGO) from "
                "TSCRIPT_TESTE);";
       },
       64},
      {"INSERT ... SELECT ... UNION",
       [&](int i) {
         return "insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) select BDCODIGO + " + n(30000 + i) +
                ", 'i' from TSCRIPT_TESTE where BDCODIGO = 1 union all select BDCODIGO + " + n(40000 + i) +
                ", 'i' from TSCRIPT_TESTE where BDCODIGO = 1;";
       },
       64},
      {"UPDATE OR INSERT reading a table",
       [&](int i) {
         return "update or insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (" + n(50000 + i) +
                ", (select first 1 BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 1)) matching (BDCODIGO);";
       },
       51},
      {"DELETE", [&](int i) { return "delete from TSCRIPT_TESTE where BDCODIGO = " + n(60000 + i) + ";"; },
       256},
      {"DELETE ... IN (SELECT ...)",
       [&](int i) {
         return "delete from TSCRIPT_TESTE where BDCODIGO in (select BDCODIGO from TSCRIPT_TESTE where "
                "BDCODIGO "
                "= " +
                n(60000 + i) + ");";
       },
       128},
  };
  for (const Forma& forma : formas) {
    for (int modo : {1, 0}) {
      Linhas linhas;
      if (modo == 0) linhas.emplace_back("--USAREXECUTEBLOCK;");
      // Each script has limite+1 lines, one more than a block takes. Mode 0 shifts the index by
      // 1000, so its rows differ from mode 1's for shapes that use the index.
      for (int i = 0; i <= forma.limite; ++i) linhas.push_back(forma.linha(i + (modo == 0 ? 1000 : 0)));
      Observador obs;
      obs.liga(conexaoDe(*c));
      EXPECT_EQ(script(*c, linhas, modo), "") << forma.nome << " mode " << modo;
      // Mode 0's marker is a line of the first block that takes no context;
      // a block holds 256 lines at most all the same.
      std::vector<int> linhasDosBlocos;
      for (const auto& bloco : obs.blocos(std::thread::id())) linhasDosBlocos.push_back(bloco.first);
      // Worked splits: DELETE with limite 256 gives 257 lines in mode 1, split 256+1, and 258
      // lines in mode 0, split min(257, 256)=256 and 2. A MERGE with limite 64 gives 64+1 in mode
      // 1 and 65+1 in mode 0.
      const int primeiro = std::min(forma.limite + (modo == 0 ? 1 : 0), remote_methods::kLinhasPorBloco);
      EXPECT_EQ(linhasDosBlocos, (std::vector<int>{primeiro, static_cast<int>(linhas.size()) - primeiro}))
          << forma.nome << " mode " << modo;
    }
  }
  // The first MERGE in mode 1 touched codes 10000 to 10064, and its "not matched" branch inserted
  // all 65.
  EXPECT_EQ(conta("BDCODIGO between 10000 and 10064"), 65) << "the first MERGE script committed whole";
}

TEST_F(ScriptsTest, SessionScriptTransactionSpansCallsAndEndsOnFailure) {
  auto c = ligado();
  // Writes the lines into a temp file and runs it through the session's script transaction by
  // reference; it returns the call's text, which is empty on success.
  const auto trans = [&](const std::string& nome, const Linhas& linhas) {
    std::string texto;
    for (const auto& l : linhas) texto += l + "\r\n";
    arquivo(nome, texto);
    return chama(*c, "ExecutaScriptTrans", {arr({"12345/modulos/temp/" + nome}), JsonValue::string("pilha")})
        .back()
        .text();
  };
  // Lasts over the calls that follow until the commit, so rows written through it stay uncommitted
  // in between.
  chama(*c, "ExecutaScriptTrans_StartTransaction");
  EXPECT_EQ(trans("a.sql", {insert(40)}), "");
  EXPECT_EQ(trans("b.sql", {insert(41)}), "");
  EXPECT_EQ(conta("BDCODIGO in (40, 41)"), 0) << "invisible outside before the commit";
  chama(*c, "ExecutaScriptTrans_Commit");
  EXPECT_EQ(conta("BDCODIGO in (40, 41)"), 2);

  chama(*c, "ExecutaScriptTrans_StartTransaction");
  EXPECT_EQ(trans("c.sql", {insert(42)}), "");
  // Code 40 was committed above, so this insert fails. The failure ends the transaction and undoes
  // c.sql's row as well.
  const std::string falha = trans("d.sql", {insert(40)});
  EXPECT_NE(falha.find(" Sql problemático: " + insert(40) + "\r\n,  Sql completo: "), std::string::npos)
      << falha;
  EXPECT_EQ(incidentes("ExecutaScriptTrans: "), 1);
  EXPECT_EQ(conta("BDCODIGO = 42"), 0) << "the earlier call is undone too";
  // After a failure no transaction is open, and the call answers with this text instead of
  // raising.
  EXPECT_EQ(trans("e.sql", {insert(43)}), "Não foi chamado ExecutaScriptTrans_StartTransaction primeiro");

  chama(*c, "ExecutaScriptTrans_StartTransaction");
  try {
    // With the marker, the duplicate fails inside a block and throws. A new StartTransaction below
    // succeeds, so this failure ended the transaction as well.
    trans("f.sql", {"--USAREXECUTEBLOCK;", insert(44), insert(44)});
    FAIL();
  } catch (const rpc::RemoteException& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Erro em ExecutaScriptTrans usando ExecuteBlock: "))
        << e.what();
  }
  chama(*c, "ExecutaScriptTrans_StartTransaction");
  try {
    // A second StartTransaction while one is open raises.
    chama(*c, "ExecutaScriptTrans_StartTransaction");
    FAIL();
  } catch (const rpc::RemoteException& e) {
    EXPECT_EQ(std::string(e.what()), "Só se pode chamar 1 ExecutaScriptTrans_StartTransaction");
  }

  // With one open, Executa_Script writes into it, or commits its own.
  EXPECT_EQ(script(*c, {insert(45)}, 0, false), "");
  EXPECT_EQ(script(*c, {insert(46)}, 0, true), "");
  // Row 45 went into the open transaction and is not visible yet. Row 46 was committed by its own
  // transaction.
  EXPECT_EQ(conta("BDCODIGO = 45"), 0);
  EXPECT_EQ(conta("BDCODIGO = 46"), 1);
  EXPECT_EQ(trans("g.sql", {insert(47)}), "");
  chama(*c, "ExecutaScriptTrans_Commit");
  // One commit makes both 45 and 47 visible, since both went through the same open transaction.
  EXPECT_EQ(conta("BDCODIGO in (45, 47)"), 2);

  // A session that ends with one open leaves nothing.
  chama(*c, "ExecutaScriptTrans_StartTransaction");
  EXPECT_EQ(trans("h.sql", {insert(48)}), "");
  c->close();
  // Waits for the server to drop the session; the open transaction is undone with it, so row 48
  // never commits.
  EXPECT_TRUE(esperar([&] { return server_->sessionCount() == 0; }));
  EXPECT_EQ(conta("BDCODIGO = 48"), 0);
}

TEST_F(ScriptsTest, TheTransactionOfASessionWhoseModuleWentFirstIsNotTouchedAgain) {
  // The method object is older than the module: the module goes first at
  // the session's end and closes the connection under the transaction.
  auto c = cliente();
  // This first call creates the method object before the module exists; ligado() is not used here
  // because it would create the module first.
  chama(*c, "GetCodigoAlteracoesGlobais");
  c->call("TModuloScripts", "Sessao", {});
  chama(*c, "ExecutaScriptTrans_StartTransaction");
  arquivo("i.sql", insert(49) + "\r\n");
  // An empty stack text is passed; the call's result is not checked here.
  chama(*c, "ExecutaScriptTrans", {arr({"12345/modulos/temp/i.sql"}), JsonValue::string("")});
  c->close();
  EXPECT_TRUE(esperar([&] { return server_->sessionCount() == 0; }));
  EXPECT_EQ(conta("BDCODIGO = 49"), 0);
}

TEST_F(ScriptsTest, ConfirmedExecutionAndTextBlobs) {
  auto c = ligado();
  // The duplicate's error is the one element returned, and the other two statements committed
  // anyway.
  const auto r = chama(*c, "Executa_Confirmando", {arr({insert(50), insert(50), insert(51)})}).back();
  ASSERT_EQ(r.elements().size(), 1u) << r.toJson();
  EXPECT_NE(r.elements()[0].text().find("PK_TSCRIPT_TESTE"), std::string::npos);
  EXPECT_EQ(conta("BDCODIGO in (50, 51)"), 2);

  // The named parameter gets the lines joined with CRLF. For example, {"a", "b"} becomes
  // "a\r\nb\r\n", which is 6 bytes.
  const auto blob = [&](int codigo, const Linhas& linhas) {
    return chama(*c, "Executa_Script_TextBlobField",
                 {JsonValue::string("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (" +
                                    std::to_string(codigo) + ", :TEXTO)"),
                  JsonValue::string("TEXTO"), arr(linhas)})
        .back()
        .text();
  };
  EXPECT_EQ(blob(60, {"a", "b"}), "");
  EXPECT_EQ(inst.escalar("select octet_length(BDTEXTO) from TSCRIPT_TESTE where BDCODIGO = 60"), "6");
  EXPECT_EQ(blob(61, {"ção"}), "");
  // "ção" plus CRLF is 5 bytes stored, so the text is kept in one byte per character.
  EXPECT_EQ(inst.escalar("select octet_length(BDTEXTO) from TSCRIPT_TESTE where BDCODIGO = 61"), "5");
  // The first two bytes are 231 and 227, the Win-1252 codes of "ç" and "ã", read as octets so no
  // conversion hides them.
  EXPECT_EQ(inst.escalar(
                "select ascii_val(cast(substring(BDTEXTO from 1 for 1) as char(1) character set octets)) "
                "|| ',' || ascii_val(cast(substring(BDTEXTO from 2 for 1) as char(1) character set octets)) "
                "from TSCRIPT_TESTE where BDCODIGO = 61"),
            "231,227");
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 61"), "ção\r\n");
  // The key violation comes back as text that begins with the engine's message.
  EXPECT_TRUE(blob(60, {"c"}).starts_with("violation of PRIMARY or UNIQUE KEY"))
      << "no exception reaches the client";
}

int attachments(remote_methods::test::InstalacaoTeste& inst) {
  // Counts the attachments that are not the engine's own; the queue test compares it before and
  // after the worker ends.
  return std::stoi(inst.escalar("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0"));
}

TEST_F(ScriptsTest, TheSessionsQueueRunsInOrderAndItsWorkerEnds) {
  auto c = ligado();
  // Mode 2 queues the lines on the session's worker and returns at once with an empty answer.
  EXPECT_EQ(script(*c, {insert(70, "1") + ";"}, 2), "");
  EXPECT_EQ(script(*c, {"update TSCRIPT_TESTE set BDTEXTO = BDTEXTO || '2' where BDCODIGO = 70;"}, 2), "");
  // The worker connects when it takes its first script: count once it ran.
  ASSERT_TRUE(esperar([&] {
    return inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 70") == "12";
  })) << "the worker ran the queue";
  const int comWorker = attachments(inst);
  // Mode 5 ends the session's worker; the count drops by one attachment after that.
  EXPECT_EQ(script(*c, {}, 5), "");

  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 70"), "12");
  // The engine drops the worker's attachment shortly after the worker ends.
  EXPECT_TRUE(esperar([&] { return attachments(inst) == comWorker - 1; }))
      << "the worker's attachment is gone";

  // A failure is kept for the next mode 2 and mode 5.
  EXPECT_EQ(script(*c, {insert(70) + ";"}, 2), "");
  // The failure is returned by a later mode 2 call. The loop retries until it shows, since the
  // worker runs on its own time; the queued update matches no row.
  EXPECT_TRUE(
      esperar([&] { return script(*c, {"update TSCRIPT_TESTE set BDTEXTO = 'x' where 1 = 0;"}, 2) != ""; }));
  // Mode 5 also returns the kept failure.
  EXPECT_NE(script(*c, {}, 5), "");

  // Queued before the session ends: it still runs, then the worker ends.
  EXPECT_EQ(script(*c, {insert(71) + ";"}, 2), "");
  // Closing the session does not drop what is already queued: row 71 is written afterwards.
  c->close();
  EXPECT_TRUE(esperar([&] { return conta("BDCODIGO = 71") == 1; }));
  EXPECT_TRUE(esperar([&] { return globais.scripts().workersAtivos() == 0; }));
}

// Whether a statement holding the text waits in the engine (on a row lock).
bool esperaNoBanco(remote_methods::test::InstalacaoTeste& inst, const std::string& texto) {
  // Matches statements whose text holds the given fragment and counts those in state 1; any count
  // but "0" answers true.
  return inst.escalar(
             "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$SQL_TEXT containing '" + texto +
             "'") != "0";
}

TEST_F(ScriptsTest, TheRestartNoticeLeavesTheScriptWorkersToFinishTheirWork) {
  // Binds the update coordination to the test's named locks, the fixture's threads and a worker
  // executable name made unique by the process id.
  platform::NamedLocks travas{inst.pasta() / "run", clock, sistema};
  remote_methods::CoordenacaoAtualizacao::Ligacoes ligacoes;
  ligacoes.travas = &travas;
  ligacoes.threads = &threads;
  ligacoes.executavelWorker = "nenhum-worker-" + std::to_string(::getpid());
  globais.atualizacao().ligar(ligacoes);
  auto c = ligado();

  // The session's queue: its worker outlives the notice and runs what follows.
  EXPECT_EQ(script(*c, {insert(300) + ";"}, 2), "");
  // The notice comes between two queued scripts; the second still runs on the same session's
  // queue.
  chama(*c, "notificarReinicio");
  EXPECT_EQ(script(*c, {insert(301) + ";"}, 2), "");
  EXPECT_EQ(script(*c, {}, 5), "");
  EXPECT_EQ(conta("BDCODIGO in (300, 301)"), 2);

  // A statement list whose second statement waits on the test's row lock
  // while the notice comes: all of it commits once the lock goes.
  inst.executar(insert(310));
  // The second connection's open transaction holds a lock on row 310, so the list's update waits
  // on it.
  auto dono = inst.conexao();
  TDBXTransaction* trava = dono->BeginTransaction();
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 310");
  chama(*c, "Executa_Script_Asyncrono",
        {arr({insert(311), "update TSCRIPT_TESTE set BDTEXTO = 'lista' where BDCODIGO = 310", insert(312)})});
  // Waits until the list's update is blocked in the engine before sending the notice, so the
  // notice meets a running list.
  ASSERT_TRUE(esperar([&] { return esperaNoBanco(inst, "'lista'"); }));
  chama(*c, "notificarReinicio");
  // Releasing the lock lets the list finish; it commits all three statements, including the
  // 'lista' update.
  dono->RollbackFreeAndNil(trava);
  EXPECT_TRUE(esperar([&] { return globais.scripts().wThreadExecCount() == 0; }));
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 310"), "lista");
  EXPECT_EQ(conta("BDCODIGO in (311, 312)"), 2);
}

// The service's stop while a statement list waits on a row lock: its running
// statement is cancelled and the whole list is rolled back, never the part
// around the cancelled statement committed; one line in the message log
// says so. A statement's own error still leaves the others to commit.
TEST_F(ScriptsTest, TheServiceStopRollsARunningStatementListBackWhole) {
  gravaMensagens();
  auto c = ligado();
  inst.executar(insert(400));
  auto dono = inst.conexao();
  TDBXTransaction* trava = dono->BeginTransaction();
  // The test's open update holds row 400, so the list's second statement blocks on it.
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 400");
  chama(*c, "Executa_Script_Asyncrono",
        {arr({insert(401), "update TSCRIPT_TESTE set BDTEXTO = 'lista' where BDCODIGO = 400", insert(402)})});
  ASSERT_TRUE(esperar([&] { return esperaNoBanco(inst, "'lista'"); }));
  // Stops the workers while the update waits. The row lock is released only afterwards, so the
  // update cannot finish first.
  globais.scripts().paraWorkers();
  dono->RollbackFreeAndNil(trava);
  EXPECT_EQ(globais.scripts().wThreadExecCount(), 0);
  EXPECT_EQ(conta("BDCODIGO in (401, 402)"), 0);
  // Row 400 keeps the text insert() gave it, so neither the list's update nor the test's
  // rolled-back one stayed.
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 400"), "x");
  EXPECT_EQ(lidas(), (Linhas{"Executa_Script_Asyncrono: lista de 3 comando(s) não executada (parada do "
                             "serviço)."}));

  // After the stop a list runs as before: a bad statement is skipped.
  chama(*c, "Executa_Script_Asyncrono", {arr({insert(403), "isto não é SQL", insert(404)})});
  EXPECT_TRUE(esperar([&] { return conta("BDCODIGO in (403, 404)") == 2; }));
}

// A list that did not run whole writes one line to the message log: its
// size, how many failed and the first error. A lost attachment stops the
// list there (the statements after it are not tried) and nothing of it is
// kept; the slot's next list runs on a new attachment.
TEST_F(ScriptsTest, AStatementListThatFailedSaysSoAndALostAttachmentStopsIt) {
  gravaMensagens();
  using ::testing::AllOf;
  using ::testing::ElementsAre;
  using ::testing::HasSubstr;
  using ::testing::StartsWith;
  auto c = ligado();

  // Two of the four statements fail: the line that is not SQL and the second insert of code 420.
  chama(*c, "Executa_Script_Asyncrono", {arr({insert(420), "isto não é SQL", insert(421), insert(420)})});
  EXPECT_TRUE(esperar([&] { return !lidas().empty(); })) << "a line for the failed list";
  EXPECT_THAT(lidas(),
              ElementsAre(AllOf(
                  StartsWith("Executa_Script_Asyncrono: lista de 4 comando(s), 2 com erro; primeiro erro: "),
                  HasSubstr("Token unknown"), ::testing::Not(HasSubstr("\n")),
                  ::testing::Not(HasSubstr("nada foi gravado")))));
  EXPECT_TRUE(esperar([&] { return globais.scripts().wThreadExecCount() == 0; }));
  // Rows 420 and 421 stay committed despite the two failures.
  EXPECT_EQ(conta("BDCODIGO in (420, 421)"), 2) << "what succeeded is committed";

  // The second statement waits on the test's row lock when its attachment
  // is deleted from another connection.
  esquece();
  inst.executar(insert(430));
  auto dono = inst.conexao();
  TDBXTransaction* trava = dono->BeginTransaction();
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 430");
  chama(*c, "Executa_Script_Asyncrono",
        {arr({insert(431), "update TSCRIPT_TESTE set BDTEXTO = 'cortada' where BDCODIGO = 430", insert(432),
              insert(433), insert(434)})});
  ASSERT_TRUE(esperar([&] { return esperaNoBanco(inst, "'cortada'"); }));
  // Deleting the attachment's row in the monitoring table cuts that attachment. The subquery picks
  // the attachment whose waiting statement is the 'cortada' update and leaves this connection out.
  inst.executar(
      "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID in (select MON$ATTACHMENT_ID from MON$STATEMENTS "
      "where MON$STATE = 1 and MON$ATTACHMENT_ID <> current_connection and MON$SQL_TEXT containing "
      "'BDTEXTO = ''cortada''')");
  EXPECT_TRUE(esperar([&] { return globais.scripts().wThreadExecCount() == 0; }));
  dono->RollbackFreeAndNil(trava);
  // Of five statements, the update failed with the lost connection and the three after it were not
  // tried; the insert before it was not kept either.
  EXPECT_THAT(lidas(), ElementsAre(AllOf(StartsWith("Executa_Script_Asyncrono: lista de 5 comando(s), 1 com "
                                                    "erro, interrompida pela perda da conexão com o banco (3 "
                                                    "não executado(s)); primeiro erro: "),
                                         HasSubstr("; nada foi gravado ("))));
  EXPECT_EQ(conta("BDCODIGO between 431 and 434"), 0);

  // Runs on a new attachment, since the earlier one was cut.
  chama(*c, "Executa_Script_Asyncrono", {arr({insert(435)})});
  EXPECT_TRUE(esperar([&] { return conta("BDCODIGO = 435") == 1; })) << "the slot's next list";
  EXPECT_TRUE(esperar([&] { return globais.scripts().wThreadExecCount() == 0; }));
  // Still the one line of the cut list: the successful list added none.
  EXPECT_EQ(lidas().size(), 1u) << "a list that ran whole writes no line";
}

TEST_F(ScriptsTest, AScriptTheSessionsWorkerNeverRanIsAFailureAndModeTwoStartsANewWorker) {
  auto c = ligado();
  inst.executar(insert(320));
  auto dono = inst.conexao();
  TDBXTransaction* trava = dono->BeginTransaction();
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 320");
  // The queued update waits on the test's row lock, so the worker cannot reach the second script.
  EXPECT_EQ(script(*c, {"update TSCRIPT_TESTE set BDTEXTO = 'fila' where BDCODIGO = 320;"}, 2), "");
  EXPECT_EQ(script(*c, {insert(321) + ";"}, 2), "");
  ASSERT_TRUE(esperar([&] { return esperaNoBanco(inst, "'fila'"); }));
  // The service's stop ends the worker with its second script still queued.
  globais.scripts().paraWorkers();
  dono->RollbackFreeAndNil(trava);

  const std::string naoExecutado(remote_methods::kScriptNaoExecutado);
  // The next mode 2 call returns the text for the script that never ran, and queues its own script
  // on a new worker.
  EXPECT_EQ(script(*c, {insert(322) + ";"}, 2), naoExecutado) << "the last failure stays the session's";
  EXPECT_EQ(script(*c, {}, 5), naoExecutado);
  EXPECT_EQ(conta("BDCODIGO = 321"), 0);
  EXPECT_EQ(conta("BDCODIGO = 322"), 1) << "a new worker ran it";
  // The cancelled update left row 320 as insert() wrote it.
  EXPECT_EQ(inst.escalar("select BDTEXTO from TSCRIPT_TESTE where BDCODIGO = 320"), "x");
}

TEST_F(ScriptsTest, StatementListsRunOnEightPooledWorkers) {
  auto c = ligado();
  // The call returns an empty text at once; the bad middle line does not stop its neighbours from
  // committing.
  EXPECT_EQ(
      chama(*c, "Executa_Script_Asyncrono", {arr({insert(80), "isto não é SQL", insert(81)})}).back().text(),
      "");
  EXPECT_TRUE(esperar([&] { return conta("BDCODIGO in (80, 81)") == 2; }));

  // The test holds a row lock; eight workers wait on it, a ninth call waits
  // for a free slot.
  inst.executar(insert(90));
  auto dono = inst.conexao();
  TDBXTransaction* trava = dono->BeginTransaction();
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 90");
  for (int i = 0; i < 8; ++i)
    chama(*c, "Executa_Script_Asyncrono",
          {arr({"update TSCRIPT_TESTE set BDTEXTO = 'w' where BDCODIGO = 90"})});
  // Eight immediately after the calls, so each call returned only once its list held a slot.
  EXPECT_EQ(globais.scripts().wThreadExecCount(), 8);
  // Runs on another thread because the ninth call blocks until a slot frees, and the test thread
  // must release the lock.
  auto nona = std::async(std::launch::async, [&] {
    return chama(*c, "Executa_Script_Asyncrono", {arr({insert(91)})}).back().text();
  });
  // Still blocked after 300 ms, so the ninth call waited for a slot rather than failing.
  EXPECT_EQ(nona.wait_for(300ms), std::future_status::timeout) << "no slot is free";
  dono->RollbackFreeAndNil(trava);
  EXPECT_EQ(nona.get(), "");
  EXPECT_TRUE(
      esperar([&] { return conta("BDCODIGO = 91") == 1 && globais.scripts().wThreadExecCount() == 0; }));
}

TEST_F(ScriptsTest, OperationLocksBetweenTwoSessionsAndTheirEnd) {
  auto a = ligado();
  auto b = ligado();
  // Succeeds with an empty text; a call that finds the lock held returns the holder's name
  // instead, as the next call shows.
  EXPECT_EQ(
      chama(*a, "AddBloqueioInicioApuracao", {json("5"), json("7"), JsonValue::string("O'Neil"), json("1")})
          .back()
          .text(),
      "");
  EXPECT_EQ(
      chama(*b, "AddBloqueioInicioApuracao", {json("5"), json("7"), JsonValue::string("Bia"), json("2")})
          .back()
          .text(),
      "O'Neil");
  EXPECT_TRUE(
      chama(*a, "AddBloqueioInicioContabilizacao", {json("5"), json("1"), json("100")}).back().asBool());
  // The other session cannot take the same lock and gets false.
  EXPECT_FALSE(
      chama(*b, "AddBloqueioInicioContabilizacao", {json("5"), json("1"), json("200")}).back().asBool());
  EXPECT_TRUE(
      chama(*a, "VerifyBloqueioInicioContabilizacao", {json("5"), json("9"), json("100")}).back().asBool());
  EXPECT_FALSE(
      chama(*b, "VerifyBloqueioInicioContabilizacao", {json("5"), json("9"), json("200")}).back().asBool());
  // Session b removes the lock that a holds; the table is empty afterwards, so removal does not
  // check the owner.
  chama(*b, "RemoveBloqueioInicioContabilizacao", {json("5"), json("1"), json("200")});
  EXPECT_EQ(inst.escalar("select count(*) from TBLOQ_INICIO_CONTABILIZACAO"), "0")
      << "another process releases it";
  EXPECT_TRUE(
      chama(*a, "AddBloqueioInicioContabilizacao", {json("5"), json("1"), json("100")}).back().asBool());
  chama(*b, "AddBloqueioInicioApuracao", {json("6"), json("7"), JsonValue::string("Bia"), json("2")});

  const JsonValue data = JsonValue::string("2024-03-31T00:00:00.000");
  chama(*a, "AddBloqueio_CentralConciliacoes", {json("5"), json("10"), data, json("33"), json("0")});
  chama(*b, "AddBloqueio_CentralConciliacoes", {json("6"), json("10"), data, json("44"), json("0")});
  // The check made from session b finds a's lock on company 5 and returns a's user, 33.
  EXPECT_EQ(
      chama(*b, "VerifyBloqueio_CentralConciliacoes", {json("5"), json("10"), data, json("7")}).back().text(),
      "33");

  a->close();
  // Closing a removes a's locks in the session-end hook. Only b's company-6 row stays, and the
  // hook runs on the server's time, hence the wait.
  EXPECT_TRUE(
      esperar([&] { return inst.escalar("select count(*) from VLAL_TBLOQ_INICIO_APURACAO") == "1"; }));
  EXPECT_EQ(inst.escalar("select BDCODEMP from VLAL_TBLOQ_INICIO_APURACAO"), "6");
  EXPECT_EQ(inst.escalar("select count(*) from TBLOQ_INICIO_CONTABILIZACAO"), "0");
  // Only b's conciliation lock, with user 44, is left.
  const auto restantes = globais.conciliacoes().bloqueios();
  ASSERT_EQ(restantes.size(), 1u);
  EXPECT_EQ(restantes[0].FCodUsu, 44);
}

// A connection that sends "Wallpaper" is no session (no slot, no live row),
// but the locks it takes name a number of its own and go when it ends.
TEST_F(ScriptsTest, AWallpaperConnectionsLocksCarryANumberOfItsOwnAndGoWithIt) {
  auto sessao = ligado();
  chama(*sessao, "AddBloqueioInicioApuracao", {json("6"), json("7"), JsonValue::string("Bia"), json("2")});
  // Counts the live-session rows under the table's lock before the Wallpaper connection exists.
  const auto vivasAntes = [&] {
    std::lock_guard lock(vivas.CDS_CS());
    return vivas.rows().size();
  }();
  auto opcoes = clientOptions(rpc::test::kUser, rpc::test::kKey);
  // The same properties an ordinary session sends, plus "Wallpaper".
  opcoes.properties = {{"client_currentuser", "maria"},
                       {"client_computer", "PC-01"},
                       {"remoteProcess_and_PID", "nivra.exe;4321"},
                       {"Wallpaper", "1"}};
  auto papel = std::make_unique<rpc::RpcClient>(opcoes);
  EXPECT_EQ(chama(*papel, "AddBloqueioInicioApuracao",
                  {json("5"), json("7"), JsonValue::string("Papel"), json("1")})
                .back()
                .text(),
            "");
  EXPECT_TRUE(
      chama(*papel, "AddBloqueioInicioContabilizacao", {json("5"), json("1"), json("100")}).back().asBool());
  chama(*papel, "AddBloqueio_CentralConciliacoes",
        {json("5"), json("10"), JsonValue::string("2024-03-31T00:00:00.000"), json("33"), json("0")});
  const std::string deSessao =
      inst.escalar("select BDCODSESSAO from VLAL_TBLOQ_INICIO_APURACAO where BDCODEMP = 6");
  const std::string dePapel =
      inst.escalar("select BDCODSESSAO from VLAL_TBLOQ_INICIO_APURACAO where BDCODEMP = 5");
  // The Wallpaper connection's locks carry a non-zero number that differs from the ordinary
  // session's number.
  EXPECT_NE(dePapel, "0");
  EXPECT_NE(dePapel, deSessao);
  EXPECT_EQ(inst.escalar("select BDCODSESSAO from TBLOQ_INICIO_CONTABILIZACAO"), dePapel);
  {
    std::lock_guard lock(vivas.CDS_CS());
    EXPECT_EQ(vivas.rows().size(), vivasAntes) << "no live-session row";
  }
  {
    TravaRegistro trava(binding->registro(), "teste");
    // The number has no slot in the binding registry; indiceSlot is read under the registry's
    // lock.
    EXPECT_LT(binding->registro().indiceSlot(dePapel), 0) << "no slot";
  }

  // Closing the connection removes its locks, while the ordinary session's lock on company 6
  // stays.
  papel->close();
  EXPECT_TRUE(
      esperar([&] { return inst.escalar("select count(*) from TBLOQ_INICIO_CONTABILIZACAO") == "0"; }));
  EXPECT_EQ(inst.escalar("select count(*) from VLAL_TBLOQ_INICIO_APURACAO"), "1");
  EXPECT_EQ(inst.escalar("select BDCODEMP from VLAL_TBLOQ_INICIO_APURACAO"), "6") << "the session's stays";
  EXPECT_TRUE(globais.conciliacoes().bloqueios().empty());
}

TEST_F(ScriptsTest, SessionCountsAndTheLoggedInUser) {
  // Three clients with different process strings; only "NIVRA.EXE" names the executable, written
  // here in capitals.
  auto semProcesso = cliente(";123");
  auto nivra = cliente("NIVRA.EXE;5");
  auto gerenciador = cliente("gerenciadorzyn.exe;7");
  chama(*semProcesso, "setUsuarioLoginNivra", {JsonValue::string("ana"), JsonValue::boolean(true)});
  chama(*nivra, "setUsuarioLoginNivra", {JsonValue::string("ANA"), JsonValue::boolean(false)});
  const auto inteiro = [&](std::string_view metodo) {
    return std::stoi(chama(*nivra, metodo).back().text());
  };
  // The three connections give 3 for the first count. Only the one naming the executable counts in
  // the second.
  EXPECT_EQ(inteiro("GetTotalNivrasConectados"), 3);
  EXPECT_EQ(inteiro("GetTotalNivraEXEConectados"), 1);
  EXPECT_EQ(inteiro("GetTotalNivrasConectadosEFecha"), 2);
  // The two logins, "ana" and "ANA", give a count of 1.
  EXPECT_EQ(inteiro("GetTotalUsersConectados"), 1);
  // The live row of the first client holds its own login as given and the flag it sent as 1.
  const auto linha = vivas.find(semProcesso->channelId());
  ASSERT_TRUE(linha.has_value());
  EXPECT_EQ(linha->user_nivra, "ana");
  EXPECT_EQ(linha->user_nivra_zyn, 1);
  const std::string xml = zyn::remote_methods::test::lerArquivo(vivas.file());
  // The session file holds the other client's login as written, "ANA".
  EXPECT_NE(xml.find("user_nivra=\"ANA\""), std::string::npos) << xml;
}

TEST_F(ScriptsTest, CountsOverHttpWithoutAnyTcpSession) {
  for (const auto& [metodo, esperado] : std::vector<std::pair<std::string, std::string>>{
           {"GetTotalNivrasConectados", "0"}, {"GetTotalNivrasConectadosEFecha", "1"}}) {
    // Basic credentials for the HTTP call; no TCP client is created, so no session exists.
    std::string credenciais = rpc::test::kUser;
    credenciais.append(":").append(rpc::test::kKey);
    const auto r = curl({"-u", credenciais, url("TZYNMetodos/" + metodo)});
    EXPECT_EQ(r.status, 200) << r.body;
    // The body must be exactly the JSON result array holding the expected number.
    std::string corpo = "{\"result\":[";
    corpo.append(esperado).append("]}");
    EXPECT_EQ(r.body, corpo) << metodo;
  }
}

class TerminaisTest : public ScriptsTest {
 protected:
  // Returns the terminal number the server hands out on each call.
  int terminal(rpc::RpcClient& c) { return std::stoi(chama(c, "GetID_Terminal").back().text()); }
};

TEST_F(TerminaisTest, AnEmptyTableStartsAtOne) {
  auto c = cliente();
  // With the table empty, numbering starts at 1 and rises by one per call.
  EXPECT_EQ(terminal(*c), 1);
  EXPECT_EQ(terminal(*c), 2);
}

TEST_F(TerminaisTest, TheHighestStoredTerminalIsContinued) {
  inst.executar("insert into TMP_TSESSAO_IMP (BDSESSAO, BDID_TERMINAL) values (1, 7)");
  inst.executar("insert into TMP_TSESSAO_IMP (BDSESSAO, BDID_TERMINAL) values (2, 3)");
  auto c = cliente();
  // Continues after the highest stored terminal, 7, and not after the last row inserted, 3.
  EXPECT_EQ(terminal(*c), 8);
  EXPECT_EQ(terminal(*c), 9);
}

TEST_F(TerminaisTest, AFailedSeedRaisesAndTheNextCallSeedsAgain) {
  // Renaming the column makes the seed's query fail, so the first call raises.
  inst.executar("alter table TMP_TSESSAO_IMP alter column BDID_TERMINAL to BDID_TERMINAL_X");
  auto c = cliente();
  EXPECT_THROW(terminal(*c), rpc::RemoteException);
  inst.executar("alter table TMP_TSESSAO_IMP alter column BDID_TERMINAL_X to BDID_TERMINAL");
  // With the column back, the next call seeds again from the empty table and gives 1.
  EXPECT_EQ(terminal(*c), 1);
  // The number handed out is also the one kept in the session mutex's state.
  EXPECT_EQ(globais.travas().FMutexSessao()->read()->FID_Terminal, 1);
}

}  // namespace
}  // namespace zyn::server_host

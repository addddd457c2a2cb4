// The ServidorZYN64 program itself on a prepared installation: the start-up
// to READY, a remote call over HTTP, the ordered stop on SIGTERM, the exits
// of the maintenance gate, the refused databases and the failed start, a
// second start of a running installation, idle connections by the thousand
// and the administrator's commands.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/secrets.h"
#include "common/core/scope_exit.h"
#include "common/core/unique_fd.h"
#include "common/text/hashes.h"
#include "common/text/string_ciphers.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/utilitario_servidor.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "remote_methods/servicos_host.h"
#include "remote_methods/unit_globals.h"
#include "rpc/client.h"
#include "rpc/server_container.h"
#include "server_host/composition_root.h"
#include "server_host/partes_servico.h"
#include "server_host/port_failure.h"
#include "server_host/service_start.h"
#include "server_host/status_files.h"
#include "support/child_process.h"
#include "support/conexao_teste.h"
#include "support/free_port.h"
#include "support/image_bombs.h"
#include "support/lock_order_log.h"
#include "support/loopback_server.h"
#include "support/paced_web_peer.h"
#include "support/server_program.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_stub.h"
#include "support/wait.h"
#include "vendor_services/metodos_conteudo.h"
#include "vendor_services/png_image.h"
#include "vendor_services/vendor_services.h"

namespace zyn::server_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stop's own bound in the unit file; a start gets as long.
constexpr auto kLimiteProcesso = 180s;
constexpr const char* kUsuario = "teste";
constexpr const char* kChave = "chave-do-teste";

fs::path programa() {
  // build/tests/server_host/server_host_tests -> build/src/server_host/ServidorZYN64
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "src" /
         "server_host" / "ServidorZYN64";
}

std::string ler(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> linhas(const fs::path& f) {
  std::vector<std::string> r;
  std::ifstream in(f);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

// Index of the first journal line containing the text; -1 when none.
int posicao(const std::vector<std::string>& diario, std::string_view texto) {
  for (size_t i = 0; i < diario.size(); ++i)
    if (diario[i].find(texto) != std::string::npos) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> mensagens(const fs::path& logerr) {
  std::vector<std::string> r;
  if (auto registros = lerLogErr(logerr))
    for (const auto& reg : *registros) r.push_back(reg.bdMENSAGEM);
  return r;
}

bool contem(const std::vector<std::string>& lista, std::string_view texto) {
  for (const auto& s : lista)
    if (s.find(texto) != std::string::npos) return true;
  return false;
}

// An installation folder: <raiz>/servidor beside <raiz>/modulos, over a
// fresh database with the office's rows, on free loopback ports.
class Instalacao {
 public:
  explicit Instalacao(
      zyn::test::TestDatabase::Schema esquema = zyn::test::TestDatabase::Schema::withTestStandIns)
      : db_(esquema) {
    fs::create_directories(servidor());
    fs::create_directories(modulos());
    db_.isql(std::string(zyn::test::kOfficeRowsSql) + "COMMIT;\n");
    const fs::path segredos = servidor() / "ServidorZYN.secrets";
    std::ofstream(segredos) << "AccessKey." << kUsuario << "="
                            << SecretsFile::hashAccessKey(kChave, "sal", 1000) << "\n";
    ::chmod(segredos.c_str(), 0600);
    database = db_.file().string();
  }

  void isql(const std::string& sql) const { db_.isql(sql); }
  // An in-process connection to the database file.
  std::unique_ptr<TSQLConnectionZYN> conexao() const { return zyn::test::conexaoDe(db_); }
  // One value read in-process from the database file.
  std::string valor(const std::string& sql) const {
    const auto c = conexao();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.Open();
    if (!q.Active() || q.IsEmpty()) return "<nada>";
    return q.Fields(0).asString().value_or("<null>");
  }
  fs::path servidor() const { return root_.path() / "servidor"; }
  fs::path modulos() const { return root_.path() / "modulos"; }
  const fs::path& dbFolder() const { return db_.folder(); }

  void escreveIni(const std::string& extra = {}) const {
    // The start's reload of the staging tables is left out unless a test asks for it.
    std::ofstream(servidor() / "ServidorZYN.ini", std::ios::binary | std::ios::trunc)
        << zyn::test::testServerIni(database, portaTcp, ZYN_DATA_DIR, extra);
  }

  std::string database;
  uint16_t portaTcp = zyn::test::freeLoopbackPort();
  // The product's HTTP port is fixed; the harness's variable moves it.
  uint16_t portaHttp = zyn::test::freeLoopbackPort();

 private:
  zyn::test::TempDir root_;
  zyn::test::TestDatabase db_;
};

// The program running on an installation, with a notify socket and an
// output file of its own (several may run on one installation).
class Daemon {
 public:
  // `limiteDescritores`: the soft descriptor limit the program starts with.
  // `parametros`: positional arguments after the base folder.
  Daemon(const Instalacao& inst, std::map<std::string, std::string> ambiente = {},
         std::optional<rlim_t> limiteDescritores = std::nullopt, std::vector<std::string> parametros = {}) {
    static int instancias = 0;
    const std::string n = std::to_string(++instancias);
    socketPath_ = (inst.servidor().parent_path() / ("notify" + n + ".sock")).string();
    sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::unlink(socketPath_.c_str());
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath_.c_str(), sizeof(a.sun_path) - 1);
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) throw std::runtime_error("bind");

    // The test process's engine unless the test gives a root of its own,
    // whose lock folder the program then finds by its rule.
    if (!ambiente.contains("FIREBIRD")) {
      ambiente["FIREBIRD"] = zyn::test::engineRoot();
      ambiente["FIREBIRD_LOCK"] = zyn::test::engineLockFolder();
    }
    ambiente["NOTIFY_SOCKET"] = socketPath_;
    ambiente["TZ"] = "America/Sao_Paulo";
    ambiente["PATH"] = "/usr/bin:/bin";
    ambiente[rpc::TServerContainerZYN::kHarnessHttpPortVariable] = std::to_string(inst.portaHttp);
    std::vector<std::string> env;
    for (const auto& [k, v] : ambiente) env.push_back(k + "=" + v);
    const std::string prog = programa().string();
    const std::string base = inst.servidor().string();
    saida_ = inst.servidor().parent_path() / ("saida" + n + ".txt");
    diarios_ = inst.servidor() / "log";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(saida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (limiteDescritores) {
        rlimit limite{};
        ::getrlimit(RLIMIT_NOFILE, &limite);
        limite.rlim_cur = *limiteDescritores;
        ::setrlimit(RLIMIT_NOFILE, &limite);
      }
      std::vector<char*> argv{const_cast<char*>(prog.c_str()), const_cast<char*>("--base-dir"),
                              const_cast<char*>(base.c_str())};
      for (auto& p : parametros) argv.push_back(p.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(prog.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Daemon() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(sock_);
    ::unlink(socketPath_.c_str());
    zyn::test::expectNoLockOrderFaults(diarios_);
  }

  // Waits for READY=1 (true) or the end of the process (false).
  bool aguardaPronto() {
    const auto fim = std::chrono::steady_clock::now() + kLimiteProcesso;
    while (std::chrono::steady_clock::now() < fim) {
      pollfd p{sock_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[512];
        const ssize_t n = ::recv(sock_, buf, sizeof(buf), 0);
        if (n > 0) {
          notices_.emplace_back(buf, static_cast<size_t>(n));
          if (notices_.back() == "READY=1") return true;
        }
      }
      if (terminou()) return false;
    }
    return false;
  }

  bool terminou() {
    if (status_) return true;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
    return status_.has_value();
  }

  // The exit code, waiting at most the bound; nullopt when it still runs or
  // a signal ended it.
  std::optional<int> aguardaFim() {
    EXPECT_TRUE(
        zyn::test::waitUntil([&] { return terminou(); }, "the server program to end", kLimiteProcesso));
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  void sinal(int s) { ::kill(pid_, s); }
  // SIGSTOP, then waits for the stop itself: kill() only queues the signal,
  // and threads still running meanwhile could write one more line.
  ::testing::AssertionResult congela() {
    ::kill(pid_, SIGSTOP);
    const auto visto = zyn::test::waitUntil(
        [&] {
          int st = 0;
          if (::waitpid(pid_, &st, WUNTRACED | WNOHANG) != pid_) return false;
          if (!WIFSTOPPED(st)) status_ = st;
          return true;
        },
        "the server program to stop", kLimiteProcesso);
    if (visto && status_)
      return ::testing::AssertionFailure() << "the server program ended instead of stopping";
    return visto;
  }
  int pid() const { return pid_; }
  std::string saida() const { return ler(saida_); }
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  std::string socketPath_;
  int sock_ = -1;
  int pid_ = -1;
  fs::path saida_;
  fs::path diarios_;  // the program's log folder
  std::optional<int> status_;
  std::vector<std::string> notices_;
};

// A new session is refused until the start's restart of the staging tables
// has chosen a load of differences, and at night until it ends: the calls
// below try again, within the tests' bound.
bool recusadaPelaCarga(const std::string& resposta) {
  return resposta.find("Carregando tabelas tempor") != std::string::npos;
}

std::string curl(const Instalacao& inst, const std::string& caminho, const std::string& chave = kChave,
                 const std::string& usuario = kUsuario) {
  std::string resposta;
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        resposta = zyn::test::runChild({"curl", "-s", "-u", usuario + ":" + chave,
                                        "http://127.0.0.1:" + std::to_string(inst.portaHttp) + caminho})
                       .output;
        return !recusadaPelaCarga(resposta);
      },
      "the start's table load to let sessions in"))
      << caminho;
  return resposta;
}

// A POST of JSON arguments in the session `sessao` (none: a new one, which
// the answer's token names).
struct RespostaHttp {
  std::string sessao;
  std::string corpo;
};
RespostaHttp post(const Instalacao& inst, const std::string& caminho, const std::string& argumentos,
                  const std::string& sessao = {}) {
  std::vector<std::string> argv{
      "curl",          "-s",      "-D", "-", "-u", std::string(kUsuario) + ":" + kChave, "-X", "POST",
      "--data-binary", argumentos};
  if (!sessao.empty()) argv.insert(argv.end(), {"-H", "Pragma: dssession=" + sessao});
  argv.push_back("http://127.0.0.1:" + std::to_string(inst.portaHttp) + "/datasnap/rest/" + caminho);
  std::string saida;
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        saida = zyn::test::runChild(argv).output;
        return !recusadaPelaCarga(saida);
      },
      "the start's table load to let sessions in"))
      << caminho;
  RespostaHttp r;
  const size_t fim = saida.find("\r\n\r\n");
  r.corpo = fim == std::string::npos ? saida : saida.substr(fim + 4);
  std::smatch m;
  const std::string cabecalhos = saida.substr(0, fim);
  if (std::regex_search(cabecalhos, m, std::regex("dssession=([0-9a-f]{32})"))) r.sessao = m[1];
  return r;
}

// The modules of the running daemon: a provider of TZYN and an asynchronous
// query read over HTTP, and a key service.
void lePorProvedoresEChaves(const Instalacao& inst) {
  const auto nome = post(inst, "TZYN/GetProviderName", R"(["TCIDADE","",false])");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(nome.corpo, m, std::regex(R"re(\{"result":\["(dsp\d+_\d+)"\]\})re")))
      << nome.corpo;
  ASSERT_FALSE(nome.sessao.empty());
  const std::string provider = m[1];
  EXPECT_EQ(
      post(inst, "TZYN/AS_GetRecords",
           "[\"" + provider + "\",\"select BDCODCID, BDNOMCID from TCIDADE order by 1\",[],-1,false]",
           nome.sessao)
          .corpo,
      R"({"result":[{"fields":[)"
      R"({"name":"BDCODCID","type":"Integer","size":0,"precision":0,"scale":0,"required":true,"key":true},)"
      R"({"name":"BDNOMCID","type":"string","size":60,"precision":0,"scale":0,"required":true,"key":false}],)"
      R"("rows":[[1,"Curitiba"],[2,"Londrina"]],"eof":true}]})");

  const auto inicio =
      post(inst, "TClientDatasetAsyncSrv/ExecutaSQL", R"(["c1","select BDUF from TCIDADE order by 1"])");
  ASSERT_EQ(inicio.corpo, R"({"result":[]})");
  std::string terminado;
  ASSERT_TRUE(zyn::test::waitUntil(
      [&] {
        terminado = post(inst, "TClientDatasetAsyncSrv/SQLTerminado", R"(["c1"])", inicio.sessao).corpo;
        return terminado == R"({"result":[true]})";
      },
      "the asynchronous query to finish"))
      << terminado;
  EXPECT_NE(post(inst, "TClientDatasetAsyncSrv/AS_GetRecords", R"(["c1","",[],-1,false])", inicio.sessao)
                .corpo.find(R"("rows":[["PR"],["SC"]])"),
            std::string::npos);
  post(inst, "TClientDatasetAsyncSrv/FreeThread", R"(["c1"])", inicio.sessao);
  // The status snapshot counts the query and the provider.
  std::string infos;
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        infos = ler(inst.servidor() / "infos.xml");
        return infos.find(R"x(bdASYNCNOW="0 (Pico: 1)")x") != std::string::npos;
      },
      "the status snapshot to count the ended query"))
      << infos;
  EXPECT_NE(infos.find(R"x(bdPROVIDERS="1 (Pico: 1)x"), std::string::npos) << infos;

  // The key service of an empty table, in a session of its own.
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetChave_ReqLivros/1"), R"({"result":[1]})");
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetChave_ReqLivros/1"), R"({"result":[2]})");
  // A library's service, and the derived class answering it on the same counter.
  EXPECT_EQ(curl(inst, "/datasnap/rest/TEFMetodos/GetChave_Observacao/1"), R"({"result":[1]})");
  EXPECT_EQ(curl(inst, "/datasnap/rest/TImportacaoEF/GetChave_Observacao/2"), R"({"result":[3]})");
  EXPECT_EQ(curl(inst, "/datasnap/rest/TFinanceiroMetodos/GetChaveReajusteValor"), R"({"result":[1]})");
}

TEST(Daemon, ServesAfterReadyAndStopsInOrderOnSigterm) {
  Instalacao inst;
  inst.escreveIni();
  inst.isql(
      "INSERT INTO TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) VALUES (1, 'Curitiba', 'PR', 4106902);\n"
      "INSERT INTO TCIDADE (BDCODCID, BDNOMCID, BDUF, BDCODIBGE) VALUES (2, 'Londrina', 'SC', "
      "4113700);\nCOMMIT;\n");
  const fs::path diario = inst.servidor().parent_path() / "diario.txt";
  // The job program, started by the supervisor once per job that has work:
  // each holds its job's lock; the manager's restart job (always work), on
  // SIGTERM, tries the server's TCP port and writes whether the connection
  // was refused, then ends.
  const fs::path run = inst.servidor() / "run";
  const std::string porta = std::to_string(inst.portaTcp);
  std::ofstream(inst.servidor() / "servidorThreads.exe")
      << "#!/bin/bash\n"
         "exec 9>>\""
      << run.string()
      << "/$1.lock\"\n"
         "flock -n 9 || exit 1\n"
         "if [ \"$1\" = TThreadReinicioGerenciador ]; then\n"
         "  trap 'if (exec 3<>/dev/tcp/127.0.0.1/"
      << porta
      << ") 2>/dev/null; then r=aceita; "
         "else r=recusada; fi; echo \"filho SIGTERM conexao=$r\" >> \""
      << diario.string()
      << "\"; exit 0' TERM\n"
         "  echo \"filho iniciado\" >> \""
      << diario.string()
      << "\"\n"
         "  while true; do sleep 0.1; done\n"
         "fi\n"
         "exec sleep 600\n";
  fs::permissions(inst.servidor() / "servidorThreads.exe", fs::perms::owner_all);

  Daemon d(inst, {{"ZYN_DIARIO_CHAMADAS", diario.string()}});
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  const std::string escutando = "ServidorZYN64 listening on 127.0.0.1:" + std::to_string(inst.portaTcp) +
                                " (TCP) and 127.0.0.1:" + std::to_string(inst.portaHttp) + " (HTTP)\n";
  EXPECT_TRUE(zyn::test::waitUntil([&] { return d.saida().find(escutando) != std::string::npos; },
                                   "the listening line"))
      << d.saida();

  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  EXPECT_NE(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao", "chave-errada")
                .find("EAuthentication"),
            std::string::npos);
  lePorProvedoresEChaves(inst);

  const auto registros = mensagens(inst.servidor() / "logerr.xml");
  ASSERT_FALSE(registros.empty());
  EXPECT_TRUE(
      std::regex_match(registros.front(), std::regex(R"(Inicializando em \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
      << registros.front();
  // The 35 job switches are back to automatic.
  const std::string ini = ler(inst.servidor() / "ServidorZYN.ini");
  EXPECT_NE(ini.find("TThreadValidacaoSped=-1"), std::string::npos);
  EXPECT_NE(ini.find("TThreadApagaExternalFiles=-1"), std::string::npos);
  EXPECT_TRUE(fs::exists(inst.servidor() / "infos.xml"));

  // Wait for the child to be running before the stop, so it has a trap to run.
  ASSERT_TRUE(zyn::test::waitUntil([&] { return posicao(linhas(diario), "filho iniciado") >= 0; },
                                   "the restart job to start"));
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
  EXPECT_TRUE(d.saida().ends_with("ServidorZYN64 stopped (exit code 0)\n")) << d.saida();

  const auto l = linhas(diario);
  const int parado = posicao(l, "ServiceStop: servidor de métodos parado");
  const int filhoTerm = posicao(l, "filho SIGTERM conexao=recusada");
  // Every job the supervisor started ended on SIGTERM; the timer processes
  // went with their runner, asked to end before the children.
  int filhosFim = -1;
  for (size_t i = 0; i < l.size() && filhosFim < 0; ++i)
    if (std::regex_match(
            l[i],
            std::regex(R"(\d+ ServiceStop: processos filhos encerrados \(\d+ com SIGTERM, 0 mortos\))")))
      filhosFim = static_cast<int>(i);
  const int terminar = posicao(l, "TThreadProcessosTimers.Terminate");
  const int liberada = posicao(l, "TProcessoExclusaoEmpresas liberado");
  const int threads = posicao(l, "ServiceStop: threads liberadas");
  ASSERT_GE(parado, 0) << ler(diario);
  EXPECT_GT(terminar, parado) << ler(diario);
  EXPECT_GT(filhoTerm, terminar) << ler(diario);
  EXPECT_GT(filhosFim, filhoTerm) << ler(diario);
  EXPECT_GT(liberada, terminar) << ler(diario);
  EXPECT_GT(threads, filhosFim) << ler(diario);
  EXPECT_GT(threads, liberada) << ler(diario);
  // The long steps asked the service manager for more time before READY.
  ASSERT_FALSE(d.notices().empty());
  EXPECT_TRUE(d.notices().front().starts_with("EXTEND_TIMEOUT_USEC=")) << d.notices().front();
}

// A process that opens the database file under another lock folder than the
// server's would not see its locks (in Classic mode that corrupts the file):
// given only an engine root, the server and the jobs it starts lock in the
// root's lock/, never in the engine's /tmp/firebird, which only the packaged
// server's group may use.
// The tests' servers share the build's engine root: one that left the
// root's temporary folder pointing at its own test's folder, deleted with the
// test, left every later process of the engine without room to spill a sort.
TEST(Daemon, ATestServerLeavesTheSharedEngineRootsTemporaryFolderAtTheRoot) {
  Instalacao inst;
  inst.escreveIni();
  {
    Daemon d(inst);
    ASSERT_TRUE(d.aguardaPronto()) << d.saida();
    d.sinal(SIGTERM);
    ASSERT_EQ(d.aguardaFim(), 0) << d.saida();
  }
  EXPECT_EQ(zyn::test::engineRootTempFolderFault(), "");
}

TEST(Daemon, TheServerAndItsJobsLockTheDatabaseInTheEngineRootsLockFolder) {
  Instalacao inst;
  inst.escreveIni();
  const zyn::test::TempDir motor;
  const fs::path raiz = motor.path() / "firebird";
  const auto feita = zyn::test::runChild(
      {(fs::path(ZYN_DATA_DIR).parent_path() / "scripts" / "make-engine-root").string(), raiz.string()});
  ASSERT_EQ(feita.exitCode, 0) << feita.output;
  const fs::path diario = inst.servidor().parent_path() / "diario.txt";
  std::ofstream(inst.servidor() / "servidorThreads.exe")
      << "#!/bin/bash\necho \"$1 FIREBIRD_LOCK=$FIREBIRD_LOCK\" >> \"" << diario.string()
      << "\"\nexec sleep 600\n";
  fs::permissions(inst.servidor() / "servidorThreads.exe", fs::perms::owner_all);

  Daemon d(inst, {{"FIREBIRD", raiz.string()}});
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  std::vector<std::string> travas;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(raiz / "lock", ec)) travas.push_back(item.path().filename());
  EXPECT_TRUE(std::find(travas.begin(), travas.end(), "fb_init") != travas.end())
      << travas.size() << " files in " << (raiz / "lock").string();
  const std::string esperada = "TThreadReinicioGerenciador FIREBIRD_LOCK=" + (raiz / "lock").string();
  EXPECT_TRUE(
      zyn::test::waitUntil([&] { return posicao(linhas(diario), esperada) >= 0; }, "the restart job's line"))
      << ler(diario);
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

// Whether the server's text logs hold the text.
bool logTextoContem(const Instalacao& inst, std::string_view texto) {
  std::error_code ec;
  for (const auto& arquivo : fs::directory_iterator(inst.servidor() / "log", ec))
    if (ler(arquivo.path()).find(texto) != std::string::npos) return true;
  return false;
}

TEST(Daemon, StartParametersComeFromTheArgsFileOfOneStartOrFromTheCommandLine) {
  Instalacao inst;
  inst.escreveIni("NAOREINICIARTEMPORARIAS=0\r\n");
  const fs::path args = inst.servidor() / "run" / "servidorzyn.service.args";
  // With the parameter, a full reload by hand first waits for the update
  // manager, which the text log shows.
  constexpr std::string_view kEspera = "Possui gerenciadorZYNServico rodando: ";
  const auto recarregaAMao = [&] {
    EXPECT_EQ(post(inst, "TZYNMetodos/ReiniciarTabelasTemporarias", "[true]").corpo, R"({"result":[]})");
  };
  const auto roda = [&](std::vector<std::string> parametros) {
    Daemon d(inst, {}, std::nullopt, std::move(parametros));
    EXPECT_TRUE(d.aguardaPronto()) << d.saida();
    EXPECT_FALSE(fs::exists(args)) << "the file belongs to one start";
    recarregaAMao();
    d.sinal(SIGTERM);
    EXPECT_EQ(d.aguardaFim(), 0);
    const bool tinha = logTextoContem(inst, kEspera);
    fs::remove_all(inst.servidor() / "log");
    return tinha;
  };

  fs::create_directories(args.parent_path());
  std::ofstream(args) << "ReinicioPorProcessoAutomatico\n";
  EXPECT_TRUE(roda({}));
  EXPECT_FALSE(roda({})) << "the next start has none";
  EXPECT_TRUE(roda({"ReinicioPorProcessoAutomatico"}));
  EXPECT_FALSE(roda({"reinicioporprocessoautomatico"})) << "letter case counts";
}

TEST(Daemon, MaintenanceBackupEndsWithCodeTwoBeforeTheDatabase) {
  Instalacao inst;
  inst.database = (inst.dbFolder() / "nao-existe" / "ZYN.FDB").string();
  inst.escreveIni();
  std::ofstream(inst.modulos() / "update.unx") << "[UPDATE]\r\nIniciouPontoCriticoManutencao=1\r\n";
  Daemon d(inst);
  EXPECT_EQ(d.aguardaFim(), kSaidaBackupManutencao) << d.saida();
  const auto m = mensagens(inst.servidor() / "logerr.xml");
  EXPECT_TRUE(contem(m, TServidorZYNServico::kMensagemBackupManutencao));
  EXPECT_FALSE(contem(m, "Não foi possível conectar"));
  EXPECT_FALSE(fs::exists(inst.servidor() / TServidorZYNServico::kArquivoInicializacao));
}

TEST(Daemon, OtherMaintenanceValuesLetTheStartGoOn) {
  Instalacao inst;
  inst.escreveIni();
  std::ofstream(inst.modulos() / "update.unx") << "[UPDATE]\r\nIniciouPontoCriticoManutencao=0\r\n";
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  d.sinal(SIGINT);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

TEST(Daemon, TheStartEndsLeftoverJobsByTheirSettingAndNamesAWorkerThatIsNotANativeProgram) {
  Instalacao inst;
  inst.escreveIni("EXECUTAVEL_TAREFAS=tarefas-zyn.bin\r\n");
  // A job program the last run left, under the base folder (out of the
  // supervisor's sight, which looks for it in the base folder itself).
  const fs::path sobra =
      zyn::test::installTestStub(inst.servidor() / "antigo", "tarefas-zyn.bin", {{"sleep", "signal"}});
  platform::ProcessRegistry processos{inst.servidor()};
  platform::ProcessOptions opcoes;
  opcoes.arguments = {sobra.string(), "TThreadQuelt"};
  const int pid = processos.start(opcoes).pid();
  // The console worker as a script: it would run as its interpreter.
  const fs::path worker = inst.modulos() / "ZORIRIZEVUDEREZAZER.EXE";
  std::ofstream(worker) << "#!/bin/sh\nexec sleep 1\n";
  fs::permissions(worker, fs::perms::owner_all);

  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  EXPECT_TRUE(
      zyn::test::waitUntil([&] { return !platform::processAlive(pid); }, "the leftover job program to end"))
      << "ended by [SERVER] EXECUTAVEL_TAREFAS";
  const auto naoNativo = [&] {
    int n = 0;
    for (const auto& m : mensagens(inst.servidor() / "logerr.xml"))
      if (m.find("ZORIRIZEVUDEREZAZER.EXE não é um programa nativo") != std::string::npos) ++n;
    return n;
  };
  EXPECT_TRUE(zyn::test::waitUntil([&] { return naoNativo() > 0; }, "the not-native line in logerr.xml"));
  EXPECT_EQ(naoNativo(), 1);
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

// The starter installation's database is db/ alone: the server starts on it
// and lets clients in (the first log-on's shadow-copy notice calls one of the
// customer's procedures), and a method that needs one of those procedures
// answers the engine's error.
TEST(Daemon, OnTheProductSchemaAloneAMethodNeedingACustomerProcedureAnswersTheEnginesError) {
  Instalacao inst(zyn::test::TestDatabase::Schema::productOnly);
  inst.escreveIni();
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  // The key list's seed comes from the customer's key procedure.
  const std::string resposta = curl(inst, "/datasnap/rest/TZYNMetodos/GetChaveProcesso/0/1");
  EXPECT_NE(resposta.find(R"({"error":)"), std::string::npos) << resposta;
  EXPECT_NE(resposta.find("MAXZYN"), std::string::npos) << resposta;
}

// Databases the start refuses before the checks: the failure handler writes
// the call stack and the process ends with the failed start's code.
TEST(Daemon, RefusedDatabasesFailTheStartWithTheirMessages) {
  struct Caso {
    const char* nome;
    bool testeRestore;
    std::vector<std::string> esperadas;
  };
  const std::vector<Caso> casos = {
      {"teste-restore",
       true,
       {std::string(TServidorZYNServico::kMensagemTesteRestore),
        std::string(TServidorZYNServico::kMensagemConexao) + "EAbort - Operation aborted",
        std::string(TServidorZYNServico::kMensagemFalhaInicio) + "Operation aborted"}},
      {"sem-banco",
       false,
       {std::string(TServidorZYNServico::kMensagemConexao) + "TDBXError_ZYN - ",
        std::string(TServidorZYNServico::kMensagemFalhaInicio)}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Instalacao inst;
    if (caso.testeRestore) {
      const fs::path copia = inst.dbFolder() / "ZYN_testeRestore.FDB";
      fs::copy_file(inst.database, copia);
      inst.database = copia.string();
    } else {
      inst.database = (inst.dbFolder() / "nao-existe.FDB").string();
    }
    inst.escreveIni();
    Daemon d(inst);
    EXPECT_EQ(d.aguardaFim(), kSaidaFalhaInicio) << d.saida();
    const auto m = mensagens(inst.servidor() / "logerr.xml");
    for (const auto& e : caso.esperadas) EXPECT_TRUE(contem(m, e)) << e;
    const fs::path pilha = inst.servidor() / TServidorZYNServico::kArquivoInicializacao;
    ASSERT_TRUE(fs::exists(pilha));
    EXPECT_NE(ler(pilha).find("ServidorZYN64"), std::string::npos) << ler(pilha);
  }
}

// An unfit database ends the start with the fatal exit's code: the schema
// counts stop at the first below its minimum, and a consistency trigger that
// cannot be activated refuses the database too.
TEST(Daemon, UnfitDatabaseEndsWithTheFatalExitCode) {
  {
    SCOPED_TRACE("procedures");
    Instalacao inst;
    inst.escreveIni("MINIMO_PROCEDURES=100000\r\n");
    Daemon d(inst);
    EXPECT_EQ(d.aguardaFim(), kSaidaFatal) << d.saida();
    const std::string logProcesso =
        ler(inst.servidor() / "log" / ("ServidorZYN64_PID" + std::to_string(d.pid()) + ".txt"));
    EXPECT_TRUE(std::regex_search(logProcesso, std::regex(R"(Banco incorreto \(procedures\) \d+)")))
        << logProcesso;
    EXPECT_EQ(logProcesso.find("Banco incorreto (tabelas)"), std::string::npos);
    EXPECT_TRUE(
        contem(mensagens(inst.servidor() / "logerr.xml"), TServidorZYNServico::kMensagemBancoIncorreto));
    EXPECT_FALSE(fs::exists(inst.servidor() / TServidorZYNServico::kArquivoInicializacao));
  }
  {
    SCOPED_TRACE("triggers");
    Instalacao inst;
    // An inactive consistency trigger, and a DDL trigger that refuses every
    // change of a trigger, so its activation fails.
    inst.isql(
        "CREATE EXCEPTION EX_CHAVE_ESTRANGEIRA 'chave estrangeira';\n"
        "CREATE EXCEPTION EX_RECUSA 'recusada';\n"
        "CREATE TABLE T_CONS (ID INTEGER);\nCOMMIT;\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T_CONS_BI FOR T_CONS INACTIVE BEFORE INSERT AS BEGIN\n"
        "  IF (NEW.ID < 0) THEN EXCEPTION EX_CHAVE_ESTRANGEIRA;\nEND^\n"
        "CREATE TRIGGER T_RECUSA_ALTER ACTIVE BEFORE ALTER TRIGGER AS BEGIN EXCEPTION EX_RECUSA; END^\n"
        "SET TERM ; ^\nCOMMIT;\n");
    inst.escreveIni();
    Daemon d(inst);
    EXPECT_EQ(d.aguardaFim(), kSaidaFatal) << d.saida();
    EXPECT_TRUE(contem(mensagens(inst.servidor() / "logerr.xml"), TServidorZYNServico::kMensagemTriggers));
    EXPECT_EQ(
        inst.valor("select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'T_CONS_BI'"),
        "1");
  }
}

// The one-time enciphering of stored certificate files runs at the start
// with the real cipher; an encryption plug-in name that is not a plain
// identifier never reaches the database, and the start goes on.
TEST(Daemon, CertificateFilesAreEncipheredOnceAndABadPluginNameIsRefused) {
  Instalacao inst;
  inst.isql(
      "INSERT INTO TCADCERTIFICADO (BDCODIGO, BDPFX) VALUES (7, 'TUlJQ2VydGlmaWNhZG8=');\n"
      "INSERT INTO TPARAMETRO (BDPARAM, BDVALORSTR) VALUES ('Criptografia', 'x; drop table t');\n"
      "CREATE TABLE T (ID INTEGER);\nCOMMIT;\n");
  inst.escreveIni();
  std::string primeira;
  for (int vez = 1; vez <= 2; ++vez) {
    SCOPED_TRACE(vez);
    Daemon d(inst);
    ASSERT_TRUE(d.aguardaPronto()) << d.saida();
    d.sinal(SIGTERM);
    EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
    const std::string pfx = inst.valor("select BDPFX from TCADCERTIFICADO where BDCODIGO = 7");
    ASSERT_TRUE(pfx.starts_with("\xC3\xAC")) << pfx;
    EXPECT_EQ(CryptString(pfx.substr(2), false), "TUlJQ2VydGlmaWNhZG8=");
    if (vez == 1) primeira = pfx;
    EXPECT_EQ(pfx, primeira);  // the second start leaves the row as it was
    EXPECT_EQ(inst.valor("select count(*) from TPARAMETRO where BDPARAM = 'CriptografouPFXs'"), "1");
    EXPECT_EQ(inst.valor("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'T'"), "1");
  }
}

// A statement that would run for hours does not hold the stop: after the
// grace its statement is cancelled, the session ends as any other (its lock
// rows go) and the process ends normally.
TEST(Daemon, SigtermCancelsAStatementThatWouldRunForHours) {
  Instalacao inst;
  inst.escreveIni();
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  const auto nome = post(inst, "TZYN/GetProviderName", R"(["TCIDADE","",false])");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(nome.corpo, m, std::regex(R"re("(dsp\d+_\d+)")re"))) << nome.corpo;
  const std::string provider = m[1];
  // The first session of the process is number 1.
  ASSERT_EQ(post(inst, "TZYN/AS_Execute",
                 "[\"" + provider +
                     "\",\"insert into TBLOQ_INICIO_CONTABILIZACAO (BDCODEMP, BDCODSIS, BDCODPID, "
                     "BDCODSESSAO) values (10, 1, 0, 1)\",[]]",
                 nome.sessao)
                .corpo,
            R"({"result":["1"]})");  // an Int64 travels as text
  std::thread longa([&] {
    post(inst, "TZYN/AS_GetRecords",
         "[\"" + provider +
             "\",\"select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d, "
             "rdb$fields e\",[],-1,false]",
         nome.sessao);
  });
  const std::string executando =
      "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$ATTACHMENT_ID <> current_connection "
      "and MON$SQL_TEXT containing 'rdb$fields e'";
  // Not ASSERT: the thread running the statement must be joined below.
  EXPECT_TRUE(
      zyn::test::waitUntil([&] { return inst.valor(executando) == "1"; }, "the long statement to run"))
      << "the statement runs when the stop comes";

  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
  longa.join();
  EXPECT_EQ(inst.valor("select count(*) from TBLOQ_INICIO_CONTABILIZACAO"), "0") << "the session's lock rows";
  const auto validacao = zyn::test::runChild({"gfix", "-user", "SYSDBA", "-v", "-full", inst.database});
  EXPECT_EQ(validacao.exitCode, 0) << validacao.output;
  EXPECT_EQ(validacao.output, "");
}

// The client of a statement list is answered before it runs: a list whose
// statements failed, and one the stop rolls back, say so in logerr.xml.
TEST(Daemon, StatementListsThatDidNotRunWholeSaySoInLogerr) {
  Instalacao inst;
  inst.escreveIni();
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  const fs::path logerr = inst.servidor() / "logerr.xml";
  const auto lista = [&](const std::string& comandos) {
    return post(inst, "TZYNMetodos/Executa_Script_Asyncrono", "[[" + comandos + "]]").corpo;
  };
  EXPECT_EQ(lista(R"j("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (1, 'x')","isto não é SQL")j"),
            R"({"result":[""]})");
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        return contem(mensagens(logerr),
                      "Executa_Script_Asyncrono: lista de 2 comando(s), 1 com erro; primeiro erro: ");
      },
      "the failed list's line in logerr.xml"));

  // The list's second statement waits on the test's row lock when the stop
  // comes.
  auto dono = inst.conexao();
  dono->ExecuteDirect("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (2, 'x')");
  TDBXTransaction* trava = dono->BeginTransaction();
  dono->ExecuteDirect("update TSCRIPT_TESTE set BDTEXTO = 'dono' where BDCODIGO = 2");
  lista(R"j("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (3, 'x')",)j"
        R"j("update TSCRIPT_TESTE set BDTEXTO = 'parada' where BDCODIGO = 2",)j"
        R"j("insert into TSCRIPT_TESTE (BDCODIGO, BDTEXTO) values (4, 'x')")j");
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        return inst.valor(
                   "select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$ATTACHMENT_ID <> "
                   "current_connection and MON$SQL_TEXT containing 'BDTEXTO = ''parada'''") == "1";
      },
      "the list's statement to wait on the row lock"));
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
  dono->RollbackFreeAndNil(trava);
  EXPECT_TRUE(contem(mensagens(logerr),
                     "Executa_Script_Asyncrono: lista de 3 comando(s) não executada (parada do serviço)."));
  EXPECT_EQ(inst.valor("select count(*) from TSCRIPT_TESTE where BDCODIGO in (3, 4)"), "0");
}

// The web stamp's reverse-proxy check and the support tools' check reach
// the maker's services only at the addresses the installation names; without
// them each is skipped with one line and the start goes on.
TEST(Daemon, WebStampAndSupportToolsUseTheirAddressesOrAreSkippedWithALine) {
  Instalacao inst;
  const fs::path diario = inst.servidor().parent_path() / "diario.txt";
  {
    inst.escreveIni();
    Daemon d(inst, {{"ZYN_DIARIO_CHAMADAS", diario.string()}});
    ASSERT_TRUE(d.aguardaPronto()) << d.saida();
    const auto ausente = [&](std::string_view chave) {
      return zyn::test::waitUntil([&] { return posicao(linhas(diario), chave) >= 0; },
                                  "the skipped check's line");
    };
    EXPECT_TRUE(ausente("[WEB] AUTH_ADDRESS")) << ler(diario);
    EXPECT_TRUE(ausente("[WEB] DOWNLOADS_ADDRESS")) << ler(diario);
    d.sinal(SIGTERM);
    EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
  }

  // Before the stand-in, whose end waits for an answer still being noted.
  std::mutex mutex;
  std::vector<std::string> pedidos;
  zyn::test::LoopbackServer servico;
  servico.onAnswered([&](const zyn::test::LoopbackRequest& pedido, const zyn::test::LoopbackResponse&) {
    std::lock_guard lock(mutex);
    pedidos.push_back(pedido.path + " " + pedido.header("User-Agent"));
  });
  servico.get("/v1/check", [](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& resposta) {
    resposta.setContent(R"({"proceed":false})", "application/json");
  });
  servico.start();
  const auto pedido = [&](std::string_view caminho) {
    std::string achado;
    EXPECT_TRUE(zyn::test::waitUntil(
        [&] {
          std::lock_guard lock(mutex);
          for (const auto& p : pedidos)
            if (p.starts_with(caminho)) {
              achado = p;
              return true;
            }
          return false;
        },
        "the request to reach the stand-in"))
        << caminho;
    return achado;
  };
  inst.escreveIni();
  std::ofstream(inst.servidor() / "ServidorZYN.ini", std::ios::binary | std::ios::app)
      << "[WEB]\r\nAUTH_ADDRESS=" << servico.url() << "/v1\r\nDOWNLOADS_ADDRESS=" << servico.url() << "\r\n";
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  EXPECT_TRUE(pedido("/v1/check ").starts_with("/v1/check Cli=4321;Versao=")) << "the stamp of the office";
  EXPECT_NE(pedido("/nivra/navzyn.md5 "), "") << "the support tools' published digest";
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

// Every regular file under a folder, by relative path, with its bytes.
std::map<std::string, std::string> arquivos(const fs::path& pasta) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file()) r[fs::relative(e.path(), pasta).string()] = ler(e.path());
  return r;
}

// A second start against a running installation: refused before it writes
// anything, with the port message and a line naming the running server. The
// running server is frozen meanwhile, so every byte of its folder stays
// still while the second start runs.
TEST(Daemon, ASecondStartLeavesTheRunningServersFilesAsTheyWere) {
  Instalacao inst;
  inst.escreveIni();
  const fs::path pilha = inst.servidor() / TServidorZYNServico::kArquivoInicializacao;
  std::ofstream(pilha) << "pilha de um início anterior\n";
  Daemon primeiro(inst);
  ASSERT_TRUE(primeiro.aguardaPronto()) << primeiro.saida();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fs::exists(inst.servidor() / "infos.xml"); },
                                   "the first server's status snapshot"));
  ASSERT_TRUE(fs::exists(inst.servidor() / "logerr.xml"));

  ASSERT_TRUE(primeiro.congela()) << primeiro.saida();
  const auto antes = arquivos(inst.servidor());
  Daemon segundo(inst);
  EXPECT_EQ(segundo.aguardaFim(), kSaidaFalhaInicio) << segundo.saida();
  EXPECT_EQ(arquivos(inst.servidor()), antes);
  EXPECT_TRUE(segundo.notices().empty());

  const std::string saida = segundo.saida();
  const std::string dono = "processo " + std::to_string(primeiro.pid()) + " (ServidorZYN64)";
  const std::string trava = (inst.servidor() / "run" / "ServidorZYNServico.lock").string();
  const std::string tcp = std::to_string(inst.portaTcp), http = std::to_string(inst.portaHttp);
  EXPECT_TRUE(
      saida.starts_with("Falha ao iniciar o Servidor ZYN. Não foi possível iniciar o servidor DataSnap, "
                        "verifique se as portas " +
                        tcp + " e " + http +
                        " estão liberadas em seu servidor. "
                        "\r\nEInstanciaEmExecucao - O Servidor ZYN desta instalação já está em execução.\r\n"
                        "Use o TCPViewer"))
      << saida;
  EXPECT_NE(saida.find("\r\nNo Linux: esta instalação já está em execução (" + dono + " detém " + trava +
                       "); porta " + tcp + "/tcp em uso pelo " + dono + "; porta " + http +
                       "/tcp em uso pelo " + dono + ".\n"),
            std::string::npos)
      << saida;
  EXPECT_EQ(saida.find("stopped"), std::string::npos) << saida;

  primeiro.sinal(SIGCONT);
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  primeiro.sinal(SIGTERM);
  EXPECT_EQ(primeiro.aguardaFim(), kSaidaNormal) << primeiro.saida();
}

// A port held by another program fails the start with the port message,
// whose last line names the holder; the failure handler writes the stack.
TEST(Daemon, APortInUseFailsTheStartAndNamesItsHolder) {
  Instalacao inst;
  inst.escreveIni();
  UniqueFd ocupante(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(inst.portaHttp);
  ASSERT_EQ(::bind(ocupante.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ocupante.get(), 1), 0);

  Daemon d(inst);
  EXPECT_EQ(d.aguardaFim(), kSaidaFalhaInicio) << d.saida();
  const std::string tcp = std::to_string(inst.portaTcp), http = std::to_string(inst.portaHttp);
  const auto m = mensagens(inst.servidor() / "logerr.xml");
  EXPECT_TRUE(contem(m, "verifique se as portas " + tcp + " e " + http +
                            " estão liberadas em seu servidor. \r\n"
                            "EIdSocketError - Socket Error # 10048"));
  EXPECT_TRUE(contem(m, "(normalmente 8080).\r\nNo Linux: porta " + tcp + "/tcp livre; porta " + http +
                            "/tcp em uso pelo processo " + std::to_string(::getpid()) +
                            " (server_host_tests)."));
  EXPECT_TRUE(contem(m, TServidorZYNServico::kMensagemFalhaInicio));
  EXPECT_TRUE(fs::exists(inst.servidor() / TServidorZYNServico::kArquivoInicializacao));
  EXPECT_TRUE(d.saida().ends_with("ServidorZYN64 stopped (exit code 1)\n")) << d.saida();
}

// "Max open files" of a process: soft and hard.
std::pair<std::string, std::string> limitesDescritores(int pid) {
  std::smatch m;
  const std::string limits = ler("/proc/" + std::to_string(pid) + "/limits");
  if (!std::regex_search(limits, m, std::regex(R"(Max open files\s+(\S+)\s+(\S+))"))) return {};
  return {m[1], m[2]};
}

size_t descritoresAbertos(int pid) {
  std::error_code ec;
  const fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : static_cast<size_t>(std::distance(it, fs::directory_iterator()));
}

// Started with the usual soft limit of 1,024 descriptors, the server raises
// it to the hard limit, so a thousand idle connections on each port leave
// room for the calls of a normal client.
TEST(Daemon, AThousandIdleConnectionsToEachPortLeaveCallsAnswered) {
  constexpr size_t kOciosas = 1000;
  rlimit proprio{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &proprio), 0);
  if (proprio.rlim_max != RLIM_INFINITY && proprio.rlim_max < 2 * kOciosas + 512)
    GTEST_SKIP() << "the hard descriptor limit (" << proprio.rlim_max << ") leaves no room for the test";
  // This process holds the idle connections' own ends.
  const auto restaura = makeScopeExit([proprio] { ::setrlimit(RLIMIT_NOFILE, &proprio); });
  rlimit elevado = proprio;
  elevado.rlim_cur = proprio.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &elevado), 0);

  Instalacao inst;
  // All from one address, and idle on purpose: above the per-address cap of
  // connections without a session, which would close the oldest.
  inst.escreveIni("MAX_CONEXOES_SEM_SESSAO_POR_IP=4000\r\n");
  Daemon d(inst, {}, 1024);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  // The TCP calls below do not retry: the start's staging-table step ends first.
  ASSERT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  const auto [soft, hard] = limitesDescritores(d.pid());
  EXPECT_EQ(soft, hard);
  EXPECT_NE(soft, "1024");

  const size_t antes = descritoresAbertos(d.pid());
  std::vector<UniqueFd> ociosas;
  for (const uint16_t porta : {inst.portaTcp, inst.portaHttp}) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(porta);
    for (size_t i = 0; i < kOciosas; ++i) {
      UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_TRUE(fd.valid()) << i;
      ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << porta << " " << i;
      ociosas.push_back(std::move(fd));
    }
  }
  // Accepted by the server, not merely queued by the kernel. The daemon's own
  // work may close a few of the descriptors counted before (a log, a pass's
  // attachment) meanwhile.
  constexpr size_t kFolga = 8;
  const size_t aceitas = antes + 2 * kOciosas - kFolga;
  EXPECT_TRUE(zyn::test::waitUntil([&] { return descritoresAbertos(d.pid()) >= aceitas; },
                                   "the server to accept the idle connections"))
      << descritoresAbertos(d.pid()) << " of " << aceitas;

  rpc::ClientOptions opcoes;
  opcoes.port = inst.portaTcp;
  opcoes.user = kUsuario;
  opcoes.password = kChave;
  rpc::RpcClient cliente(opcoes);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const auto r = cliente.call("TZYNMetodos", "GetCodigoPersonalizacao", {});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].toJson(), R"("4321")");
    EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao"), R"({"result":["4321"]})");
  }
  ociosas.clear();
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

// The administrator's commands: usage, and a new access key for a user
// written into the installation's secrets file without touching the
// database; the next start accepts it and the other users' keys.
TEST(Daemon, HelpAndANewAccessKeyForAUser) {
  const auto ajuda = zyn::test::runChild({programa().string(), "--help"});
  EXPECT_EQ(ajuda.exitCode, 0);
  EXPECT_TRUE(ajuda.output.starts_with("Uso: ServidorZYN64 ")) << ajuda.output;
  EXPECT_NE(ajuda.output.find("--new-access-key"), std::string::npos) << ajuda.output;
  EXPECT_EQ(zyn::test::runChild({programa().string(), "--nao-existe"}).exitCode, kSaidaFalhaInicio);

  Instalacao inst;
  inst.escreveIni();
  const fs::path segredos = inst.servidor() / "ServidorZYN.secrets";
  const std::string anterior = ler(segredos);
  const auto criada = zyn::test::runChild(
      {programa().string(), "--base-dir", inst.servidor().string(), "--new-access-key", "maria"});
  ASSERT_EQ(criada.exitCode, 0) << criada.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      criada.output, m, std::regex("^Chave de acesso do usuário \"maria\" .*:\n  ([A-Za-z0-9_-]{32})\n$")))
      << criada.output;
  const std::string chave = m[1];
  const std::string depois = ler(segredos);
  EXPECT_TRUE(depois.starts_with(anterior)) << "the other lines stay";
  EXPECT_EQ(depois.find(chave), std::string::npos) << "only the hash is kept";
  EXPECT_EQ(fs::status(segredos).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  const auto como = [&](const std::string& usuario, const std::string& chaveUsada) {
    return curl(inst, "/datasnap/rest/TZYNMetodos/GetCodigoPersonalizacao", chaveUsada, usuario);
  };
  EXPECT_EQ(como("maria", chave), R"({"result":["4321"]})");
  EXPECT_EQ(como(kUsuario, kChave), R"({"result":["4321"]})");
  EXPECT_NE(como("maria", kChave).find("EAuthenticationError"), std::string::npos);
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
}

// The service object in this process, so the test reads its vendor
// services: the branding images of the Wallpaper folder are loaded at start,
// and a broken one leaves the start and the other images alone. Six valid
// 16 x 16 images whose image data carries zeros after the rows (each 1 MB
// that would inflate to 1 GB, which libpng's reader would go through) are
// refused each at the cost of its rows, so the start goes on as without
// them.
TEST(Daemon, TheStartLoadsTheWallpaperFolderAndABrokenImageDoesNotStopIt) {
  enum class Extra { nada, quebrada, zerosAposAsLinhas };
  for (const Extra extra : {Extra::nada, Extra::quebrada, Extra::zerosAposAsLinhas}) {
    SCOPED_TRACE(extra == Extra::quebrada            ? "with a broken PNG"
                 : extra == Extra::zerosAposAsLinhas ? "with six PNGs of zeros after their rows"
                                                     : "two PNGs");
    Instalacao inst;
    inst.escreveIni();
    const fs::path pasta = inst.servidor() / "Wallpaper";
    fs::create_directories(pasta);
    vendor_services::ImagemRGBA imagem{16, 16, std::vector<uint8_t>(16 * 16 * 4, 0x80)};
    std::ofstream(pasta / "iFundoNivra_1920x1080_1.png", std::ios::binary)
        << vendor_services::codificaPng(imagem);
    std::ofstream(pasta / "iBanner_1366.png", std::ios::binary) << vendor_services::codificaPng(imagem);
    std::ofstream(pasta / "leia-me.txt") << "não é imagem";
    if (extra == Extra::quebrada) std::ofstream(pasta / "iSelo_2_0_1920x1080.png") << "\x89PNG quebrado";
    if (extra == Extra::zerosAposAsLinhas) {
      const std::string zeros = zyn::test::pngZerosAfterRows(vendor_services::codificaPng(imagem), 1'000'000);
      for (int i = 1; i <= 6; ++i)
        std::ofstream(pasta / ("iSelo_2_" + std::to_string(i) + "_1920x1080.png"), std::ios::binary) << zeros;
    }
    ::setenv(rpc::TServerContainerZYN::kHarnessHttpPortVariable, std::to_string(inst.portaHttp).c_str(), 1);

    OpcoesServico opcoes;
    opcoes.baseDir = inst.servidor();
    opcoes.encerrarProcesso = [](int codigo) { std::_Exit(100 + codigo); };
    TServidorZYNServico servico(std::move(opcoes));
    vendor_services::VendorServices* vendor = nullptr;
    servico.setFabricas(nullptr, [&vendor](const PartesServico& partes) {
      vendor = &partes.vendorServices;
      return criaServicosVizinhosServidor(partes);
    });
    ASSERT_TRUE(servico.ServiceStart());
    ASSERT_NE(vendor, nullptr);
    auto& cache = vendor->wpWallpaperZYN();
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_TRUE(cache.getUpdate().has_value());
    EXPECT_EQ(cache.getWallpaperHash(1920, 1080), HashMD5File(pasta / "iFundoNivra_1920x1080_1.png"));
    // No bridge host is configured: the wallpaper list is empty and says why.
    EXPECT_EQ(vendor->bridge().WallPaperList().toJson(), "[]");
    servico.ServiceStop();
    const std::vector<std::string> registros = mensagens(inst.servidor() / "logerr.xml");
    EXPECT_TRUE(contem(
        registros,
        "Erro no download dos papeis de parede do nivra: Erro ao buscar os dados do BridgeZYN. Erro :"));
    EXPECT_EQ(std::count_if(registros.begin(), registros.end(),
                            [](const std::string& m) {
                              return m.find("os dados da imagem passam dos 1040 bytes") != std::string::npos;
                            }),
              extra == Extra::zerosAposAsLinhas ? 6 : 0);
  }
}

// The service started in this process with the jobs' wiring, keeping what
// the slots' tests reach: the neighbouring services, the vendor services
// and the method unit's globals.
struct ServicoComTarefas {
  explicit ServicoComTarefas(Instalacao& inst) : servico(opcoes(inst)) {
    servico.setFabricas(nullptr, [this](const PartesServico& partes) {
      vendor = &partes.vendorServices;
      globais = &partes.globais;
      auto v = criaServicosVizinhosComTarefas(partes, criaServicosVizinhosServidor(partes));
      vizinhos = v.get();
      return v;
    });
  }
  static OpcoesServico opcoes(Instalacao& inst) {
    inst.escreveIni();
    ::setenv(rpc::TServerContainerZYN::kHarnessHttpPortVariable, std::to_string(inst.portaHttp).c_str(), 1);
    OpcoesServico o;
    o.baseDir = inst.servidor();
    o.encerrarProcesso = [](int codigo) { std::_Exit(100 + codigo); };
    return o;
  }

  TServidorZYNServico servico;
  ServicosVizinhos* vizinhos = nullptr;
  vendor_services::VendorServices* vendor = nullptr;
  remote_methods::TServidorMetodosGlobais* globais = nullptr;
};

// In this process: the bridge synchroniser's slot makes the one thread the
// vendor services keep, the fatal exit's wait ends it, and the content
// methods answer through the registration main.cpp hands the start.
TEST(Daemon, TheBridgeSlotMakesTheSynchroniserAndTheFatalExitsWaitEndsIt) {
  Instalacao inst;
  ServicoComTarefas s(inst);
  TServidorZYNServico& servico = s.servico;
  servico.setRegistrosBibliotecas(
      {[&servico](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
        vendor_services::registerVendorServices(r, g, servico.vendorServices());
      }});
  ASSERT_TRUE(servico.ServiceStart());
  EXPECT_EQ(curl(inst, "/datasnap/rest/TZYNMetodos/WallpaperUpdate"),
            R"({"result":["1899-12-30T00:00:00.000"]})");

  ASSERT_NE(s.vizinhos, nullptr);
  const jobs::FabricaThread& fabrica = s.vizinhos->slotsThreads()->ThreadBridgeZYN;
  ASSERT_TRUE(fabrica);
  const auto thread = fabrica();
  thread->start();
  EXPECT_EQ(s.vendor->wpTThreadBridgeZYN(), thread);
  s.vizinhos->terminaThreadsPortalEBridge();
  EXPECT_TRUE(thread->finished());
  servico.ServiceStop();
}

// In this process: the portal thread's slot answers the one instance the
// vendor services keep, the import methods reach its state through the
// method unit's host links while it runs, and the fatal exit's wait ends it.
TEST(Daemon, TheVeltraSlotMakesTheOnePortalThreadAndTheFatalExitsWaitEndsIt) {
  Instalacao inst;
  ServicoComTarefas s(inst);
  TServidorZYNServico& servico = s.servico;
  ASSERT_TRUE(servico.ServiceStart());

  ASSERT_NE(s.vizinhos, nullptr);
  const jobs::FabricaThread& fabrica = s.vizinhos->slotsThreads()->ThreadVeltra;
  ASSERT_TRUE(fabrica);
  const auto thread = fabrica();
  EXPECT_EQ(fabrica(), thread);
  EXPECT_EQ(s.vendor->estadoVeltra()->instanciaCriada(), thread);
  const auto estado = s.globais->servicosHost().ligacoes().threadVeltra();
  ASSERT_TRUE(estado);
  EXPECT_FALSE(estado->getRodando());
  thread->start();
  // Not ASSERT: the thread and the service are stopped below.
  EXPECT_TRUE(zyn::test::waitUntil([&] { return estado->getRodando(); }, "the Veltra thread to run"));
  s.vizinhos->terminaThreadsPortalEBridge();
  EXPECT_TRUE(thread->finished());
  EXPECT_FALSE(estado->getRodando());
  servico.ServiceStop();
}

// In this process, over a fake service manager: a signing service that
// never reaches running is named in logerr.xml and the start goes on; the
// stop stops it.
TEST(Daemon, ASigningServiceThatNeverRunsIsLoggedAndTheStopStopsIt) {
  Instalacao inst;
  inst.escreveIni();
  ::setenv(rpc::TServerContainerZYN::kHarnessHttpPortVariable, std::to_string(inst.portaHttp).c_str(), 1);
  platform::FakeServiceManager servicos;
  platform::FakeServiceManager::Service sign;
  sign.stateAfterStart = platform::ServiceState::StartPending;
  // The start's wait ends when the check point goes down.
  sign.upcoming = {{platform::ServiceState::StartPending, 5, 0},
                   {platform::ServiceState::StartPending, 1, 0}};
  servicos.add("SignZYNService", sign);

  OpcoesServico opcoes;
  opcoes.baseDir = inst.servidor();
  opcoes.encerrarProcesso = [](int codigo) { std::_Exit(100 + codigo); };
  TServidorZYNServico servico(std::move(opcoes));
  servico.setFabricas(nullptr, [&servicos](const PartesServico& partes) {
    return criaServicosVizinhosComTarefas(partes, criaServicosVizinhosServidor(partes), &servicos);
  });
  ASSERT_TRUE(servico.ServiceStart());
  EXPECT_EQ(servicos.find("SignZYNService")->startRequests, 1);
  EXPECT_EQ(servicos.find("SignZYNService")->stopRequests, 0);
  servico.ServiceStop();
  EXPECT_EQ(servicos.find("SignZYNService")->stopRequests, 1);
  EXPECT_TRUE(
      contem(mensagens(inst.servidor() / "logerr.xml"),
             "O serviço de certificado digital não foi iniciado, portanto poderão ocorrer erros em rotinas "
             "que o utilizarem!"));
}

// Neighbours whose jobs give the method unit no console-worker starter: the
// wiring of a part that forgot one of its hooks.
class VizinhosSemIniciadorDeWorkers final : public ServicosVizinhosPendentes {
 public:
  using ServicosVizinhosPendentes::ServicosVizinhosPendentes;
  GanchosTarefas ganchosTarefas() override {
    GanchosTarefas ganchos = ServicosVizinhosPendentes::ganchosTarefas();
    ganchos.workers = nullptr;
    return ganchos;
  }
};

// In this process: a connection of the method unit left empty fails the
// start before it touches the database, naming the field, and the failure
// is recorded as any failed start's (logerr.xml and the call stack file).
TEST(Daemon, AConnectionOfTheMethodUnitLeftEmptyFailsTheStartNamingIt) {
  Instalacao inst;
  inst.escreveIni();
  OpcoesServico opcoes;
  opcoes.baseDir = inst.servidor();
  opcoes.encerrarProcesso = [](int codigo) { std::_Exit(100 + codigo); };
  TServidorZYNServico servico(std::move(opcoes));
  servico.setFabricas(nullptr, [](const PartesServico& partes) {
    return std::make_unique<VizinhosSemIniciadorDeWorkers>(partes.diario);
  });
  EXPECT_FALSE(servico.ServiceStart());
  servico.ServiceStop();
  EXPECT_TRUE(contem(mensagens(inst.servidor() / "logerr.xml"),
                     std::string(TServidorZYNServico::kMensagemFalhaInicio) +
                         "Ligação ausente na inicialização: ServicosHost.workers"));
  EXPECT_TRUE(fs::exists(inst.servidor() / TServidorZYNServico::kArquivoInicializacao));
  EXPECT_EQ(servico.container(), nullptr);
}

// A fresh server has had no provider access for an hour: asked to close
// when idle, it answers the time of that access and then ends with 0.
TEST(Daemon, ClosesItselfWhenIdleOnceTheAnswerIsOut) {
  Instalacao inst;
  inst.escreveIni();
  Daemon d(inst);
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  std::string resposta;
  // A server still loading refuses sessions.
  EXPECT_TRUE(zyn::test::waitUntil(
      [&] {
        resposta = curl(inst, "/datasnap/rest/TZYNMetodos/getTempoDesdeUltimaConexao/true");
        return resposta.starts_with(R"({"result":[")");
      },
      "the idle question to be answered"))
      << resposta;
  EXPECT_EQ(d.aguardaFim(), 0) << d.saida();
}

// The support tools' check of the start meets a download service that sends
// the navigation tool a byte every half second. A SIGTERM ends that download
// at once, with a line naming it, and the program well within the stop's
// bound for its threads.
TEST(Daemon, ASigtermEndsATrickledDownloadOfTheStartAtOnce) {
  const std::string md5 = HashMD5Str("MZ navzyn");
  zyn::test::PacedWebPeer servico(
      {{"/nivra/navzyn.md5", {zyn::test::pacedHead("200 OK", md5.size()), {}, md5, {}, md5.size()}},
       {"/nivra/navzyn.exe", {zyn::test::pacedHead("200 OK", 1'000'000), {}, "M", 500ms, std::nullopt}}});
  Instalacao inst;
  const fs::path diario = inst.servidor().parent_path() / "diario.txt";
  inst.escreveIni();
  std::ofstream(inst.servidor() / "ServidorZYN.ini", std::ios::binary | std::ios::app)
      << "[WEB]\r\nDOWNLOADS_ADDRESS=" << servico.url() << "\r\n";
  Daemon d(inst, {{"ZYN_DIARIO_CHAMADAS", diario.string()}});
  ASSERT_TRUE(d.aguardaPronto()) << d.saida();
  ASSERT_TRUE(zyn::test::waitUntil([&] { return servico.bodyBytesSent() > md5.size() + 2; },
                                   "the navigation tool's download to trickle"));

  const auto inicio = std::chrono::steady_clock::now();
  d.sinal(SIGTERM);
  EXPECT_EQ(d.aguardaFim(), kSaidaNormal) << d.saida();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, platform::ThreadRegistry::kEsperaMaxima);
  const std::string linha =
      "O pedido a " + servico.url() + "/nivra/navzyn.exe foi interrompido: a parada foi pedida";
  EXPECT_GE(posicao(linhas(diario), "Ferramentas de navegação e suporte: " + linha), 0) << ler(diario);
  EXPECT_TRUE(contem(mensagens(inst.servidor() / "logerr.xml"), linha)) << d.saida();
  EXPECT_FALSE(fs::exists(inst.modulos() / "navzyn.exe.tmp"));
}

}  // namespace
}  // namespace zyn::server_host

// The embedded engine's lock folder and the ServidorZYN64 program: the
// packaged unit mounts a tmpfs of the unit's user at the folder its
// FIREBIRD_LOCK names; the start says so when the folder is not on a tmpfs,
// and a folder it cannot use ends the start with the unfit engine's code
// before anything else runs; a folder removed or replaced while the server
// runs refuses the next program it starts and its next attachment, with a
// line naming the folder, until the folder held is back at its path.

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "database/fb/engine_lock.h"
#include "rpc/client.h"
#include "support/child_process.h"
#include "support/free_port.h"
#include "support/server_program.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_stub.h"
#include "support/tmpfs_mount.h"

namespace zyn::server_host::pasta_travas {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using zyn::test::readFileIfAny;

fs::path raizProjeto() { return fs::path(ZYN_DATA_DIR).parent_path(); }

size_t vezes(const std::string& texto, std::string_view parte) {
  size_t n = 0;
  for (size_t at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
  return n;
}

// The "Key=Value" lines of one section of a systemd unit file, in order.
std::multimap<std::string, std::string> secaoDaUnidade(const fs::path& unidade, std::string_view secao) {
  std::multimap<std::string, std::string> chaves;
  bool dentro = false;
  for (const std::string& linha : splitLines(readFileIfAny(unidade))) {
    const std::string_view l = trim(linha);
    if (l.starts_with("[")) dentro = l == "[" + std::string(secao) + "]";
    if (!dentro || l.starts_with("#")) continue;
    if (const size_t igual = l.find('='); igual != std::string_view::npos)
      chaves.emplace(std::string(l.substr(0, igual)), std::string(l.substr(igual + 1)));
  }
  return chaves;
}

std::string umaChave(const std::multimap<std::string, std::string>& chaves, const std::string& chave) {
  EXPECT_EQ(chaves.count(chave), 1u) << chave;
  const auto it = chaves.find(chave);
  return it == chaves.end() ? "" : it->second;
}

std::vector<std::string> partes(std::string_view texto, char separador) {
  std::vector<std::string> r;
  for (const std::string& p : splitAll(texto, separador))
    if (!trim(p).empty()) r.emplace_back(trim(p));
  return r;
}

// The unit's lock folder, the tmpfs mounted there and the unit's need of
// that mount name one folder, and the tmpfs belongs to the unit's user
// alone; README's line for a machine without the mount unit mounts the same.
TEST(PastaTravasMotor, ThePackagedServiceRequiresATmpfsOfItsUserAtItsLockFolder) {
  const fs::path pacote = raizProjeto() / "packaging";
  const auto servico = secaoDaUnidade(pacote / "servidorzyn.service", "Service");
  const std::string usuario = umaChave(servico, "User");
  const std::string grupo = umaChave(servico, "Group");
  std::string pasta;
  for (auto [it, fim] = servico.equal_range("Environment"); it != fim; ++it)
    if (it->second.starts_with(std::string(fb::kLockVariable) + "="))
      pasta = it->second.substr(std::string(fb::kLockVariable).size() + 1);
  ASSERT_TRUE(pasta.starts_with("/")) << "the unit's " << fb::kLockVariable << ": " << pasta;

  const std::vector<std::string> requer =
      partes(umaChave(secaoDaUnidade(pacote / "servidorzyn.service", "Unit"), "RequiresMountsFor"), ' ');
  EXPECT_THAT(requer, ::testing::Contains(pasta));

  // systemd names a mount unit after its folder; a folder of plain letters
  // and digits needs no other escape than its slashes (a dash would).
  ASSERT_EQ(pasta.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789/"), std::string::npos) << pasta;
  std::string nome = pasta.substr(1);
  std::replace(nome.begin(), nome.end(), '/', '-');
  const fs::path arquivoMontagem = pacote / (nome + ".mount");
  ASSERT_TRUE(fs::exists(arquivoMontagem)) << arquivoMontagem;
  const auto montagem = secaoDaUnidade(arquivoMontagem, "Mount");
  EXPECT_EQ(umaChave(montagem, "What"), "tmpfs");
  EXPECT_EQ(umaChave(montagem, "Type"), "tmpfs");
  EXPECT_EQ(umaChave(montagem, "Where"), pasta);
  const std::string opcoes = umaChave(montagem, "Options");
  const std::vector<std::string> cada = partes(opcoes, ',');
  for (const std::string& esperada : {std::string("mode=0700"), "uid=" + usuario, "gid=" + grupo})
    EXPECT_THAT(cada, ::testing::Contains(esperada)) << opcoes;
  EXPECT_THAT(cada, ::testing::Contains(::testing::StartsWith("size="))) << opcoes;

  const std::string linhaFstab = "tmpfs " + pasta + " tmpfs " + opcoes + " 0 0";
  bool achada = false;
  for (const std::string& linha : splitLines(readFileIfAny(raizProjeto() / "README.md")))
    achada = achada || trim(linha) == linhaFstab;
  EXPECT_TRUE(achada) << "README.md has no line \"" << linhaFstab << "\"";
}

// The program run on a base folder that holds no installation, with its
// lock folder: what the start says before it reads the installation (it
// then fails, exit 1, unless the folder ends it first).
zyn::test::ChildResult inicia(const fs::path& base, const fs::path& travas) {
  return zyn::test::runChild(
      {"env", "-i", "FIREBIRD=" + zyn::test::engineRoot(),
       std::string(fb::kLockVariable) + "=" + travas.string(), "PATH=/usr/bin:/bin", "TZ=America/Sao_Paulo",
       zyn::test::serverProgramPath().string(), "--base-dir", base.string()},
      {}, 120s);
}

bool emTmpfs(const fs::path& pasta) {
  struct statfs s {};
  return ::statfs(pasta.c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
}

// The start's line names the folder and the risk when the folder is not on
// a tmpfs, and there is none when it is.
TEST(PastaTravasMotor, TheStartSaysWhenItsLockFolderIsNotOnATmpfs) {
  const zyn::test::TempDir dir;
  const fs::path base = dir / "servidor";
  fs::create_directories(base);
  const fs::path noDisco = dir / "travas";  // made by the start
  if (emTmpfs(dir.path())) GTEST_SKIP() << "the temporary folder is itself a tmpfs";
  const auto disco = inicia(base, noDisco);
  EXPECT_FALSE(disco.timedOut);
  EXPECT_THAT(disco.output, HasSubstr(std::string(fb::kLockFolderDescription) + " \"" + noDisco.string() +
                                      "\" não está num sistema de arquivos em memória (tmpfs)"));
  EXPECT_THAT(disco.output, HasSubstr("SIGBUS"));
  EXPECT_TRUE(fs::is_directory(noDisco));
  EXPECT_EQ(fs::status(noDisco).permissions() & fs::perms::all, fs::perms::owner_all);

  const fs::path emMemoria = dir / "travas-tmpfs";
  fs::create_directories(emMemoria);
  const zyn::test::TmpfsMount tmpfs(emMemoria, "size=16m,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.failure();
  const auto memoria = inicia(base, emMemoria);
  EXPECT_FALSE(memoria.timedOut);
  EXPECT_THAT(memoria.output, Not(HasSubstr("tmpfs")));
  EXPECT_THAT(memoria.output, Not(HasSubstr(emMemoria.string())));
}

// A lock folder the server cannot use ends the start with the unfit
// engine's code, 3, which systemd does not restart (1 it restarts every
// 10 s), with a line naming the folder and why, before the start writes
// anything in the installation.
TEST(PastaTravasMotor, AFolderTheServerCannotUseEndsTheStartWithTheUnfitEnginesCode) {
  const zyn::test::TempDir dir;
  const bool root = ::geteuid() == 0;
  std::ofstream(dir / "arquivo") << "não é pasta";
  fs::create_directories(dir / "somente-leitura");
  // Root writes in a folder whatever its mode: for root, a read-only tmpfs.
  std::optional<zyn::test::TmpfsMount> leitura;
  if (root)
    leitura.emplace(dir / "somente-leitura", "ro,size=1m,mode=0700");
  else
    fs::permissions(dir / "somente-leitura", fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    const char* nome;
    fs::path pasta;
    std::string motivo;
  } casos[] = {
      {"a file", dir / "arquivo", "não é uma pasta"},
      {"its parent missing", dir / "falta" / "travas", "não pode ser criada: No such file or directory"},
      {"read-only", dir / "somente-leitura",
       std::string("não pode receber arquivos deste processo: ") +
           (root ? "Read-only file system" : "Permission denied")},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    if (leitura && !leitura->mounted() && caso.pasta == leitura->where()) {
      std::cout << "[  SKIPPED ] " << caso.nome << ": " << leitura->failure() << "\n";
      continue;
    }
    const fs::path base = dir / (std::string("servidor-") + caso.nome);
    fs::create_directories(base);
    const auto r = inicia(base, caso.pasta);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr(std::string(fb::kLockFolderDescription) + " \"" + caso.pasta.string() +
                                    "\" " + caso.motivo + "; o servidor não inicia (código 3)"));
    EXPECT_FALSE(fs::exists(base / "logerr.xml"));
    EXPECT_FALSE(fs::exists(base / "ServidorZYN.ini"));
  }
  EXPECT_FALSE(fs::exists(dir / "falta"));
}

// An installation whose server locks the engine in a folder of its own, and
// a console worker that records each start.
class InstalacaoTravas {
 public:
  InstalacaoTravas() {
    fs::create_directories(modulos());
    // Before the server, in the tests' own lock folder: isql ends first.
    db_.isql(std::string(zyn::test::kOfficeRowsSql) + "COMMIT;\n");
    zyn::test::writeTestInstallation(servidor(), db_.file().string(), portaTcp, ZYN_DATA_DIR);
    worker = zyn::test::installTestStub(modulos(), "ZORIRIZEVUDEREZAZER.EXE",
                                        {{"record", inicios().string()}, {"mailbox", db_.file().string()}});
  }

  fs::path servidor() const { return raiz_ / "servidor"; }
  fs::path modulos() const { return raiz_ / "modulos"; }
  fs::path travas() const { return raiz_ / "travas"; }
  fs::path inicios() const { return raiz_ / "inicios.txt"; }
  std::string banco() const { return db_.file().string(); }

  std::unique_ptr<rpc::RpcClient> sessao() const { return zyn::test::testSession(portaTcp); }

  uint16_t portaTcp = zyn::test::freeLoopbackPort();
  fs::path worker;

 private:
  zyn::test::TempDir raiz_;
  zyn::test::TestDatabase db_;
};

// A session's first module opens its connection: a new attachment.
void abreModulo(rpc::RpcClient& c) {
  c.call("TZYN", "GetProviderName",
         {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)});
}

// Removed, then replaced by a new folder, the lock folder refuses the next
// new attachment and the next program, each with a line naming it (a child
// or an administrator's isql there would lock the database in a second lock
// table); the session open before goes on, and once the folder held is back
// at its path both are served again.
TEST(PastaTravasMotor, AFolderReplacedWhileTheServerRunsRefusesTheNextProgramAndAttachment) {
  InstalacaoTravas inst;
  zyn::test::ServerProgram daemon(zyn::test::serverProgramPath().string(), inst.servidor(),
                                  inst.servidor().parent_path(), zyn::test::freeLoopbackPort(), std::nullopt,
                                  {std::string(fb::kLockVariable) + "=" + inst.travas().string()});
  ASSERT_TRUE(daemon.ready()) << daemon.output();
  const auto primeira = inst.sessao();
  abreModulo(*primeira);
  const auto iniciaWorker = [&] {
    primeira->call("TZYNMetodos", "IniciarZoririzEvudeRezazer",
                   {JsonValue::number(int64_t{12}), *JsonValue::parse(R"({"travas":1})")});
  };
  iniciaWorker();
  ASSERT_EQ(vezes(readFileIfAny(inst.inicios()), "pid "), 1u);
  EXPECT_THAT(readFileIfAny(inst.inicios()), HasSubstr("env FIREBIRD_LOCK=" + inst.travas().string() + "\n"));

  const std::string pasta =
      std::string(fb::kLockFolderDescription) + " \"" + inst.travas().string() + "\" foi removida ou trocada";
  const std::string anexo = pasta +
                            " depois do início do servidor: nenhuma conexão nova com o banco é aberta (" +
                            inst.banco() + ")";
  const std::string programa =
      pasta + " depois do início do servidor: nenhum programa é iniciado (" + inst.worker.string() + ")";
  const fs::path antiga = inst.travas().string() + ".antiga";
  const struct {
    const char* nome;
    std::function<void()> muda;
    bool recusa;
  } passos[] = {
      {"removed", [&] { fs::rename(inst.travas(), antiga); }, true},
      {"replaced", [&] { fs::create_directory(inst.travas()); }, true},
      {"the folder held back at its path",
       [&] {
         fs::remove(inst.travas());
         fs::rename(antiga, inst.travas());
       },
       false},
  };
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.muda();
    const std::string antes = daemon.output();
    const size_t iniciados = vezes(readFileIfAny(inst.inicios()), "pid ");
    std::optional<std::string> erroLogon;
    try {
      abreModulo(*inst.sessao());
    } catch (const std::exception& e) {
      erroLogon = e.what();
    }
    iniciaWorker();
    const std::string depois = daemon.output();
    if (passo.recusa) {
      ASSERT_TRUE(erroLogon.has_value());
      EXPECT_THAT(*erroLogon, HasSubstr(anexo));
      EXPECT_GT(vezes(depois, anexo), vezes(antes, anexo)) << depois;
      EXPECT_GT(vezes(depois, programa), vezes(antes, programa)) << depois;
      EXPECT_EQ(vezes(readFileIfAny(inst.inicios()), "pid "), iniciados);
    } else {
      EXPECT_EQ(erroLogon, std::nullopt);
      EXPECT_EQ(vezes(depois, pasta), vezes(antes, pasta)) << depois;
      EXPECT_EQ(vezes(readFileIfAny(inst.inicios()), "pid "), iniciados + 1);
    }
    // The session bound before the change reads on its attachment.
    abreModulo(*primeira);
    primeira->call("TZYNMetodos", "GetCodigoPersonalizacaoInt", {});
  }
  EXPECT_EQ(daemon.stop(SIGTERM), std::optional<int>(0)) << daemon.output();
}

}  // namespace
}  // namespace zyn::server_host::pasta_travas

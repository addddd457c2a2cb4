// The embedded engine's lock folder and the ServidorZYN64 program: the
// packaged unit mounts a tmpfs of the unit's user at the folder its
// FIREBIRD_LOCK names; the start says so when the folder is not on a tmpfs,
// and a folder it cannot use ends the start with the unfit engine's code
// before anything else runs; a folder removed or replaced while the server
// runs refuses the next program it starts and its next attachment, with a
// line naming the folder, until the folder held is back at its path.

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text/text.h"
#include "database/fb/engine_lock.h"
#include "rpc/client.h"
#include "rpc/server_container.h"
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
  // The start goes on past the folder, and would point the shared engine
  // root's firebird.conf at a temporary folder of this test's.
  std::ofstream(base / "ServidorZYN.ini")
      << "[SERVER]\r\nTEMP_DIRECTORIES=" << (fs::path(zyn::test::engineRoot()) / "tmp").string() << "\r\n";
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
  EXPECT_EQ(zyn::test::engineRootTempFolderFault(), "");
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

// The tmpfs size of the packaged mount unit ("1g").
std::string tamanhoEmpacotado() {
  const fs::path pacote = raizProjeto() / "packaging" / "srv-zyn-firebird-lock.mount";
  for (const std::string& opcao : partes(umaChave(secaoDaUnidade(pacote, "Mount"), "Options"), ','))
    if (opcao.starts_with("size=")) return opcao.substr(5);
  ADD_FAILURE() << pacote << " gives its tmpfs no size";
  return "64m";
}

uint64_t livres(const fs::path& pasta) {
  struct statvfs s {};
  EXPECT_EQ(::statvfs(pasta.c_str(), &s), 0) << pasta;
  return uint64_t{s.f_bavail} * s.f_frsize;
}

// Takes the room of the file system of `pasta` with a file of its own there
// until `deixa` bytes are left free (none: all of it).
void enche(const fs::path& pasta, uint64_t deixa = 0) {
  const fs::path arquivo = pasta / "enchimento";
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << arquivo;
  const uint64_t agora = livres(pasta);
  struct stat antes {};
  ::fstat(fd, &antes);
  if (agora > deixa) {
    EXPECT_EQ(::posix_fallocate(fd, antes.st_size, static_cast<off_t>(agora - deixa)), 0) << arquivo;
  }
  ::close(fd);
  // A running engine may have taken a page since.
  EXPECT_LE(livres(pasta), deixa);
}

// The engine's files in a lock folder, with what each holds there.
FolderRoom arquivosDoMotor(const fs::path& travas) {
  FolderRoom espaco;
  for (const auto& entrada : fs::directory_iterator(travas)) {
    struct stat s {};
    if (::lstat(entrada.path().c_str(), &s) == 0 && S_ISREG(s.st_mode) &&
        entrada.path().filename().string().starts_with("fb"))
      espaco.files.push_back({entrada.path().filename().string(), uint64_t(s.st_blocks) * 512});
  }
  return espaco;
}

// An installation whose server locks the engine in a folder of its own, and
// a console worker that records each start. With `tmpfs`, the lock folder
// lies on a tmpfs of those options (not mounted: on the disk, and
// memoria() says why).
class InstalacaoTravas {
 public:
  explicit InstalacaoTravas(std::optional<std::string> tmpfs = std::nullopt) {
    fs::create_directories(modulos());
    // Before the server, in the tests' own lock folder: isql ends first.
    db_.isql(std::string(zyn::test::kOfficeRowsSql) + "COMMIT;\n");
    zyn::test::writeTestInstallation(servidor(), db_.file().string(), portaTcp, ZYN_DATA_DIR);
    worker = zyn::test::installTestStub(modulos(), "ZORIRIZEVUDEREZAZER.EXE",
                                        {{"record", inicios().string()}, {"mailbox", db_.file().string()}});
    fs::create_directories(travas().parent_path());
    if (tmpfs) memoria_.emplace(travas().parent_path(), *tmpfs);
  }

  fs::path servidor() const { return raiz_ / "servidor"; }
  fs::path modulos() const { return raiz_ / "modulos"; }
  fs::path travas() const { return raiz_ / "memoria" / "travas"; }
  fs::path inicios() const { return raiz_ / "inicios.txt"; }
  std::string banco() const { return db_.file().string(); }
  const std::optional<zyn::test::TmpfsMount>& memoria() const { return memoria_; }

  std::unique_ptr<rpc::RpcClient> sessao() const { return zyn::test::testSession(portaTcp); }

  // The server program on this installation, as the unit starts it, with
  // its lock folder at `travas` (and the engine root `raiz`, when given).
  std::unique_ptr<zyn::test::ServerProgram> servidorPrograma(const fs::path& travas,
                                                             const fs::path& raiz = {}) const {
    std::vector<std::string> ambiente{std::string(fb::kLockVariable) + "=" + travas.string()};
    if (!raiz.empty()) ambiente.push_back(std::string(fb::kEngineRootVariable) + "=" + raiz.string());
    return std::make_unique<zyn::test::ServerProgram>(zyn::test::serverProgramPath().string(), servidor(),
                                                      servidor().parent_path(), zyn::test::freeLoopbackPort(),
                                                      std::nullopt, ambiente);
  }

  // The program's start on this installation with its lock folder at
  // `travas`, to its end or the bound.
  zyn::test::ChildResult inicia(const fs::path& travas, std::chrono::seconds limite) const {
    return zyn::test::runChild(
        {"env", "-i", "FIREBIRD=" + zyn::test::engineRoot(),
         std::string(fb::kLockVariable) + "=" + travas.string(), "PATH=/usr/bin:/bin", "TZ=America/Sao_Paulo",
         std::string(rpc::TServerContainerZYN::kHarnessHttpPortVariable) + "=" +
             std::to_string(zyn::test::freeLoopbackPort()),
         zyn::test::serverProgramPath().string(), "--base-dir", servidor().string()},
        {}, limite);
  }

  uint16_t portaTcp = zyn::test::freeLoopbackPort();
  fs::path worker;

 private:
  zyn::test::TempDir raiz_;
  zyn::test::TestDatabase db_;
  std::optional<zyn::test::TmpfsMount> memoria_;  // unmounted before the folder goes
};

// A session's first module opens its connection: a new attachment.
void abreModulo(rpc::RpcClient& c) {
  c.call("TZYN", "GetProviderName",
         {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)});
}

// The start's line for a lock folder at `travas` short of room, with the
// tests' engine root (firebird.conf sets no LockMemSize nor EventMemSize).
std::string semEspaco(const fs::path& travas, const FolderRoom& espaco) {
  return std::string(fb::kLockFolderDescription) + " \"" + travas.string() + "\" " +
         fb::lockFolderShortOfRoom({}, espaco).value_or("<enough room>");
}

// A lock folder with less room than the engine's tables need ends the start
// with the unfit engine's code, 3, naming the folder, what it has and what
// the engine needs, before the engine touches it: on a full tmpfs the first
// attach ended the server with SIGBUS (exit 135, which systemd restarts
// every 10 s), and one below the floor let the engine map tables it might
// not get the pages of.
TEST(PastaTravasMotor, AStartOnALockFolderShortOfRoomEndsWithTheUnfitEnginesCode) {
  InstalacaoTravas inst;
  const zyn::test::TempDir dir;
  const struct {
    const char* nome;
    const char* opcoes;
    bool cheio;
    const char* tem;
  } casos[] = {
      {"a full tmpfs", "size=16m,mode=0700", true, "tem 0,0 MiB livres"},
      {"a tmpfs below the floor", "size=4m,mode=0700", false, "tem 4,0 MiB livres"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const fs::path travas = dir / caso.nome;
    fs::create_directories(travas);
    const zyn::test::TmpfsMount tmpfs(travas, caso.opcoes);
    if (!tmpfs.mounted()) {
      std::cout << "[  SKIPPED ] " << caso.nome << ": " << tmpfs.failure() << "\n";
      continue;
    }
    if (caso.cheio) enche(travas);
    const FolderRoom antes{livres(travas), {}};
    const auto r = inst.inicia(travas, 60s);
    EXPECT_EQ(r.exitCode, 3) << (r.timedOut ? "served until killed at the bound\n" : "") << r.output;
    EXPECT_THAT(r.output, HasSubstr(semEspaco(travas, antes) + "; o servidor não inicia (código 3)"));
    EXPECT_THAT(r.output, HasSubstr(std::string("\" ") + caso.tem +
                                    " (contado o que os arquivos do motor já "
                                    "ocupam nela), menos que os 5,2 MiB"));
    EXPECT_TRUE(arquivosDoMotor(travas).files.empty()) << "the engine was asked";
    EXPECT_FALSE(fs::exists(inst.servidor() / "logerr.xml"));
  }
}

// A lock folder on a tmpfs of the packaged size, in a folder of the test's.
struct TravasEmpacotadas {
  zyn::test::TempDir dir;
  fs::path travas = makeFolder(dir / "travas");
  zyn::test::TmpfsMount tmpfs{travas, "size=" + tamanhoEmpacotado() + ",mode=0700"};

  static fs::path makeFolder(fs::path p) {
    fs::create_directories(p);
    return p;
  }
};

// A kill -9 leaves the engine's files in its lock folder, and the next start
// counts the pages they hold as room, since the engine maps them again: on
// a tmpfs of the packaged size the restart serves, and so it does with the
// tmpfs shrunk until its free bytes alone are below the floor and only those
// files make it up.
TEST(PastaTravasMotor, ARestartAfterAKillServesOnTheEnginesLeftoverFiles) {
  InstalacaoTravas inst;
  const TravasEmpacotadas empacotadas;
  if (!empacotadas.tmpfs.mounted()) GTEST_SKIP() << empacotadas.tmpfs.failure();
  const fs::path& travas = empacotadas.travas;
  const auto servidoMorto = [&](const char* vez) {
    SCOPED_TRACE(vez);
    auto daemon = inst.servidorPrograma(travas);
    ASSERT_TRUE(daemon->ready()) << daemon->output();
    const auto a = inst.sessao();
    const auto b = inst.sessao();
    abreModulo(*a);
    abreModulo(*b);
    EXPECT_EQ(daemon->stop(SIGKILL), std::nullopt);
  };
  servidoMorto("the first start");
  ASSERT_FALSE(arquivosDoMotor(travas).files.empty()) << "the engine's files outlive a kill -9";
  servidoMorto("the restart on the packaged size");

  const FolderRoom deixados = arquivosDoMotor(travas);
  const uint64_t contados = fb::lockFolderRoom({}, deixados).available;
  const uint64_t piso = fb::lockFolderRoom({}, {}).needed;
  ASSERT_GT(contados, 0u);
  struct statvfs s {};
  ASSERT_EQ(::statvfs(travas.c_str(), &s), 0);
  const uint64_t usados = uint64_t{s.f_blocks - s.f_bfree} * s.f_frsize;
  const uint64_t tamanho = usados + piso - contados / 2;
  ASSERT_EQ(
      ::mount(nullptr, travas.c_str(), nullptr, MS_REMOUNT, ("size=" + std::to_string(tamanho)).c_str()), 0)
      << std::strerror(errno);
  ASSERT_LT(livres(travas), piso) << "the free bytes alone must not make the floor";
  std::cout << "leftovers hold " << contados << " bytes of the floor's " << piso << "; " << livres(travas)
            << " bytes free\n";

  auto daemon = inst.servidorPrograma(travas);
  ASSERT_TRUE(daemon->ready()) << daemon->output();
  abreModulo(*inst.sessao());
  EXPECT_EQ(daemon->stop(SIGTERM), std::optional<int>(0)) << daemon->output();
}

// Every read of the MON$ tables writes the monitoring snapshot into the lock
// folder, the text of each open statement included: ten sessions with an
// 8 MiB statement open each and one read of MON$STATEMENTS took some 80 MiB
// there, past the 64 MiB the tmpfs was packaged with, and the server ended
// (SIGBUS). On a tmpfs of the packaged size it lives and answers after.
TEST(PastaTravasMotor, TheSnapshotOfTenOpen8MiBStatementsFitsThePackagedTmpfs) {
  InstalacaoTravas inst;
  const TravasEmpacotadas empacotadas;
  if (!empacotadas.tmpfs.mounted()) GTEST_SKIP() << empacotadas.tmpfs.failure();
  const fs::path& travas = empacotadas.travas;
  // An engine root of its own: the read keeps the statements' texts past the
  // engine's temporary cache in the root's temporary folder, which other
  // tests' engines on the shared root would find filled.
  const fs::path raiz = empacotadas.dir / "firebird";
  const auto feita =
      zyn::test::runChild({(raizProjeto() / "scripts" / "make-engine-root").string(), raiz.string()});
  ASSERT_EQ(feita.exitCode, 0) << feita.output;
  auto daemon = inst.servidorPrograma(travas, raiz);
  ASSERT_TRUE(daemon->ready()) << daemon->output();

  constexpr size_t kTexto = size_t{8} << 20;
  const std::string inicio = "select RDB$RELATION_ID from RDB$RELATIONS /* ";
  const std::string texto = inicio + std::string(kTexto - inicio.size() - 3, 'x') + " */";
  const auto consulta = [](rpc::RpcClient& c, const std::string& sql, int64_t linhas) {
    const std::string provider =
        c.call("TZYN", "GetProviderName",
               {JsonValue::string("TCIDADE"), JsonValue::string(""), JsonValue::boolean(false)})
            .back()
            .text();
    return c
        .call("TZYN", "AS_GetRecords",
              {JsonValue::string(provider), JsonValue::string(sql), JsonValue::array(),
               JsonValue::number(linhas), JsonValue::boolean(false)})
        .back();
  };
  std::vector<std::unique_ptr<rpc::RpcClient>> abertas;
  for (int i = 0; i < 10; ++i) {
    abertas.push_back(inst.sessao());
    // One row read: the statement stays open on its cursor.
    EXPECT_EQ(consulta(*abertas.back(), texto, 1).find("eof")->toJson(), "false");
  }
  const auto leitor = inst.sessao();
  JsonValue lidas;
  try {
    lidas =
        consulta(*leitor,
                 "select count(*), sum(octet_length(MON$SQL_TEXT)) from MON$STATEMENTS where MON$SQL_TEXT "
                 "starting with '" +
                     inicio + "'",
                 -1);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the read of MON$STATEMENTS: " << e.what();
  }
  // A read cut short: the end that cut it, if the server is ending.
  if (lidas.isNull()) (void)zyn::test::waitUntil([&] { return !daemon->alive(); }, "the server's end", 10s);
  ASSERT_TRUE(daemon->alive()) << "the server ended: signal " << daemon->endSignal() << "\n"
                               << daemon->output();
  ASSERT_NE(lidas.find("rows"), nullptr) << lidas.toJson();
  EXPECT_EQ(lidas.find("rows")->toJson(), "[[\"10\",\"" + std::to_string(10 * kTexto) + "\"]]");  // BIGINTs
  uint64_t retrato = 0;
  for (const auto& arquivo : arquivosDoMotor(travas).files)
    if (arquivo.name.find("_monitor") != std::string::npos) retrato = std::max(retrato, arquivo.heldBytes);
  std::cout << "the monitoring snapshot holds " << retrato << " bytes of the tmpfs\n";
  EXPECT_GE(retrato, 10 * kTexto);
  abreModulo(*leitor);
  leitor->call("TZYNMetodos", "GetCodigoPersonalizacaoInt", {});
  abertas.clear();
  EXPECT_EQ(daemon->stop(SIGTERM), std::optional<int>(0)) << daemon->output();
}

// Removed, then replaced by a new folder, the lock folder refuses the next
// new attachment and the next program, each with a line naming it (a child
// or an administrator's isql there would lock the database in a second lock
// table); the session open before goes on, and once the folder held is back
// at its path both are served again. So does a folder whose file system
// has less room than the engine's tables need, where the attachment would
// map pages the engine might not get (SIGBUS), until there is room again.
TEST(PastaTravasMotor, AFolderReplacedOrShortOfRoomWhileTheServerRunsRefusesTheNextProgramAndAttachment) {
  InstalacaoTravas inst("size=32m,mode=0700");
  auto daemon = inst.servidorPrograma(inst.travas());
  ASSERT_TRUE(daemon->ready()) << daemon->output();
  const auto primeira = inst.sessao();
  abreModulo(*primeira);
  const auto iniciaWorker = [&] {
    primeira->call("TZYNMetodos", "IniciarZoririzEvudeRezazer",
                   {JsonValue::number(int64_t{12}), *JsonValue::parse(R"({"travas":1})")});
  };
  iniciaWorker();
  ASSERT_EQ(vezes(readFileIfAny(inst.inicios()), "pid "), 1u);
  EXPECT_THAT(readFileIfAny(inst.inicios()), HasSubstr("env FIREBIRD_LOCK=" + inst.travas().string() + "\n"));

  const std::string pasta = std::string(fb::kLockFolderDescription) + " \"" + inst.travas().string() + "\" ";
  const std::string trocada = pasta + "foi removida ou trocada depois do início do servidor: ";
  const std::string anexo = "nenhuma conexão nova com o banco é aberta (" + inst.banco() + ")";
  const std::string programa = "nenhum programa é iniciado (" + inst.worker.string() + ")";
  const std::string curta =
      "de que o motor precisa para as suas tabelas (LockMemSize e EventMemSize do "
      "firebird.conf e o retrato da monitoração): ";
  const fs::path antiga = inst.travas().string() + ".antiga";
  const struct {
    const char* nome;
    std::function<void()> muda;
    std::optional<std::string> recusa;  // what the lines say before what is refused
    bool emTmpfs;
  } passos[] = {
      {"removed", [&] { fs::rename(inst.travas(), antiga); }, trocada, false},
      {"replaced", [&] { fs::create_directory(inst.travas()); }, trocada, false},
      {"the folder held back at its path",
       [&] {
         fs::remove(inst.travas());
         fs::rename(antiga, inst.travas());
       },
       std::nullopt, false},
      {"short of room", [&] { enche(inst.travas().parent_path(), 1 << 20); }, curta, true},
      {"room again", [&] { fs::remove(inst.travas().parent_path() / "enchimento"); }, std::nullopt, true},
  };
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.nome);
    if (passo.emTmpfs && !inst.memoria()->mounted()) {
      std::cout << "[  SKIPPED ] " << passo.nome << ": " << inst.memoria()->failure() << "\n";
      continue;
    }
    passo.muda();
    const std::string antes = daemon->output();
    const size_t iniciados = vezes(readFileIfAny(inst.inicios()), "pid ");
    std::optional<std::string> erroLogon;
    try {
      abreModulo(*inst.sessao());
    } catch (const std::exception& e) {
      erroLogon = e.what();
    }
    iniciaWorker();
    ASSERT_TRUE(daemon->alive()) << "the server ended: signal " << daemon->endSignal() << "\n"
                                 << daemon->output();
    const std::string depois = daemon->output();
    if (passo.recusa) {
      ASSERT_TRUE(erroLogon.has_value());
      EXPECT_THAT(*erroLogon, HasSubstr(pasta));
      EXPECT_THAT(*erroLogon, HasSubstr(*passo.recusa + anexo));
      EXPECT_GT(vezes(depois, *passo.recusa + anexo), vezes(antes, *passo.recusa + anexo)) << depois;
      EXPECT_GT(vezes(depois, *passo.recusa + programa), vezes(antes, *passo.recusa + programa)) << depois;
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
  EXPECT_EQ(daemon->stop(SIGTERM), std::optional<int>(0)) << daemon->output();
}

}  // namespace
}  // namespace zyn::server_host::pasta_travas

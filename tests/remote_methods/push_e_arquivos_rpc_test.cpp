// The push service's questions over the protocol on the fake service
// manager, and the list of files the server could send, on real folders.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <fstream>

#include "common/config/update_state.h"
#include "platform/disk_facts.h"
#include "platform/service_control.h"
#include "recursos_fixture.h"

namespace zyn::remote_methods::test {
namespace {

using platform::FakeServiceManager;
using platform::ServiceState;

// The exact text getPushMessage must answer in each case that expects a warning.
constexpr const char* kAvisoPushParado =
    "O serviço do PUSH (PushZYNServico) está PARADO no servidor, os processos automáticos de integração "
    "não serão realizados.";

// The system's answers, except for the files named unreadable.
class DiscoComIlegiveis final : public platform::FatosDisco {
 public:
  std::optional<uint64_t> tamanhoArquivo(const fs::path& arquivo) const override {
    // A name in ilegiveis answers no size, as an unreadable file would; everything else goes to
    // the real Linux answers.
    if (ilegiveis.contains(arquivo.filename().string())) return std::nullopt;
    return real_.tamanhoArquivo(arquivo);
  }
  int64_t espacoLivre(const fs::path& p) const override { return real_.espacoLivre(p); }
  platform::Unidade unidade(const fs::path& p) const override { return real_.unidade(p); }

  std::set<std::string> ilegiveis;

 private:
  platform::FatosDiscoLinux real_;
};

class PushEArquivosRpc : public RecursosRpcFixture {
 protected:
  void liga(FakeServiceManager* gerenciador) {
    // Replaces the host's service links with this manager, or nullptr for none, and with the disk
    // that can report unreadable files.
    ServicosHost::Ligacoes l;
    l.servicos = gerenciador;
    l.disco = &disco;
    globais.servicosHost().ligar(l);
  }

  // Writes the file and sets its last write to that local time.
  fs::path arquivo(const fs::path& pasta, const std::string& nome, const std::string& conteudo, int dia = 31,
                   int hora = 10) {
    fs::create_directories(pasta);
    std::ofstream(pasta / nome, std::ios::binary) << conteudo;
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_min = 20;
    t.tm_sec = 30;
    // -1 lets mktime work out daylight saving for that local time; both access and modification
    // times are set to it.
    t.tm_isdst = -1;
    const timeval tempos[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    EXPECT_EQ(::utimes((pasta / nome).c_str(), tempos), 0);
    return pasta / nome;
  }

  // One line per entry: "name|size|date", or "Erro|name".
  std::vector<std::string> lista() {
    std::vector<std::string> linhas;
    const zyn::JsonValue r = chamar("TZYNMetodos", "listaArquivosEnvioZYNDisponiveis");
    EXPECT_TRUE(r.isArray()) << r.toJson();
    for (const zyn::JsonValue& e : r.elements()) {
      // An error entry must hold only Erro; any other entry joins Arquivo, Tamanho as JSON, and
      // Data.
      if (const zyn::JsonValue* erro = e.find("Erro")) {
        EXPECT_EQ(e.members().size(), 1u) << e.toJson();
        linhas.push_back("Erro|" + erro->text());
        continue;
      }
      linhas.push_back(e.find("Arquivo")->text() + "|" + e.find("Tamanho")->toJson() + "|" +
                       e.find("Data")->text());
    }
    return linhas;
  }

  // The default date matches arquivo's defaults: day 31 at 10:20:30.
  std::string linha(const fs::path& p, int tamanho, const std::string& data = "31/01/2024 10:20:30") {
    return p.string() + "|" + std::to_string(tamanho) + "|" + data;
  }

  DiscoComIlegiveis disco;
  zyn::test::TempDir raiz;
  fs::path backup = raiz.path() / "backup";
};

TEST_F(PushEArquivosRpc, PushQuestionsFollowTheServiceState) {
  struct Caso {
    const char* nome;
    std::optional<ServiceState> estado;  // none: the service is not installed
    bool alcancavel;
    bool existe, rodando, aviso;
  };
  // Only a running service on a reachable manager counts as running; any other installed state
  // warns, and an absent service neither exists nor warns.
  const Caso casos[] = {
      {"not installed", std::nullopt, true, false, false, false},
      {"stopped", ServiceState::Stopped, true, true, false, true},
      {"running", ServiceState::Running, true, true, true, false},
      {"start pending", ServiceState::StartPending, true, true, false, true},
      // A manager that cannot be reached cannot deny the service.
      {"manager unreachable", ServiceState::Running, false, true, false, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    FakeServiceManager gerenciador;
    gerenciador.reachable = c.alcancavel;
    // Without a state the service is never added, so the manager reports it as absent.
    if (c.estado) gerenciador.add("PushZYNServico").status.state = *c.estado;
    liga(&gerenciador);
    EXPECT_EQ(chamar("TZYNMetodos", "getPossuiPushInstalado").asBool(), c.existe);
    EXPECT_EQ(chamar("TZYNMetodos", "getPushRodando").asBool(), c.rodando);
    EXPECT_EQ(chamar("TZYNMetodos", "getPushMessage").text(), c.aviso ? kAvisoPushParado : "");
  }
  // No service manager connected: no push service.
  liga(nullptr);
  EXPECT_FALSE(chamar("TZYNMetodos", "getPossuiPushInstalado").asBool());
  EXPECT_FALSE(chamar("TZYNMetodos", "getPushRodando").asBool());
  EXPECT_EQ(chamar("TZYNMetodos", "getPushMessage").text(), "");
}

TEST_F(PushEArquivosRpc, FilesOfTheBackupFolderThenOfTheDatabaseFolder) {
  liga(nullptr);
  const fs::path a = arquivo(backup, "b.fbk", "123");
  // A.zip is dated 1 January at 23:20 and b.fbk 31 January; A.zip still sorts first because letter
  // case is ignored.
  const fs::path b = arquivo(backup, "A.zip", "12345", 1, 23);
  arquivo(backup, ".oculto", "x");
  arquivo(backup / "sub", "dentro.fbk", "x");
  const fs::path copia = arquivo(inst.db().folder(), "copia.fbk", "1234567");
  // The backup folder is read from TUPDATE.BDBACKUPMOVEPATH.
  inst.executar("insert into TUPDATE (BDBACKUPMOVEPATH) values ('" + backup.string() + "')");

  const std::vector<std::string> r = lista();
  ASSERT_EQ(r.size(), 4u) << ::testing::PrintToString(r);
  // Name order, letter case aside; hidden files and subfolders left out.
  EXPECT_EQ(r[0], linha(b, 5, "01/01/2024 23:20:30"));
  EXPECT_EQ(r[1], linha(a, 3));
  EXPECT_EQ(r[2], linha(copia, 7));
  // The last entry is the database file itself, checked only by name and current size since its
  // write time moves.
  EXPECT_TRUE(
      r[3].starts_with(inst.db().file().string() + "|" + std::to_string(fs::file_size(inst.db().file()))))
      << r[3];

  // A file that cannot be read is named under "Erro"; the others go on.
  disco.ilegiveis = {"A.zip"};
  const std::vector<std::string> comErro = lista();
  ASSERT_EQ(comErro.size(), 4u);
  // A.zip now comes back as an Erro entry in its own place, and the list keeps all four entries.
  EXPECT_EQ(comErro[0], "Erro|" + b.string());
  EXPECT_EQ(comErro[1], linha(a, 3));
}

TEST_F(PushEArquivosRpc, OnlyTheDatabaseFolderWithoutAUsableBackupFolder) {
  liga(nullptr);
  arquivo(backup, "b.fbk", "123");
  const fs::path copia = arquivo(inst.db().folder(), "copia.fbk", "1234567");
  // Expects only the two database-folder entries: the copy first, then the database file.
  auto soBanco = [&] {
    const std::vector<std::string> r = lista();
    ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
    EXPECT_EQ(r[0], linha(copia, 7));
  };
  {
    SCOPED_TRACE("no TUPDATE row");
    soBanco();
  }
  {
    SCOPED_TRACE("a folder that does not exist");
    // A folder that does not exist is skipped as if unset.
    inst.executar("insert into TUPDATE (BDBACKUPMOVEPATH) values ('" + (raiz.path() / "nao").string() + "')");
    soBanco();
  }
  {
    SCOPED_TRACE("an update in progress");
    inst.executar("update TUPDATE set BDBACKUPMOVEPATH = '" + backup.string() + "'");
    // With a usable folder its file shows up again, making three entries.
    ASSERT_EQ(lista().size(), 3u);
    fs::create_directories(inst.layout().modulesDir());
    FakeSleeper sleeper;
    // Marks an update in progress in the settings, which hides the backup folder once more.
    TSettings(inst.layout(), sleeper).setEmProcesso(true);
    soBanco();
  }
}

TEST_F(PushEArquivosRpc, AFailedReadOfTheBackupFolderIsTheCallsError) {
  liga(nullptr);
  inst.executar("drop table TUPDATE");
  // With TUPDATE gone the read fails, and the call must fail with an error naming the table
  // instead of listing the database folder alone.
  const std::string erro = falha("TZYNMetodos", "listaArquivosEnvioZYNDisponiveis");
  EXPECT_NE(erro.find("TUPDATE"), std::string::npos) << erro;
}

}  // namespace
}  // namespace zyn::remote_methods::test

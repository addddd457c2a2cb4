// The SPED validator's files, its update from an HTTPS download service on
// loopback and its start, in a temporary base folder with a clock the test
// moves.

#include "tax_books/validacao_sped.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/config/layout.h"
#include "common/config/server_config.h"
#include "common/files/bounded_read.h"
#include "common/text/br_format.h"
#include "common/text/datetime.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "support/download_bound_client.h"
#include "support/loopback_server.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "support/test_stub.h"
#include "support/wait.h"

namespace zyn::tax_books {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zyn::test::readFile;

// Each test gets a fresh temporary base folder and a driver built by monta in the constructor. The
// clock is fake and its sleeper moves it, so timed waits end at once in fake time. Any program
// started from the base folder is ended in the destructor.
class ValidacaoSped : public ::testing::Test {
 protected:
  ValidacaoSped() { monta(); }
  // The body runs before the members are destroyed, so processos and base_ still exist while
  // leftover stub programs are ended.
  ~ValidacaoSped() override {
    // Only programs of this test's folder, which the registry may end.
    for (const auto& p : platform::listProcesses())
      if (p.executable.string().starts_with(base_.path().string())) processos.end(p.pid);
  }
  // Writes in binary into the main folder, so the BOM and single-byte accented characters the
  // tests put in arrive unchanged; an existing file of that name is truncated.
  void resultado(const std::string& nome, const std::string& bytes) {
    std::ofstream(util_->GetPastaPrincipal() / nome, std::ios::binary) << bytes;
  }
  fs::path principal() { return util_->GetPastaPrincipal(); }
  // The same write as resultado, reached through principal().
  void escreve(std::string_view nome, std::string_view bytes) {
    std::ofstream(principal() / nome, std::ios::binary) << bytes;
  }

  // Declared first, so it is built before the layout and the registry that take its path, and
  // destroyed after them.
  zyn::test::TempDir base_;
  FakeClock clock{makeDateTime(2024, 3, 5, 10)};
  // Sleeps advance the fake clock, which is why a five-second wait shows as exactly 5s of steady
  // time without real delay.
  FakeSleeper sleeper{&clock};
  SystemSleeper sleeperConfig;
  InstallationLayout layout{base_.path()};
  ServerConfig config{layout, sleeperConfig};
  // The named locks wait on the fake clock and sleeper as well.
  platform::NamedLocks travas{layout.runDir(), clock, sleeper};
  platform::ProcessRegistry processos{base_.path()};
  // Held by pointer because monta replaces the client whenever the driver is rebuilt with another
  // CA file.
  std::unique_ptr<CurlHttpClient> http;
  // Optional, so that tests can rebuild the driver in place with extra dependencies such as a line
  // sink.
  std::optional<TUtilValidacaoSped> util_;

  // The driver with an HTTP client that also trusts `caFile`.
  void monta(const fs::path& caFile = {}) {
    // The old driver is destroyed before the client it was built with is replaced.
    util_.reset();
    HttpClientOptions opcoes;
    // An empty path adds no authority; AtualizacaoValidador passes its own PKI's CA file here.
    opcoes.caFile = caFile;
    http = std::make_unique<CurlHttpClient>(opcoes);
    util_.emplace(base_.path(), DependenciasValidacaoSped{config, *http, clock, sleeper, travas, processos});
  }
};

TEST_F(ValidacaoSped, RequestFileInWindows1252WithItsMembersInOrder) {
  TDadosValidacao dados;
  dados.Id = 7;
  // The accented name checks the request's encoding: it must come out as single bytes, not UTF-8.
  dados.ArquivoImportacao = "ação.txt";
  dados.CaminhoPrograma = "C:\\prog\\zedarid.exe";
  dados.PastaPDF = "pdf";
  dados.Rotina = TTipoSped::tsContribuicoes;
  dados.CNPJ = "11.222.333/0001-44";
  dados.DataIncial = makeDateTime(2024, 3, 1);
  dados.DataFinal = makeDateTime(2024, 3, 31);
  util_->SalvarArquivoValidacaoSped(dados, "PC", "ana");
  // The request goes to validacao_sped/<computer>_<user>/<Id>.json under the base folder.
  const fs::path pedido = base_.path() / "validacao_sped" / "PC_ana" / "7.json";
  // Worked example: "ação" becomes the bytes E7 E3; only the folder "C:\prog\" of the program path
  // is kept, with JSON doubling each backslash; the CNPJ loses its punctuation; dates are
  // day/month/year; tsContribuicoes is written as "fiscal_contribuicoes"; esconder defaults to
  // true.
  EXPECT_EQ(
      readFile(pedido),
      "{\"id\":7,\"arquivo_importacao\":\"a\xE7\xE3o.txt\",\"caminho_programa\":\"C:\\\\prog\\\\\","
      "\"pasta_arquivos\":\"pdf\",\"rotina\":\"fiscal_contribuicoes\",\"esconder\":true,"
      "\"caminho_arquivos_anteriores\":\"\",\"cnpj\":\"11222333000144\",\"data_inicial\":\"01/03/2024\","
      "\"data_final\":\"31/03/2024\"}");
  // No temporary file is left beside the request once the save returns.
  EXPECT_FALSE(fs::exists(pedido.string() + ".tmp"));
  // The switch file only has to exist; its content is a single newline.
  std::ofstream(util_->GetPastaPrincipal() / "naoesconder.zyn").put('\n');
  util_->SalvarArquivoValidacaoSped(dados, "PC", "ana");
  EXPECT_NE(readFile(pedido).find("\"esconder\":false"), std::string::npos);
}

// The validator's folders are in the modules share: a link at a file's
// name is replaced, never written through, and a link at a folder toward a
// canary folder outside is refused, naming it; the canary keeps its bytes.
TEST_F(ValidacaoSped, ALinkInTheSharesFoldersLeadsNowhereElse) {
  zyn::test::TempDir fora;
  // A 4200-byte canary, so that any write through a link would change its bytes or size.
  const std::string canario(4200, 'C');
  const fs::path alvo = fora.write("banco.fdb", canario);
  TDadosValidacao dados;
  dados.Id = 7;
  const fs::path usuario = base_.path() / "validacao_sped" / "PC_ana";
  const auto foraIntacto = [&] {
    // Compared with == rather than EXPECT_EQ, so that a failure prints only the size instead of
    // thousands of characters.
    EXPECT_TRUE(readFile(alvo) == canario) << "the canary keeps its bytes: " << readFile(alvo).size();
    // The count of one is the canary file itself: nothing was created beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fora.path()), fs::directory_iterator()), 1)
        << "nothing made outside";
  };
  {
    SCOPED_TRACE("links at the names");
    fs::create_directories(usuario);
    fs::create_symlink(alvo, usuario / "7.json");
    fs::create_symlink(alvo, usuario / "devefechar.txt");
    util_->SalvarArquivoValidacaoSped(dados, "PC", "ana");
    util_->AvisaSpedQuePodeFechar("PC", "ana");
    // The link at the request's name is replaced by a regular file, not followed.
    EXPECT_FALSE(fs::is_symlink(usuario / "7.json"));
    EXPECT_EQ(readFile(usuario / "devefechar.txt"), "\n");
    foraIntacto();
  }
  // Both the user's folder and the validacao_sped folder above it are tried as links toward the
  // outside folder.
  for (const fs::path& pasta : {usuario, base_.path() / "validacao_sped"}) {
    SCOPED_TRACE("link at " + pasta.string());
    // remove_all removes a link itself without following it, so the outside folder survives each
    // round.
    fs::remove_all(base_.path() / "validacao_sped");
    fs::create_directories(pasta.parent_path());
    fs::create_directory_symlink(fora.path(), pasta);
    // Stays empty if neither call throws, and then the find below fails the test.
    std::string erro;
    try {
      util_->SalvarArquivoValidacaoSped(dados, "PC", "ana");
      util_->AvisaSpedQuePodeFechar("PC", "ana");
    } catch (const std::exception& e) {
      erro = e.what();
    }
    EXPECT_NE(erro.find("Link simbólico recusado: " + pasta.string()), std::string::npos) << erro;
    foraIntacto();
  }
}

TEST_F(ValidacaoSped, ResultFilesByKind) {
  // An empty main folder yields no result.
  EXPECT_EQ(util_->LerRetornoValidacaoSped().TipoRetorno, TTipoRetorno::trNenhum);
  resultado("b.json", R"({"computer":"PC","user":"ana","id_status":3,"status":"validando"})");
  auto r = util_->LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trStatus);
  EXPECT_EQ(r.Id, 3);
  EXPECT_EQ(r.Status, "validando");

  // With b.json still present, the upper-case a.JSON is the one read; its UTF-8 BOM is skipped
  // before parsing.
  resultado("a.JSON",
            "\xEF\xBB\xBF"
            R"({"id_status":0,"date_reboot":"2024-03-05T12:00:00-03:00"})");
  r = util_->LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trDataReboot);
  // Worked number: 12:00 at -03:00 is 15:00 UTC on the same day.
  EXPECT_EQ(r.DataReboot, std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(15));
  fs::remove(util_->GetPastaPrincipal() / "a.JSON");
  fs::remove(util_->GetPastaPrincipal() / "b.json");

  // A full record with an id is a registry result; its file name is resolved inside the main
  // folder.
  resultado("c.json", R"({"computer":"PC","user":"ana","id_status":0,"date_reboot":"","id":5,"ok":true,)"
                      R"("arquivo":"rel.pdf","erro":"e","erro_completo":"ec"})");
  r = util_->LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trRegistro);
  EXPECT_EQ(r.Id, 5);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.CaminhoPDF, (util_->GetPastaPrincipal() / "rel.pdf").string());
  EXPECT_EQ(r.ErroCompleto, "ec");
  fs::remove(util_->GetPastaPrincipal() / "c.json");

  // The user name carries the single byte E3, read back as "ã".
  resultado("d.json",
            "{\"computer\":\"PC\",\"user\":\"jo\xE3o\",\"id_status\":0,\"date_reboot\":\"\",\"id\":-1,"
            "\"arquivo\":\"x\"}");
  // An id of -1 makes no result, yet the computer, user and file name are still filled in, and no
  // PDF path is given.
  r = util_->LerRetornoValidacaoSped();
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trNenhum);
  EXPECT_EQ(r.Computador, "PC");
  EXPECT_EQ(r.Usuario, "joão");
  EXPECT_TRUE(r.CaminhoPDF.empty());
  EXPECT_EQ(r.NomeArquivo, (util_->GetPastaPrincipal() / "d.json").string());
  fs::remove(util_->GetPastaPrincipal() / "d.json");

  // Malformed JSON is taken as no result rather than an error.
  resultado("e.json", "{ quebrado");
  EXPECT_EQ(util_->LerRetornoValidacaoSped().TipoRetorno, TTipoRetorno::trNenhum);
}

// A row of the hostile-input table: the validator's folder is in the share,
// and a sparse result of a gigabyte that takes no disk lies first. None of
// it is read (this process's peak memory stays within 64 MiB): it is
// removed, told and taken as absent, and the next call reads the next one.
TEST_F(ValidacaoSped, HostileInputAResultPastItsBoundIsRemovedAndTakenAsAbsent) {
  std::vector<std::string> linhas;
  // Rebuilt with a line sink, so the driver's messages can be checked.
  util_.emplace(base_.path(),
                DependenciasValidacaoSped{config, *http, clock, sleeper, travas, processos,
                                          [&linhas](std::string_view l) { linhas.emplace_back(l); }});
  const fs::path grande = principal() / "a.json";
  // A one-gigabyte sparse file that uses no disk and sorts before b.json.
  zyn::test::writeSparseFile(grande, std::uintmax_t{1} << 30);
  resultado("b.json", R"({"id_status":3,"status":"validando"})");

  // The peak is reset so that the measure covers only the call below.
  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  const TRetornoValidacaoSped r = util_->LerRetornoValidacaoSped();
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  EXPECT_EQ(r.TipoRetorno, TTipoRetorno::trNenhum);
  EXPECT_EQ(r.NomeArquivo, "");
  // Worked number: the bound is 64 << 20 = 67108864 bytes, named in the message along with the
  // full path.
  EXPECT_EQ(linhas, std::vector<std::string>{"O arquivo " + grande.string() + " passa do limite de " +
                                             std::to_string(64 << 20) + " bytes. Foi removido."});
  EXPECT_FALSE(fs::exists(grande));
  // The oversized file is gone, so the following call reaches b.json.
  EXPECT_EQ(util_->LerRetornoValidacaoSped().Status, "validando");
}

// The bytes of the installed program; the tests check that it survives failed or needless updates.
constexpr std::string_view kAtual = "programa atual";

// The maker's download service over HTTPS, trusted through the test's own
// authority; "/nivra/zedarid.exe" may break off half-way.
class AtualizacaoValidador : public ValidacaoSped {
 protected:
  // The driver is rebuilt so that its client trusts the test authority signing the loopback
  // server's certificate.
  AtualizacaoValidador() {
    monta(pki_.caFile);
    servico_.get("/nivra/zedarid.exe",
                 [this](const zyn::test::LoopbackRequest&, zyn::test::LoopbackResponse& resposta) {
                   // The route runs on the server's thread, so its state is read and recorded
                   // under the lock.
                   std::lock_guard lock(mutex_);
                   caminhos_.push_back("/nivra/zedarid.exe");
                   // Copied under the lock so that publica can replace the program while a
                   // response is being built.
                   const std::string corpo = programa_;
                   if (!quebrado_) {
                     resposta.setContent(corpo, "application/octet-stream");
                     return;
                   }
                   resposta.setContent(corpo, "application/octet-stream");
                   // The connection is cut after half the body, so the client sees a truncated
                   // transfer.
                   resposta.breakOffAfter = corpo.size() / 2;
                 });
    servico_.start();
    // The INI points downloads at the loopback service and sets the wait for another terminal's
    // update to 5 seconds.
    base_.write("ServidorZYN.ini", "[WEB]\nDOWNLOADS_ADDRESS=" + servico_.url() +
                                       "\n[SERVER]\nVALIDACAO_SPED_ESPERA_SEGUNDOS=5\n");
  }

  void publica(std::string programa, std::string md5) {
    std::lock_guard lock(mutex_);
    programa_ = std::move(programa);
    // The digest is served as a scripted response, whose requests the service records itself.
    servico_.script("/nivra/zedarid.md5", {200, std::move(md5)});
  }
  void quebra() {
    std::lock_guard lock(mutex_);
    quebrado_ = true;
  }
  // The paths asked, in order.
  std::vector<std::string> caminhos() {
    // Scripted paths are listed before those of the program route; these tests always ask the
    // digest before the program.
    std::vector<std::string> todos;
    for (const auto& r : servico_.recorded()) todos.push_back(r.path);
    std::lock_guard lock(mutex_);
    todos.insert(todos.end(), caminhos_.begin(), caminhos_.end());
    return todos;
  }
  std::string ler(std::string_view nome) { return readFile(principal() / nome); }
  bool existe(std::string_view nome) { return fs::exists(principal() / nome); }

  // Declared before pki_, which is made inside this folder.
  zyn::test::TempDir pastaPki_;
  zyn::test::TestPki pki_ = zyn::test::makeTestPki(pastaPki_);

 private:
  std::mutex mutex_;
  std::string programa_;
  bool quebrado_ = false;
  std::vector<std::string> caminhos_;

 protected:
  // After what its route reads and writes: the server's end waits for a
  // route still running, which must find them.
  zyn::test::LoopbackServer servico_{pki_.serverCert, pki_.serverKey};
};

TEST_F(AtualizacaoValidador, TheNoUpdateSwitchAsksNothingEvenWithoutTheProgram) {
  // The switch file only has to exist; it is left empty.
  escreve("naoatualizar.zyn", "");
  util_->DownloadNovaVersao();
  EXPECT_EQ(servico_.requests(), 0);
  EXPECT_FALSE(existe("zedarid.exe"));
  // The disabled forms of the switches appear only where neither form exists.
  EXPECT_TRUE(existe("_naoesconder.zyn"));
  // The disabled form of a switch is not created when the switch itself exists.
  EXPECT_FALSE(existe("_naoatualizar.zyn"));
}

TEST_F(AtualizacaoValidador, TheVersionIsCheckedOnceTwoWholeHoursHavePassed) {
  escreve("zedarid.exe", kAtual);
  // The published digest matches the installed program, so a check never downloads.
  publica("nunca baixado", HashMD5Str(kAtual));
  const std::vector<std::pair<std::chrono::minutes, std::vector<std::string>>> casos = {
      {119min, {}},
      {120min, {"/nivra/zedarid.md5"}},
  };
  for (const auto& [idade, pedidos] : casos) {
    SCOPED_TRACE(idade.count());
    // The stamp is set to the test's age before each call.
    escreve("spedstatus.zyn", br::formatDateTime(clock.now() - idade));
    util_->DownloadNovaVersao();
    EXPECT_EQ(caminhos(), pedidos);
  }
  // After the check the stamp holds the current fake time.
  EXPECT_EQ(trim(ler("spedstatus.zyn")), br::formatDateTime(clock.now()));
  EXPECT_EQ(ler("zedarid.exe"), kAtual);
}

TEST_F(AtualizacaoValidador, ANewVersionReplacesTheProgramKeepsTheOldOneAndStarts) {
  escreve("zedarid.exe", kAtual);
  const std::string novo = readFile(zyn::test::testStubProgram());
  // The published text with its line break and in upper case.
  publica(novo, upperAscii(HashMD5File(zyn::test::testStubProgram())) + "\r\n");
  const fs::path registro = base_.path() / "zedarid.log";
  // The stub reads this file next to it and records its run into registro.
  std::ofstream(principal() / "zedarid.exe.stub") << "record=" << registro.string() << "\n";

  // With true the version is checked and the program downloaded before the validator starts.
  util_->IniciaValidacaoSped(true);
  EXPECT_EQ(caminhos(), (std::vector<std::string>{"/nivra/zedarid.md5", "/nivra/zedarid.exe"}));
  EXPECT_TRUE(ler("zedarid.exe") == novo);
  // The replaced program is kept as zedarid.exe.old.
  EXPECT_EQ(ler("zedarid.exe.old"), kAtual);
  EXPECT_FALSE(existe("zedarid.exe.tmp"));
  EXPECT_EQ(fs::status(principal() / "zedarid.exe").permissions(), fs::perms(0755));
  ASSERT_TRUE(zyn::test::waitUntil([&] { return fs::exists(registro); }, "the new validator to start"));
  // The stub's record shows it was started with the installed program's path among its arguments.
  EXPECT_NE(readFile(registro).find("arg " + (principal() / "zedarid.exe").string() + "\n"),
            std::string::npos);
}

TEST_F(AtualizacaoValidador, AFailedDownloadKeepsTheWorkingProgram) {
  escreve("zedarid.exe", kAtual);

  // Bytes that do not match the published digest.
  publica("programa adulterado", HashMD5Str("programa publicado"));
  util_->DownloadNovaVersao();
  EXPECT_EQ(ler("zedarid.exe"), kAtual);
  EXPECT_FALSE(existe("zedarid.exe.old"));
  EXPECT_FALSE(existe("zedarid.exe.tmp"));

  // A download that breaks off, beside the copy an earlier update kept: the
  // rename back of that copy never replaces the working program.
  escreve("zedarid.exe.old", "programa anterior");
  // An empty stamp makes the next call check the version again.
  escreve("spedstatus.zyn", "");
  publica("programa novo", HashMD5Str("programa novo"));
  quebra();
  util_->DownloadNovaVersao();
  EXPECT_EQ(ler("zedarid.exe"), kAtual);
  // A failed download leaves the kept copy as it was.
  EXPECT_EQ(ler("zedarid.exe.old"), "programa anterior");
  EXPECT_FALSE(existe("zedarid.exe.tmp"));

  // Without a program, the kept copy comes back.
  fs::remove(principal() / "zedarid.exe");
  util_->DownloadNovaVersao();
  EXPECT_EQ(ler("zedarid.exe"), "programa anterior");
}

// The download service sends a program eight times past the bound, its
// digest published to match: the transfer stops at the bound, the
// temporary goes, the working program stays, and a line names the address.
TEST_F(AtualizacaoValidador, ADownloadPastItsBoundStopsThereAndKeepsTheWorkingProgram) {
  // Worked number: a bound of 1 MiB against a program of 8 MiB.
  constexpr size_t kLimite = size_t{1} << 20;
  // Wraps the real client, stops transfers at the bound and records the largest one it saw.
  zyn::test::DownloadBoundClient limitado(*http, kLimite);
  std::vector<std::string> linhas;
  util_.emplace(base_.path(),
                DependenciasValidacaoSped{config, limitado, clock, sleeper, travas, processos,
                                          [&linhas](std::string_view l) { linhas.emplace_back(l); }});
  escreve("zedarid.exe", kAtual);
  const std::string grande(8 * kLimite, 'G');
  publica(grande, HashMD5Str(grande));

  util_->DownloadNovaVersao();
  // The transfer never went past 1048576 bytes.
  EXPECT_LE(limitado.largestDownload(), kLimite);
  EXPECT_TRUE(ler("zedarid.exe") == kAtual) << ler("zedarid.exe").size();
  EXPECT_FALSE(existe("zedarid.exe.tmp"));
  EXPECT_FALSE(existe("zedarid.exe.old"));
  EXPECT_EQ(linhas, std::vector<std::string>{"O download de " + servico_.url() +
                                             "/nivra/zedarid.exe passa do limite de " +
                                             std::to_string(kLimite) + " bytes e foi interrompido"});
}

// A row of the hostile-input table: a sparse check stamp of a gigabyte in
// the share. The check reads none of it (this process's peak memory stays
// within 64 MiB): the stamp is removed and told, taken as absent, and the
// version is checked and stamped anew.
TEST_F(AtualizacaoValidador, HostileInputAStampPastItsBoundIsRemovedAndTheVersionIsChecked) {
  std::vector<std::string> linhas;
  util_.emplace(base_.path(),
                DependenciasValidacaoSped{config, *http, clock, sleeper, travas, processos,
                                          [&linhas](std::string_view l) { linhas.emplace_back(l); }});
  escreve("zedarid.exe", kAtual);
  publica("nunca baixado", HashMD5Str(kAtual));
  // A first check outside the measure, so loading that happens only once is not counted.
  util_->DownloadNovaVersao();  // what a first check loads, outside the measure
  const fs::path status = principal() / "spedstatus.zyn";
  // A gigabyte sparse stamp, past the small-file bound.
  zyn::test::writeSparseFile(status, std::uintmax_t{1} << 30);

  zyn::test::resetPeakMemory();
  const long antes = zyn::test::peakMemoryKiB();
  util_->DownloadNovaVersao();
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, 64L * 1024);
  EXPECT_EQ(linhas,
            std::vector<std::string>{"O arquivo " + status.string() + " passa do limite de " +
                                     std::to_string(kLimiteArquivoPequeno) + " bytes. Foi removido."});
  // Two digest requests: the warm-up check and the one made because the oversized stamp counts as
  // absent.
  EXPECT_EQ(caminhos(), (std::vector<std::string>{"/nivra/zedarid.md5", "/nivra/zedarid.md5"}));
  EXPECT_EQ(trim(ler("spedstatus.zyn")), br::formatDateTime(clock.now()));
}

TEST_F(AtualizacaoValidador, AnotherTerminalsUpdateIsWaitedForUpToTheBoundWithoutDownloading) {
  escreve("zedarid.exe", kAtual);
  publica("programa novo", HashMD5Str("programa novo"));
  const fs::path pronto = base_.path() / "segurando";
  const fs::path segurador = zyn::test::installTestStub(base_.path() / "outro", "segurador",
                                                        {{"ready", pronto.string()}, {"sleep", "signal"}});
  platform::ProcessOptions opcoes;
  // The stub runs under flock on aeattspedzyn.bin, so another process holds that lock for the
  // whole test.
  opcoes.arguments = {"flock", (base_.path() / "aeattspedzyn.bin").string(), segurador.string()};
  const auto outro = processos.start(opcoes);
  ASSERT_TRUE(
      zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the other terminal to hold the lock"));

  const auto antes = clock.steadyNow();
  util_->DownloadNovaVersao();
  EXPECT_EQ(caminhos(), std::vector<std::string>{"/nivra/zedarid.md5"});
  // Exactly the 5 seconds set in the INI pass in fake time, and the program is never downloaded.
  EXPECT_EQ(clock.steadyNow() - antes, 5s);
  EXPECT_EQ(ler("zedarid.exe"), kAtual);
  for (const auto& p : platform::listProcesses())
    if (p.executable == fs::canonical(segurador)) processos.end(p.pid);
  EXPECT_TRUE(outro.wait(10s).has_value());
}

TEST_F(AtualizacaoValidador, TheValidatorStartsOnlyWhenItDoesNotRun) {
  const fs::path pronto = base_.path() / "rodando";
  // A stub installed as the validator that takes the ZedaRID named lock in the run folder and
  // writes pronto when ready.
  const fs::path programa = zyn::test::installTestStub(principal(), "zedarid.exe",
                                                       {{"lock_dir", layout.runDir().string()},
                                                        {"lock", "ZedaRID"},
                                                        {"ready", pronto.string()},
                                                        {"sleep", "signal"}});
  auto instancias = [&] {
    std::vector<int> pids;
    for (const auto& p : platform::listProcesses())
      if (p.executable == fs::canonical(programa)) pids.push_back(p.pid);
    return pids;
  };
  auto esperaPronto = [&] {
    return zyn::test::waitUntil([&] { return fs::exists(pronto); }, "the validator to be ready");
  };

  platform::ProcessOptions opcoes;
  opcoes.arguments = {programa.string()};
  const auto rodando = processos.start(opcoes);
  ASSERT_TRUE(esperaPronto());
  util_->IniciaValidacaoSped(false);
  EXPECT_EQ(instancias(), std::vector<int>{rodando.pid()});  // a start would show before the call returns

  processos.end(rodando.pid());
  ASSERT_TRUE(rodando.wait(10s).has_value());
  // Removed so that the next wait sees the new start, not the old one.
  fs::remove(pronto);
  util_->IniciaValidacaoSped(false);
  ASSERT_TRUE(esperaPronto());
  EXPECT_EQ(instancias().size(), 1u);
  // Starting with false never checks the version or downloads anything.
  EXPECT_EQ(servico_.requests(), 0);
}

}  // namespace
}  // namespace zyn::tax_books

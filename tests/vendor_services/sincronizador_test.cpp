// The bridge content synchroniser against the bridge stand-in and a fresh
// database, on the jobs' environment with the test's clock, which the
// sleeper moves by what each sleep asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "common/files/ini_file.h"
#include "common/net/http_client.h"
#include "common/text/base64_zip.h"
#include "common/text/hashes.h"
#include "common/zip_declarado.h"
#include "conteudo_fixture.h"
#include "jobs/ambiente_fixture.h"
#include "remote_methods/product_names.h"
#include "support/free_port.h"
#include "support/image_bombs.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "vendor_services/thread_bridge.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using jobs::test::espera;

// The methods of the steps' requests, in order: the lists and the upload.
std::vector<std::string> passos(const std::vector<std::string>& metodos, size_t desde = 0) {
  std::vector<std::string> r;
  for (size_t i = desde; i < metodos.size(); ++i)
    if (metodos[i] == "WallpaperList" || metodos[i] == "upload" || metodos[i] == "AvisoList" ||
        metodos[i] == "FAQList" || metodos[i] == "ROZIRList")
      r.push_back(metodos[i]);
  return r;
}

class Sincronizador {
 public:
  // What one payload entry may inflate to here.
  static constexpr size_t kLimitePacote = 64 * 1024;

  // `portaBridge`: where the bridge is looked for; 0: the stand-in.
  // `limiteCacheMb`: [BRIDGE] CACHE_IMAGENS_LIMITE_MB; 0: its default.
  explicit Sincronizador(int portaBridge = 0, int limiteCacheMb = 0) {
    inst.sleeper.avanca = [this](std::chrono::milliseconds d) {
      if (antesDaFatia && d == 1000ms) antesDaFatia();
      relogio.avanca(d);
    };
    IniFile ini = IniFile::load(base() / "ServidorZYN.ini");
    ini.write("BRIDGE", "HOST", "127.0.0.1");
    ini.writeInteger("BRIDGE", "HTTP_PORT", portaBridge != 0 ? portaBridge : bridge.port());
    if (limiteCacheMb != 0) ini.writeInteger("BRIDGE", "CACHE_IMAGENS_LIMITE_MB", limiteCacheMb);
    ini.save();
    vendor = std::make_unique<VendorServices>(
        VendorServices::Dependencies{base(),
                                     *inst.config,
                                     inst.secrets_,
                                     http,
                                     relogio,
                                     nomes,
                                     [this] { return inst.fabrica->criaeRetornaSQLConnectionBanco(); },
                                     [this](std::string_view m) {
                                       std::lock_guard lock(m_);
                                       logsServico.emplace_back(m);
                                     },
                                     {},
                                     kLimitePacote});
    // A bridge that lists nothing, as it says it: the steps read their
    // lists strictly.
    for (const char* metodo : {"WallpaperList", "AvisoList", "FAQList", "ROZIRList"})
      conteudo.lista(metodo, {});
    inst.executar(
        "insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDTPUN) values (1001, 'ESCRITORIO', "
        "'3;0')");
    fs::create_directories(modulos);
    std::ofstream(modulos / "nivra.ver") << "[Version]\r\nVersion=1.2.3.4 2024-01-31\r\n";
  }
  ~Sincronizador() {
    SystemClock sistema;
    SystemSleeper dorme;
    vendor->terminaThreadBridgeZYN(60s, sistema, dorme);
  }

  fs::path base() const { return inst.base.path(); }
  fs::path pasta() const { return base() / "Wallpaper"; }

  void inicia() {
    auto fabrica =
        fabricaThreadBridgeZYN({*inst.ambiente, *vendor, modulos / "nivra.ver", [this](std::string_view m) {
                                  std::lock_guard lock(m_);
                                  logs.emplace_back(m);
                                }});
    thread = std::static_pointer_cast<TThreadBridgeZYN>(fabrica());
    ASSERT_EQ(vendor->wpTThreadBridgeZYN(), thread);
    thread->start();
  }
  bool aguardaPasses(int n) {
    return espera([&] { return thread->passesConcluidos() >= n; });
  }
  // The next pass after the download request.
  bool pedeDownload() {
    const int n = thread->passesConcluidos();
    vendor->wpTThreadBridgeZYN_Download() = true;
    return aguardaPasses(n + 1);
  }
  bool mais180Minutos() {
    const int n = thread->passesConcluidos();
    relogio.avanca(180min);
    return aguardaPasses(n + 1);
  }
  std::string escalar(const std::string& sql) {
    auto c = inst.fabrica->criaeRetornaSQLConnectionBanco();
    TSQLQueryZYN q(c.get());
    q.setSQL(sql);
    q.openOrRaise();
    if (q.IsEmpty()) return "<nada>";
    return q.Fields(0).asString().value_or("<null>");
  }
  std::vector<std::string> logsInformacao() {
    std::lock_guard lock(m_);
    return logs;
  }
  // What the vendor services themselves wrote to the service's log.
  std::vector<std::string> logsDoServico() {
    std::lock_guard lock(m_);
    return logsServico;
  }

  zyn::test::BridgeStandIn bridge;
  ConteudoBridge conteudo{bridge};
  jobs::test::RelogioTeste relogio{makeDateTime(2024, 3, 5, 12, 0)};
  jobs::test::InstalacaoTarefas inst{&relogio};
  fs::path modulos = inst.base.path() / "modulos";
  CurlHttpClient http{
      HttpClientOptions{{}, "/etc/ssl/certs", std::chrono::milliseconds(5000), std::chrono::seconds(10)}};
  TControleNomeSistema nomes;
  std::unique_ptr<VendorServices> vendor;
  std::shared_ptr<TThreadBridgeZYN> thread;
  std::function<void()> antesDaFatia;
  std::mutex m_;
  std::vector<std::string> logs;
  std::vector<std::string> logsServico;
};

TEST(Sincronizador, TheFirstPassBringsWallpapersNoticesFaqAndVideos) {
  Sincronizador s;
  // Wallpapers: one as the bridge has it, one that differs, one unlisted.
  fs::create_directories(s.pasta());
  const std::string fundo = pngDeTeste(16, 0x10), seloVelho = pngDeTeste(16, 0x20),
                    seloNovo = pngDeTeste(16, 0x30);
  const std::string banner = pngDeTeste(16, 0x40);
  std::ofstream(s.pasta() / "iFundoNivra_1920x1080_1.png", std::ios::binary) << fundo;
  std::ofstream(s.pasta() / "iSelo_3_0_1920x1080.png", std::ios::binary) << seloVelho;
  std::ofstream(s.pasta() / "iVelho_1920x1080.png", std::ios::binary) << pngDeTeste(16, 0x50);
  s.conteudo.arquivo("Wallpaper\\iFundoNivra_1920x1080_1.png", fundo);
  s.conteudo.arquivo("Wallpaper\\iSelo_3_0_1920x1080.png", seloNovo);
  s.conteudo.arquivo("Wallpaper\\iBanner_1366.png", banner);
  s.conteudo.arquivo("Wallpaper\\iNovo_1024x0768.png", pngDeTeste(16, 0x60));
  s.conteudo.lista("WallpaperList",
                   {"Wallpaper\\iSelo_3_0_1920x1080.png", "Wallpaper\\iFundoNivra_1920x1080_1.png",
                    "Wallpaper\\iBanner_1366.png", "Wallpaper\\iNovo_1024x0768.png"});
  std::ofstream(s.base() / "wsize.ini") << "[WallpaperSize]\r\n1366x768=1\r\n";
  std::atomic<bool> origemNoPedido{false};
  s.conteudo.observa([&](const JsonValue& pedido) {
    if (pedido.find("metodo")->text() != "WallpaperList") return;
    for (const auto& [n, v] : s.vendor->conexaoBridge().copia().properties)
      if (n == "Origem" && v == "Wallpaper") origemNoPedido = true;
  });
  ConteudoBridge& conteudo = s.conteudo;

  // Notices: one listed, one unlisted row, one unlisted row kept.
  const std::string pdf("%PDF-1.4\0\xff", 10);
  conteudo.arquivo("Avisos\\20240131\\TFrmAbc(2).pdf", pdf);
  conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmAbc(2).pdf"});
  s.inst.executar(
      "insert into TAVISOS (BDFILENAME, BDCLASSE) values ('Avisos\\20230101\\Velho.pdf', 'Velho')");
  s.inst.executar(
      "insert into TAVISOS (BDFILENAME, BDCLASSE, BDNAOEXCLUIR) values ('Avisos\\20230101\\Fica.pdf', "
      "'Fica', 'TRUE')");
  conteudo.arquivo("FAQ\\TFrmAbc.pdf", "faq");
  conteudo.lista("FAQList", {"FAQ\\TFrmAbc.pdf"});
  s.bridge.answerList("ROZIRList", R"([
    {"sistemaId":1,"descricao":"Vídeo","data":"31/01/2024","arquivo":"a.mp4","linkACS":"acs1",
     "linkAzure":"az1","oculto":"N","linkVimeoNivra":"vn","categoria":"7","form":[{"class":"TFrmAbc"}]},
    {"sistemaId":"2","descricao":"Sem form","data":"31/01/2024","arquivo":"b","linkACS":"acs2","linkAzure":"","oculto":"N"},
    {"sistemaId":3,"descricao":"Form vazio","data":"31/01/2024","arquivo":"c","linkACS":"acs3","linkAzure":"","oculto":"N","form":[]}
  ])");
  s.inst.executar("insert into ROZIR_FORMS (LINKACS, FORM) values ('acs2', 'TFrmX')");
  s.inst.executar("insert into ROZIR_FORMS (LINKACS, FORM) values ('acs3', 'TFrmY')");

  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(1));
  EXPECT_EQ(passos(conteudo.metodos()),
            (std::vector<std::string>{"WallpaperList", "upload", "AvisoList", "FAQList", "ROZIRList"}));

  // Notices.
  EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "2");
  EXPECT_EQ(s.escalar("select BDCLASSE || '|' || BDVERSAO || '|' || BDDATA from TAVISOS where BDFILENAME = "
                      "'Avisos\\20240131\\TFrmAbc(2).pdf'"),
            "TFrmAbc|1.2.3.4|2024-01-31");
  EXPECT_EQ(s.escalar("select octet_length(BDARQUIVO) from TAVISOS where BDCLASSE = 'TFrmAbc'"), "10");
  EXPECT_EQ(s.escalar("select BDCLASSE from TAVISOS where BDNAOEXCLUIR = 'TRUE'"), "Fica");
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Avisos\\20240131\\TFrmAbc(2).pdf"), 1);
  // FAQ and videos.
  EXPECT_EQ(s.escalar("select BDTELA || ':' || cast(BDARQUIVO as varchar(10)) from TFAQ"), "TFrmAbc:faq");
  EXPECT_EQ(s.escalar("select DATA || '|' || coalesce(LINKVIMEO, 'null') || '|' || LINKVIMEONIVRA || '|' || "
                      "CATEGORIA from ROZIR where LINKACS = 'acs1'"),
            "2024-01-31|null|vn|7");
  EXPECT_EQ(s.escalar("select count(*) from ROZIR"), "3");
  EXPECT_EQ(s.escalar("select list(LINKACS || '=' || FORM, ',') from (select * from ROZIR_FORMS order by 1)"),
            "acs1=TFrmAbc,acs3=TFrmY");

  // Wallpapers: the differing seal and the banner fetched, the rest not;
  // the unlisted one deleted; the cache holds the PNGs.
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iSelo_3_0_1920x1080.png"), 1);
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iBanner_1366.png"), 1);
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iFundoNivra_1920x1080_1.png"), 0);
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iNovo_1024x0768.png"), 0);
  EXPECT_FALSE(fs::exists(s.pasta() / "iVelho_1920x1080.png"));
  EXPECT_EQ(zyn::test::readFileIfAny(s.pasta() / "iSelo_3_0_1920x1080.png"), seloNovo);
  TWallpaperZYN& cache = s.vendor->wpWallpaperZYN();
  EXPECT_EQ(cache.getSeloHash(1920, 1080), TBridgeZYN_Util::hashMD5Bytes(seloNovo));
  EXPECT_EQ(cache.getWallpaperHash(1920, 1080), TBridgeZYN_Util::hashMD5Bytes(fundo));
  EXPECT_EQ(cache.getWallpaperStream(1366, 768), banner);
  EXPECT_TRUE(cache.getUpdate().has_value());
  EXPECT_TRUE(origemNoPedido);
  for (const auto& [n, v] : s.vendor->conexaoBridge().copia().properties) EXPECT_NE(n, "Origem");

  // The window sizes went up once, as the office's file.
  int uploads = 0;
  for (const auto& p : s.bridge.requests()) {
    if (p.metodo != "upload") continue;
    ++uploads;
    auto json = JsonValue::parse(p.text());
    EXPECT_EQ(json->find("dir")->text(), "wSize\\");
    EXPECT_EQ(json->find("nomearquivo")->text(), "1001.txt");
    EXPECT_EQ(json->find("usuario")->text(), "ESCRITORIO");
    EXPECT_EQ(json->find("versao")->text(), "");
    EXPECT_EQ(json->find("data")->toJson(), "0");
    EXPECT_TRUE(json->find("substituir")->asBool());
    EXPECT_EQ(TBase64ZipUtils::arquivoBase64ZipadoToStream(json->find("arquivo")->text(),
                                                           Sincronizador::kLimitePacote),
              "[WallpaperSize]\r\n1366x768=1\r\n");
  }
  EXPECT_EQ(uploads, 1);

  // A requested pass fetches the banner again, and the seal no more; no
  // second upload.
  ASSERT_TRUE(s.pedeDownload());
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iBanner_1366.png"), 2);
  EXPECT_EQ(conteudo.pedidos("DownloadBase64", "Wallpaper\\iSelo_3_0_1920x1080.png"), 1);
  const auto metodos = conteudo.metodos();
  EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "upload"), 1);
}

TEST(Sincronizador, NoticesEvery180MinutesTheRestOnRequestAfter10SecondsMore) {
  Sincronizador s;
  s.conteudo.arquivo("Avisos\\20240131\\TFrmAbc(2).pdf", "aviso");
  s.conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmAbc(2).pdf"});
  // A failing FAQ list ends the pass there: no videos, notices committed;
  // the videos, not reached, come in the next pass by themselves.
  s.bridge.answerJson("FAQList", R"({"erroMsg":"FAQ indisponível"})");
  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(2));
  EXPECT_EQ(passos(s.conteudo.metodos()),
            (std::vector<std::string>{"WallpaperList", "AvisoList", "FAQList", "ROZIRList"}));
  EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "1");

  // 180 minutes on: notices only.
  size_t antes = s.conteudo.metodos().size();
  ASSERT_TRUE(s.mais180Minutos());
  EXPECT_EQ(passos(s.conteudo.metodos(), antes), std::vector<std::string>{"AvisoList"});

  // A request: the pass comes 10 s later than the loop's own wake-up and
  // runs all four steps.
  s.conteudo.lista("FAQList", {});
  antes = s.conteudo.metodos().size();
  std::atomic<bool> armado{true};
  LocalDateTime pedido{}, lista{};
  s.antesDaFatia = [&] {
    if (!armado.exchange(false)) return;
    pedido = s.relogio.now();
    s.vendor->wpTThreadBridgeZYN_Download() = true;
  };
  s.conteudo.observa([&](const JsonValue& r) {
    if (r.find("metodo")->text() == "WallpaperList") lista = s.relogio.now();
  });
  const int n = s.thread->passesConcluidos();
  ASSERT_TRUE(s.aguardaPasses(n + 1));
  EXPECT_EQ(passos(s.conteudo.metodos(), antes),
            (std::vector<std::string>{"WallpaperList", "AvisoList", "FAQList", "ROZIRList"}));
  EXPECT_GE(lista - pedido, 11s);
  EXPECT_LE(lista - pedido, 20s);

  // The stop's end of the synchroniser: asked, waited for, off the registry.
  SystemClock sistema;
  SystemSleeper dorme;
  EXPECT_TRUE(s.vendor->terminaThreadBridgeZYN(60s, sistema, dorme));
  EXPECT_TRUE(s.thread->finished());
  for (const auto& t : s.inst.threads->threads()) EXPECT_NE(t.get(), s.thread.get());
}

// The engine ends the thread's attachment between passes: the pass that
// meets it writes nothing, and a later one reopens the connection and
// stores the notice.
TEST(Sincronizador, AfterItsAttachmentIsDeletedALaterPassReopensTheConnection) {
  Sincronizador s;
  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(1));
  s.inst.db.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION;\ncommit;");
  s.conteudo.arquivo("Avisos\\20240131\\TFrmAbc(2).pdf", "aviso");
  s.conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmAbc(2).pdf"});
  for (int pass = 0; pass < 2 && s.escalar("select count(*) from TAVISOS") != "1"; ++pass)
    ASSERT_TRUE(s.mais180Minutos());
  EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "1") << ::testing::PrintToString(s.logsInformacao());
}

TEST(Sincronizador, TheProxyHookReadsTProxyOnAConnectionOfItsOwn) {
  jobs::test::InstalacaoTarefas inst;
  TProxyInfo proxy{"lixo", 9, "u", "s"};
  onGetProxyInfoBridge(*inst.fabrica, proxy);
  EXPECT_FALSE(proxy.usaProxy()) << "no row: empty";
  inst.executar("insert into TPROXY values ('true', 'proxy.local', 3128, 'ana', 'segredo')");
  onGetProxyInfoBridge(*inst.fabrica, proxy);
  EXPECT_EQ(proxy.FProxyHost + ":" + std::to_string(proxy.FProxyPorta) + ":" + proxy.FProxyUsuario + ":" +
                proxy.FProxySenha,
            "proxy.local:3128:ana:segredo");
  inst.executar("update TPROXY set BDUSAPROXY = 'FALSE'");
  onGetProxyInfoBridge(*inst.fabrica, proxy);
  EXPECT_EQ(proxy.FProxyHost, "");
}

TEST(Sincronizador, SwitchesOfProcessZYNIni) {
  struct Caso {
    std::string conteudo;  // of ProcessZYN.ini; "-": no file
    bool avisos, faq, rozir, wallpaper;
  };
  const std::vector<Caso> casos = {
      {"-", true, true, true, true},
      {"[Avisos]\r\nEnabled=0x0\r\n[FAQ]\r\nEnabled=x\r\n[ROZIR]\r\nEnabled=0\r\n[Wallpaper]\r\nEnabled="
       "0x10\r\n",
       false, true, false, true},
      {"[FAQ]\r\nEnabled=0\r\n", true, false, true, true},
  };
  zyn::test::TempDir dir;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.conteudo);
    fs::remove(dir / "ProcessZYN.ini");
    if (c.conteudo != "-") dir.write("ProcessZYN.ini", c.conteudo);
    EXPECT_EQ(TDisabledProcess_ZYN::getAvisos(dir.path()), c.avisos);
    EXPECT_EQ(TDisabledProcess_ZYN::getFAQ(dir.path()), c.faq);
    EXPECT_EQ(TDisabledProcess_ZYN::getROZIR(dir.path()), c.rozir);
    EXPECT_EQ(TDisabledProcess_ZYN::getWallpaper(dir.path()), c.wallpaper);
    EXPECT_EQ(fs::exists(dir / "ProcessZYN.ini"), c.conteudo != "-");
  }
  // The last file gained the three missing sections, each on.
  const IniFile ini = IniFile::load(dir / "ProcessZYN.ini");
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"FAQ", "Avisos", "ROZIR", "Wallpaper"}));
  for (const char* secao : {"Avisos", "ROZIR", "Wallpaper"})
    EXPECT_EQ(ini.readString(secao, "Enabled", ""), "1");
  EXPECT_EQ(ini.readString("FAQ", "Enabled", ""), "0");
}

TEST(Sincronizador, TheSwitchesTurnStepsOffInThePass) {
  {
    SCOPED_TRACE("[FAQ] off");
    Sincronizador s;
    std::ofstream(s.base() / "ProcessZYN.ini") << "[FAQ]\r\nEnabled=0\r\n";
    s.inicia();
    ASSERT_TRUE(s.aguardaPasses(1));
    EXPECT_EQ(passos(s.conteudo.metodos()),
              (std::vector<std::string>{"WallpaperList", "AvisoList", "ROZIRList"}));
    const IniFile ini = IniFile::load(s.base() / "ProcessZYN.ini");
    for (const char* secao : {"Avisos", "ROZIR", "Wallpaper"})
      EXPECT_EQ(ini.readString(secao, "Enabled", ""), "1");
  }
  {
    SCOPED_TRACE("[Wallpaper] off, with wsize.ini");
    Sincronizador s;
    std::ofstream(s.base() / "ProcessZYN.ini") << "[Wallpaper]\r\nEnabled=0\r\n";
    std::ofstream(s.base() / "wsize.ini") << "[WallpaperSize]\r\n1366x768=1\r\n";
    s.inicia();
    ASSERT_TRUE(s.aguardaPasses(1));
    EXPECT_EQ(passos(s.conteudo.metodos()), (std::vector<std::string>{"AvisoList", "FAQList", "ROZIRList"}));
  }
  {
    SCOPED_TRACE("no file");
    Sincronizador s;
    std::ofstream(s.base() / "wsize.ini") << "[WallpaperSize]\r\n1366x768=1\r\n";
    s.inicia();
    ASSERT_TRUE(s.aguardaPasses(1));
    EXPECT_EQ(passos(s.conteudo.metodos()),
              (std::vector<std::string>{"WallpaperList", "upload", "AvisoList", "FAQList", "ROZIRList"}));
    EXPECT_FALSE(fs::exists(s.base() / "ProcessZYN.ini"));
  }
}

TEST(Sincronizador, AnEmptyListDeletesTheLocalImagesAndABridgeThatIsDownChangesNothing) {
  for (const bool fora : {false, true}) {
    SCOPED_TRACE(fora ? "bridge down" : "empty list");
    Sincronizador s(fora ? zyn::test::freeLoopbackPort() : 0);
    fs::create_directories(s.pasta());
    std::ofstream(s.pasta() / "iBanner_1366.png", std::ios::binary) << pngDeTeste(16, 1);
    std::ofstream(s.pasta() / "leia-me.txt") << "fica";
    s.vendor->wpWallpaperZYN().CarregarOqueJaTem();
    s.conteudo.lista("WallpaperList", {});
    s.inicia();
    ASSERT_TRUE(s.aguardaPasses(1));
    EXPECT_EQ(fs::exists(s.pasta() / "iBanner_1366.png"), fora);
    EXPECT_TRUE(fs::exists(s.pasta() / "leia-me.txt"));
    EXPECT_EQ(s.vendor->wpWallpaperZYN().Count(), 1);
    if (fora) {
      const auto logs = s.logsInformacao();
      ASSERT_FALSE(logs.empty());
      EXPECT_TRUE(logs[0].starts_with("Erro no download dos papeis de parede do nivra: ")) << logs[0];
    }
  }
}

// A bridge answer that is not the list the step asked for is a failed call,
// whatever it looks like: the step deletes nothing of what the office holds
// and the service's log says why. Only a well-formed empty list empties.
TEST(Sincronizador, HostileListAnswersDeleteNothingAndAreLogged) {
  const auto lista = [](const std::string& json) {
    JsonValue r = JsonValue::object();
    r.add("retorno", JsonValue::string(TBase64ZipUtils::stringParaBase64Zipada(json)));
    return zyn::test::BridgeAnswer{200, "application/json", r.toJson()};
  };
  const auto json = [](std::string corpo) { return zyn::test::BridgeAnswer{200, "application/json", corpo}; };
  // Blanks inflate a long way from little Deflate.
  const std::string grande = "[" + std::string(4 * Sincronizador::kLimitePacote, ' ') + "]";
  JsonValue mentira = JsonValue::object();
  mentira.add("retorno", JsonValue::string(base64Encode(zyn::test::declaraTamanho(
                             base64Decode(TBase64ZipUtils::stringParaBase64Zipada(grande)), "arq.txt", 10))));
  const struct {
    const char* nome;
    zyn::test::BridgeAnswer resposta;
    const char* motivo;  // in the logged failure
  } casos[] = {
      {"an HTML page with status 200",
       {200, "text/html", "<html><body>Proxy</body></html>"},
       "não é um objeto"},
      {"JSON that is not an object", json(R"(["Avisos\\20240131\\TFrmAbc.pdf"])"), "não é um objeto"},
      {"an object without its list", json(R"({"resultado":"ok"})"), "Retorno original"},
      {"an empty list text", json(R"({"retorno":""})"), "não traz a lista"},
      {"a list that is not an array", lista(R"({"Avisos":[]})"), "não é um array"},
      {"an entry that inflates past the bound", lista(grande), "passa de 65536 bytes"},
      {"an entry that lies about its size", json(mentira.toJson()), "passa de 65536 bytes"},
  };
  Sincronizador s;
  const std::string fundo = pngDeTeste(16, 0x10);
  const fs::path papel = s.pasta() / "iFundoNivra_1920x1080_1.png";
  s.conteudo.arquivo("Wallpaper\\iFundoNivra_1920x1080_1.png", fundo);
  s.conteudo.lista("WallpaperList", {"Wallpaper\\iFundoNivra_1920x1080_1.png"});
  fs::create_directories(s.pasta());
  std::ofstream(papel, std::ios::binary) << fundo;
  s.conteudo.arquivo("Avisos\\20240131\\TFrmAbc.pdf", "aviso");
  s.conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmAbc.pdf"});
  s.conteudo.arquivo("FAQ\\TFrmAbc.pdf", "faq");
  s.conteudo.lista("FAQList", {"FAQ\\TFrmAbc.pdf"});
  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(1));
  ASSERT_EQ(s.escalar("select count(*) from TAVISOS"), "1");
  ASSERT_EQ(s.escalar("select count(*) from TFAQ"), "1");
  ASSERT_TRUE(s.logsInformacao().empty()) << s.logsInformacao()[0];

  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    for (const char* metodo : {"WallpaperList", "AvisoList", "FAQList"})
      s.bridge.answer(metodo, caso.resposta);
    const size_t desde = s.logsInformacao().size();
    // The notice step's failure ends the pass before FAQ; the FAQ, left
    // due, runs in the next pass by itself and ends it, and ROZIR, left due
    // again, in the one after: then nothing is due.
    const int antes = s.thread->passesConcluidos();
    s.vendor->wpTThreadBridgeZYN_Download() = true;
    ASSERT_TRUE(s.aguardaPasses(antes + 3));

    EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "1");
    EXPECT_EQ(s.escalar("select count(*) from TFAQ"), "1");
    EXPECT_EQ(zyn::test::readFile(papel), fundo);
    EXPECT_EQ(std::distance(fs::directory_iterator(s.pasta()), fs::directory_iterator()), 1);
    // The wallpaper list and the notices' in the requested pass, the FAQ's
    // in the next.
    const auto todos = s.logsInformacao();
    const std::vector<std::string> logs(todos.begin() + static_cast<std::ptrdiff_t>(desde), todos.end());
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_TRUE(logs[0].starts_with(TClientMetodosBridge::kPrefixoErroPapeisParede)) << logs[0];
    const std::string naoLida(TThreadBridgeZYN::kPrefixoListaNaoLida);
    EXPECT_TRUE(logs[1].starts_with(naoLida + "AvisoList): ")) << logs[1];
    EXPECT_TRUE(logs[2].starts_with(naoLida + "FAQList): ")) << logs[2];
    for (const auto& l : logs) EXPECT_NE(l.find(caso.motivo), std::string::npos) << l;
  }

  // A well-formed empty list is the bridge's word: the local copies go.
  for (const char* metodo : {"WallpaperList", "AvisoList", "FAQList"}) s.conteudo.lista(metodo, {});
  fs::remove(s.base() / "ProcessZYN.ini");
  ASSERT_TRUE(s.pedeDownload());
  EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "0");
  EXPECT_EQ(s.escalar("select count(*) from TFAQ"), "0");
  EXPECT_FALSE(fs::exists(papel));
}

// The start decodes the Wallpaper folder again: an image past the budget of
// a decoded image (64 MiB by default) is refused from its header and named
// in the service's log, one past the cache's own bound too, and the others
// load. The wallpaper step refuses the same image from the bridge before its
// pixels take memory.
TEST(Sincronizador, ImagesPastTheirBudgetsAreNamedInTheLogAndLeftOutOfTheCache) {
  constexpr long kOrcamentoKiB = 64 * 1024;
  Sincronizador s(0, 1);
  fs::create_directories(s.pasta());
  const std::string bomba = zyn::test::pngBomb(8192, 8192);
  ASSERT_LT(bomba.size(), Sincronizador::kLimitePacote);
  std::ofstream(s.pasta() / "iBanner_1024.png", std::ios::binary) << pngDeTeste(400, 1);
  std::ofstream(s.pasta() / "iBanner_1366.png", std::ios::binary) << pngDeTeste(400, 2);
  std::ofstream(s.pasta() / "iBanner_1920.png", std::ios::binary) << bomba;
  TWallpaperZYN& cache = s.vendor->wpWallpaperZYN();

  zyn::test::resetPeakMemory();
  long antes = zyn::test::peakMemoryKiB();
  cache.CarregarOqueJaTem();
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, kOrcamentoKiB);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_TRUE(cache.getWallpaperStream(1024, 0));
  const auto logs = s.logsDoServico();
  const auto logado = [&logs](const std::string& a, const std::string& b) {
    return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
      return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
    });
  };
  EXPECT_TRUE(logado("iBanner_1920.png",
                     "Imagem PNG recusada: 8192 x 8192 pixels ocupariam 256 MiB decodificados, acima do "
                     "limite de 64 MiB ([SERVER] IMAGEM_LIMITE_MB)"))
      << testing::PrintToString(logs);
  EXPECT_TRUE(logado("iBanner_1366.png", "[BRIDGE] CACHE_IMAGENS_LIMITE_MB")) << testing::PrintToString(logs);

  fs::remove(s.pasta() / "iBanner_1366.png");
  fs::remove(s.pasta() / "iBanner_1920.png");
  s.conteudo.arquivo("Wallpaper\\iBanner_1920.png", bomba);
  s.conteudo.lista("WallpaperList", {"Wallpaper\\iBanner_1920.png"});
  zyn::test::resetPeakMemory();
  antes = zyn::test::peakMemoryKiB();
  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(1));
  EXPECT_LT(zyn::test::peakMemoryKiB() - antes, kOrcamentoKiB);
  EXPECT_EQ(s.conteudo.pedidos("DownloadBase64", "Wallpaper\\iBanner_1920.png"), 1);
  EXPECT_FALSE(cache.getWallpaperStream(1920, 0)) << "the refused image is not served";
}

// The start loads the Wallpaper folder before the service reports ready,
// so a PNG's text must cost nothing there: eight files of the 1,000-zTXt
// PNG (7.8 MB each, under every bound, 4 GB of text kept and a minute of
// CPU for libpng at each read) load beside a banner within the wait a
// folder without them gets, as the images they are, and the cache serves
// their bytes as they came.
TEST(Sincronizador, TheStartLoadsAFolderOfPngsFullOfTextAsFastAsWithoutThem) {
  Sincronizador s;
  fs::create_directories(s.pasta());
  const std::string imagem = pngDeTeste(16, 0x40);
  const std::string comTexto = zyn::test::pngTextBomb(imagem);
  for (int i = 0; i < 8; ++i)
    std::ofstream(s.pasta() / ("iBanner_100" + std::to_string(i) + ".png"), std::ios::binary) << comTexto;
  std::ofstream(s.pasta() / "iBanner_1366.png", std::ios::binary) << imagem;
  TWallpaperZYN& cache = s.vendor->wpWallpaperZYN();

  std::atomic<bool> carregou{false};
  std::jthread inicio([&] {
    cache.CarregarOqueJaTem();
    carregou = true;
  });
  ASSERT_TRUE(
      zyn::test::waitUntil([&] { return carregou.load(); }, "the start's load of the Wallpaper folder"));
  EXPECT_EQ(cache.Count(), 9);
  EXPECT_EQ(s.logsDoServico(), std::vector<std::string>{}) << "no image left out";
  EXPECT_EQ(cache.getWallpaperStream(1003, 0), comTexto);
  EXPECT_EQ(cache.getWallpaperStream(1366, 0), imagem);
  for (int i = 0; i < cache.Count(); ++i) {
    const TWallpaperFile f = cache.Item(i);
    ASSERT_TRUE(f.PNG);
    EXPECT_EQ(f.PNG->pixels, std::vector<uint8_t>(16 * 16 * 4, 0x40)) << f.FileName;
  }
}

// A download the bridge answers with something that is no payload (a
// proxy's page with status 200, a JSON array) is logged with its path and
// skipped: the wallpaper file, the FAQ row and the cached image stay, the
// cache still serves the old wallpaper, the step goes on with the next file
// (a banner that comes), and a notice that did not come gets no row.
TEST(Sincronizador, ADownloadThatIsNoPayloadKeepsTheLocalCopiesAndTheCacheServesTheOldWallpaper) {
  Sincronizador s;
  const std::string fundoVelho = pngDeTeste(16, 0x10), fundoNovo = pngDeTeste(16, 0x11);
  const std::string banner = pngDeTeste(16, 0x40);
  const fs::path papel = s.pasta() / "iFundoNivra_1920x1080_1.png";
  fs::create_directories(s.pasta());
  std::ofstream(papel, std::ios::binary) << fundoVelho;
  s.vendor->wpWallpaperZYN().CarregarOqueJaTem();
  ASSERT_EQ(s.vendor->wpWallpaperZYN().getWallpaperHash(1920, 1080), HashMD5File(papel));
  const std::string hashVelho = HashMD5File(papel);

  const std::string fundo = "Wallpaper\\iFundoNivra_1920x1080_1.png", faq = "FAQ\\TFrmAbc.pdf",
                    aviso = "Avisos\\20240131\\TFrmAbc.pdf";
  s.conteudo.arquivo(fundo, fundoNovo);
  s.conteudo.arquivo("Wallpaper\\iBanner_1366.png", banner);
  s.conteudo.lista("WallpaperList", {fundo, "Wallpaper\\iBanner_1366.png"});
  s.conteudo.arquivo(faq, "faq novo");
  s.conteudo.lista("FAQList", {faq});
  s.conteudo.arquivo(aviso, "aviso");
  s.conteudo.lista("AvisoList", {aviso});
  s.inst.executar("insert into TFAQ (BDTELA, BDARQUIVO) values ('TFrmAbc', 'faq velho')");

  const struct {
    const char* nome;
    zyn::test::BridgeAnswer resposta;
  } casos[] = {
      {"a proxy's page with status 200", {200, "text/html", "<html><body>Bloqueado</body></html>"}},
      {"a JSON array", {200, "application/json", R"(["nada"])"}},
  };
  int passes = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    for (const std::string& caminho : {fundo, faq, aviso}) s.conteudo.respostaCrua(caminho, caso.resposta);
    const size_t desde = s.logsInformacao().size();
    if (passes++ == 0) {
      s.inicia();
      ASSERT_TRUE(s.aguardaPasses(1));
    } else {
      ASSERT_TRUE(s.pedeDownload());
    }
    EXPECT_EQ(zyn::test::readFile(papel), fundoVelho);
    EXPECT_EQ(s.vendor->wpWallpaperZYN().getWallpaperHash(1920, 1080), hashVelho);
    EXPECT_EQ(s.vendor->wpWallpaperZYN().getWallpaperStream(1366, 0), banner) << "the next file came";
    EXPECT_EQ(s.escalar("select BDARQUIVO from TFAQ"), "faq velho");
    EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "0");
    const auto logs = s.logsInformacao();
    for (const std::string& caminho : {fundo, faq, aviso})
      EXPECT_TRUE(std::any_of(logs.begin() + static_cast<std::ptrdiff_t>(desde), logs.end(),
                              [&](const std::string& l) { return l.find(caminho) != std::string::npos; }))
          << caminho << " " << testing::PrintToString(logs);
  }
}

// A failure that ends a pass leaves the steps it did not reach due: the
// next pass runs them without a request; the step that failed waits for
// the next request.
TEST(Sincronizador, AStepThePassDidNotReachIsDueAtTheNextPass) {
  Sincronizador s;
  fs::create_directories(s.pasta());
  std::ofstream(s.pasta() / "iBanner_1366.png", std::ios::binary) << pngDeTeste(16, 1);
  s.conteudo.lista("WallpaperList", {"Wallpaper\\iBanner_1366.png"});
  s.bridge.respond({});  // the hash check fails at the bridge: the wallpaper step ends the pass
  s.bridge.answerJson("checkHashDownloadBase64", R"({"erroMsg":"indisponível"})");
  s.bridge.answerList("FAQList", "[]");
  s.bridge.answerList("ROZIRList", R"([{"sistemaId":5,"descricao":"d","data":"31/01/2024","arquivo":"a",)"
                                   R"("linkACS":"v","linkAzure":"","oculto":"N"}])");
  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(2));
  EXPECT_EQ(s.escalar("select LINKACS from ROZIR"), "v");
  const auto metodos = s.conteudo.metodos();
  EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "WallpaperList"), 1);
  EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "AvisoList"), 1);
  EXPECT_EQ(std::count(metodos.begin(), metodos.end(), "ROZIRList"), 1);
}

TEST(Sincronizador, QuotesNamesChecksIntegersAndKeepsBridgeNamesInTheFolder) {
  Sincronizador s;
  // A screen with an apostrophe: stored, found, deleted.
  s.conteudo.arquivo("FAQ\\a'b.pdf", "faq a'b");
  s.conteudo.lista("FAQList", {"FAQ\\a'b.pdf"});
  // A sistemaId that would rewrite the statement skips only its video.
  s.bridge.answerList("ROZIRList", R"([
    {"sistemaId":"1) or (1=1","descricao":"x","data":"31/01/2024","arquivo":"x","linkACS":"mau","linkAzure":"","oculto":"N"},
    {"sistemaId":" 5 ","descricao":"O'Brien","data":"31/01/2024","arquivo":"y","linkACS":"bom","linkAzure":"","oculto":"N","categoria":" "}
  ])");
  // Bridge names that climb out of the folder or name none.
  s.conteudo.arquivo("..\\iBanner_9.png", pngDeTeste(16, 9));
  s.conteudo.lista("WallpaperList", {"..\\iBanner_9.png", "a\\.."});
  // A notice the bridge does not send (a page, no payload).
  s.conteudo.lista("AvisoList", {"Avisos\\20240131\\TFrmVazio.pdf"});

  s.inicia();
  ASSERT_TRUE(s.aguardaPasses(1));
  EXPECT_EQ(s.escalar("select BDTELA from TFAQ"), "a'b");
  EXPECT_EQ(s.escalar("select list(LINKACS || ':' || SISTEMAID || ':' || DESCRICAO || ':' || "
                      "coalesce(CATEGORIA, 'null')) from ROZIR"),
            "bom:5:O'Brien:null");
  EXPECT_TRUE(fs::exists(s.pasta() / "iBanner_9.png"));
  EXPECT_FALSE(fs::exists(s.base() / "iBanner_9.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(s.pasta()), fs::directory_iterator()), 1);
  const auto logs = s.logsInformacao();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.find("a\\..") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.find("1) or (1=1") != std::string::npos; }));
  EXPECT_EQ(s.escalar("select count(*) from TAVISOS"), "0");
  EXPECT_EQ(s.conteudo.pedidos("DownloadBase64", "Avisos\\20240131\\TFrmVazio.pdf"), 1);
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& l) {
    return l.starts_with(TThreadBridgeZYN::kPrefixoArquivoNaoBaixado) &&
           l.find("Avisos\\20240131\\TFrmVazio.pdf") != std::string::npos;
  }));

  // The next notice run fetches the empty notice again; now it has bytes.
  s.conteudo.arquivo("Avisos\\20240131\\TFrmVazio.pdf", "agora");
  ASSERT_TRUE(s.mais180Minutos());
  EXPECT_EQ(s.conteudo.pedidos("DownloadBase64", "Avisos\\20240131\\TFrmVazio.pdf"), 2);
  EXPECT_EQ(s.escalar("select BDCLASSE from TAVISOS"), "TFrmVazio");

  // The screen is found by its quoted name: checked, not fetched again.
  ASSERT_TRUE(s.pedeDownload());
  EXPECT_EQ(s.conteudo.pedidos("checkHashDownloadBase64", "FAQ\\a'b.pdf"), 1);
  EXPECT_EQ(s.conteudo.pedidos("DownloadBase64", "FAQ\\a'b.pdf"), 1);
  // Unlisted, it goes.
  s.conteudo.lista("FAQList", {});
  ASSERT_TRUE(s.pedeDownload());
  EXPECT_EQ(s.escalar("select count(*) from TFAQ"), "0");
}

}  // namespace
}  // namespace zyn::vendor_services::test

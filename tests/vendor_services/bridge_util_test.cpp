// The bridge file utilities: downloads read in memory, hashes, the
// byte-array decoder, the video catalogue and the listings.

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge_fixture.h"
#include "common/text/hashes.h"
#include "common/text/win1252.h"
#include "common/zip_declarado.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "vendor_services/bridge_util.h"

namespace zyn::vendor_services::test {
namespace {

namespace fs = std::filesystem;

// Writes `conteudo` under `nome` in `dir` and packs it with the system `zip` tool. `-j` stores the
// entry under its bare name, without the folder. The result is the archive's Base64, the form a
// download answer carries. A non-zero exit throws with the tool's output.
std::string zipDoSistema(const zyn::test::TempDir& dir, const std::string& nome,
                         const std::string& conteudo) {
  // `zip` adds to an archive that already exists, so the old one goes first. Otherwise a second
  // call would also carry the entries of the first.
  fs::remove(dir / "pacote.zip");
  const auto r = zyn::test::runChild(
      {"zip", "-q", "-j", (dir / "pacote.zip").string(), dir.write(nome, conteudo).string()});
  if (r.exitCode != 0) throw std::runtime_error("zip: " + r.output);
  return base64Encode(zyn::test::readFile(dir / "pacote.zip"));
}

// Each message that `util` reports lands in `eventos`, so a test can count what was logged.
class BridgeUtil : public BridgeFixture {
 protected:
  TBridgeZYN_Util util{{client, [this](std::string_view m) { eventos.emplace_back(m); }}};
  std::vector<std::string> eventos;
  zyn::test::TempDir dir;
};

// A download's result is the entry's bytes. The entry is found by name even when the case differs:
// `tfrmabc(2).PDF` answers a request for `TFrmAbc(2).pdf`.
TEST_F(BridgeUtil, DownloadsAndUtilities) {
  // The explicit length of 11 keeps the embedded NUL and the bytes after it. Without it the string
  // would end at the NUL.
  const std::string pdf("%PDF-1.4\0\xff\x01", 11);
  JsonValue r = JsonValue::object();
  r.add("retorno", JsonValue::string(zipDoSistema(dir, "tfrmabc(2).PDF", pdf)));
  bridge.answerJson("DownloadBase64", r.toJson());
  // No `temp` folder may appear in the working directory, so the download never touches the disk.
  const fs::path antes = fs::current_path();
  EXPECT_EQ(util.DownloadJSONFile("Avisos\\20240131\\TFrmAbc(2).pdf"), pdf);
  // The path goes out as given, backslashes included, escaped only by JSON.
  EXPECT_EQ(bridge.requests().back().text(),
            R"({"metodo":"DownloadBase64","FileName":"Avisos\\20240131\\TFrmAbc(2).pdf"})");
  EXPECT_FALSE(fs::exists(antes / "temp"));
  // Another entry name is the download's failure.
  EXPECT_NE(falha<EInOutError>([&] { util.DownloadJSONFile("Avisos/20240131/Outro.pdf"); }).find("Outro.pdf"),
            std::string::npos);
  // Names that are no file: no request at all.
  const size_t pedidos = bridge.requests().size();
  // A name that ends in `..`, `.`, a separator or nothing names no file. Each one raises
  // `EArgumentoInvalido` before any request is sent.
  for (const std::string nome : {"x\\..", "x/.", "Avisos\\", ""})
    falha<EArgumentoInvalido>([&] { util.DownloadJSONFile(nome); });
  EXPECT_EQ(bridge.requests().size(), pedidos);
  // An answer that is no payload is the download's failure, never an
  // empty file.
  for (const zyn::test::BridgeAnswer& resposta :
       {zyn::test::BridgeAnswer{200, "text/html", "<html></html>"},
        zyn::test::BridgeAnswer{200, "application/json", R"(["a.pdf"])"},
        zyn::test::BridgeAnswer{200, "application/json", R"({"retorno":""})"}}) {
    // The three answers are an HTML page, a JSON array and an empty `retorno`. Each gives the same
    // informative error, which names the file.
    SCOPED_TRACE(resposta.body);
    bridge.answer("DownloadBase64", resposta);
    EXPECT_EQ(falha<EExceptionTratadaInformativa_ZYN>([&] { util.DownloadJSONFile("a.pdf"); }),
              "Erro ao buscar os dados do BridgeZYN. Arquivo a.pdf inválido: a resposta não traz o arquivo");
  }

  EXPECT_EQ(TBridgeZYN_Util::hashMD5Bytes(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The bytes are hashed as Windows-1252 text. The raw bytes and their decoded string give the
  // same digest.
  EXPECT_EQ(TBridgeZYN_Util::hashMD5Bytes(pdf), HashMD5Str(fromWin1252(pdf)));

  struct Data {
    const char* texto;
    bool esperado;
  };
  // Only the dashed form and the eight-digit compact form pass. Slashes, bare dashes and the empty
  // text fail.
  for (const Data d : {Data{"2024-01-31", true}, Data{"20240131", true}, Data{"2024/01/31", false},
                       Data{"--", false}, Data{"", false}})
    EXPECT_EQ(TBridgeZYN_Util::getDateBetween(d.texto), d.esperado) << d.texto;

  // The answer is an array of three values: a comma-separated list of decimal byte values, a
  // count, and a file name.
  const auto resposta = [](int tamanho) {
    return *JsonValue::parse(R"(["137, 80, 78, 71",)" + std::to_string(tamanho) + R"(,"a.png"])");
  };
  EXPECT_EQ(util.JSONArrayToStream(resposta(4)), "\x89PNG");
  // The count cuts the list: 2 keeps the first two of the four bytes.
  EXPECT_EQ(util.JSONArrayToStream(resposta(2)), "\x89P");
  EXPECT_TRUE(eventos.empty());
  // A count of 5 over four listed bytes raises `EStringListError`. It is also reported once, under
  // the exception's class name.
  falha<EStringListError>([&] { util.JSONArrayToStream(resposta(5)); });
  ASSERT_EQ(eventos.size(), 1u);
  EXPECT_NE(eventos[0].find("EStringListError"), std::string::npos) << eventos[0];

  const size_t limite = TClientMetodosBridge::kLimitePacote;
  const auto catalogo = TBridgeZYN_Util::DescompactaROZIR(
      zipDoSistema(dir, "tv.zyn", toWin1252(R"([{"sistemaId":1,"descricao":"Introdução"}])")), limite);
  ASSERT_TRUE(catalogo);
  EXPECT_EQ(catalogo->toJson(), R"([{"sistemaId":1,"descricao":"Introdução"}])");
  // An entry that is no JSON yields an empty result rather than an exception.
  EXPECT_FALSE(TBridgeZYN_Util::DescompactaROZIR(zipDoSistema(dir, "tv.zyn", "não é JSON"), limite));
  // An archive whose only entry is not `tv.zyn` raises `EInOutError`.
  falha<EInOutError>(
      [&] { TBridgeZYN_Util::DescompactaROZIR(zipDoSistema(dir, "outro.zyn", "[]"), limite); });
}

// A download inflates under the bridge client's bound, also when the
// archive lies about the entry's size; nothing comes back past it.
TEST_F(BridgeUtil, ADownloadPastTheBoundFailsAndAnswersNothing) {
  // A client whose inflate bound is 4096 bytes.
  TClientMetodosBridge pequeno({http, clock, "127.0.0.1", bridge.port(), {}, 4096});
  TBridgeZYN_Util utilPequeno{{pequeno, {}}};
  // 64 KiB of zeros compresses to little, but inflates well past 4096 bytes.
  const std::string bomba = base64Decode(zipDoSistema(dir, "a.png", std::string(64 * 1024, '\0')));
  // The second archive declares the entry as 10 bytes. The bound still trips, so it is checked
  // against the bytes actually inflated.
  for (const std::string& zip : {bomba, zyn::test::declaraTamanho(bomba, "a.png", 10)}) {
    JsonValue r = JsonValue::object();
    r.add("retorno", JsonValue::string(base64Encode(zip)));
    bridge.answerJson("DownloadBase64", r.toJson());
    EXPECT_EQ(falha<EArchiveError>([&] { utilPequeno.DownloadJSONFile("Wallpaper\\a.png"); }),
              "Arquivo ZIP recusado: a entrada \"a.png\" passa de 4096 bytes descompactada");
  }
  JsonValue r = JsonValue::object();
  r.add("retorno", JsonValue::string(base64Encode(bomba)));
  bridge.answerJson("DownloadBase64", r.toJson());
  // The same archive under the fixture's client comes back whole: 65536 bytes.
  EXPECT_EQ(util.DownloadJSONFile("Wallpaper\\a.png").size(), 64u * 1024) << "within the real bound";
}

TEST_F(BridgeUtil, ListingsTakeAFolderItsOwnerMayNotWriteForAFile) {
  dir.write("raiz/a.txt", "a");
  dir.write("raiz/sub/b.txt", "b");
  fs::create_directories(dir / "raiz" / "fechada");
  // Without owner write, `fechada` is not listed as a folder (127). It is listed among the files
  // (131).
  fs::permissions(dir / "raiz" / "fechada", fs::perms::owner_write, fs::perm_options::remove);
  const std::string raiz = (dir / "raiz").string();

  std::vector<std::string> pastas;
  util.getDirList(dir / "raiz", pastas, true);
  EXPECT_EQ(pastas, (std::vector<std::string>{raiz + "/sub"}));

  std::vector<std::string> arquivos;
  // The trailing slash leaves no doubled separator in the entries.
  util.getFileList(dir / "raiz/", arquivos, true);
  EXPECT_EQ(arquivos, (std::vector<std::string>{raiz + "/a.txt", raiz + "/fechada", raiz + "/sub/b.txt"}));
  arquivos.clear();
  // Without recursion, `sub/b.txt` is not listed, and `sub` itself is not listed as a file.
  util.getFileList(dir / "raiz", arquivos, false);
  EXPECT_EQ(arquivos, (std::vector<std::string>{raiz + "/a.txt", raiz + "/fechada"}));

  // A missing folder: nothing listed; getFileList creates it.
  std::vector<std::string> nada;
  util.getDirList(dir / "nao-existe", nada, true);
  util.getFileList(dir / "nova", nada, true);
  EXPECT_TRUE(nada.empty());
  EXPECT_TRUE(fs::is_directory(dir / "nova"));
  EXPECT_TRUE(eventos.empty());

  // A file in place of the folder: logged under the bridge's source and raised.
  EXPECT_THROW(util.getDirList(dir / "raiz" / "a.txt", nada, true), fs::filesystem_error);
  EXPECT_EQ(eventos.size(), 1u);
  // Write access is restored so the temporary folder can be removed.
  fs::permissions(dir / "raiz" / "fechada", fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace zyn::vendor_services::test

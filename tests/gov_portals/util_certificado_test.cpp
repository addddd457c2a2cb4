// The certificate store: descriptions, the stores' files, PFX loading and
// hashes, against certificates made at test time.

#include "gov_portals/util_certificado.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>

#include "certificados_fixture.h"
#include "common/diagnostics/text_log.h"
#include "common/text/hashes.h"
#include "support/child_process.h"

namespace zyn::gov_portals::test {
namespace {

using platform::LocalStore;
using ::testing::HasSubstr;

// TEST_F below uses the helpers gerar, pfx, copiar, armazem, logados, dir, pasta, base and clock
// without qualification; this class only names the suite.
class UtilCertificado : public StoreFixture {};

// Each case builds a certificate, reads it back from its PEM and checks five things: the serial in
// hex, the subject and issuer as comma-joined RDNs, the tax id taken from the other-name
// extensions, and the holder and issuer names that TDadosCertificado derives from those two
// strings.
TEST_F(UtilCertificado, DescriptionsOfTheKitsCertificates) {
  // Expected values for one certificate. documento is empty when no other-name carries a tax id.
  struct Caso {
    PedidoCertificado pedido;
    std::string serial, subject, razaoSocial, documento;
  };
  // Builds a request that expires 24 * 30 hours, or 30 days, after the fixture's base time.
  // Subject pairs are given in order.
  auto pedido = [&](std::string nome, long serial, std::vector<std::pair<std::string, std::string>> subject,
                    std::vector<zyn::test::OutroNome> outros) {
    PedidoCertificado p;
    p.nome = std::move(nome);
    p.serial = serial;
    p.subject = std::move(subject);
    p.outrosNomes = std::move(outros);
    p.notAfter = base + std::chrono::hours(24 * 30);
    return p;
  };
  // Eleven zeros padding the holder data after the CPF, so a read shifted one place still finds
  // eleven digits. In the ano1899 case the shifted read drops the CPF's leading 2 and takes one of
  // these zeros, giving 22333444050.
  const std::string resto = "00000000000";
  // The cases show how values are rendered. Serial 0x7F prints as 7F. A value holding a comma, a
  // quote, a leading blank or a semicolon is wrapped in quotes, with inner quotes doubled.
  // emailAddress prints as E=. An attribute written "+OU" joins the one before it in a
  // multi-valued RDN, shown with " + ".
  const std::vector<Caso> casos = {
      {empresa(), "008001",
       "CN=EMPRESA TESTE:12345678000199, O=\"EMPRESA TESTE, LTDA\", OID.2.5.4.97=NTRBR-12345678000199, C=BR",
       "EMPRESA TESTE", kCnpj},
      {pedido("impressa", 0x7F, {{"CN", "OUTRA EMPRESA:98765432000110"}, {"OU", "A \"B\""}, {"L", " Recife"}},
              {zyn::test::outroNomeCnpj("98765432000110", V_ASN1_PRINTABLESTRING)}),
       "7F", "CN=OUTRA EMPRESA:98765432000110, OU=\"A \"\"B\"\"\", L=\" Recife\"", "OUTRA EMPRESA",
       "98765432000110"},
      {pedido("ecpf", 0x1234, {{"CN", "FULANO DE TAL:12345678909"}, {"emailAddress", "fulano@teste.invalid"}},
              {zyn::test::outroNomeTitular("01011980" + std::string("12345678909") + resto)}),
       "1234", "CN=FULANO DE TAL:12345678909, E=fulano@teste.invalid", "FULANO DE TAL", "12345678909"},
      // Not a date at the first position: read one character further on.
      {pedido("deslocado", 0x2345, {{"CN", "CICLANO:11144477735"}},
              {zyn::test::outroNomeTitular("X01011980" + std::string("11144477735") + resto)}),
       "2345", "CN=CICLANO:11144477735", "CICLANO", "11144477735"},
      // A year not after 1900 fails the first read; the second reads
      // "10/11/8992" and the CPF from the tenth character.
      {pedido("ano1899", 0x3456, {{"CN", "BELTRANO:22233344405"}},
              {zyn::test::outroNomeTitular("01011899" + std::string("22233344405") + resto)}),
       "3456", "CN=BELTRANO:22233344405", "BELTRANO", "22333444050"},
      {pedido("sem", 0x4567, {{"CN", "SEM DOCUMENTO"}, {"O", "X"}, {"+OU", "Y;Z"}}, {}), "4567",
       "CN=SEM DOCUMENTO, O=X + OU=\"Y;Z\"", "SEM DOCUMENTO", ""},
  };
  // SCOPED_TRACE tags every failure with the case's name.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.pedido.nome);
    const auto x = lerCertificado(gerar(caso.pedido).pem);
    ASSERT_TRUE(x);
    EXPECT_EQ(GetSerialNumber(x.get()), caso.serial);
    EXPECT_EQ(GetSubjectName(x.get()), caso.subject);
    EXPECT_EQ(GetIssuerName(x.get()), "CN=ZYN Test CA");
    // The document comes from the other-name extensions, not from the CN. The sem case has no
    // other name, so it yields an empty string.
    EXPECT_EQ(GetTaxIDFromExtensions(x.get()), caso.documento);
    // RazaoSocial is the subject CN up to its colon, or the whole CN when there is none (SEM
    // DOCUMENTO). Certificadora is the issuer's CN value.
    TDadosCertificado d;
    d.setSubjectName(GetSubjectName(x.get()));
    d.setIssuerName(GetIssuerName(x.get()));
    EXPECT_EQ(d.RazaoSocial(), caso.razaoSocial);
    EXPECT_EQ(d.Certificadora(), "ZYN Test CA");
  }
}

// "XX991980" is no date at position 0, and "X9919801" is none at position 1 either. With both
// reads failing, the call raises EConvertError instead of returning a document.
TEST_F(UtilCertificado, ADateUnreadableAtBothPositionsFailsTheDescription) {
  PedidoCertificado p = empresa("ruim");
  p.outrosNomes = {zyn::test::outroNomeTitular("XX991980" + std::string("12345678909"))};
  const auto x = lerCertificado(gerar(p).pem);
  EXPECT_THROW(GetTaxIDFromExtensions(x.get()), EConvertError);
}

// One certificate whose holder data does not read is left out of the
// listings and logged once, as an unreadable file is: every other
// certificate is still listed and found.
TEST_F(UtilCertificado, ACertificateWithUnreadableHolderDataIsLeftOutOfTheListingsAndLoggedOnce) {
  // A readable PFX with an empty password sits beside a .cer whose holder data fails to read in
  // the same way as the test above.
  pfx(gerar(empresa()), LocalStore::CurrentUser, "a_empresa.pfx", "");
  PedidoCertificado ruim = empresa("ruim", 0x9001);
  ruim.outrosNomes = {zyn::test::outroNomeTitular("XX991980" + std::string("12345678909"))};
  copiar(gerar(ruim).pem, LocalStore::CurrentUser, "b_ruim.cer");
  // Two passes over the same manager. The listing stays at the single good certificate, and the
  // single log line checked below shows the bad file was logged in the first pass only.
  TGestaoCertificados g(armazem(), clock);
  for (int vez = 0; vez < 2; ++vez) {
    const JsonValue lista = g.GetListaToJSON(false, true);
    ASSERT_EQ(lista.elements().size(), 1u);
    EXPECT_EQ(lista.elements()[0].find("NumeroSerie")->text(), "008001");
    // Lookup by document takes the CNPJ in its masked form. The bad certificate's CPF is never
    // found, because its holder data does not read.
    EXPECT_TRUE(g.ExisteCertificadoInstaladoPorDocumento("12.345.678/0001-99", false));
    EXPECT_FALSE(g.ExisteCertificadoInstaladoPorDocumento("123.456.789-09", false));
  }
  const auto logs = logados();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_THAT(logs[0], HasSubstr("b_ruim.cer"));
  EXPECT_THAT(logs[0], HasSubstr("is not a valid date"));
}

// A .pfx or .p12 opens with its secret, or with an empty password, and is refused when others can
// read it. A .cer is listed without a key. Any other extension is skipped without a log line.
TEST_F(UtilCertificado, StoreFilesOpenByTheirRulesAndTheRestIsLoggedOnce) {
  armazem();  // makes the folder
  // Only the rwx bits are compared, and only the owner's may be set (0700).
  EXPECT_EQ(fs::status(pasta).permissions() & fs::perms::all, fs::perms::owner_all);
  const CertificadoGerado c = gerar(empresa());
  pfx(c, LocalStore::CurrentUser, "a_aberto.pfx", "segredo");
  // Secrets are looked up by file name with the CERTIFICADO_SENHA. prefix.
  segredos["CERTIFICADO_SENHA.a_aberto.pfx"] = "segredo";
  const fs::path legivel = pfx(c, LocalStore::CurrentUser, "b_legivel.pfx", "segredo");
  ::chmod(legivel.c_str(), 0644);
  // b_legivel has the right secret but is refused for the 0644 mode set just above. It is the
  // first log line.
  segredos["CERTIFICADO_SENHA.b_legivel.pfx"] = "segredo";
  // A protected file with no secret is tried and fails as a wrong password. It is the second log
  // line.
  pfx(c, LocalStore::CurrentUser, "c_sem_segredo.p12", "segredo");
  pfx(c, LocalStore::CurrentUser, "d_vazia.pfx", "");
  copiar(c.pem, LocalStore::CurrentUser, "e_sem_chave.cer");
  // Same content as the .cer, but the .txt extension keeps it out of both the listing and the log.
  copiar(c.pem, LocalStore::CurrentUser, "f_outro.txt");

  // Both passes list the same three entries in file-name order. The second pass logs nothing new.
  for (int vez = 0; vez < 2; ++vez) {
    const auto entradas = armazem().enumerar(LocalStore::CurrentUser);
    ASSERT_EQ(entradas.size(), 3u);
    EXPECT_EQ(entradas[0].arquivo.filename(), "a_aberto.pfx");
    EXPECT_TRUE(entradas[0].chave);
    EXPECT_EQ(entradas[1].arquivo.filename(), "d_vazia.pfx");
    EXPECT_EQ(entradas[2].arquivo.filename(), "e_sem_chave.cer");
    EXPECT_FALSE(entradas[2].chave);
  }
  const auto logs = logados();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_THAT(logs[0], HasSubstr("b_legivel.pfx"));
  EXPECT_THAT(logs[1], HasSubstr("c_sem_segredo.p12"));
  EXPECT_THAT(logs[1], HasSubstr("senha errada"));

  // The machine store starts empty. Installing copies the first user entry there with no file
  // path, and desinstalar removes it by certificate and answers true.
  EXPECT_TRUE(armazem().enumerar(LocalStore::LocalMachine).empty());
  // An installed certificate lives in this process's machine store only.
  armazem().instalar(armazem().enumerar(LocalStore::CurrentUser).at(0));
  const auto instalados = armazem().enumerar(LocalStore::LocalMachine);
  ASSERT_EQ(instalados.size(), 1u);
  EXPECT_TRUE(instalados[0].arquivo.empty());
  EXPECT_TRUE(armazem().desinstalar(instalados[0].certificado.get()));
  EXPECT_TRUE(armazem().enumerar(LocalStore::LocalMachine).empty());
}

// carrega makes a fresh manager for every load, so the import count checked below belongs to the
// store, not to one TGestaoCertificados.
TEST_F(UtilCertificado, PfxPaths) {
  const fs::path arquivo = dir / "empresa.pfx";
  KitCertificados::pfx(gerar(empresa()), "segredo", arquivo);
  auto carrega = [&](const fs::path& caminho, const std::string& senha) {
    TGestaoCertificados g(armazem(), clock);
    g.DiretorioPFX = caminho.string();
    g.Senha = senha;
    g.CarregarCertificado();
    return g.Certificado().NumeroSerie();
  };

  // A missing file raises ExceptionPFXNaoEncontrado, with the path quoted in the message.
  const fs::path ausente = dir / "ausente.pfx";
  try {
    carrega(ausente, "segredo");
    FAIL() << "loaded";
  } catch (const ExceptionPFXNaoEncontrado& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo \"" + ausente.string() + "\" não encontrado!");
  }

  // Two loads of the same file with the right password import it once.
  EXPECT_EQ(carrega(arquivo, "segredo"), "008001");
  EXPECT_EQ(carrega(arquivo, "segredo"), "008001");
  EXPECT_EQ(armazem().importacoes(), 1);
  // A wrong password raises on every try, even after a good load of the same file. It adds no
  // import: the count reaches 3 below only through legado and the rewritten file.
  for (int vez = 0; vez < 2; ++vez) {
    try {
      carrega(arquivo, "errada");
      FAIL() << "a wrong password loaded";
    } catch (const ExceptionSenhaIncorreta& e) {
      EXPECT_EQ(std::string(e.what()),
                "O arquivo PFX não pode ser usado porque a senha errada foi apresentada.");
    }
  }

  const fs::path legado = dir / "legado.pfx";
  // The trailing true writes the PFX in the legacy format. It still loads, as import 2.
  KitCertificados::pfx(gerar(empresa("legado", 0x5151)), "segredo", legado, true);
  EXPECT_EQ(carrega(legado, "segredo"), "5151");

  // Rewriting empresa.pfx with another certificate under the same path and password yields the new
  // serial and a third import, so a cached import is not reused by path alone.
  KitCertificados::pfx(gerar(empresa("nova", 0x6161)), "segredo", arquivo);
  EXPECT_EQ(carrega(arquivo, "segredo"), "6161");
  EXPECT_EQ(armazem().importacoes(), 3);

  // The legacy provider stays in the store's own context.
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  // A null context fetch uses the default library context, where MD4 must be absent.
  EXPECT_EQ(md4, nullptr);
  EVP_MD_free(md4);
}

// The certificate starts in the machine store only. Loading by serial finds it there and reports
// the path as store name, My and the subject CN.
TEST_F(UtilCertificado, LoadingBySerialLooksAtTheCurrentUserFirst) {
  const CertificadoGerado c = gerar(empresa());
  pfx(c, LocalStore::LocalMachine, "empresa.pfx", "");
  TGestaoCertificados g(armazem(), clock);
  g.NumeroSerie = "008001";
  g.CarregarCertificado();
  EXPECT_EQ(g.Certificado().CaminhoStore(), "LOCAL_MACHINE\\My\\EMPRESA TESTE:12345678000199");
  EXPECT_TRUE(g.Certificado().GetLocalMachine());

  // Once the same certificate is also in the user store, the serial lookup answers with the user
  // path.
  pfx(c, LocalStore::CurrentUser, "empresa.pfx", "");
  EXPECT_EQ(TGestaoCertificados::GetCaminhoStoreFromNumeroSerie(armazem(), clock, "008001"),
            "CURRENT_USER\\My\\EMPRESA TESTE:12345678000199");
  // The masked CNPJ of the installed certificate is found; another company's is not.
  EXPECT_TRUE(g.ExisteCertificadoInstaladoPorDocumento("12.345.678/0001-99", false));
  EXPECT_FALSE(g.ExisteCertificadoInstaladoPorDocumento("98.765.432/0001-10", false));

  // With neither a serial nor a PFX path set, loading raises nothing and leaves the serial empty.
  TGestaoCertificados nada(armazem(), clock);
  EXPECT_NO_THROW(nada.CarregarCertificado());
  EXPECT_EQ(nada.Certificado().NumeroSerie(), "");
}

TEST_F(UtilCertificado, HashesAndSignature) {
  const fs::path arquivo = dir / "empresa.pfx";
  const CertificadoGerado c = gerar(empresa());
  KitCertificados::pfx(c, "segredo", arquivo);
  TGestaoCertificados g(armazem(), clock);

  // Empty input hashed with MD5 and output as upper-case hex, with no signing.
  EXPECT_EQ(g.CalcHash(std::string_view(), TSSLDgst::dgstMD5, TSSLHashOutput::outHexa, false),
            "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(g.CalcHash(std::string_view("abc"), TSSLDgst::dgstMD4, TSSLHashOutput::outHexa, false),
            "A448017AAF21D8525FC10AE87AA6729D");
  // 70000 bytes with the read position moved to 100. The stream's hash equals the hash of all
  // 70000 bytes, so CalcHash reads from the start, and it leaves the position at the end.
  const std::string dados(70000, 'z');
  std::istringstream stream(dados);
  stream.seekg(100);
  EXPECT_EQ(g.CalcHash(stream, TSSLDgst::dgstSHA256, TSSLHashOutput::outBase64, false),
            g.CalcHash(std::string_view(dados), TSSLDgst::dgstSHA256, TSSLHashOutput::outBase64, false));
  EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(dados.size()));
  // A list of lines hashes as each line followed by CRLF, with é written as the single byte 0xE9,
  // as in Windows-1252.
  EXPECT_EQ(
      g.CalcHash(std::vector<std::string>{"a", "é"}, TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa, false),
      g.CalcHash(std::string_view("a\r\n\xE9\r\n"), TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa, false));

  // Refused before any certificate is looked for: the file does not exist.
  g.DiretorioPFX = (dir / "ausente.pfx").string();
  // RMD160 and MD2 each raise ExceptionCertificadoZYN, with the digest's enum name in the message.
  for (const auto& [digest, nome] :
       {std::pair{TSSLDgst::dgstRMD160, "dgstRMD160"}, {TSSLDgst::dgstMD2, "dgstMD2"}}) {
    try {
      g.CalcHash(std::string_view("x"), digest, TSSLHashOutput::outHexa, true);
      FAIL() << nome;
    } catch (const ExceptionCertificadoZYN& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Digest ") + nome + " não suportado em TGestaoCertificados");
    }
  }

  // With a readable PFX and the last argument true, the result is a base64 signature made with the
  // certificate's key. Below, openssl checks it as SHA-256 against the public key.
  g.DiretorioPFX = arquivo.string();
  g.Senha = "segredo";
  const std::string assinatura = g.CalcHash(std::string_view("conteúdo assinado"), TSSLDgst::dgstSHA256,
                                            TSSLHashOutput::outBase64, true);
  const fs::path publica = dir / "publica.pem";
  // openssl x509 writes the certificate's public key to publica.pem. A nonzero exit stops the
  // test.
  ASSERT_EQ(zyn::test::runChild(
                {"openssl", "x509", "-in", c.pem.string(), "-pubkey", "-noout", "-out", publica.string()})
                .exitCode,
            0);
  // The signature is decoded from base64 and the signed bytes are written unchanged. openssl dgst
  // -verify prints Verified OK and exits 0 only on a match.
  dir.write("assinatura.bin", base64Decode(assinatura));
  dir.write("dados.bin", "conteúdo assinado");
  const auto verificacao =
      zyn::test::runChild({"openssl", "dgst", "-sha256", "-verify", publica.string(), "-signature",
                           (dir / "assinatura.bin").string(), (dir / "dados.bin").string()});
  EXPECT_EQ(verificacao.exitCode, 0) << verificacao.output;
  EXPECT_THAT(verificacao.output, HasSubstr("Verified OK"));
}

}  // namespace
}  // namespace zyn::gov_portals::test

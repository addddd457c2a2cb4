// The company certificate lookup on a test database, the installed
// certificates in the installation's stores.

#include "gov_portals/certificado_empresa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "certificados_fixture.h"
#include "common/text/br_format.h"
#include "common/text/string_ciphers.h"
#include "gov_portals/criptografia_pfx.h"
#include "remote_methods/metodos_fixture.h"

namespace zyn::gov_portals::test {
namespace {

using platform::LocalStore;
using ::testing::HasSubstr;
using P = TCertificadoProcesso;
using V = TCertificadoVinculo;

class CertificadoEmpresa : public StoreFixture {
 protected:
  CertificadoEmpresa() { conexao = inst.conexao(); }

  // Each lookup gets the fixture's stores, its fixed clock and the passphrase, so expiry is judged
  // against the same noon every run.
  std::unique_ptr<TObjCertificado> get(int32_t empresa, P processo, V vinculo) {
    return GetCertificado(empresa, *conexao, processo, vinculo,
                          AmbienteCertificados{armazem(), clock, std::string(kCryptStringPassphrase)});
  }
  // A registered certificate linked to one company.
  void registrar(int codigo, int empresa, const std::string& proc, int vinculo, int tipo,
                 LocalDateTime validade, const std::string& serial, const std::string& senha,
                 const std::string& pfx) {
    // The process name sets exactly one of the four flag columns to TRUE (an unknown name leaves
    // all FALSE); the subject "CN=CERT <codigo>" is what the expiry message quotes, and the
    // document is always kCnpj.
    inst.executar(
        "INSERT INTO TCADCERTIFICADO (BDCODIGO, BDSUBJECTNAME, BDSERIAL, BDDOCUMENTO, BDDATADEVALIDADE, "
        "BDSENHA, "
        "BDTIPOCERTIFICADO, BDTIPOVINCULO, BDPROCESOCIAL, BDPROCREINF, BDPROCECAC, BDPROCPUSH, BDPFX) VALUES "
        "(" +
        std::to_string(codigo) + ", 'CN=CERT " + std::to_string(codigo) + "', '" + serial + "', '" + kCnpj +
        "', '" + br::formatDateTime(validade, "yyyy-mm-dd hh:nn:ss") + "', '" + senha + "', " +
        std::to_string(tipo) + ", " + std::to_string(vinculo) + ", " +
        (proc == "esocial" ? "TRUE" : "FALSE") + ", " + (proc == "reinf" ? "TRUE" : "FALSE") + ", " +
        (proc == "ecac" ? "TRUE" : "FALSE") + ", " + (proc == "push" ? "TRUE" : "FALSE") + ", '" + pfx +
        "')");
    // The lookup finds a certificate only through this link row, so a certificate without one
    // belongs to no company.
    inst.executar("INSERT INTO TCADCERTIFICADOVINC (BDCODIGO, BDCODEMP) VALUES (" + std::to_string(codigo) +
                  ", " + std::to_string(empresa) + ")");
  }

  remote_methods::test::InstalacaoTeste inst{clock};
  std::unique_ptr<TSQLConnectionZYN> conexao;
};

TEST_F(CertificadoEmpresa, RegisteredCertificatesByProcessAndLinkKind) {
  EXPECT_EQ(get(10, P::tcpSN, V::tcvAmbos), nullptr);  // an empty register answers none

  // Thirty days ahead is valid; one second before the fixed now is already expired.
  const LocalDateTime valido = clock.now() + std::chrono::hours(24 * 30);
  const LocalDateTime vencido = clock.now() - std::chrono::seconds(1);
  // Stored with an encrypted password and PFX, yet the cases expect "senha1" and "QUJD", so the
  // lookup hands back both decrypted.
  registrar(1, 10, "esocial", 0, 1, valido, "AA01", CryptString("senha1", true),
            TCriptografiaPFX::Criptografa("QUJD"));
  registrar(2, 10, "reinf", 1, 1, valido, "AA02", "", "UExBSU4=");
  registrar(3, 20, "ecac", 0, 1, vencido, "AA03", "", "");
  // No PFX here, only serial "008001", which matches the kit certificate (serial 0x8001) installed
  // in both stores below; the cases expect the CURRENT_USER store name.
  registrar(4, 30, "push", 2, 0, valido, "008001", CryptString("pino", true), "");
  const CertificadoGerado c = gerar(empresa());
  pfx(c, LocalStore::CurrentUser, "empresa.pfx", "");
  pfx(c, LocalStore::LocalMachine, "empresa.pfx", "");

  struct Caso {
    int empresa;
    P processo;
    V vinculo;
    std::optional<std::string> serial;  // none: no certificate
    std::string pfx, senha, store;
    int tipoVinculo = 0;
  };
  // Link kind 0 answers tcvAmbos and tcvEmpresa, kind 1 answers tcvAmbos and tcvContador, kind 2
  // answers tcvEscritorio. tcpNFSeNacional filters on no process flag, so the push certificate of
  // company 30 answers it too. Company 40 has no links.
  const std::vector<Caso> casos = {
      {10, P::tcpeSocial, V::tcvAmbos, "AA01", "QUJD", "senha1", "", 0},
      {10, P::tcpeSocial, V::tcvEmpresa, "AA01", "QUJD", "senha1", "", 0},
      {10, P::tcpReinf, V::tcvAmbos, "AA02", "UExBSU4=", "", "", 1},
      {10, P::tcpReinf, V::tcvContador, "AA02", "UExBSU4=", "", "", 1},
      {10, P::tcpReinf, V::tcvEmpresa, std::nullopt, "", "", "", 0},
      {10, P::tcpeCac, V::tcvAmbos, std::nullopt, "", "", "", 0},
      {10, P::tcpPush, V::tcvEscritorio, std::nullopt, "", "", "", 0},
      {30, P::tcpPush, V::tcvEscritorio, "008001", "", "pino", "CURRENT_USER\\My\\" + std::string(kCnEmpresa),
       2},
      {30, P::tcpNFSeNacional, V::tcvAmbos, "008001", "", "pino",
       "CURRENT_USER\\My\\" + std::string(kCnEmpresa), 2},
      {30, P::tcpFGTSDigital, V::tcvEmpresa, std::nullopt, "", "", "", 0},
      {40, P::tcpSN, V::tcvAmbos, std::nullopt, "", "", "", 0},
  };
  for (const Caso& caso : casos) {
    // Failures are labelled company/process/link by their numeric values.
    SCOPED_TRACE(std::to_string(caso.empresa) + "/" + std::to_string(static_cast<int>(caso.processo)) + "/" +
                 std::to_string(static_cast<int>(caso.vinculo)));
    const auto certificado = get(caso.empresa, caso.processo, caso.vinculo);
    if (!caso.serial) {
      EXPECT_EQ(certificado, nullptr);
      continue;
    }
    ASSERT_NE(certificado, nullptr);
    EXPECT_EQ(certificado->Serial(), *caso.serial);
    EXPECT_EQ(certificado->PFXBase64(), caso.pfx);
    EXPECT_EQ(certificado->Senha(), caso.senha);
    EXPECT_EQ(certificado->StoreName(), caso.store);
    EXPECT_EQ(certificado->TipoVinculo(), caso.tipoVinculo);
    EXPECT_EQ(certificado->TipoCertificado(), zyn::TTipoCertificado::A1);
    EXPECT_EQ(certificado->Documento(), kCnpj);
    // Every certificate that answers was registered with the same valid date.
    EXPECT_EQ(certificado->DataDeValidade(), valido);
  }

  // Company 20's only match is expired; the lookup throws instead of returning null, naming the
  // subject and the date.
  try {
    get(20, P::tcpeCac, V::tcvAmbos);
    FAIL() << "an expired certificate was answered";
  } catch (const ExceptionCertificadoVencido& e) {
    EXPECT_EQ(std::string(e.what()), "Certificado CN=CERT 3 venceu em \"" + br::formatDate(vencido) + "\"");
  }

  // With the link table gone, a failed read must surface as an exception naming the table, not as
  // "no certificate".
  inst.executar("DROP TABLE TCADCERTIFICADOVINC");
  conexao = inst.conexao();
  try {
    get(10, P::tcpeSocial, V::tcvAmbos);
    FAIL() << "a failed read answered";
  } catch (const Exception& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("TCADCERTIFICADOVINC"));
  }
}

TEST(CertificadoEmpresaSQL, TheStatementLineByLine) {
  // Lines are joined with \r; tcvContador becomes BDTIPOVINCULO = 1.
  EXPECT_EQ(SQLCertificadoEmpresa(7, P::tcpeSocial, V::tcvContador),
            "SELECT C.*\rFROM TCADCERTIFICADO C\rJOIN TCADCERTIFICADOVINC V ON V.BDCODIGO = C.BDCODIGO\r"
            "WHERE V.BDCODEMP = 7\r  AND (C.BDPROCESOCIAL = 'TRUE')\r  AND (C.BDTIPOVINCULO = 1)");
  // Neither NFSe nor tcvAmbos adds a condition, leaving both lines empty.
  EXPECT_EQ(SQLCertificadoEmpresa(7, P::tcpNFSe, V::tcvAmbos),
            "SELECT C.*\rFROM TCADCERTIFICADO C\rJOIN TCADCERTIFICADOVINC V ON V.BDCODIGO = C.BDCODIGO\r"
            "WHERE V.BDCODEMP = 7\r\r");
}

}  // namespace
}  // namespace zyn::gov_portals::test

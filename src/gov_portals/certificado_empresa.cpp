/*
 * Finds the certificate registered for a company and builds a TObjCertificado from its row.
 * GetCertificado first checks that TCADCERTIFICADO has any row at all, then runs the statement
 * from SQLCertificadoEmpresa and uses its first row. It rejects an expired certificate and
 * deciphers the stored password. It then takes either the row's deciphered PFX or, for an
 * installed certificate, the store path found through TGestaoCertificados. Both reads use
 * openOrRaise, so a failed open raises instead of reading as no certificate.
 */
#include "gov_portals/certificado_empresa.h"

#include "common/text/br_format.h"
#include "common/text/string_ciphers.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "gov_portals/criptografia_pfx.h"
#include "gov_portals/util_certificado.h"

namespace zyn::gov_portals {

namespace {

// The processes that have no flag column here fall to the default and add no condition, so the
// query then matches certificates of every process.
std::string filtroProcesso(TCertificadoProcesso p) {
  switch (p) {
    case TCertificadoProcesso::tcpeSocial: return "  AND (C.BDPROCESOCIAL = 'TRUE')";
    case TCertificadoProcesso::tcpReinf: return "  AND (C.BDPROCREINF = 'TRUE')";
    case TCertificadoProcesso::tcpeCac: return "  AND (C.BDPROCECAC = 'TRUE')";
    case TCertificadoProcesso::tcpPush: return "  AND (C.BDPROCPUSH = 'TRUE')";
    default: return "";
  }
}

// tcvAmbos adds no condition, so every link kind matches.
std::string filtroVinculo(TCertificadoVinculo v) {
  switch (v) {
    case TCertificadoVinculo::tcvEmpresa: return "  AND (C.BDTIPOVINCULO = 0)";
    case TCertificadoVinculo::tcvContador: return "  AND (C.BDTIPOVINCULO = 1)";
    case TCertificadoVinculo::tcvEscritorio: return "  AND (C.BDTIPOVINCULO = 2)";
    default: return "";
  }
}

// A NULL field reads as empty text, as does any field once the rows have ended.
std::string texto(const TSQLQueryZYN& q, std::string_view campo) {
  return q.FieldByName(campo).asString().value_or("");
}

}  // namespace

std::string SQLCertificadoEmpresa(int32_t prCodEmp, TCertificadoProcesso prProcesso,
                                  TCertificadoVinculo prVinculo) {
  // Lines are joined by CR, and each filter carries its own AND, so an empty filter leaves only a
  // blank line. For example, company 12 with tcpReinf and tcvAmbos gives "WHERE V.BDCODEMP = 12\r
  // AND (C.BDPROCREINF = 'TRUE')\r".
  return "SELECT C.*\r"
         "FROM TCADCERTIFICADO C\r"
         "JOIN TCADCERTIFICADOVINC V ON V.BDCODIGO = C.BDCODIGO\r"
         "WHERE V.BDCODEMP = " +
         std::to_string(prCodEmp) + "\r" + filtroProcesso(prProcesso) + "\r" + filtroVinculo(prVinculo);
}

std::unique_ptr<TObjCertificado> GetCertificado(int32_t prCodEmp, TSQLConnectionZYN& prConexaoOuDAO,
                                                TCertificadoProcesso prProcesso,
                                                TCertificadoVinculo prVinculo,
                                                const AmbienteCertificados& ambiente) {
  TSQLQueryZYN q(&prConexaoOuDAO);
  q.setSQL("SELECT FIRST 1 * FROM TCADCERTIFICADO");
  q.openOrRaise();
  // An empty table goes to the access-site overload with code 0, which answers none.
  if (q.IsEmpty()) return GetCertificado(prCodEmp, prConexaoOuDAO, 0);
  q.Close();
  q.setSQL(SQLCertificadoEmpresa(prCodEmp, prProcesso, prVinculo));
  q.openOrRaise();
  // No matching row answers none rather than raising.
  if (q.IsEmpty()) return nullptr;

  // A NULL validity date reads as the OLE zero date, which lies before the clock's now, so such a
  // row raises as expired.
  const LocalDateTime validade = q.FieldByName("BDDATADEVALIDADE").asDateTime().value_or(fromOleDate(0.0));
  const std::string subject = texto(q, "BDSUBJECTNAME");
  if (validade < ambiente.clock.now())
    throw ExceptionCertificadoVencido("Certificado " + subject + " venceu em \"" + br::formatDate(validade) +
                                      "\"");
  std::string senha = texto(q, "BDSENHA");
  // CryptString with false deciphers, where Criptografa passes true to encipher. An empty stored
  // password stays empty and is not deciphered.
  if (!senha.empty()) senha = fromWin1252(toWin1252(CryptString(senha, false, ambiente.fraseCryptString)));

  auto certificado = std::make_unique<TObjCertificado>();
  certificado->SetDocumento(texto(q, "BDDOCUMENTO"));
  certificado->SetSubjectName(subject);
  certificado->SetSerial(texto(q, "BDSERIAL"));
  certificado->SetDataDeValidade(validade);
  certificado->setTipoVinculo(static_cast<int32_t>(q.FieldByName("BDTIPOVINCULO").asInt64().value_or(0)));
  // The certificate starts as A1 without container or provider; for an installed certificate it
  // becomes A3 only when the store reports A3.
  certificado->SetContainerName("");
  certificado->SetProviderName("");
  certificado->SetProviderType(0);
  certificado->SetSenha(senha);
  certificado->SetTipoCertificado(zyn::TTipoCertificado::A1);
  // A nonzero BDTIPOCERTIFICADO means the row carries the PFX. Descriptografa passes older plain
  // Base64 through unchanged, and the stores are never touched.
  if (q.FieldByName("BDTIPOCERTIFICADO").asInt64().value_or(0) != 0) {
    certificado->setPFXBase64(TCriptografiaPFX::Descriptografa(q.FieldByName("BDPFX").asBlob().value_or(""),
                                                               ambiente.fraseCryptString));
    return certificado;
  }
  // An installed certificate is loaded by serial and password, and any failure of the stores
  // passes on to the caller.
  TGestaoCertificados store(ambiente.armazem, ambiente.clock);
  store.NumeroSerie = certificado->Serial();
  store.Senha = senha;
  store.CarregarCertificado();
  if (store.Certificado().Tipo() == gov_portals::TTipoCertificado::tpcA3)
    certificado->SetTipoCertificado(zyn::TTipoCertificado::A3);
  certificado->setStoreName(store.Certificado().CaminhoStore());
  return certificado;
}

// Answers none without reading anything.
std::unique_ptr<TObjCertificado> GetCertificado(int32_t /*prCodEmp*/, TSQLConnectionZYN& /*prConexao*/,
                                                int32_t /*prCodigoAceSiteGov*/) {
  return nullptr;
}

std::string GetCertificadoSerialPorNome(std::string_view /*prNome*/) { return {}; }

}  // namespace zyn::gov_portals

// The portal's SOAP forms: the request's types as written, the reply as
// read, the XSD date-times of this zone, faults, and the table-load types.

#include "vendor_services/veltra_soap.h"

#include <gtest/gtest.h>

#include "common/net/http_client.h"
#include "support/loopback_server.h"
#include "vendor_services/carga_tabelas.h"

namespace zyn::vendor_services {
namespace {

// The text between the request's <dadosEmpresas> tags.
std::string empresasDe(const std::string& envelope) {
  // Both tags are searched in the whole envelope; if either is absent the result is empty.
  const size_t inicio = envelope.find("<dadosEmpresas>");
  const size_t fim = envelope.find("</dadosEmpresas>");
  if (inicio == std::string::npos || fim == std::string::npos) return {};
  // Keeps the opening tag and drops the closing one. For example,
  // "<dadosEmpresas><a/></dadosEmpresas>" gives "<dadosEmpresas><a/>".
  return envelope.substr(inicio, fim - inicio);
}

// Wraps a result body in a SOAP 1.2 reply whose elements use the tempuri namespace as default,
// without a prefix.
std::string resposta(const std::string& resultado) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
         "<getMultiValues2022_06_NivraResponse "
         "xmlns=\"http://tempuri.org/\"><getMultiValues2022_06_NivraResult>" +
         resultado +
         "</getMultiValues2022_06_NivraResult></getMultiValues2022_06_NivraResponse></soap:Body>"
         "</soap:Envelope>";
}

// The reason text holds "&gt;" escaped, so a reader must unescape it to ">" before the message
// matches the expectations below.
const std::string kFalha =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>"
    "soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">Server was unable to "
    "process "
    "request. ---&gt; Cliente bloqueado</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";

TEST(VeltraSoapTest, ACompanyWritesOnlyTheTextsAssignedAndEveryNumber) {
  PedidoMultiValues2022_06_Nivra pedido;
  DadosEmpresa semNome;
  semNome.cnpj = "12.345.678/0001-90";
  semNome.bd02 = -1;
  semNome.bd03 = 1234.56f;
  pedido.dadosEmpresas.push_back(semNome);
  // The whole request is written, but only the company part is checked, so other elements cannot
  // match by accident.
  const std::string empresas = empresasDe(envelopeGetMultiValues2022_06_Nivra(pedido));

  // Text fields never assigned are left out entirely rather than written empty.
  EXPECT_EQ(empresas.find("<nome"), std::string::npos) << empresas;
  EXPECT_EQ(empresas.find("<ie"), std::string::npos);
  EXPECT_EQ(empresas.find("<bdREFDCTFWEB"), std::string::npos);
  // A date-time object never made is left out.
  EXPECT_EQ(empresas.find("<bdDataUltimoS1299"), std::string::npos);
  // Numbers are always written, as 0 when untouched. Negative and fractional values keep their
  // sign and decimals, with a point as separator.
  for (const char* zero : {"<cod_nivra>0</cod_nivra>", "<enquadramento>0</enquadramento>",
                           "<situacao>0</situacao>", "<ano>0</ano>", "<bd01>0</bd01>",
                           "<bdAMBIENTEESOCIAL>0</bdAMBIENTEESOCIAL>", "<bdGRUPOESOCIAL>0</bdGRUPOESOCIAL>",
                           "<bd02>-1</bd02>", "<bd03>1234.56</bd03>", "<cnpj>12.345.678/0001-90</cnpj>"})
    EXPECT_NE(empresas.find(zero), std::string::npos) << zero << "\n" << empresas;

  // An assigned empty text is an empty element.
  pedido.dadosEmpresas[0].nome = "";
  // Assigning an empty string, unlike never assigning, gives the self-closing form with a space
  // before the slash.
  EXPECT_NE(empresasDe(envelopeGetMultiValues2022_06_Nivra(pedido)).find("<nome />"), std::string::npos);
}

TEST(VeltraSoapTest, AReplyWithoutNewsOrCoursesGivesEmptyListsAndReadsByLocalNames) {
  const MultiValues2010 vazia =
      leRespostaGetMultiValues2022_06_Nivra(resposta("<Comentario>Ok</Comentario>"));
  // value_or accepts the lists whether they come back absent or present and empty.
  EXPECT_TRUE(vazia.News.value_or(std::vector<NewsValues>{}).empty());
  EXPECT_TRUE(vazia.Cursos.value_or(std::vector<Cursos>{}).empty());
  EXPECT_EQ(vazia.Comentario, "Ok");
  // A field missing from the reply stays unset rather than defaulted.
  EXPECT_EQ(vazia.SituacaoDesde, std::nullopt);

  // Prefixed elements of the namespace read the same.
  const MultiValues2010 cheia = leRespostaGetMultiValues2022_06_Nivra(
      "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
      "<t:getMultiValues2022_06_NivraResponse "
      "xmlns:t=\"http://tempuri.org/\"><t:getMultiValues2022_06_NivraResult>"
      "<t:Periodicidade>7</t:Periodicidade><t:hasNewVersion>true</t:hasNewVersion>"
      "<t:News><t:NewsValues><t:KeyNotice>12</t:KeyNotice><t:Title>Nova "
      "versão</t:Title></t:NewsValues></t:News>"
      "<t:Cursos><t:Cursos><t:cursoId>3</t:cursoId><t:local>Sala "
      "1</t:local><t:valor>150.5</t:valor></t:Cursos>"
      "</t:Cursos><t:Situacao>LIBERADO</t:Situacao>"
      "</t:getMultiValues2022_06_NivraResult></t:getMultiValues2022_06_NivraResponse></e:Body></e:Envelope>");
  // The outer Cursos element is the list and the inner Cursos elements are its items. The element
  // "local" is read into the field local_.
  EXPECT_EQ(cheia.Periodicidade, 7);
  EXPECT_TRUE(cheia.hasNewVersion);
  ASSERT_EQ(cheia.News->size(), 1u);
  EXPECT_EQ((*cheia.News)[0].KeyNotice, 12);
  EXPECT_EQ((*cheia.News)[0].Title, "Nova versão");
  ASSERT_EQ(cheia.Cursos->size(), 1u);
  EXPECT_EQ((*cheia.Cursos)[0].local_, "Sala 1");
  EXPECT_EQ((*cheia.Cursos)[0].valor, 150.5);
  EXPECT_EQ(cheia.Situacao, "LIBERADO");
}

TEST(VeltraSoapTest, AFaultRaisesItsReasonAndAReplyWithoutTheResponseRaises) {
  try {
    leRespostaGetMultiValues2022_06_Nivra(kFalha);
    // Reached only if the fault did not throw.
    FAIL();
  } catch (const ERemotableException& e) {
    EXPECT_STREQ(e.what(), "Server was unable to process request. ---> Cliente bloqueado");
  }
  // An envelope without the expected response element raises the general Exception, not the remote
  // one.
  EXPECT_THROW(leRespostaGetMultiValues2022_06_Nivra(
                   "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                   "<outraResposta/></soap:Body></soap:Envelope>"),
               Exception);
  // Text that is not a SOAP envelope at all also raises.
  EXPECT_THROW(leRespostaGetMultiValues2022_06_Nivra("<html>erro</html>"), Exception);
}

TEST(VeltraSoapTest, DateTimesCarryTheZonesOffsetCutToWholeMinutes) {
  struct Caso {
    LocalDateTime momento;
    std::string texto;
  };
  // The zero date's offset here is -03:06:28 (local mean time), written cut.
  EXPECT_EQ(xsDateTime(fromOleDate(0)), "1899-12-30T00:00:00-03:06");
  // Each case checks both directions: writing the moment gives the text, and reading the text
  // gives the moment back, milliseconds included.
  for (const Caso& c : std::vector<Caso>{
           {makeDateTime(2024, 3, 5, 21, 0), "2024-03-05T21:00:00-03:00"},
           {makeDateTime(2018, 1, 10, 8, 30, 15, 250), "2018-01-10T08:30:15.250-02:00"},
       }) {
    // The expected offsets differ, -03:00 in March 2024 and -02:00 in January 2018, so the writer
    // takes the zone's offset for each moment.
    EXPECT_EQ(xsDateTime(c.momento), c.texto);
    EXPECT_EQ(leXsDateTime(c.texto), c.momento) << c.texto;
  }
  // The reply's forms of one moment.
  for (const char* texto : {"2024-03-05T21:00:00", "2024-03-05T21:00:00-03:00", "2024-03-06T00:00:00Z",
                            "2024-03-06T01:00:00+01:00", "2024-03-05T21:00:00.000-03:00"})
    EXPECT_EQ(leXsDateTime(texto), makeDateTime(2024, 3, 5, 21, 0)) << texto;
  // A bare date reads as midnight of that day.
  EXPECT_EQ(leXsDateTime("2024-03-05"), makeDateTime(2024, 3, 5));
  // An empty string, another date format, an impossible day and an offset with one hour digit all
  // give no value instead of throwing.
  for (const char* invalido : {"", "05/03/2024", "2024-02-30T00:00:00", "2024-03-05T21:00:00-3"})
    EXPECT_EQ(leXsDateTime(invalido), std::nullopt) << invalido;
}

TEST(VeltraSoapTest, AnHttpErrorWithAFaultRaisesItsReasonAndAnEmptyAddressFailsBeforeSending) {
  zyn::test::LoopbackServer portal;
  // The service path answers HTTP 500 with the fault as its body, so the client must read the
  // fault despite the error status.
  portal.script("/webservice/Veltra/Veltra.asmx",
                zyn::test::ScriptedReply{500, kFalha, "application/soap+xml"});
  // This path answers 500 with plain text and no fault, for the contrasting case.
  portal.script("/outro", zyn::test::ScriptedReply{500, "falhou", "text/plain"});
  portal.start();
  CurlHttpClient http;
  VeltraSoap soap = GetVeltraSoap(portal.url() + "/webservice/Veltra/Veltra.asmx", http);
  EXPECT_THROW(
      {
        try {
          // The catch checks the message and rethrows, so EXPECT_THROW still sees the exception
          // type.
          soap.getMultiValues2022_06_Nivra({});
        } catch (const ERemotableException& e) {
          EXPECT_STREQ(e.what(), "Server was unable to process request. ---> Cliente bloqueado");
          throw;
        }
      },
      ERemotableException);
  // An error status without a fault body surfaces as the HTTP protocol exception.
  EXPECT_THROW(GetVeltraSoap(portal.url() + "/outro", http).getMultiValues2022_06_Nivra({}),
               EIdHTTPProtocolException);
  // The request count is compared across the call to show that an empty address fails inside
  // GetVeltraSoap, before anything is sent.
  const int antes = portal.requests();
  EXPECT_THROW(GetVeltraSoap("", http), Exception);
  EXPECT_EQ(portal.requests(), antes);
}

TEST(CargaTabelasTest, TabelaSFToStringListsTheBracketsInTheSystemsNumberFormat) {
  TabelaSF t;
  t.Referencia = "202401";
  t.Base1 = 1819.26;
  t.Valor1 = 62.04;
  t.Base2 = 2000;
  // Lines are separated by "\r", decimals use a comma, and whole values print without decimals,
  // such as 2000 and 0. The text ends with a blank line and an empty "Erro: ".
  EXPECT_EQ(t.ToString(),
            "TabelaSF: \rCompetência: 202401\rBase1: 1819,26 - Valor1: 62,04\rBase2: 2000 - Valor2: 0\r"
            "Base3: 0 - Valor3: 0\rBase4: 0 - Valor4: 0\rBase5: 0 - Valor5: 0\r\rErro: ");
}

}  // namespace
}  // namespace zyn::vendor_services

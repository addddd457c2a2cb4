// The certificate methods of TZYNMetodos over the protocol: the machine's
// stores under the installation's folder, the signing service's stand-in,
// the clock fixed at local noon.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "certificados_fixture.h"
#include "client_proxies/sign_zyn.h"
#include "common/text/br_format.h"
#include "gov_portals/gov_portals.h"
#include "remote_methods/metodos_fixture.h"
#include "remote_methods/recursos_externos.h"
#include "support/servidor_metodos.h"
#include "support/sibling_stand_in.h"

namespace zyn::gov_portals::test {
namespace {

using platform::LocalStore;
using remote_methods::test::InstalacaoTeste;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Combines the method server, a scratch folder and the certificate kit; the kit is built on that
// folder.
class MetodosCertificados : public zyn::test::ServidorMetodosFixture, public PastaTeste, public KitFixture {
 protected:
  // KitFixture must receive dir before globais is built from the installation's dependencies; the
  // store folder is the installation's certificados subfolder.
  MetodosCertificados() : KitFixture(dir), globais(inst.dependencias()) {
    pasta = inst.pasta() / "certificados";
    // Starts the secrets file with the sibling lines only; tests add certificate passwords later
    // through segredos.
    segredos("");
  }

  void SetUp() override {
    globais.iniciarServico();
    // Starts the service first, then serves the TZYNMetodos methods with the gov portal methods
    // registered.
    iniciaServidorMetodos(globais, {registerGovPortals});
  }

  // The signing service at that port, as the start-up connects it.
  void ligarAssinatura(uint16_t porta) {
    // Appends a [SIGNZYN] section with CRLF line ends, so the proxy built on the next lines reads
    // that port from the config.
    std::ofstream(inst.layout().configFile(), std::ios::app) << "[SIGNZYN]\r\nPORT=" << porta << "\r\n";
    remote_methods::RecursosExternos::Ligacoes l;
    l.config = &inst.config();
    l.certificadosSign = std::make_shared<proxies::CertificadosSignZYN>(inst.config(), inst.secrets());
    globais.recursosExternos().ligar(std::move(l));
  }
  // The installation's secrets: the sibling servers' identity and these lines.
  void segredos(const std::string& linhas) {
    inst.segredos(zyn::test::SiblingStandIn::secretsLines() + linhas);
  }

  JsonValue chamar(std::string_view metodo, std::vector<JsonValue> args = {}) {
    // The client connects lazily on the first call and is reused for every later call.
    if (!client_) client_ = connect();
    auto resposta = client_->call("TZYNMetodos", metodo, std::move(args));
    // A call answers a list of values; this returns the last one, or an empty JsonValue when the
    // list is empty.
    return resposta.empty() ? JsonValue() : resposta.back();
  }
  std::pair<std::string, std::string> erro(std::string_view metodo, std::vector<JsonValue> args = {}) {
    // Runs the call and returns the error class and message it raised, as the rpc helper reports
    // them.
    return rpc::test::erroDaChamada([&] { chamar(metodo, std::move(args)); });
  }
  static std::vector<std::string> chaves(const JsonValue& objeto) {
    std::vector<std::string> nomes;
    for (const auto& m : objeto.members()) nomes.push_back(m.name);
    return nomes;
  }
  PedidoCertificado outra(std::string nome, std::string cn, std::string cnpj, long serial,
                          std::chrono::system_clock::time_point fim) const {
    PedidoCertificado p;
    p.nome = std::move(nome);
    // The subject CN is the name and CNPJ joined by a colon, for example "EMPRESA VENCE
    // HOJE:11111111000111".
    p.subject = {{"CN", cn + ":" + cnpj}};
    p.outrosNomes = {zyn::test::outroNomeCnpj(cnpj)};
    p.serial = serial;
    p.notAfter = fim;
    return p;
  }

  InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais;
  std::unique_ptr<rpc::RpcClient> client_;
};

TEST_F(MetodosCertificados, TheMachinesCertificatesListedValidFirstThenTheExpired) {
  const CertificadoGerado empresaCert = gerar(empresa());
  pfx(empresaCert, LocalStore::CurrentUser, "empresa.pfx", "segredo");
  // The same certificate is put in both stores; the lists below show it only once.
  pfx(empresaCert, LocalStore::LocalMachine, "empresa.pfx", "segredo");
  PedidoCertificado semOutroNome = empresa("sem_outro_nome", 0x9001);
  semOutroNome.outrosNomes.clear();
  // Without the CNPJ other-name this certificate does not appear in either list.
  pfx(gerar(semOutroNome), LocalStore::CurrentUser, "sem_outro_nome.pfx", "");
  // Expires three hours after base, so it is still valid and appears in the list that excludes
  // expired ones.
  pfx(gerar(outra("hoje", "EMPRESA VENCE HOJE", "11111111000111", 0x1111, base + std::chrono::hours(3))),
      LocalStore::CurrentUser, "hoje.pfx", "");
  pfx(gerar(outra("vencida", "EMPRESA VENCIDA", "22222222000122", 0x2222, base - std::chrono::seconds(10))),
      LocalStore::LocalMachine, "vencida.pfx", "");
  // A certificate file with no private key; it is listed with Tipo Desconhecido.
  copiar(gerar(outra("sem_chave", "SEM CHAVE", "33333333000133", 0x3333, base + std::chrono::hours(48))).pem,
         LocalStore::CurrentUser, "sem_chave.cer");
  // The password of empresa.pfx comes from the secrets file, keyed by the file name.
  segredos("CERTIFICADO_SENHA.empresa.pfx=segredo\n");

  auto razoes = [](const JsonValue& lista) {
    std::vector<std::string> r;
    for (const JsonValue& c : lista.elements())
      r.push_back(jsonText(c, "RazaoSocial").value_or("<none>") + "/" +
                  jsonText(c, "Tipo").value_or("<none>"));
    return r;
  };
  // The boolean argument chooses whether expired certificates are listed as well.
  const JsonValue validos = chamar("GetListaCertificadosServidor_JSON", {JsonValue::boolean(false)});
  EXPECT_THAT(razoes(validos),
              ElementsAre("EMPRESA TESTE/A1", "EMPRESA VENCE HOJE/A1", "SEM CHAVE/Desconhecido"));
  const JsonValue todos = chamar("GetListaCertificadosServidor_JSON", {JsonValue::boolean(true)});
  EXPECT_THAT(razoes(todos), ElementsAre("EMPRESA TESTE/A1", "EMPRESA VENCE HOJE/A1",
                                         "SEM CHAVE/Desconhecido", "EMPRESA VENCIDA/A1"));

  const JsonValue& primeiro = todos.elements().at(0);
  EXPECT_THAT(chaves(primeiro),
              ElementsAre("NumeroSerie", "IssuerName", "Certificadora", "SubjectName", "RazaoSocial", "Tipo",
                          "Documento", "DataVenc", "SubjectNameResumido"));
  // The serial 0x8001 is answered as six hex digits, "008001".
  EXPECT_EQ(jsonText(primeiro, "NumeroSerie").value_or("<none>"), "008001");
  EXPECT_EQ(jsonText(primeiro, "Certificadora").value_or("<none>"), "ZYN Test CA");
  EXPECT_EQ(jsonText(primeiro, "Documento").value_or("<none>"), kCnpj);
  EXPECT_EQ(jsonText(primeiro, "DataVenc").value_or("<none>"),
            br::formatDate(GetNotAfter(lerCertificado(empresaCert.pem).get())));
  EXPECT_EQ(jsonText(primeiro, "SubjectNameResumido").value_or("<none>"), kCnEmpresa);
  // The certificate that expires three hours after noon shows today's date.
  EXPECT_EQ(jsonText(todos.elements().at(1), "DataVenc").value_or("<none>"), br::formatDate(clock.now()));
}

TEST_F(MetodosCertificados, CheckCertificadoAnswersTheDescriptionOrTheError) {
  const CertificadoGerado c = gerar(empresa());
  pfx(c, LocalStore::LocalMachine, "empresa.pfx", "segredo");
  copiar(gerar(outra("sem_chave", "SEM CHAVE", "33333333000133", 0x3333, base + std::chrono::hours(48))).pem,
         LocalStore::CurrentUser, "sem_chave.cer");
  segredos("CERTIFICADO_SENHA.empresa.pfx=segredo\n");

  // A known serial answers an object holding only "Certificado" with the certificate's fields.
  const JsonValue ok = chamar("CheckCertificado", {JsonValue::string("008001"), JsonValue::string("x")});
  ASSERT_THAT(chaves(ok), ElementsAre("Certificado"));
  EXPECT_EQ(jsonText(*ok.find("Certificado"), "NumeroSerie").value_or("<none>"), "008001");
  EXPECT_EQ(jsonText(*ok.find("Certificado"), "Tipo").value_or("<none>"), "A1");

  struct Caso {
    std::string serial, classe, mensagem;
  };
  // Unknown serials and a certificate without a key each answer an object holding only "Erro",
  // with the exception class name and its message.
  for (const Caso& caso : std::vector<Caso>{
           {"ABCD", "ExceptionCertificadoNaoEncontrado", "Certificado \"ABCD\" não foi encontrado!"},
           {"3333", "ExceptionA3NaoPlugado", "Certificado A3 não está conectado ao computador"},
       }) {
    SCOPED_TRACE(caso.serial);
    const JsonValue r = chamar("CheckCertificado", {JsonValue::string(caso.serial), JsonValue::string("")});
    ASSERT_THAT(chaves(r), ElementsAre("Erro"));
    EXPECT_THAT(chaves(*r.find("Erro")), ElementsAre("ClassName", "Message"));
    EXPECT_EQ(jsonText(*r.find("Erro"), "ClassName").value_or("<none>"), caso.classe);
    EXPECT_EQ(jsonText(*r.find("Erro"), "Message").value_or("<none>"), caso.mensagem);
  }
}

TEST_F(MetodosCertificados, TheSigningServicesAnswersAndItsAbsence) {
  auto sign = std::make_unique<zyn::test::SignStandIn>();
  ligarAssinatura(sign->port());
  sign->script().answer("TSignZYNMetodos.GetListaCertificadosServidor",
                        JsonValue::string("lista do serviço"));
  sign->script().answer("TSignZYNMetodos.GetInfoCertificadoPorNome", JsonValue::string("info"));
  sign->script().answer("TSignZYNMetodos.GetInfoPrimeiroCertificadoPorNome", JsonValue::string("primeiro"));
  sign->script().answer("TSignZYNMetodos.AssinarPDF", JsonValue::string("assinado"));
  JsonValue validacao = JsonValue::array();
  validacao.append(JsonValue::string("Senha inválida"));
  validacao.append(JsonValue::boolean(false));
  // ValidarSenhaCertificado answers two values, a message and a boolean, which the proxy passes
  // back as both elements of the answer.
  sign->script().answer("TSignZYNMetodos.ValidarSenhaCertificado", validacao);

  EXPECT_EQ(chamar("GetListaCertificadosServidor").text(), "lista do serviço");
  EXPECT_EQ(chamar("GetInfoCertificadoPorNome", {JsonValue::string("EMPRESA")}).text(), "info");
  EXPECT_EQ(chamar("GetInfoPrimeiroCertificadoPorNome", {JsonValue::string("EMP")}).text(), "primeiro");
  EXPECT_EQ(chamar("AssinarPDF",
                   {JsonValue::string("Tela"), JsonValue::string("/tmp/a.pdf"), JsonValue::string("{}")})
                .text(),
            "assinado");
  // Calls the client directly because chamar keeps only the last value of the answer.
  if (!client_) client_ = connect();
  const auto resposta = client_->call("TZYNMetodos", "ValidarSenhaCertificado",
                                      {JsonValue::string("008001"), JsonValue::string("errada")});
  ASSERT_EQ(resposta.size(), 2u);
  EXPECT_EQ(resposta[0].text(), "Senha inválida");
  EXPECT_EQ(resposta[1].toJson(), "false");
  const auto chamadas = sign->calls();
  // The five calls reach the signing service in order; index 3 is AssinarPDF with its third
  // argument and index 4 is the password check with the password second.
  ASSERT_EQ(chamadas.size(), 5u);
  EXPECT_EQ(chamadas[3].args.at(2).text(), "{}");
  EXPECT_EQ(chamadas[4].args.at(1).text(), "errada");

  // With the signing service gone, the list answers empty text while AssinarPDF raises the socket
  // error with 10061 in its message.
  sign.reset();
  EXPECT_EQ(chamar("GetListaCertificadosServidor").text(), "");
  const auto [classe, mensagem] = erro(
      "AssinarPDF", {JsonValue::string("Tela"), JsonValue::string("/tmp/a.pdf"), JsonValue::string("{}")});
  EXPECT_EQ(classe, "EIdSocketError");
  EXPECT_THAT(mensagem, HasSubstr("10061"));
}

TEST_F(MetodosCertificados, RemovalDeletesOnlyTheServiceAccountsFileOfThatSerial) {
  const CertificadoGerado c = gerar(empresa());
  const fs::path alvo = pfx(c, LocalStore::CurrentUser, "empresa.pfx", "");
  const fs::path maquina = pfx(c, LocalStore::LocalMachine, "empresa.pfx", "");
  const fs::path parecido =
      pfx(gerar(empresa("parecido", 0x18001)), LocalStore::CurrentUser, "parecido.pfx", "");
  const fs::path semChave = copiar(c.pem, LocalStore::CurrentUser, "empresa.cer");

  // An empty serial removes nothing.
  chamar("RemoverCertificadoContaServico", {JsonValue::string("")});
  EXPECT_TRUE(fs::exists(alvo));
  EXPECT_TRUE(fs::exists(parecido));

  // Removes both of the serial's files in the current user's store, the .pfx and the key-less
  // .cer, but not the local machine's copy or the other serial.
  chamar("RemoverCertificadoContaServico", {JsonValue::string("008001")});
  EXPECT_FALSE(fs::exists(alvo));
  EXPECT_FALSE(fs::exists(semChave));
  EXPECT_TRUE(fs::exists(parecido));
  EXPECT_TRUE(fs::exists(maquina));
}

TEST_F(MetodosCertificados, CompanyCertificateExpiryIsMinusOne) {
  // The answer is the encoded OLE date -1.0.
  EXPECT_EQ(
      chamar("GetDataValidadeCertificado", {JsonValue::number(int64_t{1}), JsonValue::number(int64_t{30})})
          .toJson(),
      rpc::encodeDateTime(fromOleDate(-1.0)).toJson());
}

}  // namespace
}  // namespace zyn::gov_portals::test

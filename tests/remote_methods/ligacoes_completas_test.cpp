// The start-up's check of the method unit's connection bags: a whole bag
// passes, and a bag with any one field left empty fails naming the bag and
// that field, so a line forgotten in the wiring stops the start instead of
// leaving a part that quietly does nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/ligacao_ausente.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/servicos_host.h"
#include "support/ligacoes_teste.h"

namespace zyn::remote_methods {
namespace {

// Checks that each connection bag of the method unit refuses to start when any one of its fields
// is empty. confereCadaCampo takes three things: a factory that builds a whole bag, and a list
// that pairs each field's reported name with a lambda that empties that field. It first expects
// the whole bag to pass exigeCompletas. It then runs each pair on a fresh bag and expects
// ELigacaoAusente with a message naming "bag.field". The single test applies this to three bags
// that zyn::test::LigacoesCompletasDeTeste supplies.
template <class Ligacoes>
using CamposLigacao = std::vector<std::pair<std::string, std::function<void(Ligacoes&)>>>;

// Each case empties one field of a whole bag and expects the check to name it.
template <class Ligacoes>
void confereCadaCampo(std::string_view bolsa, const std::function<Ligacoes()>& inteira,
                      const CamposLigacao<Ligacoes>& campos) {
  // The whole bag is checked first, so a failure in a later case can only come from the one
  // emptied field, not from a bag that was never complete.
  EXPECT_NO_THROW(inteira().exigeCompletas()) << bolsa;
  for (const auto& [campo, esvazia] : campos) {
    // Appended, not added: g++ 12 misreads "a + b + c" on strings (array-bounds).
    std::string nome(bolsa);
    // For bolsa "ServicosHost" and campo "clock", nome becomes "ServicosHost.clock". That is both
    // the trace label and the exact suffix the thrown message must end with.
    nome += '.';
    nome += campo;
    SCOPED_TRACE(nome);
    // Each case gets a fresh bag from the factory, so exactly one field is empty. Reusing one bag
    // would leave earlier fields empty, and the check could name one of those instead.
    Ligacoes l = inteira();
    esvazia(l);
    try {
      l.exigeCompletas();
      // Reaching this line means exigeCompletas returned on an incomplete bag. ADD_FAILURE records
      // that without leaving the loop, so the remaining fields are still tried.
      ADD_FAILURE() << "the empty field passed the check";
    } catch (const ELigacaoAusente& e) {
      // Only ELigacaoAusente is caught here; any other exception leaves confereCadaCampo and ends
      // the test. The text must match exactly, so the names in the lists below must spell each
      // field as the check reports it.
      EXPECT_EQ(std::string(e.what()), "Ligação ausente na inicialização: " + nome);
    }
  }
}

TEST(LigacoesCompletas, AWholeBagPassesAndEachEmptyFieldFailsNamed) {
  // The factory lambdas capture pecas by reference. This works because pecas lives until the end
  // of the test, after all three calls.
  zyn::test::LigacoesCompletasDeTeste pecas;

  using Host = ServicosHost::Ligacoes;
  // A field left out of this list is never tested empty, so a field added to the bag needs its own
  // line here.
  confereCadaCampo<Host>("ServicosHost", [&] { return pecas.servicosHost(); },
                         {{"clock", [](Host& l) { l.clock = nullptr; }},
                          {"horaUTC", [](Host& l) { l.horaUTC = nullptr; }},
                          {"disco", [](Host& l) { l.disco = nullptr; }},
                          {"configFirebirdConf", [](Host& l) { l.configFirebirdConf = nullptr; }},
                          {"versaoFirebird", [](Host& l) { l.versaoFirebird = nullptr; }},
                          {"dirTemporarioFB", [](Host& l) { l.dirTemporarioFB = nullptr; }},
                          {"espacoTemporarioFB", [](Host& l) { l.espacoTemporarioFB = nullptr; }},
                          {"notificadoReinicio", [](Host& l) { l.notificadoReinicio = nullptr; }},
                          {"processos", [](Host& l) { l.processos = nullptr; }},
                          {"workers", [](Host& l) { l.workers = nullptr; }},
                          {"push", [](Host& l) { l.push = nullptr; }},
                          {"logProcesso", [](Host& l) { l.logProcesso = nullptr; }},
                          {"threadVendrix", [](Host& l) { l.threadVendrix = nullptr; }},
                          {"threadVeltra", [](Host& l) { l.threadVeltra = nullptr; }},
                          {"pedidosFinanceiro", [](Host& l) { l.pedidosFinanceiro = nullptr; }},
                          {"servicos", [](Host& l) { l.servicos = nullptr; }}});

  using Recursos = RecursosExternos::Ligacoes;
  confereCadaCampo<Recursos>("RecursosExternos", [&] { return pecas.recursosExternos(); },
                             {{"config", [](Recursos& l) { l.config = nullptr; }},
                              {"ehMaquinaLocal", [](Recursos& l) { l.ehMaquinaLocal = nullptr; }},
                              {"logMensagemErro", [](Recursos& l) { l.logMensagemErro = nullptr; }},
                              {"logEventoErro", [](Recursos& l) { l.logEventoErro = nullptr; }},
                              {"enviaArquivoBancoZYN", [](Recursos& l) { l.enviaArquivoBancoZYN = nullptr; }},
                              {"bridge", [](Recursos& l) { l.bridge = nullptr; }},
                              {"importacaoPush", [](Recursos& l) { l.importacaoPush = nullptr; }},
                              {"certificadosSign", [](Recursos& l) { l.certificadosSign = nullptr; }},
                              {"http", [](Recursos& l) { l.http = nullptr; }},
                              {"clock", [](Recursos& l) { l.clock = nullptr; }},
                              {"sleeper", [](Recursos& l) { l.sleeper = nullptr; }}});

  using Atualizacao = CoordenacaoAtualizacao::Ligacoes;
  // pastaAtualizacao is emptied with clear() instead of being set to nullptr. So for this bag the
  // check must treat an empty value, not only a null one, as missing.
  confereCadaCampo<Atualizacao>("CoordenacaoAtualizacao", [&] { return pecas.atualizacao(); },
                                {{"servicos", [](Atualizacao& l) { l.servicos = nullptr; }},
                                 {"travas", [](Atualizacao& l) { l.travas = nullptr; }},
                                 {"processos", [](Atualizacao& l) { l.processos = nullptr; }},
                                 {"threads", [](Atualizacao& l) { l.threads = nullptr; }},
                                 {"pastaAtualizacao", [](Atualizacao& l) { l.pastaAtualizacao.clear(); }},
                                 {"versaoExecutavel", [](Atualizacao& l) { l.versaoExecutavel = nullptr; }},
                                 {"copiaArquivo", [](Atualizacao& l) { l.copiaArquivo = nullptr; }},
                                 {"ultimoAcesso", [](Atualizacao& l) { l.ultimoAcesso = nullptr; }},
                                 {"pedeEncerramento", [](Atualizacao& l) { l.pedeEncerramento = nullptr; }},
                                 {"clock", [](Atualizacao& l) { l.clock = nullptr; }},
                                 {"sleeper", [](Atualizacao& l) { l.sleeper = nullptr; }}});
}

}  // namespace
}  // namespace zyn::remote_methods

#pragma once
// The payment gateway's charge API (Gerencianet, "Efí" in the messages):
// the login of one bank account, the read of one charge and the list of
// slip PDF links of the invoices a client selects. Published on
// TFinanceiroMetodos; the write-off of paid invoices calls the first two.
//
// The gateway's address is [GATEWAY] URL of ServidorZYN.ini, a template
// whose "%TIPO%" becomes the environment label ("cobrancas" in production,
// "cobrancas-h" in homologation); it has no default, and without it every
// call fails before any request. Every request goes through
// CriaConexaoHTTP: the proxy of TPROXY, SISTEMAID: 52, the peer verified.
//
// The client id and secret of VFIN_ESC_TCONFIGREM stay as the finance
// client stores them (scrambled, see Descriptografa) and are unscrambled
// only for the request; they and the token reach no log.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/json_helper.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

using remote_methods::TFinanceiroMetodos;

// What replaces "%TIPO%" in [GATEWAY] URL.
inline constexpr std::string_view kRotuloProducao = "cobrancas";
inline constexpr std::string_view kRotuloHomologacao = "cobrancas-h";
inline constexpr std::string_view kUserAgentGateway = "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:47.0)";
// What a charge read answered with an error status logs, before the
// reply's body.
inline constexpr std::string_view kErroSituacoesFinanceiras =
    "Erro no processo de consulta situações financeiras ^GerenciaNET: ";

// The stored credential unscrambled: read from the last character to the
// first, the first one taken raised by one code point when the length is
// even, lowered by one when it is odd, and so on alternately.
std::string Descriptografa(std::string_view prTexto);

// The environment of an invoice's bank account: homologation unless
// BDCTAAPR is 'TRUE' (letter case ignored).
bool homologacaoDaConta(std::string_view prBDCTAAPR);

// The base address of the environment: [GATEWAY] URL with "%TIPO%"
// replaced; raises when the setting is missing.
std::string enderecoGateway(TFinanceiroMetodos& m, bool prHomologacao);

// Logs in for the bank account; true with the token in `prToken` (empty
// otherwise). Refusals are logged; a reply that is JSON but no object
// raises EInvalidCast, and failures of the network or the database raise.
bool ConectaGerenciaNet(TFinanceiroMetodos& m, std::string& prToken, int32_t prChaveCtaBan,
                        bool prHomologacao);
// The body of the charge read; empty (logged) when the gateway answered
// with an error status. Other failures raise.
std::string GetStatusFaturaGerenciaNet(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                                       bool prHomologacao);
// The same read, logging nothing: an error status raises
// EIdHTTPProtocolException (the reply's body in ErrorMessage), so that the
// caller can name in its line what it read the charge for.
std::string corpoDaCobranca(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                            bool prHomologacao);

// The charge read, when the gateway read it (`code` "200"); otherwise none,
// with "Sem retorno " + `prNomeGateway` logged for a reply that is no JSON
// object, or "Erro no processo de consulta " + `prNomeGateway` + ":" and
// the error table's text for another code.
std::optional<JsonValue> leCobranca(TFinanceiroMetodos& m, int32_t prChageID, const std::string& prToken,
                                    bool prHomologacao, std::string_view prNomeGateway);
// The same for a charge's body already read: the reply is only parsed
// (and the refusals logged), so what raises comes from the reply alone.
std::optional<JsonValue> cobrancaDaResposta(TFinanceiroMetodos& m, std::string_view prResposta,
                                            std::string_view prNomeGateway);

// An integer column of the current row; 0 for null.
int32_t inteiroDe(const TSQLQueryZYN& prQuery, std::string_view prCampo);

// A charge reply parsed: none when the text is no JSON object.
std::optional<JsonValue> objetoDaResposta(std::string_view prResposta);
// True when `code` reads "200" (a number or a string).
bool cobrancaLida(const JsonValue& prResposta);
// The text of the error table for a reply whose `code` is not "200";
// raises EConvertError when the code is no integer.
std::string textoErroGateway(const JsonValue& prResposta);
// What a gateway reply lacking a member raises, naming the member's dotted
// path (the reply's members are read with jsonRequiredAtPath and this).
[[noreturn]] void faltaNoRetornoGateway(std::string_view prCaminho, JsonMemberFault);
// A number read as its text (a number or a string) with a plain integer
// conversion (EConvertError otherwise).
int64_t inteiro(const JsonValue& prValor);

// Publishes ConectaGerenciaNet, GetStatusFaturaGerenciaNet and
// GetListaPDFsGerencianet on TFinanceiroMetodos.
void registraGatewayPagamentos(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance

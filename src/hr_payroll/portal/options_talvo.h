#pragma once
// The HR web portal's settings for one caller: the installation code, the
// official-or-test flag, the proxy, the two login pairs the portal hands out
// per installation, the report service's access token and the portal's
// verdict on this client's version. The answers of the credential, token and
// version services are kept in TCACHE_TALVOSOCIAL, so each is asked at most
// once a day (the version once a minute while it is refused).
//
// Mended from the system's own behaviour: portal texts reach SQL quoted with
// their apostrophes doubled (the token answer too); a token answer is parsed
// before it is stored and only a token (access_token, expires_in and
// token_type) is cached, so a failed answer is asked again by the next
// Execute instead of failing the rest of the day.
//
// A caller whose dataset stands on a shared connection passes a statement
// guard: each read and each write of the options runs inside it, and the
// portal requests between them run outside, so a slow portal never keeps
// the connection's lock.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"
#include "hr_payroll/portal/http_talvo.h"

namespace zyn {
class TSQLQueryZYN;
}

namespace zyn::hr_payroll {

class AmbienteTalvo;

// The JSON library's error for a member a token lacks.
ZYN_DECLARE_EXCEPTION(EJSONException, Exception);

// The proxy of the portal requests; an empty server means none.
struct TServerProxy {
  std::string FServer;
  int FPort = 0;
  std::string FUserName;
  std::string FPassword;

  void Clear() { *this = TServerProxy{}; }
  bool operator==(const TServerProxy&) const = default;
};

// One login pair.
struct TCredenciais_Talvo {
  std::string FLogin;
  std::string FPassword;

  void Clear() { *this = TCredenciais_Talvo{}; }
  // The pair written in a credential answer: the text after "user_auth":"
  // and, after it, after "password_auth":", each up to the next double
  // quote; an answer without "user_auth" clears the pair.
  void lerDaResposta(std::string_view resposta);
};

struct TTokenTalvoSocial {
  std::string access_token;
  int expires_in = -1;
  std::string token_type;
  std::string scope;  // never filled

  void Clear() { *this = TTokenTalvoSocial{}; }
};

class TOptionsTalvo {
 public:
  // The client version the portal judges.
  static constexpr std::string_view kVersaoTalvo = "1.18.11.0";
  static constexpr std::string_view kMensagemInstabilidade =
      "Servidor WEB está passando por instabilidades. Aguarde alguns minutos!";

  // Runs one read or write of the options (the step it is given); what the
  // step raises passes on.
  using GuardaComando = std::function<void(const std::function<void()>& passo)>;

  // Every query runs on `prSQLDataSet`, the caller's, which must outlive the
  // options; none makes Execute fail. Without a guard the steps run as
  // they come.
  TOptionsTalvo(AmbienteTalvo& ambiente, TSQLQueryZYN* prSQLDataSet, GuardaComando guarda = {});

  void Clear();
  // Loads or refreshes everything; true when every step succeeded, else
  // FMensagemErro says why. Failed reads of the credential and token cache
  // raise the engine's error.
  bool Execute();
  // Fetches a new token from the service at the next Execute, which it runs.
  void RenovaToken();
  void ConfiguraProxy(TIdHTTPTalvo* prHTTP) const;

  int FPersonalizacao() const { return personalizacao_; }
  int FPersAtu() const { return persAtu_; }
  bool FBaseOficial() const { return baseOficial_; }
  const TServerProxy& FProxy() const { return proxy_; }
  const TCredenciais_Talvo& FCredenciais() const { return credenciais_; }
  const TCredenciais_Talvo& FCredenciaisMC() const { return credenciaisMC_; }
  // None until the first Execute, and after a token step that failed.
  const TTokenTalvoSocial* FToken() const { return token_.get(); }
  bool FExpirouToken() const { return expirouToken_; }
  const std::string& FVersaoTalvo_Manual() const { return versaoManual_; }
  bool FVersaoOK() const { return versaoOK_; }
  bool FErro() const { return erro_; }
  const std::string& FMensagemVersao() const { return mensagemVersao_; }
  const std::string& FMensagemErro() const { return mensagemErro_; }

 private:
  // A step that ends Execute: false, with the message.
  bool falha(std::string mensagem);
  // One read or write of the dataset, inside the guard when there is one.
  void comando(const std::function<void()>& passo);
  // Steps 2 and 3: whether the installation or the proxy changed.
  bool leInstalacaoEProxy();
  bool leCredenciais();
  bool leToken();
  bool verificaVersao();
  TIdHTTPTalvo novaRequisicao() const;
  std::string amanha() const;

  AmbienteTalvo& ambiente_;
  TSQLQueryZYN* query_;
  GuardaComando guarda_;
  int personalizacao_ = -1;
  int persAtu_ = 0;
  bool baseOficial_ = false;
  TServerProxy proxy_;
  TCredenciais_Talvo credenciais_;
  TCredenciais_Talvo credenciaisMC_;
  std::unique_ptr<TTokenTalvoSocial> token_;
  bool expirouToken_ = false;
  std::string versaoManual_;
  bool versaoOK_ = false;
  bool erro_ = false;
  std::string mensagemVersao_;
  std::string mensagemErro_;
};

// Text to boolean as the system's settings read it: "true"/"false" in any
// letter case or an integer (non-zero is true); anything else is `padrao`.
bool textoParaBooleano(std::string_view texto, bool padrao = false);
// The first `n` characters (code points) of a UTF-8 text.
std::string_view primeirosCaracteres(std::string_view texto, size_t n);

}  // namespace zyn::hr_payroll

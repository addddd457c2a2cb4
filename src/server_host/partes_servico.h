#pragma once
// What the service's start has built by the time it makes its checks and its
// neighbours (TServidorZYNServico::setFabricas): each factory takes the parts
// its object uses, so nothing reaches back into the service for them. The
// parts live as long as the service; the binding of the sessions comes later
// and reaches the provider modules when they are registered.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/text/datetime.h"

namespace zyn {
class HttpClient;
class InstallationLayout;
class InstallationPaths;
class SecretsFile;
class ServerConfig;
class TGravaLogArquivoTXT;
class TUtilFirebird_ZYN_Nivra;
class TUtilitarioServidorZYN_ServidorInterface_Update;
class WebRequestStamp;
class ExceptionHook;
namespace platform {
class EventLog;
class NamedLocks;
class ProcessRegistry;
class TServiceAuxiliarZYN;
class ThreadRegistry;
}  // namespace platform
namespace remote_methods {
class TServidorMetodosGlobais;
}
namespace vendor_services {
class VendorServices;
}
namespace jobs {
class AmbienteEmail;
}
struct WebSqlSettings;
}  // namespace zyn

namespace zyn::server_host {

class DiarioChamadas;
class MessageLog;
struct EnderecosWeb;

struct PartesServico {
  const std::filesystem::path& baseDir;
  DiarioChamadas& diario;
  TGravaLogArquivoTXT& textLog;
  ServerConfig& config;
  const SecretsFile& secrets;
  const InstallationLayout& layout;
  const InstallationPaths& paths;
  remote_methods::TServidorMetodosGlobais& globais;
  TUtilitarioServidorZYN_ServidorInterface_Update& fabricaConexoes;
  TUtilFirebird_ZYN_Nivra& firebird;
  platform::ProcessRegistry& processos;
  platform::ThreadRegistry& threads;
  platform::NamedLocks& travas;
  const Clock& clock;
  Sleeper& sleeper;
  MessageLog& messageLog;
  // The web clients' transport and request stamp, and the outside addresses
  // of [WEB] (empty when the installation names none).
  HttpClient& http;
  WebRequestStamp& webStamp;
  const EnderecosWeb& enderecosWeb;
  vendor_services::VendorServices& vendorServices;
  // The service's message log (logerr.xml) as an error.
  std::function<void(std::string_view)> logMensagem;
  // The exception hook, the event log's sink and the service's start
  // parameters.
  ExceptionHook& hook;
  platform::EventLog& eventLog;
  const platform::TServiceAuxiliarZYN& parametrosServico;
  // The e-mail senders' environment and the web-SQL service's settings.
  jobs::AmbienteEmail& email;
  const WebSqlSettings& webSql;
};

}  // namespace zyn::server_host

/*
 * Each setting is an inline constexpr object of one of four small structs whose text fields view
 * string literals, so every translation unit sees the same object and kAll in settings.cpp can
 * store its address. SettingEntry, a variant of pointers to the four kinds, lets one array hold
 * them all, and code that lists the table visits it. applyBounds keeps an IntSetting with bounds
 * in range, and OutOfBounds chooses between clamping and falling back to the default. An
 * IntFamily, whose keys are known only at run time, gives an unbounded IntSetting for each key
 * through member.
 */
#pragma once
// Every setting the server reads from ServidorZYN.ini, as one table: section,
// key, type, default and, where a read keeps a value within a range, the
// bounds. Readers take an entry (ServerConfig::read, readSetting of an
// IniFile, the remote methods' RecursosExternos::ler, rpc::ParameterSource::read)
// so a key and its default are written here once, and `--help` lists them
// from the same table (describeSettings).
//
// A default that the installation decides at run time (a folder beside the
// database, the engine root of the process's FIREBIRD) is described by the
// entry and given by the read's caller.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zyn {

// Only declared: the reads below take it by reference, so this header does not include the INI
// reader.
class IniFile;

// What a read does with an integer outside its entry's bounds.
enum class OutOfBounds {
  kClamp,    // the nearest bound
  kDefault,  // the entry's default
};

// An inclusive range: applyBounds keeps a value v with min <= v <= max. The defaults span all of
// int32_t with kClamp, so a default-built IntBounds never changes a value.
struct IntBounds {
  int32_t min = std::numeric_limits<int32_t>::min();
  // A max of kMaxInt means no upper bound and prints as "..." in --help.
  int32_t max = std::numeric_limits<int32_t>::max();
  // Without an explicit rule the bounds clamp, as atLeast does; entries that want the default back
  // name OutOfBounds::kDefault.
  OutOfBounds rule = OutOfBounds::kClamp;
};

// A switch; --help shows its default as "1" or "0".
struct BoolSetting {
  std::string_view section;
  std::string_view key;
  bool defaultValue = false;
  std::string_view help;
};

struct IntSetting {
  std::string_view section;
  std::string_view key;
  int32_t defaultValue = 0;
  // std::nullopt: the integer reaches its caller as read; with bounds it passes through
  // applyBounds.
  std::optional<IntBounds> bounds;
  std::string_view help;
};

// Built through a constructor, so an entry gives four arguments or, with a run-time default, five;
// with four, runtimeDefault stays empty and --help shows the quoted defaultValue.
struct TextSetting {
  constexpr TextSetting(std::string_view sectionName, std::string_view keyName, std::string_view defaultText,
                        std::string_view helpText, std::string_view runtimeDefaultText = {})
      : section(sectionName),
        key(keyName),
        defaultValue(defaultText),
        help(helpText),
        runtimeDefault(runtimeDefaultText) {}

  // These view literals, so the struct stays a literal type and entries can be constexpr.
  std::string_view section;
  std::string_view key;
  // The default that readSetting passes on; --help shows it quoted only while runtimeDefault is
  // empty.
  std::string_view defaultValue;
  std::string_view help;
  // Not empty when the default is made at run time: what it is. Reads of
  // such an entry pass the default they made.
  std::string_view runtimeDefault;
};

// Keys whose names are made at run time, one per log or per job, all with
// one default; `pattern` says what names the key.
struct IntFamily {
  std::string_view section;
  // Not a key but a description of how the keys are named, shown in the name column of --help.
  std::string_view pattern;
  int32_t defaultValue = 0;
  std::string_view help;

  // Gives one key of the family as an ordinary IntSetting with the family's default and help and
  // no bounds, so applyBounds leaves its value as read; kServThreads.member("X") stands for
  // [SERV_THREADS] X with default -1. The result views key, so key must outlive it.
  IntSetting member(std::string_view key) const { return {section, key, defaultValue, std::nullopt, help}; }
};

using SettingEntry =
    std::variant<const BoolSetting*, const IntSetting*, const TextSetting*, const IntFamily*>;

// The value within the entry's bounds. A value that kDefault replaces is
// described in *warning when given ("[SECTION] KEY=v fora de a a b; vale o
// padrão d.").
int32_t applyBounds(const IntSetting& setting, int32_t value, std::string* warning = nullptr);

// Reads of a settings file loaded as an IniFile, for the steps that read it
// before (or without) the server's ServerConfig: the IniFile's own rules.
std::string readSetting(const IniFile& ini, const TextSetting& setting);
// Bounds apply here without a warning, so a value that kDefault replaces goes unreported.
int32_t readSetting(const IniFile& ini, const IntSetting& setting);

// clang-format off
namespace settings {

// The upper bound that means none: atLeast and the entries open above use it, and boundsText
// prints it as "...".
inline constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
// At least `min`: a smaller value reads as `min`.
constexpr IntBounds atLeast(int32_t min) { return {min, kMaxInt, OutOfBounds::kClamp}; }

// ---- [SERVER] ----------------------------------------------------------
inline constexpr TextSetting kDatabase{"SERVER", "DATABASE", "", "banco de dados Firebird: caminho (embutido) ou host/porta:caminho"};
// The default is the loopback address in the numeric form into which ServerConfig's "localhost"
// rule turns the name.
inline constexpr TextSetting kIpDns{"SERVER", "IP_DNS", "127.0.0.1", "máquina do banco; localhost lê-se 127.0.0.1"};
inline constexpr TextSetting kFirebirdMode{"SERVER", "FIREBIRD_MODE", "AUTO", "EMBEDDED, SERVER ou AUTO (embutido quando IP_DNS é esta máquina)"};
// A plain port without bounds, read as written.
inline constexpr IntSetting kFirebirdPort{"SERVER", "FIREBIRD_PORT", 3050, std::nullopt, "porta do servidor Firebird"};
inline constexpr BoolSetting kPermiteReconfigurar{"SERVER", "PermiteReconfigurar", true, "o início troca IP_DNS local por 127.0.0.1"};
// Empty stored default; the help line shows the folder the caller makes beside the database
// instead.
inline constexpr TextSetting kTempDirectories{"SERVER", "TEMP_DIRECTORIES", "", "pasta temporária do Firebird", "<pasta do banco>/temp"};
// No bounds, so any integer, 0 and negatives included, comes back as read; the 0-or-negative rule
// in the help text is not applied by this entry.
inline constexpr IntSetting kPort{"SERVER", "PORT", 211, std::nullopt, "porta TCP dos métodos remotos (0 ou negativa: 211)"};
inline constexpr BoolSetting kAutoStart{"SERVER", "AUTOSTART", true, "lida e não usada"};
inline constexpr TextSetting kListenAddress{"SERVER", "LISTEN_ADDRESS", "0.0.0.0", "endereço em que TCP e HTTP escutam"};
inline constexpr TextSetting kCaFile{"SERVER", "CA_FILE", "", "autoridade certificadora extra dos clientes TLS"};
inline constexpr TextSetting kUser{"SERVER", "USER", "", "usuário do serviço (vazio: conta local)"};
inline constexpr TextSetting kExecutavelWorker{"SERVER", "EXECUTAVEL_WORKER", "ZORIRIZEVUDEREZAZER.EXE", "programa worker de console, na pasta dos módulos"};
inline constexpr TextSetting kExecutavelTarefas{"SERVER", "EXECUTAVEL_TAREFAS", "servidorThreads.exe", "programa das tarefas que o supervisor inicia"};
inline constexpr TextSetting kSignZynExe{"SERVER", "SIGNZYN_EXE", "SignZYN.exe", "programa do serviço de assinatura"};
// atLeast(1) clamps: 0 or -5 reads as 1, and a bigger value reads as written.
inline constexpr IntSetting kIntervaloExclusaoEmpresas{"SERVER", "INTERVALO_EXCLUSAO_EMPRESAS", 300, atLeast(1), "período da exclusão de empresas, segundos"};
inline constexpr IntSetting kIntervaloMonitorProcessos{"SERVER", "INTERVALO_MONITOR_PROCESSOS", 5, atLeast(1), "pausa do supervisor de tarefas, segundos"};
// No bounds: a 0 or negative depth reads as given.
inline constexpr IntSetting kExclusaoNiveisMaximo{"SERVER", "EXCLUSAO_NIVEIS_MAXIMO", 32, std::nullopt, "profundidade da exclusão em cascata"};
inline constexpr IntSetting kAtendimentoEsperaSegundos{"SERVER", "ATENDIMENTO_ESPERA_SEGUNDOS", 120, atLeast(1), "espera do atendimento web, segundos"};
inline constexpr IntSetting kCargaTabelaLimiteMb{"SERVER", "CARGA_TABELA_LIMITE_MB", 128, atLeast(1), "maior carga de uma tabela, MB"};
inline constexpr IntSetting kArquivoClienteLimiteMb{"SERVER", "ARQUIVO_CLIENTE_LIMITE_MB", 64, atLeast(1), "maior arquivo lido inteiro de uma pasta que outros gravam (script, atendimento, módulos), MB"};
inline constexpr IntSetting kArvoreXmlLimiteMb{"SERVER", "ARVORE_XML_LIMITE_MB", 256, atLeast(1), "maior árvore de um XML ou HTML recebido de um par (estimada antes de ler), MB"};
// Outside 1..1024 the read falls back to 64 rather than to the nearest bound: 2000 gives 64, not
// 1024.
inline constexpr IntSetting kImagemLimiteMb{"SERVER", "IMAGEM_LIMITE_MB", 64, IntBounds{1, 1024, OutOfBounds::kDefault}, "maior imagem decodificada (PNG, GIF), MB"};
inline constexpr BoolSetting kNaoReiniciarTemporarias{"SERVER", "NAOREINICIARTEMPORARIAS", false, "não recarrega as tabelas temporárias"};
inline constexpr BoolSetting kNaoSweep{"SERVER", "NaoSweep", false, "sem sweep na recarga das tabelas temporárias"};
inline constexpr TextSetting kClientesDescansoSabado{"SERVER", "CLIENTES_DESCANSO_SABADO", "", "clientes cujo descanso é o sábado"};
inline constexpr IntSetting kTentativasAtivarIndice{"SERVER", "TENTATIVAS_ATIVAR_INDICE", 30, atLeast(1), "tentativas de ativar um índice"};
// atLeast(0) allows zero; only negatives clamp, to 0.
inline constexpr IntSetting kFinanceiroEsperaSegundos{"SERVER", "FINANCEIRO_ESPERA_SEGUNDOS", 600, atLeast(0), "espera pela trava dos processos financeiros, segundos"};
inline constexpr IntSetting kLimpezaImportacaoPausaMs{"SERVER", "LIMPEZA_IMPORTACAO_PAUSA_MS", 1000, atLeast(1), "pausa da limpeza da importação, ms"};
inline constexpr IntSetting kLimpezaImportacaoEsperaSegundos{"SERVER", "LIMPEZA_IMPORTACAO_ESPERA_SEGUNDOS", 60, atLeast(0), "espera máxima da limpeza da importação, segundos"};
inline constexpr IntSetting kEnvioRecursosEsperaSegundos{"SERVER", "ENVIO_RECURSOS_ESPERA_SEGUNDOS", 300, std::nullopt, "espera da resposta do envio de recursos, segundos"};
inline constexpr IntSetting kValidacaoSpedEsperaSegundos{"SERVER", "VALIDACAO_SPED_ESPERA_SEGUNDOS", 300, atLeast(0), "espera pela atualização do validador, segundos"};
inline constexpr IntSetting kMinimoProcedures{"SERVER", "MINIMO_PROCEDURES", 1300, std::nullopt, "procedures que um banco apto tem"};
inline constexpr IntSetting kMinimoTabelas{"SERVER", "MINIMO_TABELAS", 2600, std::nullopt, "tabelas que um banco apto tem"};
inline constexpr IntSetting kMinimoIndices{"SERVER", "MINIMO_INDICES", 8800, std::nullopt, "índices que um banco apto tem"};
// The limits of the remote-method server: a value outside the bounds keeps
// the default, and the start logs it.
inline constexpr IntSetting kTamanhoMaximoMensagem{"SERVER", "TAMANHO_MAXIMO_MENSAGEM", 64 << 20, IntBounds{64 << 10, 1 << 30, OutOfBounds::kDefault}, "maior mensagem ou corpo HTTP, bytes"};
// Default 1200 s (20 minutes); the upper bound 7 * 86400 = 604800 s is one week.
inline constexpr IntSetting kSessaoHttpOciosaSegundos{"SERVER", "SESSAO_HTTP_OCIOSA_SEGUNDOS", 20 * 60, IntBounds{1, 7 * 86400, OutOfBounds::kDefault}, "ociosidade de uma sessão HTTP"};
inline constexpr IntSetting kSessaoHttpAvulsaOciosaSegundos{"SERVER", "SESSAO_HTTP_AVULSA_OCIOSA_SEGUNDOS", 60, IntBounds{1, 86400, OutOfBounds::kDefault}, "ociosidade de uma sessão HTTP cujo token não voltou"};
// Default 600 s, up to 86400 s, one day.
inline constexpr IntSetting kEsperaCallbackSegundos{"SERVER", "ESPERA_CALLBACK_SEGUNDOS", 10 * 60, IntBounds{1, 86400, OutOfBounds::kDefault}, "espera da resposta de um callback"};
// The pool's start of 4 must lie in 1..1024 and its maximum of 256 (next entry) in 1..4096; each
// value is checked against its own entry's bounds.
inline constexpr IntSetting kThreadsPoolIniciais{"SERVER", "THREADS_POOL_INICIAIS", 4, IntBounds{1, 1024, OutOfBounds::kDefault}, "threads iniciais dos métodos"};
inline constexpr IntSetting kThreadsPoolMaximo{"SERVER", "THREADS_POOL_MAXIMO", 256, IntBounds{1, 4096, OutOfBounds::kDefault}, "máximo de threads dos métodos"};
// 0 is both the default and in range; a negative value lies outside 0..kMaxInt and reads as 0 as
// well. By the rule in its help, the defaults give 1073741824 / 262144 = 4096 connections before
// the descriptor cap.
inline constexpr IntSetting kMaxConexoesSemSessao{"SERVER", "MAX_CONEXOES_SEM_SESSAO", 0, IntBounds{0, kMaxInt, OutOfBounds::kDefault}, "conexões sem sessão (0: MEMORIA_SEM_SESSAO_MB dividida por BYTES_ANTES_DA_SESSAO, no máximo um quarto do limite de descritores)"};
// Up to 1 << 20 = 1048576 MB.
inline constexpr IntSetting kMemoriaSemSessaoMb{"SERVER", "MEMORIA_SEM_SESSAO_MB", 1024, IntBounds{1, 1 << 20, OutOfBounds::kDefault}, "memória de todas as conexões sem sessão, MB"};
inline constexpr IntSetting kMaxConexoesSemSessaoPorIp{"SERVER", "MAX_CONEXOES_SEM_SESSAO_POR_IP", 256, IntBounds{1, kMaxInt, OutOfBounds::kDefault}, "conexões sem sessão de um endereço"};
// Default 64 << 10 = 65536 bytes, within 1024 (1 << 10) to 16777216 (16 << 20).
inline constexpr IntSetting kTamanhoMaximoConnect{"SERVER", "TAMANHO_MAXIMO_CONNECT", 64 << 10, IntBounds{1 << 10, 16 << 20, OutOfBounds::kDefault}, "maior mensagem \"connect\" (TCP), bytes"};
// Default 262144 bytes (256 KiB), within 131072 to 1073741824.
inline constexpr IntSetting kBytesAntesDaSessao{"SERVER", "BYTES_ANTES_DA_SESSAO", 256 << 10, IntBounds{128 << 10, 1 << 30, OutOfBounds::kDefault}, "bytes que uma conexão TCP guarda enquanto sua sessão abre"};
// Default 134217728 bytes (128 MiB), within 65536 to 1073741824.
inline constexpr IntSetting kBytesFilaSessao{"SERVER", "BYTES_FILA_SESSAO", 128 << 20, IntBounds{64 << 10, 1 << 30, OutOfBounds::kDefault}, "bytes das chamadas que esperam na fila de uma sessão TCP (uma chamada com a fila vazia sempre entra)"};
// Default 16777216 bytes (16 MiB), in the same range as the queue above.
inline constexpr IntSetting kBytesRespostasSessao{"SERVER", "BYTES_RESPOSTAS_SESSAO", 16 << 20, IntBounds{64 << 10, 1 << 30, OutOfBounds::kDefault}, "bytes das respostas de uma sessão ainda não escritas ao cliente: além deles a próxima chamada da sessão espera o cliente ler (uma resposta sempre sai inteira)"};
inline constexpr IntSetting kEscritaSemProgressoSegundos{"SERVER", "ESCRITA_SEM_PROGRESSO_SEGUNDOS", 60, IntBounds{1, 86400, OutOfBounds::kDefault}, "espera por progresso na escrita de uma resposta: a conexão cujo cliente não lê nada nesse tempo é fechada, segundos"};
inline constexpr IntSetting kMemoriaEntradaLimiteMb{"SERVER", "MEMORIA_ENTRADA_LIMITE_MB", 1024, IntBounds{1, 65536, OutOfBounds::kDefault}, "memória de todas as sessões para o que os clientes enviam: quadros e corpos HTTP em leitura ou na fila, árvores das chamadas em execução, MB"};
// The only wait among these limits whose range starts at 0.
inline constexpr IntSetting kEsperaMemoriaEntradaSegundos{"SERVER", "ESPERA_MEMORIA_ENTRADA_SEGUNDOS", 60, IntBounds{0, 86400, OutOfBounds::kDefault}, "espera de uma chamada cuja árvore não cabe agora em MEMORIA_ENTRADA_LIMITE_MB (na fila, segurando sua thread), segundos"};
inline constexpr IntSetting kQuadroOciosoSegundos{"SERVER", "QUADRO_OCIOSO_SEGUNDOS", 60, IntBounds{1, 86400, OutOfBounds::kDefault}, "um quadro TCP ou corpo HTTP começado que não recebe byte nesse tempo fecha a conexão (o relógio para enquanto o servidor segura a leitura), segundos"};
// Default 64 KiB/s, within 1 to 1048576 (1 << 20).
inline constexpr IntSetting kQuadroTaxaMinimaKbPorSegundo{"SERVER", "QUADRO_TAXA_MINIMA_KB_POR_SEGUNDO", 64, IntBounds{1, 1 << 20, OutOfBounds::kDefault}, "enquanto outros esperam memória de MEMORIA_ENTRADA_LIMITE_MB, um quadro TCP ou corpo HTTP começado que guarda bytes dela e recebe menos que isso, medido em QUADRO_OCIOSO_SEGUNDOS de leitura, fecha a conexão, KiB por segundo"};
inline constexpr IntSetting kJsonArvoreLimiteMb{"SERVER", "JSON_ARVORE_LIMITE_MB", 256, IntBounds{1, 65536, OutOfBounds::kDefault}, "maior árvore de um JSON lido de fora (chamada, corpo HTTP, resposta de um parceiro), MB"};
// After the engine answered that a connection was lost or the database is
// shut down, no connection of the process reattaches before this pause.
inline constexpr IntSetting kPausaReaberturaBancoMs{"SERVER", "PAUSA_REABERTURA_BANCO_MS", 2000, IntBounds{0, 60000, OutOfBounds::kDefault}, "pausa antes de reabrir conexões após o banco cair ou entrar em manutenção, ms"};
// How long an attach to a Firebird server that accepts and never answers
// waits before it fails with the engine's message.
inline constexpr IntSetting kEsperaConexaoBancoSegundos{"SERVER", "ESPERA_CONEXAO_BANCO_SEGUNDOS", 10, IntBounds{1, 180, OutOfBounds::kDefault}, "espera da resposta de um servidor Firebird ao abrir uma conexão, segundos"};
// Its keys are log names; one key stands as kLogLigado.member(name), default 0, unbounded.
inline constexpr IntFamily kLogLigado{"SERVER", "<nome do log>", 0, "maior que 0 grava o log de texto desse nome"};

// ---- [SERV_THREADS] ----------------------------------------------------
inline constexpr IntFamily kServThreads{"SERV_THREADS", "<processo>", -1, "estado do processo filho de nome igual à chave"};

// ---- [GERENCIADOR] -----------------------------------------------------
inline constexpr IntSetting kGerenciadorPort{"GERENCIADOR", "PORT", 57076, std::nullopt, "porta do gerenciador"};
inline constexpr TextSetting kGerenciadorExecutavel{"GERENCIADOR", "EXECUTAVEL", "GerenciadorZYNServico.exe", "programa do gerenciador"};
// 60000 ms is one minute; neither of the two waits has bounds.
inline constexpr IntSetting kGerenciadorEsperaInicioMs{"GERENCIADOR", "ESPERA_INICIO_MS", 60000, std::nullopt, "espera pelo início do gerenciador, ms"};
inline constexpr IntSetting kGerenciadorEsperaParadaMs{"GERENCIADOR", "ESPERA_PARADA_MS", 60000, std::nullopt, "espera pela parada do gerenciador, ms"};
inline constexpr IntSetting kGerenciadorTentativasTravaReinicio{"GERENCIADOR", "TENTATIVAS_TRAVA_REINICIO", 60, std::nullopt, "tentativas da trava de reinício"};

// ---- [FILE], [WEB] -----------------------------------------------------
inline constexpr TextSetting kPathImagem{"FILE", "PATH_IMAGEM", "", "imagem, relativa à pasta do programa"};
inline constexpr TextSetting kWebAuthAddress{"WEB", "AUTH_ADDRESS", "", "serviço web de autenticação"};
inline constexpr TextSetting kWebDownloadsAddress{"WEB", "DOWNLOADS_ADDRESS", "", "serviço web de downloads"};

// ---- [PATHS] -----------------------------------------------------------
inline constexpr TextSetting kSecrets{"PATHS", "SECRETS", "ServidorZYN.secrets", "arquivo de segredos, relativo à pasta base"};
inline constexpr TextSetting kData{"PATHS", "DATA", "data", "pasta de dados, relativa à pasta base"};
// The defaults of this section name absolute Linux paths, unlike the Windows program names of
// [SERVER].
inline constexpr TextSetting kFirebirdDir{"PATHS", "FIREBIRD_DIR", "/usr/lib/x86_64-linux-gnu/firebird/3.0/", "pasta do Firebird"};
// Empty stored default; --help shows the process's FIREBIRD variable as the default instead.
inline constexpr TextSetting kFirebirdRoot{"PATHS", "FIREBIRD_ROOT", "", "raiz do motor cujo firebird.conf o servidor mantém", "a variável FIREBIRD do processo"};
inline constexpr TextSetting kGfix{"PATHS", "GFIX", "/usr/bin/gfix", "programa gfix"};
inline constexpr TextSetting kFirebirdExe{"PATHS", "FIREBIRD_EXE", "/usr/sbin/firebird", "programa do servidor Firebird"};
inline constexpr TextSetting kEmailDebug{"PATHS", "EMAIL_DEBUG", "", "arquivo do e-mail de depuração (vazio: email.eml)"};
inline constexpr TextSetting kSqlProject{"PATHS", "SQL_PROJECT", "", "pasta SQLProject", "<pasta base>/SQLProject"};
inline constexpr TextSetting kForcaIntegracaoParceiro{"PATHS", "FORCA_INTEGRACAO_PARCEIRO", "ForcesIntegracaoParceiro.zyn", "chave que força a integração com parceiros"};
inline constexpr TextSetting kPararESocial{"PATHS", "PARAR_ESOCIAL", "PararESocial2.txt", "arquivo que para a atualização do eSocial"};
// InstallationPaths: an empty value keeps the place under the base folder.
inline constexpr TextSetting kBdcli{"PATHS", "BDCLI", "", "pasta de desenvolvimento", "<pasta base>/bdcli"};
// Its run-time default starts from <BDCLI>, so it follows wherever the BDCLI entry puts that
// folder.
inline constexpr TextSetting kRapidaZyn{"PATHS", "RAPIDA_ZYN", "", "chave sem relatórios de incidente", "<BDCLI>/rapida.zyn"};
inline constexpr TextSetting kWsdevZyn{"PATHS", "WSDEV_ZYN", "", "chave da autenticação de desenvolvimento", "<BDCLI>/wsdev.zyn"};
// The run-time default names the clients' connection file in the modules folder, the file whose
// HOST line server_config.h reads and sets.
inline constexpr TextSetting kServerConfiguration{"PATHS", "SERVER_CONFIGURATION", "", "arquivo de conexão dos clientes", "<pasta dos módulos>/ServerConfiguration.con"};
inline constexpr TextSetting kZynEnv{"PATHS", "ZYN_ENV", "", "endereços do portal de RH", "<pasta base>/zyn.env"};
inline constexpr TextSetting kQueryLog{"PATHS", "QUERY_LOG", "", "log de consultas", "<pasta base>/QueryLog.txt"};
inline constexpr TextSetting kGeradorVersao{"PATHS", "GERADOR_VERSAO", "", "pasta do gerador de versões", "<pasta base>/FinalBuilder 7"};
inline constexpr TextSetting kMenuForms{"PATHS", "MENU_FORMS", "", "pasta dos formulários de menu", "<pasta base>/menu_forms"};
inline constexpr TextSetting kMenuDel{"PATHS", "MENUDEL", "", "menus excluídos", "<pasta base>/menudel.ini"};
inline constexpr TextSetting kQueltIni{"PATHS", "QUELT_INI", "", "ajustes do Quelt", "<pasta base>/quelt.ini"};
inline constexpr TextSetting kQueltSql{"PATHS", "QUELT_SQL", "", "consulta de inconsistências do Quelt", "<pasta base>/SQLProject/ListaInconsistenciasQuelt.sql"};

// ---- [QUELT], [SNTP], [SMTP] -------------------------------------------
inline constexpr TextSetting kCaminhoDebugQuelt{"QUELT", "CAMINHODEBUGQUELT", "", "pasta do worker em depuração"};
inline constexpr TextSetting kSntpHost{"SNTP", "HOST", "pool.ntp.org", "servidor de hora da rede"};
// Outside 1..65535 the port falls back to 123: 0 and 70000 both read as 123.
inline constexpr IntSetting kSntpPort{"SNTP", "PORT", 123, IntBounds{1, 65535, OutOfBounds::kDefault}, "porta do servidor de hora"};
// 1..kMaxInt with kDefault: 0 or a negative value reads as 30, and --help prints the range as "1 a
// ... (fora: o padrão)".
inline constexpr IntSetting kSmtpConnectTimeout{"SMTP", "CONNECT_TIMEOUT", 30, IntBounds{1, kMaxInt, OutOfBounds::kDefault}, "espera da conexão SMTP, segundos"};
inline constexpr IntSetting kSmtpTransferTimeout{"SMTP", "TRANSFER_TIMEOUT", 300, IntBounds{1, kMaxInt, OutOfBounds::kDefault}, "espera do envio SMTP, segundos"};

// ---- the vendor's services ---------------------------------------------
inline constexpr TextSetting kBridgeHost{"BRIDGE", "HOST", "", "servidor Bridge"};
// The HTTP port defaults to one above the methods' port 16384 on the next line.
inline constexpr IntSetting kBridgeHttpPort{"BRIDGE", "HTTP_PORT", 16385, std::nullopt, "porta HTTP do Bridge"};
inline constexpr IntSetting kBridgePort{"BRIDGE", "PORT", 16384, std::nullopt, "porta dos métodos do Bridge"};
// Default 256 MB within 1..4096, falling back to 256 outside.
inline constexpr IntSetting kCacheImagensLimiteMb{"BRIDGE", "CACHE_IMAGENS_LIMITE_MB", 256, IntBounds{1, 4096, OutOfBounds::kDefault}, "total do cache de papéis de parede (pixels e bytes), MB"};
inline constexpr TextSetting kWebservicesBaseHttp{"WEBSERVICES", "BASE_HTTP", "", "base dos serviços web"};
inline constexpr TextSetting kWebservicesVeltraNivra{"WEBSERVICES", "VELTRA_NIVRA", "", "serviço web Veltra do Nivra"};
inline constexpr TextSetting kVeltraUrl{"VELTRA", "URL", "", "portal do fornecedor"};
// 900 s is 15 minutes; unbounded.
inline constexpr IntSetting kVeltraEsperaRodaAgora{"VELTRA", "ESPERA_RODA_AGORA", 900, std::nullopt, "espera pela passagem das notícias, segundos"};
inline constexpr TextSetting kVeltraSmtpHost{"VELTRA", "SMTP_HOST", "", "SMTP do alerta de manutenção (vazio: sem alerta)"};
inline constexpr IntSetting kVeltraSmtpPort{"VELTRA", "SMTP_PORT", 587, std::nullopt, "porta SMTP do alerta"};
inline constexpr TextSetting kVeltraSmtpUser{"VELTRA", "SMTP_USER", "", "usuário SMTP do alerta"};
inline constexpr TextSetting kVeltraSmtpFrom{"VELTRA", "SMTP_FROM", "", "remetente do alerta"};
inline constexpr TextSetting kVeltraSmtpTo{"VELTRA", "SMTP_TO", "", "destinatário do alerta"};
// An integer code without bounds; the help describes only the value 2.
inline constexpr IntSetting kVeltraSmtpUseTls{"VELTRA", "SMTP_USETLS", 2, std::nullopt, "modo TLS do alerta (2: STARTTLS exigido)"};
inline constexpr TextSetting kVendrixUrl{"VENDRIX", "URL", "", "serviço Vendrix"};
inline constexpr TextSetting kWebSqlZynAddress{"WEBSQL", "ZYN_ADDRESS", "", "web-SQL do fabricante"};
inline constexpr TextSetting kWebSqlZynSuffix{"WEBSQL", "ZYN_SUFFIX", "", "sufixo do web-SQL"};
inline constexpr TextSetting kWebSqlZynReportAddress{"WEBSQL", "ZYNREPORT_ADDRESS", "", "web-SQL do ZynReport"};
inline constexpr TextSetting kWebSqlZynReportSuffix{"WEBSQL", "ZYNREPORT_SUFFIX", "", "sufixo do web-SQL do ZynReport"};
inline constexpr TextSetting kWebSqlZynReportField{"WEBSQL", "ZYNREPORT_FIELD", "", "campo extra do ZynReport"};
inline constexpr TextSetting kWebSqlZynReportValue{"WEBSQL", "ZYNREPORT_VALUE", "", "valor do campo extra do ZynReport"};
inline constexpr TextSetting kWebSqlDesktopAddress{"WEBSQL", "DESKTOP_ADDRESS", "", "web-SQL do desktop"};
inline constexpr TextSetting kWebSqlDesktopField{"WEBSQL", "DESKTOP_FIELD", "", "campo extra do desktop"};
inline constexpr TextSetting kWebSqlDesktopValue{"WEBSQL", "DESKTOP_VALUE", "", "valor do campo extra do desktop"};
// Empty by default; by its help, empty means no central.
inline constexpr TextSetting kCentralHost{"CENTRAL", "HOST", "", "central de monitoramento (vazio: nenhuma)"};
inline constexpr IntSetting kCentralPort{"CENTRAL", "PORT", 15371, std::nullopt, "porta da central"};
inline constexpr TextSetting kCentralUsuario{"CENTRAL", "USUARIO", "Nivra", "usuário da central"};
inline constexpr TextSetting kSignZynHost{"SIGNZYN", "HOST", "127.0.0.1", "serviço de assinatura"};
inline constexpr IntSetting kSignZynPort{"SIGNZYN", "PORT", 19541, std::nullopt, "porta do serviço de assinatura"};
inline constexpr TextSetting kSignZynContexto{"SIGNZYN", "CONTEXTO", "datasnap/", "contexto do serviço de assinatura"};
inline constexpr IntSetting kPushPort{"PUSH", "PORT", 19211, std::nullopt, "porta do Push"};
inline constexpr TextSetting kGatewayUrl{"GATEWAY", "URL", "", "gateway de pagamentos (%TIPO%: ambiente)"};
inline constexpr TextSetting kDashboardHost{"DASHBOARD", "HOST", "", "serviço de relatórios dos painéis"};

// ---- the government portals --------------------------------------------
inline constexpr TextSetting kPortaisPrefixosCanalSeguro{"PORTAIS", "PREFIXOS_CANAL_SEGURO", "", "prefixos de endereço do canal seguro, por vírgula"};
inline constexpr TextSetting kPortaisDominioFornecedor{"PORTAIS", "DOMINIO_FORNECEDOR", "", "domínio do fornecedor"};
inline constexpr TextSetting kPortaisPaginaIp{"PORTAIS", "PAGINA_IP", "", "página que diz o IP público"};
// An integer rather than a BoolSetting: the help describes 1 as on, and any value is returned as
// read.
inline constexpr IntSetting kDctfWebAtivo{"DCTFWEB", "ATIVO", 0, std::nullopt, "1 liga a busca automática de guias"};
// Minutes, at least 1; ESPERA_MAX below has its own atLeast(1), and the two entries are not
// compared here.
inline constexpr IntSetting kDctfWebEsperaMin{"DCTFWEB", "ESPERA_MIN", 5, atLeast(1), "espera mínima entre buscas, minutos"};
inline constexpr IntSetting kDctfWebEsperaMax{"DCTFWEB", "ESPERA_MAX", 360, atLeast(1), "espera máxima entre buscas, minutos"};
inline constexpr TextSetting kDctfWebHostEcac{"DCTFWEB", "HOST_ECAC", "", "portal e-CAC"};
inline constexpr TextSetting kDctfWebHostDctfWeb{"DCTFWEB", "HOST_DCTFWEB", "", "portal DCTFWeb"};
inline constexpr TextSetting kDctfWebWebsocketAssinador{"DCTFWEB", "WEBSOCKET_ASSINADOR", "", "websocket do assinador"};
inline constexpr IntSetting kDctfWebPortaAssinador{"DCTFWEB", "PORTA_ASSINADOR", 51211, std::nullopt, "porta do assinador"};
inline constexpr TextSetting kDctfWebJava{"DCTFWEB", "JAVA", "java", "programa java do assinador"};
inline constexpr IntSetting kDctfWebEsperaAssinador{"DCTFWEB", "ESPERA_ASSINADOR", 300, atLeast(1), "espera do assinador, segundos"};
inline constexpr IntSetting kDctfWebTentativasAssinador{"DCTFWEB", "TENTATIVAS_ASSINADOR", 30, atLeast(1), "tentativas do assinador"};
// Empty stored default; --help shows <pasta base>/certificados.
inline constexpr TextSetting kCertificadosPasta{"CERTIFICADOS", "PASTA", "", "pasta dos repositórios de certificados", "<pasta base>/certificados"};
inline constexpr TextSetting kBiBanco{"BI", "BANCO", "", "banco dos usuários de BI (vazio: o do servidor)"};
// Without bounds: values other than 1 and 2 come back as read, and 0 is the default.
inline constexpr IntSetting kBiProvisionamento{"BI", "PROVISIONAMENTO", 0, std::nullopt, "1 cria, 2 remove os usuários de BI no início"};
inline constexpr TextSetting kBiPrefixoUsuarios{"BI", "PREFIXO_USUARIOS", "", "prefixo dos usuários de BI"};
// The section and key keep the letter case written here, as PermiteReconfigurar and NaoSweep do.
inline constexpr TextSetting kTalvoVersaoManual{"TALVOSOCIAL", "Versao_Manual", "", "versão do portal de RH fixada à mão"};

}  // namespace settings
// clang-format on

// The table, in the order above.
std::span<const SettingEntry> allSettings();

// The table as text for `--help`: one line per entry, "[SECTION] KEY",
// type, default, bounds and what it sets.
std::string describeSettings();

}  // namespace zyn

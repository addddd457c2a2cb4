/*
 * Turns X.509 certificates, through OpenSSL, into the text forms the Windows programs read: serial
 * in hex, X.500 names, expiry in local time, and the holder's CNPJ or CPF taken from the subject
 * alternative name. TDadosCertificado holds one such description, and its setters keep the holder
 * name and issuer CN in step with the raw names. TGestaoCertificados works on a store snapshot:
 * AbirStore fills store_, the caller copies or moves what it needs, and FecharStore drops it
 * before the next location is opened. The entries are then sorted into valid and expired maps, one
 * certificate is loaded by PFX file or by serial, or a stream is hashed or signed in blocks with
 * that certificate's key.
 */
#include "gov_portals/util_certificado.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <sstream>

#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/strings_padrao.h"
#include "common/text/tax_numbers.h"
#include "common/text/text.h"
#include "common/text/win1252.h"

namespace zyn::gov_portals {

namespace {

// Compared with the dotted text OBJ_obj2txt gives when its no-name flag is 1, never with a short
// name.
constexpr std::string_view kOidCnpj = "2.16.76.1.3.3";
constexpr std::string_view kOidDadosTitular = "2.16.76.1.3.1";

// An object's DER encoding; empty when it cannot be encoded.
template <class T, class Codificador>
std::string der(const T* objeto, Codificador i2d) {
  unsigned char* bytes = nullptr;
  // With *bytes null, i2d allocates the output itself, so it is released with OPENSSL_free once
  // copied; on failure the error queue is cleared so it is not left for a later call to find.
  const int n = i2d(objeto, &bytes);
  if (n <= 0) {
    ERR_clear_error();
    return {};
  }
  std::string texto(reinterpret_cast<char*>(bytes), static_cast<size_t>(n));
  OPENSSL_free(bytes);
  return texto;
}

std::string nomeAtributo(const ASN1_OBJECT* objeto) {
  switch (OBJ_obj2nid(objeto)) {
    case NID_commonName: return "CN";
    case NID_organizationalUnitName: return "OU";
    case NID_organizationName: return "O";
    case NID_localityName: return "L";
    case NID_stateOrProvinceName: return "S";
    case NID_countryName: return "C";
    case NID_pkcs9_emailAddress: return "E";
    case NID_streetAddress: return "STREET";
    case NID_title: return "T";
    case NID_givenName: return "G";
    case NID_surname: return "SN";
    case NID_serialNumber: return "SERIALNUMBER";
    case NID_domainComponent: return "DC";
    default: break;
  }
  // An attribute without a short name above becomes "OID." plus its dotted number, cut to what
  // fits in 128 characters.
  char texto[128] = {};
  OBJ_obj2txt(texto, sizeof texto, objeto, 1);
  return std::string("OID.") + texto;
}

std::string valorAtributo(const ASN1_STRING* valor) {
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, valor);
  if (n < 0) {
    ERR_clear_error();
    return {};
  }
  std::string texto(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  // Example: the value Silva, Ltda comes back as "Silva, Ltda" in quotes, and a"b becomes "a""b"
  // in quotes.
  const bool aspas = texto.find_first_of(",+=\"<>#;\r\n") != std::string::npos ||
                     (!texto.empty() && (texto.front() == ' ' || texto.back() == ' '));
  if (!aspas) return texto;
  return "\"" + replaceAll(texto, "\"", "\"\"") + "\"";
}

std::string nomeX500(const X509_NAME* nome) {
  std::string texto;
  int conjuntoAnterior = -1;
  for (int i = 0; i < X509_NAME_entry_count(nome); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(nome, i);
    // Entries of one multi-valued relative name share a set index, so sets 0,1,1 give "C=...,
    // O=... + OU=...".
    const int conjunto = X509_NAME_ENTRY_set(e);
    if (i > 0) texto += conjunto == conjuntoAnterior ? " + " : ", ";
    conjuntoAnterior = conjunto;
    texto += nomeAtributo(X509_NAME_ENTRY_get_object(e)) + "=" + valorAtributo(X509_NAME_ENTRY_get_data(e));
  }
  return texto;
}

// An other name's value as the Windows programs read it: its DER up to the
// first zero byte, an octet or printable string's header taken off.
std::string conteudoOtherName(const ASN1_TYPE* valor) {
  std::string bytes = der(valor, i2d_ASN1_TYPE);
  // Example: DER 04 0E followed by 14 digits loses its two header bytes and keeps the 14 digits;
  // substr clamps a length byte longer than what is left.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.size() > 1 && (bytes[0] == 4 || bytes[0] == 19))
    bytes = bytes.substr(2, static_cast<unsigned char>(bytes[1]));
  return std::string(trim(bytes));
}

// Only the first other name with the OID counts; nullopt means it is absent, which is not the same
// as an empty value.
std::optional<std::string> otherName(const GENERAL_NAMES* nomes, std::string_view oid) {
  for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
    if (g->type != GEN_OTHERNAME) continue;
    char texto[128] = {};
    OBJ_obj2txt(texto, sizeof texto, g->d.otherName->type_id, 1);
    if (oid == texto) return conteudoOtherName(g->d.otherName->value);
  }
  return std::nullopt;
}

// "DDMMYYYY" laid out with the mask "99/99/9999;0;_" and read as a date.
std::string dataMascarada(std::string_view texto) {
  // Example: "01021980..." gives "01/02/1980"; a value shorter than 8 is padded with '_', so
  // "0102" gives "01/02/____", which leData rejects.
  std::string d(texto.substr(0, std::min<size_t>(8, texto.size())));
  d.resize(8, '_');
  return d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 4);
}

void leData(const std::string& mascarada) {
  if (!br::parseDate(mascarada)) throw EConvertError("'" + mascarada + "' is not a valid date");
}

std::string substrSeguro(std::string_view texto, size_t inicio, size_t tamanho) {
  if (inicio >= texto.size()) return {};
  return std::string(texto.substr(inicio, tamanho));
}

std::string cpfDosDadosTitular(const std::string& conteudo) {
  try {
    const std::string data = dataMascarada(conteudo);
    leData(data);
    // A string comparison, so any year from "1901" up passes and "1900" itself fails, sending the
    // value to the second reading.
    if (!(data.substr(6, 4) > "1900")) throw EConvertError("Ano inválido");
    return substrSeguro(conteudo, 8, 11);
  } catch (const std::exception&) {
    // the value is read again one character further on
  }
  // Second reading: the date starts one character later and the CPF at 9. An EConvertError here is
  // not caught and reaches GetTaxIDFromExtensions' caller.
  leData(dataMascarada(substrSeguro(conteudo, 1, 8)));
  return substrSeguro(conteudo, 9, 11);
}

std::string nomeDigest(TSSLDgst d) {
  // Indexed by the enumerator's position, so this array must list the names in TSSLDgst's
  // declaration order.
  static constexpr const char* kNomes[] = {"dgstMD2", "dgstMD4",  "dgstMD5",    "dgstRMD160",
                                           "dgstSHA", "dgstSHA1", "dgstSHA256", "dgstSHA512"};
  return kNomes[static_cast<int>(d)];
}

const char* algoritmo(TSSLDgst d) {
  // MD2 and RMD160 have no name here, and calcHashStream rejects them before loading any key;
  // dgstSHA and dgstSHA1 both mean SHA1.
  switch (d) {
    case TSSLDgst::dgstMD4: return "MD4";
    case TSSLDgst::dgstMD5: return "MD5";
    case TSSLDgst::dgstSHA:
    case TSSLDgst::dgstSHA1: return "SHA1";
    case TSSLDgst::dgstSHA256: return "SHA256";
    case TSSLDgst::dgstSHA512: return "SHA512";
    default: return nullptr;
  }
}

// A failure of a step outside the certificate layer's own exceptions.
[[noreturn]] void falhaOpenSSL(const std::string& passo) {
  throw ExceptionCertificadoZYN(passo + " , erro: $" + platform::ultimoErroOpenSSL());
}

// Owners that free the digest and its context on every path, including each throw from
// falhaOpenSSL.
struct Md {
  EVP_MD* md = nullptr;
  ~Md() { EVP_MD_free(md); }
};
struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string BinaryStringToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string texto;
  texto.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    texto += kHex[b >> 4];
    // Example: bytes 0A FF give "0AFF".
    texto += kHex[b & 0xF];
  }
  return texto;
}

std::string GetSerialNumber(const X509* certificado) {
  const std::string bytes = der(X509_get0_serialNumber(certificado), i2d_ASN1_INTEGER);
  if (bytes.size() < 2) return {};
  // Past the tag and the length (short or long form): the content.
  size_t inicio = 2;
  const auto tamanho = static_cast<unsigned char>(bytes[1]);
  // Long form: the low seven bits count extra length bytes, so 02 81 81 ... starts the content at
  // 3. min turns a truncated encoding into an empty result.
  if (tamanho & 0x80) inicio += tamanho & 0x7F;
  return BinaryStringToHex(std::string_view(bytes).substr(std::min(inicio, bytes.size())));
}

std::string GetSubjectName(const X509* certificado) { return nomeX500(X509_get_subject_name(certificado)); }
std::string GetIssuerName(const X509* certificado) { return nomeX500(X509_get_issuer_name(certificado)); }

LocalDateTime GetNotAfter(const X509* certificado) {
  struct tm t {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(certificado), &t) != 1) {
    ERR_clear_error();
    // An unreadable date gives the same zero OLE date that Clear stores as the "no date" value.
    return fromOleDate(0.0);
  }
  // ASN.1 times are UTC, so the fields are built as a system-clock instant and only then converted
  // with toLocal.
  const auto dia = std::chrono::sys_days(std::chrono::year(t.tm_year + 1900) / (t.tm_mon + 1) / t.tm_mday);
  const auto instante =
      dia + std::chrono::hours(t.tm_hour) + std::chrono::minutes(t.tm_min) + std::chrono::seconds(t.tm_sec);
  return toLocal(std::chrono::system_clock::time_point(instante));
}

std::string GetTaxIDFromExtensions(const X509* certificado) {
  auto* nomes =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificado, NID_subject_alt_name, nullptr, nullptr));
  // X509_get_ext_d2i returns null both when the extension is missing and when it fails to decode;
  // the queue is cleared either way.
  ERR_clear_error();
  if (nomes == nullptr) return {};
  std::string documento;
  try {
    // The CNPJ other name wins, cut to 14 characters; the holder-data other name is read only when
    // that one is missing or empty.
    if (auto cnpj = otherName(nomes, kOidCnpj)) documento = cnpj->substr(0, 14);
    if (documento.empty()) {
      if (auto dados = otherName(nomes, kOidDadosTitular)) documento = cpfDosDadosTitular(*dados);
    }
  } catch (...) {
    GENERAL_NAMES_free(nomes);
    throw;
  }
  GENERAL_NAMES_free(nomes);
  return documento;
}

bool GetCertIsHardware(const platform::EntradaCertificado& entrada) {
  if (!entrada.chave) throw ExceptionA3NaoPlugado("Certificado A3 não está conectado ao computador");
  return false;
}

std::string CertToDERBase64(const X509* certificado) { return base64Encode(der(certificado, i2d_X509)); }

std::string RazaoSocialDoSubject(std::string_view subject) {
  const size_t cn = subject.find("CN=");
  if (cn == std::string_view::npos) return {};
  const std::string_view resto = subject.substr(cn + 3);
  // Example: "CN=EMPRESA X:12345678000199, OU=..." gives "EMPRESA X"; with neither ':' nor ',' the
  // rest of the string is returned.
  size_t fim = resto.find(':');
  if (fim == std::string_view::npos) fim = resto.find(',');
  return std::string(resto.substr(0, fim));
}

std::string CNDoNome(std::string_view nome) {
  for (const std::string& parte : TStrings_Padrao_ZYN_Unificado::Split(nome, ',', true, true)) {
    const std::string_view p = trim(parte);
    if (p.starts_with("CN=")) return std::string(trim(p.substr(3)));
  }
  return {};
}

void TDadosCertificado::Clear() {
  FNumeroSerie_.clear();
  FTipo_ = TTipoCertificado::tpcDesconhecido;
  FCertificadora_.clear();
  FDocumento_.clear();
  FDataVenc_ = fromOleDate(0.0);
  FIssuerName_.clear();
  FRazaoSocial_.clear();
  FSubjectName_.clear();
  FDER64base_.clear();
  FStoreLocation_ = TStoreLocation::slMemory;
}

void TDadosCertificado::setSubjectName(std::string v) {
  // Returns early on an unchanged value; otherwise RazaoSocial is derived again from the new
  // subject, and it is set nowhere else.
  if (v == FSubjectName_) return;
  FSubjectName_ = std::move(v);
  FRazaoSocial_ = RazaoSocialDoSubject(FSubjectName_);
}

void TDadosCertificado::setIssuerName(std::string v) {
  if (v == FIssuerName_) return;
  FIssuerName_ = std::move(v);
  // Certificadora is derived here only, from the issuer's CN.
  FCertificadora_ = CNDoNome(FIssuerName_);
}

std::string TDadosCertificado::SubjectNameResumido() const { return CNDoNome(FSubjectName_); }

JsonValue TDadosCertificado::ToJSON() const {
  JsonValue o = JsonValue::object();
  o.add("NumeroSerie", JsonValue::string(FNumeroSerie_));
  o.add("IssuerName", JsonValue::string(FIssuerName_));
  o.add("Certificadora", JsonValue::string(FCertificadora_));
  o.add("SubjectName", JsonValue::string(FSubjectName_));
  o.add("RazaoSocial", JsonValue::string(FRazaoSocial_));
  switch (FTipo_) {
    case TTipoCertificado::tpcDesconhecido: o.add("Tipo", JsonValue::string("Desconhecido")); break;
    case TTipoCertificado::tpcA1: o.add("Tipo", JsonValue::string("A1")); break;
    case TTipoCertificado::tpcA3: o.add("Tipo", JsonValue::string("A3")); break;
    case TTipoCertificado::tpcPFX: break;
  }
  o.add("Documento", JsonValue::string(FDocumento_));
  o.add("DataVenc", JsonValue::string(br::formatDate(FDataVenc_)));
  o.add("SubjectNameResumido", JsonValue::string(SubjectNameResumido()));
  return o;
}

bool TGestaoCertificados::MenorSemCaixa::operator()(const std::string& a, const std::string& b) const {
  // Both sides are upper-cased on every comparison, so keys that differ only in case are one key,
  // and emplace keeps the first one inserted.
  return upperLatin(a) < upperLatin(b);
}

void TGestaoCertificados::AbirStore(TStoreLocation local) {
  // A no-op while a snapshot is open: a second call keeps the first location and its FStoreName_,
  // so each user closes before the next open.
  if (store_) return;
  const platform::LocalStore l = local == TStoreLocation::slLocalMachine ? platform::LocalStore::LocalMachine
                                                                         : platform::LocalStore::CurrentUser;
  store_ = armazem_.enumerar(l);
  FStoreName_ = std::string(platform::ArmazemCertificados::nomeStore(l));
}

void TGestaoCertificados::GetCertContextInfo(TDadosCertificado& ADadosCertificado,
                                             const platform::EntradaCertificado& ACertContext,
                                             TStoreLocation prStoreLocation, bool CheckIsHardware) {
  const X509* c = ACertContext.certificado.get();
  ADadosCertificado.setNumeroSerie(upperAscii(trim(GetSerialNumber(c))));
  ADadosCertificado.setSubjectName(GetSubjectName(c));
  ADadosCertificado.setDataVenc(GetNotAfter(c));
  ADadosCertificado.setIssuerName(GetIssuerName(c));
  ADadosCertificado.setDocumento(GetTaxIDFromExtensions(c));
  ADadosCertificado.setStoreLocation(prStoreLocation);
  ADadosCertificado.setDERBase64(CertToDERBase64(c));
  ADadosCertificado.setCertContext(ACertContext);
  const std::string subject(trim(ADadosCertificado.SubjectName()));
  if (const size_t cn = subject.find("CN="); cn != std::string::npos) {
    // Example: subject "C=BR, CN=ACME:123, OU=x" in store S gives "S\My\ACME:123", so the part
    // after ':' is kept here, unlike in RazaoSocial. With no later comma, find returns npos and
    // substr takes the rest.
    const std::string nome = subject.substr(cn + 3, subject.find(',', cn + 3) - (cn + 3));
    // Without a CN the path is left untouched, and Clear does not empty it either.
    if (!nome.empty()) ADadosCertificado.setCaminhoStore(FStoreName_ + "\\My\\" + nome);
  }
  // Every field is set before this point, so a keyless certificate leaves a full description
  // without a Tipo when GetCertIsHardware throws.
  if (CheckIsHardware)
    ADadosCertificado.setTipo(GetCertIsHardware(ACertContext) ? TTipoCertificado::tpcA3
                                                              : TTipoCertificado::tpcA1);
}

bool TGestaoCertificados::descreve(TDadosCertificado& dados, const platform::EntradaCertificado& entrada,
                                   TStoreLocation local, bool CheckIsHardware) {
  try {
    GetCertContextInfo(dados, entrada, local, CheckIsHardware);
    return true;
  } catch (const EConvertError& e) {
    const std::string nome = entrada.arquivo.empty()
                                 ? "de número de série " + GetSerialNumber(entrada.certificado.get())
                                 : "do arquivo " + entrada.arquivo.string();
    // The first argument is the key that makes the log once-only, one per certificate for this
    // kind of failure.
    armazem_.logUmaVez(
        nome + "\ndados do titular",
        "Certificado ignorado: os dados do titular do certificado " + nome + " são ilegíveis: " + e.what());
    return false;
  }
}

void TGestaoCertificados::processaStore(TStoreLocation local, bool CheckIsHardware, bool RaiseA3Error) {
  AbirStore(local);
  // The entries are moved out and the store closed before any are described, so a throw below
  // cannot leave store_ open.
  const std::vector<platform::EntradaCertificado> entradas = std::move(*store_);
  FecharStore();
  const LocalDateTime agora = clock_.now();
  for (const platform::EntradaCertificado& e : entradas) {
    TDadosCertificado dados;
    try {
      if (!descreve(dados, e, local, CheckIsHardware)) continue;
    } catch (const ExceptionA3NaoPlugado&) {
      // When not raised, the description is kept: it is full except for Tipo, which stays
      // tpcDesconhecido.
      if (RaiseA3Error) throw;
    }
    if (dados.Documento().empty()) continue;
    const std::string chave = dados.RazaoSocial() + "&" + dados.NumeroSerie();
    // Example: a certificate that expired yesterday goes to the expired list; one expiring later
    // today is still valid.
    ListaCertificados& lista = dados.DataVenc() < agora ? FListaCertificadosVencidos_ : FListaCertificados_;
    lista.emplace(chave, std::move(dados));
  }
}

void TGestaoCertificados::CarregaListaCertificados(bool CheckIsHardware, bool RaiseA3Error,
                                                   bool prIgnorarMaquina) {
  FListaCertificados_.clear();
  FListaCertificadosVencidos_.clear();
  // The current user's store is read first, so on a duplicate key its certificate is the one kept.
  processaStore(TStoreLocation::slCurrentUser, CheckIsHardware, RaiseA3Error);
  if (!prIgnorarMaquina) processaStore(TStoreLocation::slLocalMachine, CheckIsHardware, RaiseA3Error);
}

JsonValue TGestaoCertificados::GetListaToJSON(bool CheckIsHardware, bool prAddVencidos) {
  // A keyless certificate never aborts the listing here: RaiseA3Error is false and the machine
  // store is always included.
  CarregaListaCertificados(CheckIsHardware, false, false);
  JsonValue lista = JsonValue::array();
  for (const auto& [chave, dados] : FListaCertificados_) lista.append(dados.ToJSON());
  if (prAddVencidos)
    for (const auto& [chave, dados] : FListaCertificadosVencidos_) lista.append(dados.ToJSON());
  return lista;
}

std::optional<platform::EntradaCertificado> TGestaoCertificados::procuraNoStore(TStoreLocation local,
                                                                                std::string_view serial) {
  AbirStore(local);
  std::optional<platform::EntradaCertificado> achada;
  for (const platform::EntradaCertificado& e : *store_) {
    // The stored serial is upper-cased but the argument is compared as given, so NumeroSerie must
    // already be upper-case hex to match.
    if (upperAscii(trim(GetSerialNumber(e.certificado.get()))) == serial) {
      // A copy is taken before FecharStore drops the snapshot it came from.
      achada = e;
      break;
    }
  }
  FecharStore();
  return achada;
}

void TGestaoCertificados::CarregarCertificado() {
  // Applies even when DiretorioPFX is set: the same serial already loaded skips the PFX read.
  if (FCertificado_.GetCertContextWinApi().certificado && FCertificado_.NumeroSerie() == NumeroSerie) return;
  if (!DiretorioPFX.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(DiretorioPFX, ec))
      throw ExceptionPFXNaoEncontrado("Arquivo \"" + DiretorioPFX + "\" não encontrado!");
    const platform::EntradaCertificado e = armazem_.carregarPfx(DiretorioPFX, Senha);
    // CheckIsHardware is true, so a PFX without a key raises ExceptionA3NaoPlugado.
    GetCertContextInfo(FCertificado_, e, TStoreLocation::slActiveDirectory, true);
    return;
  }
  // With neither a path nor a serial, FCertificado_ keeps whatever it held.
  if (NumeroSerie.empty()) return;
  for (const TStoreLocation local : {TStoreLocation::slCurrentUser, TStoreLocation::slLocalMachine}) {
    if (auto e = procuraNoStore(local, NumeroSerie)) {
      GetCertContextInfo(FCertificado_, *e, local, true);
      return;
    }
  }
  throw ExceptionCertificadoNaoEncontrado("Certificado \"" + NumeroSerie + "\" não foi encontrado!");
}

bool TGestaoCertificados::ExisteCertificadoInstaladoPorDocumento(std::string_view prDocumento,
                                                                 bool prIgnorarMaquina) {
  // Punctuation is stripped so a formatted CNPJ matches the bare digits GetTaxIDFromExtensions
  // returns.
  const std::string documento = TCNPJ_CPF_CGC_Unificado::SemPontuacao(prDocumento);
  const LocalDateTime agora = clock_.now();
  auto procura = [&](TStoreLocation local) {
    AbirStore(local);
    const std::vector<platform::EntradaCertificado> entradas = std::move(*store_);
    FecharStore();
    for (const platform::EntradaCertificado& e : entradas) {
      TDadosCertificado dados;
      // CheckIsHardware is false, so a certificate without a key still counts as installed;
      // expired ones do not.
      if (!descreve(dados, e, local, false)) continue;
      if (dados.Documento() == documento && !(dados.DataVenc() < agora)) return true;
    }
    return false;
  };
  if (procura(TStoreLocation::slCurrentUser)) return true;
  return !prIgnorarMaquina && procura(TStoreLocation::slLocalMachine);
}

std::string TGestaoCertificados::GetCaminhoStoreFromNumeroSerie(platform::ArmazemCertificados& armazem,
                                                                const Clock& clock,
                                                                std::string_view prNumeroSerie) {
  TGestaoCertificados g(armazem, clock);
  g.NumeroSerie = std::string(prNumeroSerie);
  // An empty serial loads nothing and returns an empty path; an unknown serial raises
  // ExceptionCertificadoNaoEncontrado.
  g.CarregarCertificado();
  return g.Certificado().CaminhoStore();
}

std::string TGestaoCertificados::CalcHash(std::istream& AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                                          bool Assina) {
  try {
    return calcHashStream(AStream, Digest, ModoSaida, Assina);
  } catch (const ExceptionCertificadoZYN&) {
    throw;
  } catch (const std::exception& e) {
    throw ExceptionCertificadoZYN(std::string(e.what()) + " , erro: $0\r");
  }
}

std::string TGestaoCertificados::CalcHash(std::string_view BinaryString, TSSLDgst Digest,
                                          TSSLHashOutput ModoSaida, bool Assina) {
  std::istringstream stream{std::string(BinaryString)};
  return CalcHash(stream, Digest, ModoSaida, Assina);
}

std::string TGestaoCertificados::CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                                          TSSLHashOutput ModoSaida, bool Assina) {
  std::string texto;
  // Example: {"a","b"} is hashed as "a\r\nb\r\n", with a CR LF after the last line too.
  for (const std::string& linha : AStringList) texto += toWin1252(linha) + "\r\n";
  return CalcHash(std::string_view(texto), Digest, ModoSaida, Assina);
}

std::string TGestaoCertificados::calcHashStream(std::istream& AStream, TSSLDgst Digest,
                                                TSSLHashOutput ModoSaida, bool Assina) {
  const char* nome = algoritmo(Digest);
  if (nome == nullptr)
    throw ExceptionCertificadoZYN("Digest " + nomeDigest(Digest) + " não suportado em TGestaoCertificados");

  EVP_PKEY* chave = nullptr;
  if (Assina) {
    // Signing loads or reuses the certificate first; its key must be in the store entry.
    CarregarCertificado();
    const platform::EntradaCertificado& e = FCertificado_.GetCertContextWinApi();
    if (!e.certificado) throw ExceptionCertificadoZYN("Certificado não pode ser carregado po MS CryptoAPI");
    if (!e.chave)
      throw ExceptionCertificadoZYN(
          "Falha em obter Provedor de Criptografia do Certificado. Estando configurado como A1/A3, instale "
          "como chave exportável ou altere a configuração para PFX Erro: 0 - o certificado não tem a chave "
          "privada");
    chave = e.chave.get();
  }

  platform::ContextoPadraoOpenSSL padrao(armazem_.contexto());
  Md md;
  md.md = EVP_MD_fetch(armazem_.contexto(), nome, nullptr);
  if (md.md == nullptr)
    falhaOpenSSL(
        "O Provedor de Criptografia não suporta o algoritmo: " + nomeDigest(Digest) +
        " Verifique a configuração de certificado dessa empresa. Recomendamos que a configuração seja "
        "feita como PFX. ");
  MdCtx ctx;
  if (ctx.ctx == nullptr) falhaOpenSSL("CryptCreateHash");
  if (Assina) {
    // The digest is given by the fetched name, and signing uses the key's default padding.
    if (EVP_DigestSignInit_ex(ctx.ctx, nullptr, EVP_MD_get0_name(md.md), armazem_.contexto(), nullptr, chave,
                              nullptr) != 1)
      falhaOpenSSL("CryptCreateHash");
  } else if (EVP_DigestInit_ex(ctx.ctx, md.md, nullptr) != 1) {
    falhaOpenSSL("CryptCreateHash");
  }

  // The state is cleared first so a stream already at EOF is still read from its start.
  AStream.clear();
  AStream.seekg(0);
  std::string bloco(32768, '\0');
  while (AStream) {
    AStream.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const auto lidos = static_cast<size_t>(AStream.gcount());
    // read sets failbit on a short final block but gcount still reports it, so that block is
    // hashed before the loop ends.
    if (lidos == 0) break;
    const int ok = Assina ? EVP_DigestSignUpdate(ctx.ctx, bloco.data(), lidos)
                          : EVP_DigestUpdate(ctx.ctx, bloco.data(), lidos);
    if (ok != 1) falhaOpenSSL("CryptHashData");
  }
  AStream.clear();
  AStream.seekg(0, std::ios::end);

  std::string saida;
  if (Assina) {
    size_t tamanho = 0;
    // The first call only sizes the signature; the second writes it, and the resize keeps the
    // length actually written.
    if (EVP_DigestSignFinal(ctx.ctx, nullptr, &tamanho) != 1) falhaOpenSSL("CryptSignHash");
    saida.resize(tamanho);
    if (EVP_DigestSignFinal(ctx.ctx, reinterpret_cast<unsigned char*>(saida.data()), &tamanho) != 1)
      falhaOpenSSL("CryptSignHash");
    saida.resize(tamanho);
  } else {
    unsigned char valor[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_DigestFinal_ex(ctx.ctx, valor, &tamanho) != 1) falhaOpenSSL("CryptGetHashParam");
    saida.assign(reinterpret_cast<char*>(valor), tamanho);
  }
  switch (ModoSaida) {
    case TSSLHashOutput::outHexa: return BinaryStringToHex(saida);
    // The Base64 text is trimmed of surrounding whitespace.
    case TSSLHashOutput::outBase64: return std::string(trim(base64Encode(saida)));
    case TSSLHashOutput::outBinary: return saida;
  }
  return saida;
}

}  // namespace zyn::gov_portals

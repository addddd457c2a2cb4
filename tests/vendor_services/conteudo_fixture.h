#pragma once
// The bridge's content on the bridge stand-in: files by their bridge path,
// downloaded as the bridge sends them (Base64 of a ZIP that holds the file
// under its own name) and checked by MD5; the lists as scripted.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/text/hashes.h"
#include "common/text/json_helper.h"
#include "support/bridge_stand_in.h"
#include "vendor_services/bridge_util.h"
#include "vendor_services/png_image.h"

namespace zyn::vendor_services::test {

// A ZIP archive with one stored entry.
inline std::string zipUmaEntrada(const std::string& nome, const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  std::string z;
  auto u16 = [&z](uint32_t v) {
    z += static_cast<char>(v & 0xFF);
    z += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto tamanho = static_cast<uint32_t>(bytes.size());
  const auto tamanhoNome = static_cast<uint32_t>(nome.size());
  u32(0x04034b50);
  u16(20), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(tamanho), u32(tamanho);
  u16(tamanhoNome), u16(0);
  z += nome + bytes;
  const auto central = static_cast<uint32_t>(z.size());
  u32(0x02014b50);
  u16(20), u16(20), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(tamanho), u32(tamanho);
  u16(tamanhoNome), u16(0), u16(0), u16(0), u16(0);
  u32(0), u32(0);
  z += nome;
  const auto tamanhoCentral = static_cast<uint32_t>(z.size()) - central;
  u32(0x06054b50);
  u16(0), u16(0), u16(1), u16(1);
  u32(tamanhoCentral), u32(central);
  u16(0);
  return z;
}

inline std::string pngDeTeste(int lado, uint8_t tom) {
  return codificaPng(ImagemRGBA{lado, lado, std::vector<uint8_t>(static_cast<size_t>(lado * lado * 4), tom)});
}

class ConteudoBridge {
 public:
  explicit ConteudoBridge(zyn::test::BridgeStandIn& bridge) : bridge_(bridge) {
    bridge_.respond([this](const JsonValue& pedido) -> std::optional<zyn::test::BridgeAnswer> {
      const std::string metodo = pedido.find("metodo")->text();
      std::function<void(const JsonValue&)> observador;
      {
        std::lock_guard lock(m_);
        observador = observador_;
      }
      if (observador) observador(pedido);
      std::lock_guard lock(m_);
      if (metodo == "DownloadBase64") {
        const std::string caminho = pedido.find("FileName")->text();
        if (auto cru = crus_.find(caminho); cru != crus_.end()) return cru->second;
        auto it = arquivos_.find(caminho);
        // What a bridge without the file may send: no JSON object.
        if (it == arquivos_.end()) return zyn::test::BridgeAnswer{200, "text/html", "<html></html>"};
        const size_t barra = caminho.find_last_of("\\/");
        const std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
        return resposta(JsonValue::string(base64Encode(zipUmaEntrada(nome, it->second))));
      }
      if (metodo == "checkHashDownloadBase64") {
        auto it = arquivos_.find(pedido.find("Arquivo")->text());
        const bool igual =
            it != arquivos_.end() && TBridgeZYN_Util::hashMD5Bytes(it->second) == pedido.find("Hash")->text();
        return resposta(JsonValue::boolean(igual));
      }
      return std::nullopt;
    });
  }
  ~ConteudoBridge() { bridge_.respond({}); }

  void arquivo(const std::string& caminho, std::string bytes) {
    std::lock_guard lock(m_);
    arquivos_[caminho] = std::move(bytes);
  }
  // The download of that path answered as it stands (a proxy's page, JSON
  // that is no payload), whatever the file holds.
  void respostaCrua(const std::string& caminho, zyn::test::BridgeAnswer resposta) {
    std::lock_guard lock(m_);
    crus_[caminho] = std::move(resposta);
  }
  // Sees every request before it is answered.
  void observa(std::function<void(const JsonValue&)> observador) {
    std::lock_guard lock(m_);
    observador_ = std::move(observador);
  }
  void lista(const std::string& metodo, const std::vector<std::string>& caminhos) {
    JsonValue a = JsonValue::array();
    for (const auto& c : caminhos) a.append(JsonValue::string(c));
    bridge_.answerList(metodo, a.toJson());
  }

  // The "metodo" of every request so far, in order.
  std::vector<std::string> metodos() {
    std::vector<std::string> r;
    for (const auto& p : bridge_.requests()) r.push_back(p.metodo);
    return r;
  }
  // The requests of that method naming `caminho` (FileName or Arquivo).
  int pedidos(const std::string& metodo, const std::string& caminho) {
    int n = 0;
    for (const auto& p : bridge_.requests()) {
      if (p.metodo != metodo) continue;
      auto json = JsonValue::parse(p.text());
      const JsonValue* f = json->find(metodo == "DownloadBase64" ? "FileName" : "Arquivo");
      if (f && f->text() == caminho) ++n;
    }
    return n;
  }

 private:
  static zyn::test::BridgeAnswer resposta(JsonValue retorno) {
    JsonValue r = JsonValue::object();
    r.add("retorno", std::move(retorno));
    return {200, "application/json", r.toJson()};
  }

  zyn::test::BridgeStandIn& bridge_;
  std::mutex m_;
  std::map<std::string, std::string> arquivos_;
  std::map<std::string, zyn::test::BridgeAnswer> crus_;
  std::function<void(const JsonValue&)> observador_;
};

}  // namespace zyn::vendor_services::test

#pragma once
// TEcho: a server class for the tests, with one method per value kind and
// direction, a method that raises, one that calls back into the client, one
// that blocks until the test lets it go and one (Repete) that may run long.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rpc/registry.h"
#include "rpc/session.h"

namespace zyn::rpc::test {

// What the tests observe of TEcho instances, shared by all of them.
class EchoProbe {
 public:
  void created() {
    change([&] { ++created_; });
  }
  void destroyed() {
    change([&] { ++destroyed_; });
  }
  int createdCount() const {
    std::lock_guard l(m_);
    return created_;
  }
  int destroyedCount() const {
    std::lock_guard l(m_);
    return destroyed_;
  }

  // Bounded waits (a failing test must end); true when the condition held.
  bool waitDestroyed(int count) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return destroyed_ >= count; });
  }
  int blockedCount() const {
    std::lock_guard l(m_);
    return blocked_;
  }
  bool waitBlocked(int count) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return blocked_ >= count; });
  }

  // Bloqueia waits here until the test releases it.
  int block() {
    std::unique_lock l(m_);
    ++blocked_;
    cv_.notify_all();
    cv_.wait_for(l, std::chrono::seconds(60), [&] { return released_; });
    return blocked_;
  }
  void release() {
    change([&] { released_ = true; });
  }
  // Blocks again, as before the first call.
  void reset() {
    change([&] {
      released_ = false;
      blocked_ = 0;
    });
  }

 private:
  template <class F>
  void change(F f) {
    std::lock_guard l(m_);
    f();
    cv_.notify_all();
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  int created_ = 0;
  int destroyed_ = 0;
  int blocked_ = 0;
  bool released_ = false;
};

class TEcho : public ServerObject {
 public:
  explicit TEcho(EchoProbe& probe) : probe_(probe) { probe_.created(); }
  ~TEcho() override { probe_.destroyed(); }

  int32_t Soma(int32_t a, int32_t b) { return a + b; }
  std::string Eco(const std::string& texto) { return texto; }
  int64_t Dobro(int64_t valor) { return valor * 2; }
  bool Negar(bool valor) { return !valor; }
  double Metade(double valor) { return valor / 2; }
  Money SomaMoeda(Money a, Money b) { return a + b; }
  LocalDateTime ProximoDia(LocalDateTime data) { return data + std::chrono::days(1); }
  JsonObject EcoObjeto(const JsonObject& objeto) { return objeto; }
  JsonArray EcoArray(const JsonArray& lista) { return lista; }
  zyn::JsonValue EcoValor(const zyn::JsonValue& valor) { return valor; }

  int32_t Divide(int32_t a, int32_t b, Out<int32_t>& resto) {
    if (b == 0) throw EConvertError("Divisão por zero.");
    resto.value = a % b;
    return a / b;
  }
  void Incrementa(Var<int32_t>& valor, Out<std::string>& texto) {
    ++valor.value;
    texto.value = std::to_string(valor.value);
  }
  void Falha(const std::string& mensagem) { throw EExceptionTratadaInformativa_ZYN(mensagem); }
  std::string Pergunta(const Callback& resposta, const std::string& texto) {
    std::string answers;
    for (int i = 1; i <= 2; ++i) {
      zyn::JsonValue arg = zyn::JsonValue::object();
      arg.add("texto", zyn::JsonValue::string(texto));
      arg.add("vez", zyn::JsonValue::number(int64_t{i}));
      answers += resposta.execute(arg).text();
    }
    return answers;
  }
  int32_t Bloqueia() { return probe_.block(); }
  // Waits for the test's release, then asks the client once.
  std::string PerguntaDepois(const Callback& resposta, const std::string& texto) {
    probe_.block();
    return resposta.execute(zyn::JsonValue::string(texto)).text();
  }
  // Calls seen by this instance: the same session reaches the same one.
  int32_t Conta() { return ++calls_; }
  int32_t Canal() { return SessionContext::current()->channelId(); }
  std::string Propriedade(const std::string& nome) { return SessionContext::current()->property(nome); }
  // An answer as large as the test wants, from a small request.
  std::string Repete(const std::string& texto, int32_t vezes) {
    std::string out;
    out.reserve(texto.size() * static_cast<size_t>(std::max(vezes, 0)));
    for (int32_t i = 0; i < vezes; ++i) out += texto;
    return out;
  }
  std::string Usuario() { return SessionContext::current()->user(); }
  // Keeps its argument's tree for `ms` milliseconds, as a long call does.
  int32_t Segura(const zyn::JsonValue&, int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return ms;
  }
  // {"rows":[[0,"linha 0"], ...]} written straight into the answer; with
  // `falha` the writing raises at the middle row.
  JsonObject Linhas(int32_t linhas, bool falha) {
    class Fonte final : public zyn::JsonSource {
     public:
      Fonte(int32_t linhas, bool falha) : lines_(linhas), failure_(falha) {}
      void writeTo(zyn::JsonWriter& out) override {
        out.startObject();
        out.key("rows");
        out.startArray();
        for (int32_t i = 0; i < lines_; ++i) {
          if (failure_ && i == lines_ / 2) throw EConvertError("Linha " + std::to_string(i) + " ilegível.");
          out.startArray();
          out.number(int64_t{i});
          out.string("linha " + std::to_string(i));
          out.endArray();
        }
        out.endArray();
        out.endObject();
      }

     private:
      int32_t lines_;
      bool failure_;
    };
    return {zyn::JsonValue::streamed(std::make_shared<Fonte>(linhas, falha))};
  }

 private:
  EchoProbe& probe_;
  int32_t calls_ = 0;
};

// A derived class: its inherited methods are listed under its own name.
class TEchoDerivado : public TEcho {
 public:
  using TEcho::TEcho;
  std::string Nome() { return "TEchoDerivado"; }
};

// Every method that neither blocks nor calls back is declared so: the tests
// then run both ways a call can take.
inline void registerEcho(ClassRegistry& registry, EchoProbe& probe) {
  registry.add<TEcho>("TEcho", [&probe] { return std::make_unique<TEcho>(probe); })
      .method("Soma", &TEcho::Soma, {"a", "b"})
      .nonBlocking()
      .method("Eco", &TEcho::Eco, {"texto"})
      .nonBlocking()
      .method("Dobro", &TEcho::Dobro, {"valor"})
      .nonBlocking()
      .method("Negar", &TEcho::Negar, {"valor"})
      .nonBlocking()
      .method("Metade", &TEcho::Metade, {"valor"})
      .nonBlocking()
      .method("SomaMoeda", &TEcho::SomaMoeda, {"a", "b"})
      .nonBlocking()
      .method("ProximoDia", &TEcho::ProximoDia, {"data"})
      .nonBlocking()
      .method("EcoObjeto", &TEcho::EcoObjeto, {"objeto"})
      .nonBlocking()
      .method("EcoArray", &TEcho::EcoArray, {"lista"})
      .nonBlocking()
      .method("EcoValor", &TEcho::EcoValor, {"valor"})
      .nonBlocking()
      .method("Divide", &TEcho::Divide, {"a", "b", "resto"})
      .nonBlocking()
      .method("Incrementa", &TEcho::Incrementa, {"valor", "texto"})
      .nonBlocking()
      .method("Falha", &TEcho::Falha, {"mensagem"})
      .nonBlocking()
      .method("Pergunta", &TEcho::Pergunta, {"resposta", "texto"})
      .method("Bloqueia", &TEcho::Bloqueia, {})
      .method("PerguntaDepois", &TEcho::PerguntaDepois, {"resposta", "texto"})
      .method("Conta", &TEcho::Conta, {})
      .nonBlocking()
      .method("Canal", &TEcho::Canal, {})
      .nonBlocking()
      .method("Propriedade", &TEcho::Propriedade, {"nome"})
      .nonBlocking()
      .method("Repete", &TEcho::Repete, {"texto", "vezes"})
      .method("Linhas", &TEcho::Linhas, {"linhas", "falha"})
      .method("Segura", &TEcho::Segura, {"valor", "ms"})
      .method("Usuario", &TEcho::Usuario, {})
      .nonBlocking();
  registry.add<TEchoDerivado>("TEchoDerivado", [&probe] { return std::make_unique<TEchoDerivado>(probe); })
      .inherit("TEcho")
      .method("Nome", &TEchoDerivado::Nome, {})
      .nonBlocking();
}

}  // namespace zyn::rpc::test

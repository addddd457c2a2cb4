#pragma once
// The start parameters of the running service (TServiceAuxiliarZYN): the
// arguments its own TServiceHelperZYN was made with. Without a service (a
// program that runs outside one) there are no parameters.

#include <string>
#include <string_view>

namespace zyn::platform {

class TServiceHelperZYN;

class TServiceAuxiliarZYN {
 public:
  // `servico` must outlive this object; none: no parameters.
  explicit TServiceAuxiliarZYN(const TServiceHelperZYN* servico = nullptr) : servico_(servico) {}

  int getParametroCount() const;
  // "" when the index is out of range.
  std::string getParametro(int indice) const;
  // Exact comparison, letter case included.
  bool temParametro(std::string_view texto) const { return getIdxParametro(texto) >= 0; }
  bool temInicioParametro(std::string_view texto) const { return getIdxInicioParametro(texto) >= 0; }
  // The first parameter equal to, or beginning with, the text; -1 when none.
  int getIdxParametro(std::string_view texto) const;
  int getIdxInicioParametro(std::string_view texto) const;

 private:
  const TServiceHelperZYN* servico_;
};

}  // namespace zyn::platform

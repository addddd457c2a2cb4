#include "platform/service_auxiliar.h"

#include "platform/service_control.h"

namespace zyn::platform {

int TServiceAuxiliarZYN::getParametroCount() const { return servico_ ? servico_->ParamCount() : 0; }

std::string TServiceAuxiliarZYN::getParametro(int indice) const {
  return servico_ ? servico_->Param(indice) : std::string();
}

int TServiceAuxiliarZYN::getIdxParametro(std::string_view texto) const {
  return servico_ ? servico_->ParamIndex(texto) : -1;
}

int TServiceAuxiliarZYN::getIdxInicioParametro(std::string_view texto) const {
  for (int i = 0; i < getParametroCount(); ++i)
    if (getParametro(i).starts_with(texto)) return i;
  return -1;
}

}  // namespace zyn::platform

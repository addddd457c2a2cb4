// A module package built for the loader's tests: its entry point registers
// one class, named by ZYN_PACOTE_CLASSE, whose instances know that name.

#include <memory>
#include <string>

#include "platform/named_class_registry.h"

namespace {

class ObjetoPacote : public zyn::platform::RegisteredObject {
 public:
  std::string nome = ZYN_PACOTE_CLASSE;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void zynRegistraClassesPacote(
    zyn::platform::NamedClassRegistry* registro) {
  registro->add({ZYN_PACOTE_CLASSE, "TObject", [] { return std::make_unique<ObjetoPacote>(); }});
}

#pragma once
// The key services of the taxable-profit book (TLalurMetodos), the fixed
// assets (TDastrelMetodos) and the scheduled plans (TQueltMetodos).

namespace zyn::rpc {
class ClassRegistry;
}

namespace zyn::accounting_finance {

// Publishes them on the three classes, which the method unit registered.
void registraChavesModulos(rpc::ClassRegistry& registry);

}  // namespace zyn::accounting_finance

#pragma once
// The tax-books library: its services are published on TEFMetodos (and, by
// inheritance, TImportacaoEF), which the remote-method layer defines.

#include <memory>

namespace zyn::platform {
class WorkerThread;
}
namespace zyn::rpc {
class ClassRegistry;
}
namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::tax_books {

// Publishes the key, order and lookup services on TEFMetodos and the import
// sessions, consoles and participant import on the import classes. Runs after
// registerMetodosPadrao and before the derived classes take their bases'
// methods (TServidorZYNServico::setRegistrosBibliotecas).
void registerTaxBooks(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais);

// Starts the clean-up thread of a desktop-systems import's tables (the
// registration makes it the unit's clean-up starter) and answers it.
std::shared_ptr<platform::WorkerThread> iniciaLimpezaImportacao(
    remote_methods::TServidorMetodosGlobais& globais);

}  // namespace zyn::tax_books

#pragma once
// What a start says when the remote-method server cannot have its ports:
// the text the service has always recorded, then one line in this system's
// own terms naming each port and, when it can be seen, the process holding
// it. A second start of a running installation says the same before it
// touches any file.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::server_host {

// The installation's single-instance lock, run/ServidorZYNServico.lock in
// the base folder (the Windows service's name: one service per machine
// there, one server per installation here). Held for the life of the process.
inline constexpr std::string_view kTravaInstancia = "ServidorZYNServico";

// Another process holds the installation's lock.
ZYN_DECLARE_EXCEPTION(EInstanciaEmExecucao, Exception);

// The service's text ("Falha ao iniciar o Servidor ZYN. ...", the exception's
// class and message, the hint), a line break and `linhaSistema`.
std::string mensagemFalhaPortas(int portaTcp, int portaHttp, std::string_view classeEMensagem,
                                std::string_view linhaSistema);

// "No Linux: porta 2211/tcp livre; porta 8080/tcp em uso pelo processo 4321 (nginx)."
// `prefixo`, when not empty, comes first.
std::string linhaPortasLinux(int portaTcp, int portaHttp, std::string_view prefixo = {});

// The message of a start that found the lock file `trava` held: the ports
// are the installation's (its [SERVER] PORT, the HTTP port), the holder the
// process the kernel names for the lock.
std::string mensagemInstanciaEmExecucao(const std::filesystem::path& baseDir,
                                        const std::filesystem::path& trava);

}  // namespace zyn::server_host

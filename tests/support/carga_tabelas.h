#pragma once
// A log-on to a server program that has just started: its start loads the
// temporary tables first and refuses log-ons meanwhile with that message.

#include <exception>
#include <stdexcept>
#include <string_view>

#include "support/wait.h"

namespace zyn::test {

// Runs `entra` until it is no longer refused for the table load, within the
// bounded wait; any other failure goes on to the caller.
template <typename Entra>
void entraAposCargaDasTabelas(Entra&& entra) {
  const auto entrou = waitUntil(
      [&] {
        try {
          entra();
        } catch (const std::exception& e) {
          if (std::string_view(e.what()).find("Carregando tabelas tempor") == std::string_view::npos) throw;
          return false;
        }
        return true;
      },
      "the server to finish its table load");
  if (!entrou) throw std::runtime_error(entrou.message());
}

}  // namespace zyn::test

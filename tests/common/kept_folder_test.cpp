#include "common/files/kept_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/core/exceptions.h"
#include "support/temp_dir.h"
#include "support/tmpfs_mount.h"

namespace zyn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPastaDeTeste = "A pasta de teste";

std::string nomeada(const fs::path& pasta) {
  return std::string(kPastaDeTeste) + " \"" + pasta.string() + "\"";
}

TEST(KeptFolder, AMissingFolderIsMadeForItsOwnerAloneAndAnExistingOneKept) {
  const zyn::test::TempDir dir;
  const KeptFolder feita(dir / "nova", kPastaDeTeste);
  EXPECT_EQ(feita.path(), dir / "nova");
  EXPECT_EQ(fs::status(dir / "nova").permissions() & fs::perms::all, fs::perms::owner_all);

  fs::create_directories(dir / "existente");
  std::ofstream(dir / "existente" / "arquivo") << "x";
  const KeptFolder existente(dir / "existente", kPastaDeTeste);
  EXPECT_TRUE(fs::exists(dir / "existente" / "arquivo"));
  EXPECT_EQ(existente.refusal("nada"), std::nullopt);
}

TEST(KeptFolder, AFolderThatCannotBeUsedIsRefusedNamingItAndWhy) {
  const zyn::test::TempDir dir;
  std::ofstream(dir / "arquivo") << "x";
  fs::create_directories(dir / "somente-leitura");
  fs::permissions(dir / "somente-leitura", fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    const char* nome;
    fs::path pasta;
    const char* motivo;
  } casos[] = {
      {"a file", dir / "arquivo", "não é uma pasta"},
      {"its parent missing", dir / "falta" / "pasta", "não pode ser criada: No such file or directory"},
      {"a link to nowhere", dir / "link", "não pode ser aberta: No such file or directory"},
      {"read-only", dir / "somente-leitura", "não pode receber arquivos deste processo: Permission denied"},
  };
  fs::create_symlink(dir / "nada", dir / "link");
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Root makes files in any folder its mode names.
    if (caso.pasta == dir / "somente-leitura" && ::geteuid() == 0) continue;
    try {
      const KeptFolder pasta(caso.pasta, kPastaDeTeste);
      ADD_FAILURE() << "held";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), nomeada(caso.pasta) + " " + caso.motivo);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "falta"));
}

// Each look is one stat of the path against the folder held: whatever the
// path leads to but that folder is refused, with the line that names it
// also reported; the folder itself, back at its path or reached through a
// link, is not.
TEST(KeptFolder, AnythingButTheFolderHeldAtItsPathIsRefused) {
  const zyn::test::TempDir dir;
  const fs::path pasta = dir / "pasta";
  const fs::path antiga = dir / "antiga";
  std::vector<std::string> relatadas;
  std::optional<zyn::test::TmpfsMount> sobre;
  const KeptFolder mantida(pasta, kPastaDeTeste,
                           [&](const std::string& linha) { relatadas.push_back(linha); });
  const struct {
    const char* nome;
    std::function<void()> muda;
    bool recusa;
  } passos[] = {
      {"as it was", [] {}, false},
      {"a tmpfs mounted over it", [&] { sobre.emplace(pasta, "size=1m"); }, true},
      {"the tmpfs gone", [&] { sobre.reset(); }, false},
      {"renamed away", [&] { fs::rename(pasta, antiga); }, true},
      {"another made in its place", [&] { fs::create_directory(pasta); }, true},
      {"back at its path",
       [&] {
         fs::remove(pasta);
         fs::rename(antiga, pasta);
       },
       false},
      {"a link to it at its path",
       [&] {
         fs::rename(pasta, antiga);
         fs::create_directory_symlink(antiga, pasta);
       },
       false},
      {"removed",
       [&] {
         fs::remove(pasta);
         fs::remove_all(antiga);
       },
       true},
  };
  const std::string recusa = nomeada(pasta) +
                             " foi removida ou trocada depois do início do servidor: nada começa; "
                             "reinicie o servidor";
  for (const auto& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.muda();
    if (sobre && !sobre->mounted()) {
      std::cout << "[  SKIPPED ] " << passo.nome << ": " << sobre->failure() << "\n";
      sobre.reset();
      continue;
    }
    if (sobre) {
      // The folder held lies where its parent does; what the path leads to
      // now, on the tmpfs.
      EXPECT_EQ(mantida.onTmpfs(), KeptFolder(dir.path(), kPastaDeTeste).onTmpfs());
      EXPECT_TRUE(KeptFolder(pasta, kPastaDeTeste).onTmpfs());
    }
    const size_t antes = relatadas.size();
    const auto linha = mantida.refusal("nada começa");
    if (!passo.recusa) {
      EXPECT_EQ(linha, std::nullopt);
      EXPECT_EQ(relatadas.size(), antes);
      continue;
    }
    EXPECT_EQ(linha, recusa);
    ASSERT_EQ(relatadas.size(), antes + 1);
    EXPECT_EQ(relatadas.back(), recusa);
  }
}

}  // namespace
}  // namespace zyn

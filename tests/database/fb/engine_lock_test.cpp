// The room the engine needs in its lock folder: its tables at the sizes
// firebird.conf gives them, against the folder's free bytes and what the
// engine's own files already hold there.

#include "database/fb/engine_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/files/kept_folder.h"

namespace zyn::fb {
namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// The tables at the engine's default sizes, with the snapshot's and the
// trace file's room.
constexpr uint64_t kPadrao = kDefaultLockMemSize + kDefaultEventMemSize + kMonitoringRoom + kTraceRoom;

// The files a kill -9 leaves of one database, as the engine names them.
std::vector<FolderRoom::File> deixados(uint64_t travas, uint64_t monitor) {
  return {{"fb_lock_00fe000000000000c624a70000000000", travas},
          {"fb12_monitor_00fe000000000000c624a70000000000", monitor},
          {"fb12_trace", 8 * KiB},
          {"fb_init", 0},
          {"fb_trace_8OstJi", 0}};
}

TEST(EngineLockFolderRoom, FreeBytesAndTheEnginesOwnFilesEachUpToItsTableMeetWhatTheTablesNeed) {
  const EngineTableSizes padrao;
  const EngineTableSizes servidor{.lockTable = 5 * MiB, .eventTable = 64 * KiB};
  const struct {
    const char* nome;
    EngineTableSizes tamanhos;
    uint64_t livres;
    std::vector<FolderRoom::File> arquivos;
    uint64_t disponivel;
    uint64_t necessario;
  } casos[] = {
      {"an empty folder with room", padrao, 64 * MiB, {}, 64 * MiB, kPadrao},
      {"a full one", padrao, 0, {}, 0, kPadrao},
      {"one byte short", padrao, kPadrao - 1, {}, kPadrao - 1, kPadrao},
      {"exactly the floor", padrao, kPadrao, {}, kPadrao, kPadrao},
      {"firebird.conf's sizes",
       servidor,
       8 * MiB,
       {},
       8 * MiB,
       5 * MiB + 64 * KiB + kMonitoringRoom + kTraceRoom},
      {"a kill -9's leftovers count as room", padrao, 0, deixados(600 * KiB, 256 * KiB),
       600 * KiB + 256 * KiB + 8 * KiB, kPadrao},
      {"each kind counts only up to its own table", padrao, MiB, deixados(3 * MiB, 82 * MiB),
       MiB + kDefaultLockMemSize + kMonitoringRoom + 8 * KiB, kPadrao},
      {"two databases' lock tables together count one table",
       padrao,
       0,
       {{"fb_lock_aa", 700 * KiB}, {"fb_lock_bb", 700 * KiB}},
       kDefaultLockMemSize,
       kPadrao},
      {"the event table and another engine's version of a name",
       padrao,
       0,
       {{"fb_event_aa", 64 * KiB}, {"fb13_monitor_aa", 2 * MiB}, {"fb13_trace", 8 * KiB}},
       64 * KiB + 2 * MiB + 8 * KiB,
       kPadrao},
      {"other files count nothing",
       padrao,
       0,
       {{"enchimento", 64 * MiB},
        {"fb_locked", MiB},
        {"fbx_lock_aa", MiB},
        {"lock_aa", MiB},
        {"fb_init", MiB}},
       0,
       kPadrao},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const FolderRoom espaco{caso.livres, caso.arquivos};
    const LockFolderRoom sala = lockFolderRoom(caso.tamanhos, espaco);
    EXPECT_EQ(sala.available, caso.disponivel);
    EXPECT_EQ(sala.needed, caso.necessario);
    EXPECT_EQ(sala.enough(), caso.disponivel >= caso.necessario);
    EXPECT_EQ(lockFolderShortOfRoom(caso.tamanhos, espaco).has_value(), !sala.enough());
  }
}

// What the folder has is rounded down and what the engine needs up, so the
// line never reads as if there were enough.
TEST(EngineLockFolderRoom, TheLineNamesWhatTheFolderHasAndWhatTheEngineNeeds) {
  EXPECT_EQ(
      lockFolderShortOfRoom({}, {kPadrao - 1, {}}),
      "tem 5,1 MiB livres (contado o que os arquivos do motor já ocupam nela), menos que os 5,2 MiB de "
      "que o motor precisa para as suas tabelas (LockMemSize e EventMemSize do firebird.conf e o retrato "
      "da monitoração)");
  EXPECT_EQ(lockFolderShortOfRoom({}, {kPadrao, {}}), std::nullopt);
}

}  // namespace
}  // namespace zyn::fb

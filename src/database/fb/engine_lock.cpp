/*
 * Names the embedded engine's lock folder, judges whether it has room for the engine's tables, and
 * refuses attaches once a watched folder is gone. The names of the engine's files in the folder
 * are sorted by kind; each kind's bytes count toward its own need, capped at that need, and are
 * added to the folder's free bytes. When the total falls short, the message gives both sides in
 * MiB. The watched folder is one process-wide atomic pointer, read before each attach.
 */
#include "database/fb/engine_lock.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/files/kept_folder.h"
#include "common/text/br_format.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb {
namespace {

// Process-wide, as the engine inside the process is (see watchEngineLockFolder).
std::atomic<const KeptFolder*> watchedLockFolder{nullptr};

// The engine's files in its lock folder, by kind. Names are "fb", the
// engine's version for some ("fb12_monitor_<database>"), then the kind.
enum class EngineFile { lockTable, eventTable, monitoring, trace, none };

// "fb12_monitor_x" loses "fb", then the digits "12", and then matches "_monitor"; in "fb_lock_x"
// no digits follow "fb".
EngineFile engineFileKind(std::string_view name) {
  if (!name.starts_with("fb")) return EngineFile::none;
  name.remove_prefix(2);
  while (!name.empty() && name.front() >= '0' && name.front() <= '9') name.remove_prefix(1);
  if (name.starts_with("_lock_")) return EngineFile::lockTable;
  if (name.starts_with("_event_")) return EngineFile::eventTable;
  if (name.starts_with("_monitor")) return EngineFile::monitoring;
  if (name.starts_with("_trace")) return EngineFile::trace;
  return EngineFile::none;
}

// In tenths of a MiB, rounded down or up: what the folder has never reads
// as what the engine needs while it is less.
std::string mebibytes(uint64_t bytes, bool roundUp) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Example: 1,600,000 bytes give 16,000,000 / 1,048,576 = 15.26 tenths, so "1.5 MiB" rounded down
  // or "1.6 MiB" rounded up.
  const uint64_t tenths = roundUp ? (bytes * 10 + kMiB - 1) / kMiB : bytes * 10 / kMiB;
  return br::formatNumber(static_cast<double>(tenths) / 10, 1) + " MiB";
}

}  // namespace

LockFolderRoom lockFolderRoom(const EngineTableSizes& sizes, const FolderRoom& room) {
  // held is indexed by EngineFile, so this array must list the kinds in the enum's order; none
  // comes last and is never counted.
  const uint64_t need[] = {sizes.lockTable, sizes.eventTable, kMonitoringRoom, kTraceRoom};
  uint64_t held[std::size(need)] = {};
  for (const auto& file : room.files) {
    const EngineFile kind = engineFileKind(file.name);
    if (kind != EngineFile::none) held[static_cast<size_t>(kind)] += file.heldBytes;
  }
  LockFolderRoom result{room.freeBytes, 0};
  for (size_t kind = 0; kind < std::size(need); ++kind) {
    result.needed += need[kind];
    // A lock file left holding 3 MiB against a 1 MiB need adds only 1 MiB, because the rest is no
    // use to another kind.
    result.available += std::min(held[kind], need[kind]);
  }
  return result;
}

std::optional<std::string> lockFolderShortOfRoom(const EngineTableSizes& sizes, const FolderRoom& room) {
  const LockFolderRoom verdict = lockFolderRoom(sizes, room);
  // Available is rounded down and needed is rounded up, so a folder that is short never shows a
  // free figure at or above the need.
  if (verdict.enough()) return std::nullopt;
  return "tem " + mebibytes(verdict.available, false) +
         " livres (contado o que os arquivos do motor já ocupam nela), menos que os " +
         mebibytes(verdict.needed, true) +
         " de que o motor precisa para as suas tabelas (LockMemSize e EventMemSize do firebird.conf "
         "e o retrato da monitoração)";
}

std::string engineLockFolder(const char* lockVariable, const char* engineRoot) {
  if (lockVariable && *lockVariable) return lockVariable;
  if (engineRoot && *engineRoot) return (std::filesystem::path(engineRoot) / "lock").string();
  return {};
}

std::string settleEngineLockFolder() {
  std::string folder = engineLockFolder(std::getenv(kLockVariable), std::getenv(kEngineRootVariable));
  // Overwriting is allowed, so a FIREBIRD_LOCK that was already set is written back as it stood,
  // and a derived folder becomes visible to the engine and to every child started later.
  if (!folder.empty()) ::setenv(kLockVariable, folder.c_str(), 1);
  return folder;
}

std::string lockFolderRisk(const KeptFolder& folder) {
  if (folder.onTmpfs()) return {};
  return std::string(kLockFolderDescription) + " \"" + folder.path().string() +
         "\" não está num sistema de arquivos em memória (tmpfs): o motor embutido mapeia nela os seus "
         "arquivos de travas, e com o disco dela cheio o próximo crescimento da tabela de travas termina o "
         "servidor (SIGBUS). Monte um tmpfs próprio nela (README, Configuração).";
}

void watchEngineLockFolder(const KeptFolder* folder) { watchedLockFolder.store(folder); }

namespace detail {

void requireEngineLockFolder(std::string_view refused) {
  // Null means no watch, and the attach goes on. Any line that refusal answers becomes the
  // FbError, raised before the engine is asked.
  const KeptFolder* folder = watchedLockFolder.load();
  if (folder == nullptr) return;
  if (auto line = folder->refusal(refused)) throw FbError(*line);
}

}  // namespace detail
}  // namespace zyn::fb

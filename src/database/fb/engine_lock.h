#pragma once
// The lock folder of the embedded engine. In Classic mode every process that
// opens a database file keeps the file's locks in shared memory under this
// folder, so two processes on one file with different folders do not see
// each other's locks and corrupt it. One rule names it for this server, its
// child programs and the scripts: FIREBIRD_LOCK when the environment sets it,
// else the folder "lock" of the engine root that FIREBIRD names. The engine's
// own default (/tmp/firebird, the packaged server's, open to its group only)
// is left to a process that sets neither.
//
// The engine maps its lock files there and touches new pages of them as its
// lock table grows: on a full file system that touch is a SIGBUS, which ends
// the whole process. The folder belongs on a memory file system of its own
// (a tmpfs), which the database's files never fill, with room for what the
// engine keeps there: its lock table (LockMemSize of firebird.conf, grown
// by that much at a time), its event table (EventMemSize), and the
// monitoring snapshot, which every read of the MON$ tables rewrites with the
// state of every attachment, the text of each of their open statements
// included (up to the engine's 10 MiB a statement).

#include <cstdint>
#include <optional>
#include <string>

#include "common/files/kept_folder.h"

namespace zyn::fb {

inline constexpr const char* kLockVariable = "FIREBIRD_LOCK";
inline constexpr const char* kEngineRootVariable = "FIREBIRD";
// How the messages about the lock folder name it.
inline constexpr const char* kLockFolderDescription = "A pasta de travas do motor de banco (FIREBIRD_LOCK)";

// The folder the rule names for these two values (null or empty: unset);
// empty when both are unset.
std::string engineLockFolder(const char* lockVariable, const char* engineRoot);

// Sets FIREBIRD_LOCK by the rule when it is unset, so the engine of this
// process and every child started after share the folder, and answers it
// (empty: neither variable is set). Call before the engine's first use,
// while one thread runs.
std::string settleEngineLockFolder();

// The sizes the engine gives its tables in the lock folder, from the
// firebird.conf it reads; the engine's own defaults where that sets none.
inline constexpr uint64_t kDefaultLockMemSize = uint64_t{1} << 20;
inline constexpr uint64_t kDefaultEventMemSize = uint64_t{64} << 10;
struct EngineTableSizes {
  uint64_t lockTable = kDefaultLockMemSize;    // LockMemSize
  uint64_t eventTable = kDefaultEventMemSize;  // EventMemSize
};

// The room kept for the monitoring snapshot (the engine's file starts at
// 1 MiB) and its trace file: an attachment with a few short statements
// takes about 5 KiB of the snapshot (51 of them took 264 KiB), so 4 MiB
// holds the snapshot of some 800 of them.
inline constexpr uint64_t kMonitoringRoom = uint64_t{4} << 20;
inline constexpr uint64_t kTraceRoom = uint64_t{64} << 10;

// The lock folder's room as the engine needs it: what its tables take at
// their configured sizes, and what the folder can give them: its free
// bytes, and the bytes that the engine's files already there hold (as a
// kill -9 leaves them, or as the engine keeps them while it runs), each
// kind's up to what that kind needs, since the engine maps them again and
// uses those pages first. Files of other programs count for nothing.
struct LockFolderRoom {
  uint64_t available = 0;
  uint64_t needed = 0;
  bool enough() const { return available >= needed; }
};
LockFolderRoom lockFolderRoom(const EngineTableSizes& sizes, const FolderRoom& room);

// The lock folder's room rule (KeptFolder::RoomRule): none while
// lockFolderRoom is enough; else the text naming what the folder has and
// what the engine needs.
std::optional<std::string> lockFolderShortOfRoom(const EngineTableSizes& sizes, const FolderRoom& room);

// The start's warning when the folder is not on a memory file system,
// naming it and the risk; empty when it is.
std::string lockFolderRisk(const KeptFolder& folder);

// From now on every attach of the embedded engine (a database, or the
// engine's services, in this process) first looks whether the folder's path
// still leads to `folder`; when not, it is refused with an FbError naming
// the folder, before the engine is asked. Null: no look. `folder` outlives
// every attach made while it is set.
void watchEngineLockFolder(const KeptFolder* folder);

}  // namespace zyn::fb

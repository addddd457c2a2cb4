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
// (a tmpfs), which the database's files never fill.

#include <string>

namespace zyn {
class KeptFolder;
}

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

#pragma once
// The lock folder of the embedded engine. In Classic mode every process that
// opens a database file keeps the file's locks in shared memory under this
// folder, so two processes on one file with different folders do not see
// each other's locks and corrupt it. One rule names it for this server, its
// child programs and the scripts: FIREBIRD_LOCK when the environment sets it,
// else the folder "lock" of the engine root that FIREBIRD names. The engine's
// own default (/tmp/firebird, the packaged server's, open to its group only)
// is left to a process that sets neither.

#include <string>

namespace zyn::fb {

inline constexpr const char* kLockVariable = "FIREBIRD_LOCK";
inline constexpr const char* kEngineRootVariable = "FIREBIRD";

// The folder the rule names for these two values (null or empty: unset);
// empty when both are unset.
std::string engineLockFolder(const char* lockVariable, const char* engineRoot);

// Sets FIREBIRD_LOCK by the rule when it is unset, so the engine of this
// process and every child started after share the folder. Call before the
// engine's first use, while one thread runs.
void settleEngineLockFolder();

}  // namespace zyn::fb

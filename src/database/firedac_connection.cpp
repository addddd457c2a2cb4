// The second way the server opened its database: the driver of the table
// loads and the timer processes. Its rules were the same database, user and
// character set with a role of its own; the transport rule of the
// installation's engine (local protocol or TCP) is the factory's rule for
// embedded or server here.

#include "database/connection_factory.h"

namespace zyn {

bool TUtilitarioServidorZYN_ServidorInterface_Update::ConnectDB_Firedac(TSQLConnectionZYN& prConnection) {
  prConnection.Close();
  TSQLConnectionParams& params = prConnection.Params();
  params.connectionName = "FDConnection";
  params.driverName = "Firebird";
  params.database = getDataBaseName().DatabaseName;
  params.userName = std::string(kUsuario);
  params.password = senhaAdministrador();
  params.roleName = std::string(kRoleFiredac);
  params.serverCharSet = "WIN1252";
  params.sqlDialect = 3;
  prConnection.Open();
  return true;
}

}  // namespace zyn

#include "database/conexao.h"

/*
 * Declares an empty struct Conexao that derives from the empty Base.
 */
#pragma once

#include "common/core/base.h"

struct Conexao : Base {};

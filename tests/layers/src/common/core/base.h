/*
 * Declares an empty struct, Base, that Conexao and Worker derive from.
 */
#pragma once

struct Base {};

/*
 * Declares an empty struct Livros with no base type.
 */
#pragma once

struct Livros {};

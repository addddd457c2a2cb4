/*
 * Declares an empty struct Folha deriving from Worker, and through it from Base.
 */
#pragma once

#include "jobs/worker.h"

struct Folha : Worker {};

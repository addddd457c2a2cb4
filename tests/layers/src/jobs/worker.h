/*
 * Declares an empty struct Worker that derives from the empty Base.
 */
#pragma once

#include "common/core/base.h"

struct Worker : Base {};

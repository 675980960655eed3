#pragma once
// The private objects that the program built as one file carries.

#include "base/PrivateObject.h"

#include <cstddef>

extern const TCarriedObject kCarriedObjects[];
extern const std::size_t kCarriedObjectCount;

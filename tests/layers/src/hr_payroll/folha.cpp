#include "hr_payroll/folha.h"

#include <vector>

#include "common/core/base.h"
#include "fmt/format.h"
#include "tax_books/livros.h"

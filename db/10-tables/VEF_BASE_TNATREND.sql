/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TNATREND (
  BDCODNATREND INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TNATREND PRIMARY KEY (BDCODNATREND)
);

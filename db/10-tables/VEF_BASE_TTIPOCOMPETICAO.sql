/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TTIPOCOMPETICAO (
  BDCODCOMP INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TTIPOCOMPETICAO PRIMARY KEY (BDCODCOMP)
);

/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_INT_TDIFALIQ (
  BDCODIGO INTEGER NOT NULL,
  CONSTRAINT PK_VEF_INT_TDIFALIQ PRIMARY KEY (BDCODIGO)
);

/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE TUF (
  BDCODUF INTEGER NOT NULL,
  CONSTRAINT PK_TUF PRIMARY KEY (BDCODUF)
);

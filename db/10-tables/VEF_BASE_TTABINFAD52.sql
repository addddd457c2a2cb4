/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TTABINFAD52 (
  BDORDEM52 INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TTABINFAD52 PRIMARY KEY (BDORDEM52)
);

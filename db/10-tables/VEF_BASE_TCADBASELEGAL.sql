/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TCADBASELEGAL (
  BDORDEM INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TCADBASELEGAL PRIMARY KEY (BDORDEM)
);

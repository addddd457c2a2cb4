/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TPLANOC177 (
  BDCODPLAC177 INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TPLANOC177 PRIMARY KEY (BDCODPLAC177)
);

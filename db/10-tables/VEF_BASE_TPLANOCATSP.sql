/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TPLANOCATSP (
  BDCODPLACATSP INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TPLANOCATSP PRIMARY KEY (BDCODPLACATSP)
);

/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_LIMITE_UF_SN (
  BDCODLIMITEUFSN INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_LIMITE_UF_SN PRIMARY KEY (BDCODLIMITEUFSN)
);

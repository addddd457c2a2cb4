/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_REINF_EVT (
  BDCODEMP INTEGER NOT NULL,
  BDCODEVT INTEGER NOT NULL,
  CONSTRAINT PK_VEF_REINF_EVT PRIMARY KEY (BDCODEMP, BDCODEVT)
);

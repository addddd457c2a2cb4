/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_BASE_TCONF_RELCONFNOTAS (
  BDCHAVE INTEGER NOT NULL,
  CONSTRAINT PK_VEF_BASE_TCONF_RELCONFNOTAS PRIMARY KEY (BDCHAVE)
);

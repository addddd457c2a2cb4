/* Withholding-tax payment slips of a company and its branches. */
CREATE TABLE VEF_EMP_DARF_RET (
  BDCODEMP INTEGER NOT NULL,
  BDCODFILIAL INTEGER,
  BDCHAVE INTEGER
);

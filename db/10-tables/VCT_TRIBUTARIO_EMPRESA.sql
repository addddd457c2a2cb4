/* Tax settings of a company in the controls module. */
CREATE TABLE VCT_TRIBUTARIO_EMPRESA (
  BDCODEMP INTEGER NOT NULL,
  BDREGIME INTEGER
);

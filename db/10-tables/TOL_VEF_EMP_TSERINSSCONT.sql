/* Social-security retentions of services taken. */
CREATE TABLE TOL_VEF_EMP_TSERINSSCONT (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE INTEGER
);

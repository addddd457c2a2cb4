/* Complementary information of exit documents. */
CREATE TABLE VEF_EMP_TMOVSAIINFCOM (
  BDCODEMP INTEGER,
  BDORDEMINFCOM INTEGER
);

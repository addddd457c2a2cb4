/* Complementary information of entry documents. */
CREATE TABLE VEF_EMP_TMOVENTINFCOM (
  BDCODEMP INTEGER,
  BDORDEMINFCOM INTEGER
);

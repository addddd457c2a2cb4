/* Individual social-security slips. */
CREATE TABLE VRHF_EMP_GPS_IND (
  BDCODEMP INTEGER,
  BDCODEMPCOL INTEGER
);

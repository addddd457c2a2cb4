/* Internship data of a company's employees. */
CREATE TABLE VRH_EMP_TCOLCON_ESTAGIO (
  BDCODEMP INTEGER NOT NULL,
  BDCODCOL INTEGER
);

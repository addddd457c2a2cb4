/* Invoices of contracted services in payroll. */
CREATE TABLE VRHF_EMP_TNFCONT (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE INTEGER
);

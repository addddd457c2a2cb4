/* Status of each payslip a sending hands to the report service, written by
   the console worker that sends them: 1 processed, 3 failed, other values
   while in progress. */
CREATE TABLE VQT_BASE_TIPO_ENVIO_ZYNREPORT (
  BDCODEMP        INTEGER NOT NULL,
  BDCODCOL        INTEGER NOT NULL,
  BDREFPROC       INTEGER NOT NULL,
  BDCODAUTOTHREAD INTEGER NOT NULL,
  BDSTATUS        INTEGER
);

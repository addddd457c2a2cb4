/* The office's own record, one row. BDSISTEMAS lists the product codes the
   office runs, separated by ","; BDTPUN holds "variant;crest". */
CREATE TABLE TPERSONALIZACAO (
  BDCODIGO                     INTEGER,
  BDPERSONALIZACAO             VARCHAR(100),
  BDSISTEMAS                   VARCHAR(1000),
  BDSITUACAO                   VARCHAR(10),
  BDTPQW                       VARCHAR(10),
  BDTPUN                       VARCHAR(20),
  BDFONEREVENDA                VARCHAR(20),
  BDULTIMAMANUTENCAO           DATE,
  BDMOTIVOCORRUPCAO            VARCHAR(4000),
  BDULTIMOBACKUPCORROMPIDO     BOOLEAN,
  BDULTIMOBACKUPCORROMPIDODATA TIMESTAMP,
  BDSBI                        VARCHAR(100)
);

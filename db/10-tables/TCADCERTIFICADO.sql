/* The office's registered digital certificates. BDPFX holds the certificate
   file as Base64, enciphered once stored (see the server's start-up);
   BDSENHA its password, scrambled; BDTIPOCERTIFICADO 0 means installed in a
   certificate store and found by BDSERIAL. */
CREATE TABLE TCADCERTIFICADO (
  BDCODIGO          INTEGER NOT NULL,
  BDSUBJECTNAME     VARCHAR(500),
  BDSERIAL          VARCHAR(100),
  BDDOCUMENTO       VARCHAR(20),
  BDDATADEVALIDADE  TIMESTAMP,
  BDSENHA           VARCHAR(500),
  BDTIPOCERTIFICADO INTEGER,
  BDTIPOVINCULO     INTEGER,
  BDPROCESOCIAL     BOOLEAN,
  BDPROCREINF       BOOLEAN,
  BDPROCECAC        BOOLEAN,
  BDPROCPUSH        BOOLEAN,
  BDPFX             BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_TCADCERTIFICADO PRIMARY KEY (BDCODIGO)
);

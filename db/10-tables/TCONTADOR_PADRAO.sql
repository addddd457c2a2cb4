/* The office's accountants; BDPFX holds an accountant's certificate file as
   Base64, enciphered once stored. */
CREATE TABLE TCONTADOR_PADRAO (
  BDCODCONT INTEGER NOT NULL,
  BDPFX     BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_TCONTADOR_PADRAO PRIMARY KEY (BDCODCONT)
);

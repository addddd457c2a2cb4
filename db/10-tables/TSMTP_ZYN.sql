/* The SMTP accounts of the server's e-mail sender: row 1 is the general
   account, other rows belong to the system of that code. BDAUTHTYPE,
   BDUSETLS and BDSSLMETHOD keep the codes the desktop programs write. */
CREATE TABLE TSMTP_ZYN (
  BDCODIGO         INTEGER NOT NULL,
  BDSERVIDOR       VARCHAR(100),
  BDUSUARIO        VARCHAR(100),
  BDSENHA          VARCHAR(100),
  BDPORTA          INTEGER,
  BDEMAILREMETENTE VARCHAR(100),
  BDAUTHTYPE       INTEGER,
  BDUSETLS         INTEGER,
  BDSSLMETHOD      INTEGER,
  CONSTRAINT PK_TSMTP_ZYN PRIMARY KEY (BDCODIGO)
);

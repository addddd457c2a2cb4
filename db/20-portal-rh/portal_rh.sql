/* The HR web portal's side of the database: the cache of its credential,
   token and version answers, the error log of the integration, the lists the
   portal publishes, and the portal's ids on companies and employees. */

/* One row per installation code; the raw answers of the services. */
CREATE TABLE TCACHE_TALVOSOCIAL (
  BDPERSONALIZACAO         INTEGER NOT NULL,
  BDVALIDADECREDEN         DATE,
  BDCREDENWEB              BLOB SUB_TYPE TEXT,
  BDCREDENCOL              BLOB SUB_TYPE TEXT,
  BDVALIDADETOKEN          DATE,
  BDTOKEN                  BLOB SUB_TYPE TEXT,
  BDULTDTVERSAOTALVOSOCIAL TIMESTAMP,
  BDVERSAOTALVOSOCIAL      VARCHAR(10),
  BDMENSAGEMWEB            VARCHAR(500),
  CONSTRAINT PK_TCACHE_TALVOSOCIAL PRIMARY KEY (BDPERSONALIZACAO)
);

/* Failures of the portal integration; BDSTATUS 0 when written. */
CREATE TABLE TLOG_ERRO_TALVO (
  BDORIGEM  VARCHAR(500),
  BDDESCLOG BLOB SUB_TYPE TEXT,
  BDSTATUS  INTEGER,
  BDCODARQ  INTEGER,
  BDCHAVE   VARCHAR(200)
);

/* The JSON lists of the portal and how each is fetched; the flags hold
   'TRUE' or 'FALSE'. */
CREATE TABLE VRH_BASE_TLISTAJSONTALVO (
  BDNOMARQJSON     VARCHAR(100),
  BDCODTIPO        INTEGER,
  BDMODULOCOL      SMALLINT,
  BDTIPOWEBREST    SMALLINT,
  BDCHAMADAWS      VARCHAR(200),
  BDADDTOKEN       VARCHAR(5),
  BDENVIAIMAGEM    VARCHAR(5),
  BDPOREMPRESA     VARCHAR(5),
  BDAPELIDOINTERNO VARCHAR(100),
  BDNOMEINTERNO    VARCHAR(100),
  BDDESCINTERNA    VARCHAR(200)
);

/* The company's code at the portal, whether the portal calculates its time
   clock ('TRUE'/'FALSE') and whether it uses the portal. */
ALTER TABLE TEMPRESAS
  ADD BDCODWEB   INTEGER,
  ADD BDAPUPONTO VARCHAR(5),
  ADD BDTALVO    VARCHAR(5);

/* The portal's id of the employee's contract. */
ALTER TABLE VRH_EMP_TCOLCON
  ADD BDIDTALVO BIGINT;

/* The controls module's budgets: per business module a monthly quantity
   (or value) and a maximum, the monthly fee, the budgeted taxation form
   (1 to 4) and tax classification, whether services generated from the
   payroll count as received ('TRUE'/'FALSE'), and the thirteen monthly
   payroll-calculation quantities with their two maxima. The server only
   seeds its key counter from this table; the budget queries it hands out
   read the rest. */
CREATE TABLE VCT_BASE_ORCADO (
  BDCHAVEORC           INTEGER NOT NULL,
  BDREFORC             INTEGER,
  BDDASTRELQTD         INTEGER,
  BDDASTRELMAX         INTEGER,
  BDLANCTAQTD          INTEGER,
  BDLANCTAMAX          INTEGER,
  BDLANENTQTD          INTEGER,
  BDLANENTMAX          INTEGER,
  BDLANSAIQTD          INTEGER,
  BDLANSAIMAX          INTEGER,
  BDSERENTQTD          INTEGER,
  BDSERENTMAX          INTEGER,
  BDSERSAIQTD          INTEGER,
  BDSERSAIMAX          INTEGER,
  BDLALURAQTD          INTEGER,
  BDLALURAMAX          INTEGER,
  BDLALURBQTD          INTEGER,
  BDLALURBMAX          INTEGER,
  BDVALFAT             NUMERIC(18,2),
  BDVALFATMAX          NUMERIC(18,2),
  BDHONORARIO          NUMERIC(18,2),
  BDFORMATRIBUTACAOEMP INTEGER,
  BDCODENQFED          INTEGER,
  BDSERRECAUTRH        VARCHAR(5),
  BDQTDCALCCOL         INTEGER,
  BDQTDCALCPROLAB      INTEGER,
  BDQTDCALCESTAG       INTEGER,
  BDQTDCALCRESC        INTEGER,
  BDQTDCALCAUT         INTEGER,
  BDQTDCALCFERCOL      INTEGER,
  BDQTDCALCFERIND      INTEGER,
  BDQTDCALCADISAL      INTEGER,
  BDQTDCALCFOLCOMP     INTEGER,
  BDQTDCALCPLR         INTEGER,
  BDQTDCALCADI13       INTEGER,
  BDQTDCALC13          INTEGER,
  BDQTDCALCCOMP13      INTEGER,
  BDCALCCOLMAX         INTEGER,
  BDCALCCOMP13MAX      INTEGER,
  CONSTRAINT PK_VCT_BASE_ORCADO PRIMARY KEY (BDCHAVEORC)
);

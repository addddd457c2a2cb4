/* Extensions of employees' experience contracts: the contract, the date of
   the extension and the date it takes effect. */
CREATE TABLE VRH_EMP_TCOLCON_CALCDIA (
  BDCODEMP     INTEGER NOT NULL,
  BDCODCOL     INTEGER NOT NULL,
  BDDATACOL    DATE,
  BDDATAEFEITO DATE
);

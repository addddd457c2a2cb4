/* Stand-in for the schema's procedure that tells the triggers a company is
   being removed (they then skip their checks); here it keeps the flag in the
   attachment's context and records the call. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SETA_EXCLUIREMPRESAS (BDEXCLUINDO VARCHAR(5))
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'EXCLUINDO_EMPRESAS', BDEXCLUINDO);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_EXCLUIREMPRESAS', :BDEXCLUINDO);
END^
SET TERM ; ^

/* Stand-in for the schema's procedure that names the user the triggers
   record; here it only keeps the code in the attachment's context and
   records the call. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SETA_USUARIO (BDCODUSU INTEGER)
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDCODUSU', BDCODUSU);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_USUARIO', :BDCODUSU);
END^
SET TERM ; ^

/* Stand-in for the schema's procedure that names the machine and address
   the triggers record; here it keeps them in the attachment's context and
   records the call. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SET_MICRO (BDMICRO VARCHAR(100), BDIP VARCHAR(50))
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDMICRO', BDMICRO);
  RDB$SET_CONTEXT('USER_SESSION', 'BDIP', BDIP);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SET_MICRO', :BDMICRO || ',' || :BDIP);
END^
SET TERM ; ^

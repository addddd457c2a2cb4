/* Mailbox rows between the server and its console workers, one per
   parameter name: a push process is 'PUSH_' + its process code. */
CREATE TABLE TTHREAD (
  BDPARAM     VARCHAR(100) NOT NULL PRIMARY KEY,
  BDVALORBLOB BLOB SUB_TYPE TEXT,
  BDVALORINT  INTEGER,
  BDVALORSTR  VARCHAR(1000)
);

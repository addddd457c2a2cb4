/* The menu and privilege catalogue the server rebuilds from the module menu
   trees and the report repository; the desktop modules read it.

   TMENU: every menu item of every module and every repository report.
   BDCODIGO is renumbered 1..n after each rebuild and is null for rows
   inserted since; BDCODSIS is null for the items shared by all modules. */
CREATE TABLE TMENU (
  BDCODIGO   INTEGER,
  BDMENUITEM VARCHAR(200),
  BDMENUDIR  VARCHAR(500),
  BDCODSIS   INTEGER,
  BDMENUNAME VARCHAR(200),
  BDVERSAO   VARCHAR(50),
  BDTAG      INTEGER
);
COMMIT;

/* Screens and when they first appeared; a row the server gives no date
   takes the day it was stored. */
CREATE TABLE TMENU_NOVOS (
  BDMENUNAME     VARCHAR(200) NOT NULL,
  BDDATACADASTRO DATE DEFAULT CURRENT_DATE,
  CONSTRAINT PK_TMENU_NOVOS PRIMARY KEY (BDMENUNAME)
);
COMMIT;

/* The items permissions can be given for (menu item names, report codes and
   report descriptions). */
CREATE TABLE TPRIVILEGIO (
  BDITEMPRIV VARCHAR(200) NOT NULL,
  BDCODSIS   INTEGER
);
COMMIT;

/* Default permission levels 1 to 4 of each item for user group 1. */
CREATE TABLE TPERMISSAO_PRIVILEGIO (
  BDCODPER   INTEGER NOT NULL,
  BDITEMPRIV VARCHAR(200) NOT NULL,
  BDCODGRUPO INTEGER NOT NULL,
  CONSTRAINT PK_TPERMISSAO_PRIVILEGIO PRIMARY KEY (BDCODPER, BDITEMPRIV, BDCODGRUPO)
);
COMMIT;

/* The items each user group may use. */
CREATE TABLE TPRIVILEGIO_GRUPOUSUARIO (
  BDCODGRUPO INTEGER NOT NULL,
  BDITEMPRIV VARCHAR(200) NOT NULL,
  BDCODSIS   INTEGER
);

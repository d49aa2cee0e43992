-- schema.sql: the minimal schema of the four product tables that arcsave and arcload read.
--
-- The product owns these tables; an installation of the two programs only reads them through
-- the SQL files below sql/backup/ and sql/restore/. This file holds the columns those SQL
-- files and the entries use, so that the demo and the tests can create a product database.
-- Run it in an empty database (psql -f schema.sql).
--
-- File store paths (F = the settings' dbdirfile + cid + "/"; an id directory is
-- (id / maxdir + 1) + "/" + id + "/" with the settings' maxdir, or id + "/" when it is 0):
--   F user/<id dir of the user>uset/                      profile images of a user
--   F user/<id dir of the user>portal/bookmark/           personal bookmarks of a user
--   F user/<id dir of the user>cabinet/<id dir of the folder><attachment id>/   cabinet files
--   F chatter/<YYMMDD of cretime>/<attachment id>/        chatter attachments
--
-- Every table carries the company number (SID_CORPORATE, the settings' cid) and the time
-- the row was added (cretime: 14 digits YYYYMMDDhhmmss in the fixed zone UTC+09:00, the
-- product's time stamp form), by which SQL files can select the rows added after a given
-- time. Names are unquoted: PostgreSQL folds them to lower case, and the entries compare
-- column names without regard to case.

-- The product's time stamp of now: YYYYMMDDhhmmss in UTC+09:00.
CREATE FUNCTION product_stamp() RETURNS varchar(14)
  LANGUAGE sql STABLE
  AS $$ SELECT to_char(now() AT TIME ZONE 'UTC' + interval '9 hours', 'YYYYMMDDHH24MISS') $$;

-- Profile images of the users: one row per image file in the user's "uset" directory.
CREATE TABLE TM_ATTACH_USER (
  ID            integer      NOT NULL,                       -- user id (names the user's directories)
  SID_CORPORATE integer      NOT NULL DEFAULT 1,             -- company number
  Name          varchar(256),                                -- user name, shown in messages
  filename      varchar(256),                                -- image file below uset/; its thumbnail is <stem>_thum<.ext>
  dispname      varchar(256),                                -- name shown for the image
  cretime       varchar(14)  NOT NULL DEFAULT product_stamp()  -- when the row was added
);
CREATE INDEX TM_ATTACH_USER_ID ON TM_ATTACH_USER (ID);

-- Personal bookmarks: any number of rows per user; the files lie in the user's
-- portal/bookmark directory.
CREATE TABLE TMPR_BOOKMARK (
  id            integer      PRIMARY KEY,                    -- bookmark id
  SID_USER      integer      NOT NULL,                       -- owning user id
  SID_CORPORATE integer      NOT NULL DEFAULT 1,             -- company number
  name          varchar(256),                                -- bookmark title
  url           varchar(2048),                               -- bookmarked address
  cretime       varchar(14)  NOT NULL DEFAULT product_stamp()  -- when the row was added
);
CREATE INDEX TMPR_BOOKMARK_SID_USER ON TMPR_BOOKMARK (SID_USER);

-- Cabinet attachments: the file lies in
-- user/<id dir of sid_user>cabinet/<id dir of savefolder><id>/<filename>.
CREATE TABLE TTPR_ATTACH_CAB (
  id            integer      PRIMARY KEY,                    -- attachment id
  SID_CORPORATE integer      NOT NULL DEFAULT 1,             -- company number
  sid_user      integer      NOT NULL,                       -- owning user id
  savefolder    integer      NOT NULL,                       -- cabinet folder id
  name          varchar(256),                                -- document title
  filename      varchar(256),                                -- stored file name
  dispname      varchar(256),                                -- name shown for the file
  UserName      varchar(256),                                -- name of the owning user, shown in messages
  cretime       varchar(14)  NOT NULL DEFAULT product_stamp()  -- when the row was added
);

-- Chatter (short message) attachments: the file lies in
-- chatter/<the six characters of cretime after its first two>/<id>/<filename>.
CREATE TABLE TT_ATTACH_CHAT_CONT (
  id            integer      PRIMARY KEY,                    -- attachment id
  SID_CORPORATE integer      NOT NULL DEFAULT 1,             -- company number
  cretime       varchar(14)  NOT NULL DEFAULT product_stamp(), -- when the message was posted (names the day directory)
  filename      varchar(256),                                -- stored file name
  Name          varchar(256),                                -- name of the posting user, shown in messages
  dispname      varchar(256)                                 -- name shown for the file
);

-- Cabinet attachments whose thumbnails arcload deletes: every attachment with a file. The
-- thumbnail of <filename> lies beside it as <stem>_thum<.ext>.
SELECT id, sid_user, savefolder, filename, name, dispname, UserName
  FROM TTPR_ATTACH_CAB WHERE filename IS NOT NULL ORDER BY id

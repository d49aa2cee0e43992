-- Users whose personal bookmark directory (portal/bookmark) arcload clears before it copies the
-- saved ones back: every user who owns a bookmark now, also one added after the backup.
SELECT DISTINCT SID_USER FROM TMPR_BOOKMARK WHERE SID_USER IS NOT NULL ORDER BY SID_USER

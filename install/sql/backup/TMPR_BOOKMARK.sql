-- Users whose personal bookmark directory (portal/bookmark) arcsave saves: every user who
-- owns a bookmark.
SELECT DISTINCT SID_USER FROM TMPR_BOOKMARK WHERE SID_USER IS NOT NULL ORDER BY SID_USER

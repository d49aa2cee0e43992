-- Users whose profile directory (uset) arcsave saves: every user with a profile image row.
SELECT DISTINCT ID FROM TM_ATTACH_USER WHERE ID IS NOT NULL ORDER BY ID

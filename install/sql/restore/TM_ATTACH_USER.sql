-- Profile images whose thumbnails arcload deletes: every image row with a file.
SELECT ID, filename, Name, dispname FROM TM_ATTACH_USER WHERE filename IS NOT NULL ORDER BY ID, filename

-- Chatter attachments whose thumbnails arcload deletes: every attachment with a file.
SELECT id, cretime, filename, Name, dispname FROM TT_ATTACH_CHAT_CONT WHERE filename IS NOT NULL ORDER BY id

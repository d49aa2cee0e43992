#!/usr/bin/env python3
"""demo-data.py: the product data of the demo installation, and the changes of a simulated update.

  demo-data.py create COMPANY_DIR MAXDIR SQL_OUT   file store below COMPANY_DIR, rows as SQL
  demo-data.py update COMPANY_DIR MAXDIR SQL_OUT   what an update changes, files and rows

COMPANY_DIR is the company file directory (the settings' dbdirfile + cid + "/"). The same
arguments always give the same data. Both print one line that says what they did.

The store holds USERS users: profile images with their thumbnails (uset), personal bookmarks
(portal/bookmark), cabinet attachments with thumbnails, chatter attachments with thumbnails,
shared bookmarks, the option menu, equipment images, and document and workflow files that no
program touches. The update changes only what arcload is made to put back: it rewrites and
removes files in the saved directories, adds personal bookmarks to users who have some,
rewrites every thumbnail, adds the directories that the clean lists and "menu" name, and
changes, adds and removes rows, a column and a table.
"""
import os
import random
import sys

USERS = 300
STAMP = "20240501093000"  # cretime of the rows that exist before the backup


def id_dir(value, maxdir, bucket=True):
    """The id directory of value: "<bucket>/<id>/" with buckets of maxdir ids, else "<id>/"."""
    if bucket and maxdir > 0:
        return f"{value // maxdir + 1}/{value}/"
    return f"{value}/"


def thumb(name):
    """The thumbnail name of a file name: a.jpg -> a_thum.jpg."""
    dot = name.rfind(".")
    return name[:dot] + "_thum" + name[dot:] if dot > 0 else name + "_thum"


def sql_text(value):
    return "NULL" if value is None else "'" + str(value).replace("'", "''") + "'"


class Store:
    """Writes files below the company directory and collects SQL and counts."""

    def __init__(self, root, maxdir, seed):
        self.root = root
        self.maxdir = maxdir
        self.rand = random.Random(seed)
        self.sql = []
        self.written = self.removed = 0

    def write(self, rel, size=None, text=None):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = text.encode() if text is not None else self.rand.randbytes(size or self.rand.randint(512, 16384))
        with open(path, "wb") as f:
            f.write(data)
        self.written += 1

    def remove(self, rel):
        os.remove(os.path.join(self.root, rel))
        self.removed += 1

    def row(self, table, **columns):
        names = ", ".join(columns)
        values = ", ".join(str(v) if isinstance(v, int) else sql_text(v) for v in columns.values())
        self.sql.append(f"INSERT INTO {table} ({names}) VALUES ({values});")

    def user(self, uid):
        return "user/" + id_dir(uid, self.maxdir)


def has_profile(uid):
    return uid % 10 != 0


def profile_files(uid):
    return ["face.png", "photo2.jpg"] if uid % 4 == 0 else ["face.png"]


def bookmark_ids(uid):
    """Bookmark ids of the users who own bookmarks: 1 to 3 each."""
    if uid % 3 == 0:
        return []
    return [uid * 10 + k for k in range(1 + uid % 3)]


def create(store):
    rand = store.rand
    thumbs = 0
    for uid in range(1, USERS + 1):
        name = f"ユーザー{uid:03d}"
        if has_profile(uid):
            for f in profile_files(uid):
                store.write(store.user(uid) + "uset/" + f)
                store.write(store.user(uid) + "uset/" + thumb(f), size=rand.randint(256, 2048))
                thumbs += 1
                store.row("TM_ATTACH_USER", ID=uid, Name=name, filename=f, dispname=f"{name}の写真",
                          cretime=STAMP)
        for bid in bookmark_ids(uid):
            store.write(store.user(uid) + f"portal/bookmark/{bid}/favicon.ico", size=rand.randint(200, 1200))
            store.row("TMPR_BOOKMARK", id=bid, SID_USER=uid, name=f"リンク{bid}",
                      url=f"https://intra.example/{uid}/{bid}", cretime=STAMP)
        if bookmark_ids(uid):
            store.write(store.user(uid) + "portal/bookmark/folders.xml",
                        text=f"<folders user='{uid}'><folder id='1'>仕事</folder></folders>\n")
        if uid % 5 == 0:
            folder = 1000 + uid
            for k in range(2):
                aid = uid * 10 + k
                f = f"scan{k}.png"
                base = store.user(uid) + "cabinet/" + id_dir(folder, store.maxdir) + id_dir(aid, 0, False)
                store.write(base + f)
                store.write(base + thumb(f), size=rand.randint(256, 2048))
                thumbs += 1
                store.row("TTPR_ATTACH_CAB", id=aid, sid_user=uid, savefolder=folder, name=f"文書{aid}",
                          filename=f, dispname=f"スキャン{k}.png", UserName=name, cretime=STAMP)
    for aid in range(1, 81):
        cretime = f"202404{1 + aid % 28:02d}1{aid % 10}3000"
        f = "picture.jpg" if aid % 2 else "memo.gif"
        base = f"chatter/{cretime[2:8]}/{aid}/"
        store.write(base + f)
        store.write(base + thumb(f), size=rand.randint(256, 2048))
        thumbs += 1
        store.row("TT_ATTACH_CHAT_CONT", id=aid, cretime=cretime, filename=f,
                  Name=f"ユーザー{aid:03d}", dispname=f)
    for folder in range(1, 6):
        for k in range(3):
            store.write(f"portal/bookmark/{folder}/link{k}.url",
                        text=f"[InternetShortcut]\nURL=https://portal.example/{folder}/{k}\n")
    store.write("portal/bookmark/共有リンク.url", text="[InternetShortcut]\nURL=https://portal.example/\n")
    store.write("option_menu/menu.xml", text="<menu><item id='1'>勤怠</item><item id='2'>経費</item></menu>\n")
    for k in range(5):
        store.write(f"option_menu/icons/item{k}.png")
    for k in range(1, 21):
        store.write(f"setubi/plant/{k}.jpg", size=rand.randint(4096, 32768))
    store.write("setubi/reserve.dat", size=1024)
    for k in range(1, 11):
        store.write(f"doc/{k}/contract.pdf")
    store.write("flow/route/1.xml", text="<route id='1'/>\n")
    return f"{store.written} files ({thumbs} thumbnails), {len(store.sql)} rows"


def update(store):
    rand = store.rand
    changed = store.written
    for uid in range(1, USERS + 1):
        if has_profile(uid):
            for f in profile_files(uid):
                store.write(store.user(uid) + "uset/" + thumb(f), size=rand.randint(256, 2048))
            if uid % 7 == 1:
                store.write(store.user(uid) + "uset/face.png")
            elif uid % 11 == 2:
                store.remove(store.user(uid) + "uset/face.png")
        if bookmark_ids(uid) and uid % 4 == 1:
            bid = 100000 + uid
            store.write(store.user(uid) + f"portal/bookmark/{bid}/favicon.ico")
            store.write(store.user(uid) + "portal/bookmark/folders.xml", text="<folders version='2'/>\n")
            store.row("TMPR_BOOKMARK", id=bid, SID_USER=uid, name="新しいリンク", url="https://new.example/")
        if uid % 5 == 0:
            folder = 1000 + uid
            for k in range(2):
                base = store.user(uid) + "cabinet/" + id_dir(folder, store.maxdir) + id_dir(uid * 10 + k, 0, False)
                store.write(base + thumb(f"scan{k}.png"), size=rand.randint(256, 2048))
    for aid in range(1, 81):
        cretime = f"202404{1 + aid % 28:02d}1{aid % 10}3000"
        f = "picture.jpg" if aid % 2 else "memo.gif"
        store.write(f"chatter/{cretime[2:8]}/{aid}/" + thumb(f), size=rand.randint(256, 2048))
    store.write("portal/bookmark/1/link0.url", text="[InternetShortcut]\nURL=https://changed.example/\n")
    store.remove("portal/bookmark/2/link1.url")
    store.write("portal/bookmark/9/new.url", text="[InternetShortcut]\nURL=https://new.example/\n")
    store.write("option_menu/menu.xml", text="<menu version='2'/>\n")
    store.remove("option_menu/icons/item3.png")
    store.write("setubi/plant/4.jpg")
    store.remove("setubi/plant/5.jpg")
    for rel in ["menu/top.xml", "menu/icons/a.png", "doc/preview/1/page1.png", "doc/preview/2/page1.png",
                "doc/convert/1.txt", "flow/route_preview/1.png"]:
        store.write(rel)
    store.sql += [
        "UPDATE TM_ATTACH_USER SET Name = Name || '(新)', cretime = product_stamp() WHERE ID % 2 = 0;",
        "UPDATE TT_ATTACH_CHAT_CONT SET dispname = 'new-' || dispname;",
        "DELETE FROM TMPR_BOOKMARK WHERE SID_USER % 4 = 3;",
        "ALTER TABLE TTPR_ATTACH_CAB ADD COLUMN version integer NOT NULL DEFAULT 2;",
        "CREATE TABLE TM_NEW_FEATURE (id integer PRIMARY KEY, note text);",
        "INSERT INTO TM_NEW_FEATURE SELECT g, 'row ' || g FROM generate_series(1, 50) g;",
    ]
    return (f"{store.written - changed} files written (added or changed), {store.removed} removed, "
            f"{len(store.sql)} statements (rows changed, added and removed; a column and a table added)")


def main(argv):
    if len(argv) != 5 or argv[1] not in ("create", "update"):
        sys.exit("usage: demo-data.py create|update COMPANY_DIR MAXDIR SQL_OUT")
    mode, root, maxdir, out = argv[1], argv[2], int(argv[3]), argv[4]
    store = Store(root, maxdir, seed=1 if mode == "create" else 2)
    summary = create(store) if mode == "create" else update(store)
    with open(out, "w", encoding="utf-8") as f:
        f.write("BEGIN;\n" + "\n".join(store.sql) + "\nCOMMIT;\n")
    print(summary)


if __name__ == "__main__":
    main(sys.argv)

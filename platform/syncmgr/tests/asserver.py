#!/usr/bin/python3
"""A small ActiveSync server for the sync manager's tests: WBXML over HTTP on the loopback.

The mailbox is a folder of folders of .eml files ("Inbox", "Sent Items", "Deleted Items", "Drafts"
and any other folder is a user mail folder). It answers OPTIONS, FolderSync, Sync (adds and deletes,
windowed, MIME bodies cut at the asked truncation size, attachment lists), ItemOperations Fetch of a
whole message and SendMail (the MIME is written to the "outgoing" folder and, when asked, to
"Sent Items"). Every request must carry HTTP Basic credentials that match. Each handled command is
printed as one line on standard output ("Sync Inbox 3"), after a first "READY <port>" line.

Usage: asserver.py MAILBOX_DIR USER PASSWORD [PORT]
"""
import base64
import email
import email.policy
import http.server
import os
import sys
import threading
import time
import urllib.parse

# ---- WBXML (the ActiveSync code pages this server speaks) -------------------------------------
PAGES = {
    0: ["Sync", "Responses", "Add", "Change", "Delete", "Fetch", "SyncKey", "ClientId", "ServerId", "Status",
        "Collection", "Class", None, "CollectionId", "GetChanges", "MoreAvailable", "WindowSize", "Commands",
        "Options", "FilterType", None, None, "Conflict", "Collections", "ApplicationData", "DeletesAsMoves",
        None, "Supported", "SoftDelete", "MIMESupport", "MIMETruncation", "Wait", "Limit", "Partial"],
    2: [None] * 10 + ["DateReceived", None, "DisplayTo", "Importance", "MessageClass", "Subject", "Read", "To",
                      "Cc", "From", "ReplyTo"],
    7: [None, None, "DisplayName", "ServerId", "ParentId", "Type", None, "Status", None, "Changes", "Add",
        "Delete", "Update", "SyncKey", "FolderCreate", "FolderDelete", "FolderUpdate", "FolderSync", "Count"],
    17: ["BodyPreference", "Type", "TruncationSize", "AllOrNone", None, "Body", "Data", "EstimatedDataSize",
         "Truncated", "Attachments", "Attachment", "DisplayName", "FileReference", "Method", "ContentId"],
    20: ["ItemOperations", "Fetch", "Store", "Options", "Range", "Total", "Properties", "Data", "Status",
         "Response", "Version", "Schema", "Part", "EmptyFolderContents", "DeleteSubFolders", "UserName",
         "Password", "Move", "DstFldId", "ConversationId", "MoveAlways"],
    21: ["SendMail", "SmartForward", "SmartReply", "SaveInSentItems", "ReplaceMime", None, "Source", "FolderId",
         "ItemId", "LongId", "InstanceId", "Mime", "ClientId", "Status", "AccountId"],
}
TOKENS = {}
for page, names in PAGES.items():
    for i, n in enumerate(names):
        if n:
            TOKENS.setdefault(n, (page, i + 5))
PAGE_TOKENS = {(p, n): i + 5 for p, names in PAGES.items() for i, n in enumerate(names) if n}
NAMES = {(p, i + 5): n for p, names in PAGES.items() for i, n in enumerate(names) if n}


class Node:
    def __init__(self, name, page, children=None, text=None):
        self.name, self.page, self.children, self.text = name, page, children or [], text

    def find(self, name):
        for c in self.children:
            if c.name == name:
                return c
        return None

    def value(self, name, default=None):
        c = self.find(name)
        if c is None or c.text is None:
            return default
        return c.text.decode("utf-8", "replace") if isinstance(c.text, bytes) else c.text


def mb_uint(data, pos):
    v = 0
    while True:
        if pos >= len(data):
            raise ValueError("truncated")
        b = data[pos]
        pos += 1
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            return v, pos


def decode(data):
    if len(data) < 4:
        raise ValueError("short")
    pos = 1
    pid, pos = mb_uint(data, pos)      # public id; 0: its string table index follows
    if pid == 0:
        _, pos = mb_uint(data, pos)
    _, pos = mb_uint(data, pos)        # charset
    n, pos = mb_uint(data, pos)        # string table
    pos += n
    page = 0
    stack = [Node("#root", 0)]
    while pos < len(data):
        t = data[pos]
        pos += 1
        if t == 0x00:
            page = data[pos]
            pos += 1
        elif t == 0x01:
            stack.pop()
            if not stack:
                raise ValueError("unbalanced")
        elif t == 0x03:
            end = data.index(b"\0", pos)
            stack[-1].text = (stack[-1].text or b"") + data[pos:end]
            pos = end + 1
        elif t == 0xC3:
            n, pos = mb_uint(data, pos)
            stack[-1].text = (stack[-1].text or b"") + data[pos:pos + n]
            pos += n
        else:
            name = NAMES.get((page, t & 0x3F), "Unknown")
            node = Node(name, page)
            stack[-1].children.append(node)
            if t & 0x40:
                stack.append(node)
    if len(stack) != 1:
        raise ValueError("unclosed")
    return stack[0].children[0]


def mb(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def encode(root):
    out = bytearray(b"\x03\x01\x6a\x00")
    state = {"page": 0}

    def emit(node, parent_page):
        page = node.page
        if page is None:
            # A name found on the parent's code page is that page's; else the first page holding it.
            page = parent_page if (parent_page, node.name) in PAGE_TOKENS else TOKENS[node.name][0]
        tok = PAGE_TOKENS[(page, node.name)]
        if page != state["page"]:
            out.extend(bytes([0, page]))
            state["page"] = page
        has = node.children or node.text is not None
        out.append(tok | (0x40 if has else 0))
        if node.text is not None:
            t = node.text if isinstance(node.text, bytes) else str(node.text).encode("utf-8")
            if b"\0" in t or node.name in ("Data", "Mime"):
                out.append(0xC3)
                out.extend(mb(len(t)))
                out.extend(t)
            else:
                out.append(0x03)
                out.extend(t + b"\0")
        for c in node.children:
            emit(c, page)
        if has:
            out.append(0x01)
    emit(root, 0)
    return bytes(out)


def E(name, *children, text=None, page=None):
    """An element; page picks the code page of a name that lives on several and is not the
    parent's (the Email page's To and From inside AirSync data)."""
    return Node(name, page, list(children), text)


# ---- the mailbox ------------------------------------------------------------------------------
FOLDER_TYPES = {"Inbox": 2, "Drafts": 3, "Deleted Items": 4, "Sent Items": 5}


class Mailbox:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.sync_states = {}       # (collection, key) -> set of server ids the client holds
        self.folder_keys = {}       # key -> set of folder ids the client holds
        self.counter = 0

    def folders(self):
        names = sorted(d for d in os.listdir(self.root) if os.path.isdir(os.path.join(self.root, d))
                       and d != "outgoing")
        return [(str(i + 1), n, FOLDER_TYPES.get(n, 12)) for i, n in enumerate(names)]

    def folder_name(self, cid):
        for fid, name, _ in self.folders():
            if fid == cid:
                return name
        return None

    def items(self, cid):
        name = self.folder_name(cid)
        d = os.path.join(self.root, name)
        return {cid + ":" + f[:-4]: os.path.join(d, f) for f in sorted(os.listdir(d)) if f.endswith(".eml")}

    def new_key(self):
        self.counter += 1
        return str(self.counter)


def email_data(path, truncation):
    raw = open(path, "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    app = [E("To", text=str(msg.get("To", "")), page=2), E("From", text=str(msg.get("From", "")), page=2),
           E("Subject", text=str(msg.get("Subject", "")), page=2)]
    when = msg.get("Date")
    stamp = time.gmtime(email.utils.mktime_tz(email.utils.parsedate_tz(str(when)))) if when else time.gmtime()
    app.append(E("DateReceived", text=time.strftime("%Y-%m-%dT%H:%M:%S.000Z", stamp), page=2))
    app.append(E("Read", text="0", page=2))
    klass = "IPM.Schedule.Meeting.Request" if any(
        p.get_content_type() == "text/calendar" for p in msg.walk()) else "IPM.Note"
    app.append(E("MessageClass", text=klass, page=2))
    body = raw if truncation is None or len(raw) <= truncation else raw[:truncation]
    app.append(E("Body", E("Type", text="4"), E("EstimatedDataSize", text=str(len(raw))),
                 E("Truncated", text="1" if len(body) < len(raw) else "0"), E("Data", text=body)))
    atts = [p for p in msg.walk() if p.get_filename()]
    if atts:
        app.append(E("Attachments", *[E("Attachment", E("DisplayName", text=p.get_filename()),
                                         E("FileReference", text="%s#%d" % (os.path.basename(path), i)),
                                         E("Method", text="1"),
                                         E("EstimatedDataSize", text=str(len(p.get_payload(decode=True) or b""))))
                                       for i, p in enumerate(atts)]))
    return app


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if body:
            self.send_header("Content-Type", "application/vnd.ms-sync.wbxml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        want = "Basic " + base64.b64encode(("%s:%s" % (self.server.user, self.server.password)).encode()).decode()
        if self.headers.get("Authorization") != want:
            self.reply(401, headers=[("WWW-Authenticate", 'Basic realm="ActiveSync"')])
            return False
        return True

    def do_OPTIONS(self):
        if self.authorised():
            self.reply(200, headers=[("MS-ASProtocolVersions", "12.1,14.0,14.1"),
                                     ("MS-ASProtocolCommands", "Sync,SendMail,FolderSync,ItemOperations")])

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if not self.authorised():
            return
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        cmd = query.get("Cmd", [""])[0]
        if self.headers.get("MS-ASProtocolVersion") not in ("12.1", "14.0", "14.1"):
            self.reply(400)
            return
        try:
            req = decode(body) if body else None
        except ValueError:
            self.reply(400)
            return
        handler = getattr(self, "cmd_" + cmd, None)
        if handler is None:
            self.reply(501)
            return
        with self.server.mailbox.lock:
            answer, line = handler(req)
        print(line, flush=True)
        self.reply(200, encode(answer) if answer is not None else b"")

    def cmd_FolderSync(self, req):
        mb_ = self.server.mailbox
        key = req.value("SyncKey", "0")
        if key != "0" and key not in mb_.folder_keys:
            return E("FolderSync", E("Status", text="9")), "FolderSync badkey"
        known = mb_.folder_keys.get(key, set())
        now = mb_.folders()
        adds = [f for f in now if f[0] not in known]
        new = mb_.new_key()
        mb_.folder_keys[new] = {f[0] for f in now}
        changes = [E("Count", text=str(len(adds)))] + [
            E("Add", E("ServerId", text=fid), E("ParentId", text="0"), E("DisplayName", text=name),
              E("Type", text=str(t))) for fid, name, t in adds]
        return (E("FolderSync", E("Status", text="1"), E("SyncKey", text=new), E("Changes", *changes)),
                "FolderSync %d" % len(adds))

    def cmd_Sync(self, req):
        mb_ = self.server.mailbox
        out = []
        lines = []
        for col in req.find("Collections").children:
            cid = col.value("CollectionId")
            key = col.value("SyncKey", "0")
            name = mb_.folder_name(cid)
            if name is None:
                out.append(E("Collection", E("CollectionId", text=cid), E("Status", text="8")))
                continue
            if key != "0" and (cid, key) not in mb_.sync_states:
                out.append(E("Collection", E("SyncKey", text="0"), E("CollectionId", text=cid), E("Status", text="3")))
                lines.append("%s badkey" % name)
                continue
            new = mb_.new_key()
            if key == "0":
                mb_.sync_states[(cid, new)] = set()
                out.append(E("Collection", E("SyncKey", text=new), E("CollectionId", text=cid), E("Status", text="1")))
                lines.append("%s 0" % name)
                continue
            window = int(col.value("WindowSize", "100"))
            truncation = None
            opts = col.find("Options")
            pref = opts.find("BodyPreference") if opts is not None else None
            if pref is not None and pref.value("TruncationSize"):
                truncation = int(pref.value("TruncationSize"))
            known = mb_.sync_states[(cid, key)]
            items = mb_.items(cid)
            adds = [sid for sid in items if sid not in known]
            deletes = [sid for sid in sorted(known) if sid not in items]
            more = len(adds) > window
            adds = adds[:window]
            mb_.sync_states[(cid, new)] = (known | set(adds)) - set(deletes)
            commands = [E("Add", E("ServerId", text=sid), E("ApplicationData", *email_data(items[sid], truncation)))
                        for sid in adds] + [E("Delete", E("ServerId", text=sid)) for sid in deletes]
            parts = [E("SyncKey", text=new), E("CollectionId", text=cid), E("Status", text="1")]
            if more:
                parts.append(E("MoreAvailable"))
            if commands:
                parts.append(E("Commands", *commands))
            out.append(E("Collection", *parts))
            lines.append("%s %d%s%s" % (name, len(adds), " -%d" % len(deletes) if deletes else "",
                                         " more" if more else ""))
        return E("Sync", E("Collections", *out)), "Sync " + ", ".join(lines)

    def cmd_ItemOperations(self, req):
        mb_ = self.server.mailbox
        fetch = req.find("Fetch")
        cid, sid = fetch.value("CollectionId"), fetch.value("ServerId")
        items = mb_.items(cid) if mb_.folder_name(cid) else {}
        if sid not in items:
            return (E("ItemOperations", E("Status", text="1"), E("Response", E("Fetch", E("Status", text="6")))),
                    "Fetch missing")
        props = email_data(items[sid], None)
        return (E("ItemOperations", E("Status", text="1"), E("Response", E("Fetch", E("Status", text="1"),
                  E("CollectionId", text=cid), E("ServerId", text=sid), E("Class", text="Email"),
                  E("Properties", *props)))), "Fetch %s" % sid)

    def cmd_SendMail(self, req):
        mb_ = self.server.mailbox
        mime = req.find("Mime").text or b""
        client_id = req.value("ClientId", "x")
        out = os.path.join(mb_.root, "outgoing")
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "%s.eml" % client_id), "wb") as f:
            f.write(mime)
        if req.find("SaveInSentItems") is not None and os.path.isdir(os.path.join(mb_.root, "Sent Items")):
            with open(os.path.join(mb_.root, "Sent Items", "sent-%s.eml" % client_id), "wb") as f:
                f.write(mime)
        return None, "SendMail %s" % client_id


def main():
    root, user, password = sys.argv[1:4]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.mailbox = Mailbox(root)
    server.user, server.password = user, password
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

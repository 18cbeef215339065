"""The team chat of the notification stand-in, kept in memory: people, admins, conversations,
channels and their messages, threads, reactions, read marks, search and attachments.

`Chat.handle` takes one request and answers (status, answer, pushes) or None when the path is not
the chat's; `pushes` are the live-socket messages the request causes, each with the e-mail
addresses it goes to (None: every socket). Callers hold one lock around it.

The service's own rules, as the stand-in plays them:
- a message is edited, deleted or loses a link preview by its sender, or in a channel by an admin;
- channels are created, changed, cleared and deleted, members and admins changed, by admins only
  (with no admin at all, a person may make themselves the first one);
- a channel's name is stored trimmed, lower-cased, white space as "-"; two channels never share one;
- conversation and channel messages are numbered apart, each from 1, growing with time;
- a thread reply always hangs under the top-level message (a reply to a reply goes to its root);
- every participant or member (the sender too, for the other windows) hears of a new or changed
  message, and of a change to the members; everyone hears of a change to a public channel;
- search looks for every word in a message's text or its files' names, newest first, and takes
  "in:{channel}", "in:@{person}" and "from:{person}" (a person by address, its name before "@",
  first, last or whole name).
"""
import re
import time
import urllib.parse

ATTACHMENT_LIMIT = 250 * 1024 * 1024
SEARCH_PAGE = 25


def now_ms():
    return int(time.time() * 1000)


class Refusal(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status = status
        self.text = text


class Raw:
    """An answer that is a file, not JSON."""

    def __init__(self, data, content_type, file_name=None):
        self.data, self.content_type, self.file_name = data, content_type, file_name


def need(body, key, kind=str):
    v = (body or {}).get(key)
    if not isinstance(v, kind) or kind is str and v == "":
        raise Refusal(400, "Missing %s" % key)
    return v


def as_int(v, key):
    if isinstance(v, bool):
        raise Refusal(400, "Bad %s" % key)
    try:
        return int(v)
    except (TypeError, ValueError):
        raise Refusal(400, "Bad %s" % key)


def channel_name(name):
    return re.sub(r"\s+", "-", name.strip()).lower()


class Thread:
    """A conversation or a channel: its messages, oldest first, and who read how far."""

    def __init__(self, kind, tid):
        self.kind, self.id = kind, tid
        self.messages = []
        self.read = {}  # e-mail -> last read message id

    def roots(self):
        return [m for m in self.messages if m["replyToId"] is None]

    def last(self):
        return self.messages[-1] if self.messages else None

    def last_root(self):
        roots = self.roots()
        return roots[-1] if roots else None


class Chat:
    def __init__(self):
        self.people = {}  # e-mail -> person, in the order first seen
        self.admins = []
        self.conversations = {}
        self.channels = {}
        self.messages = {"dm": {}, "channel": {}}  # id -> (thread, message)
        self.next_id = {"dm": 1, "channel": 1}
        self.attachments = {}
        self.next_attachment = 1
        self.next_thread = 1
        self.previews = {}
        self.attachment_limit = ATTACHMENT_LIMIT

    # ---- people -------------------------------------------------------------------------
    def person(self, email):
        p = self.people.get(email)
        return dict(p) if p else {"email": email, "firstName": "", "lastName": ""}

    def know(self, email, first="", last=""):
        if email not in self.people:
            self.people[email] = {"email": email, "firstName": first or "", "lastName": last or ""}

    def name_of(self, email):
        p = self.person(email)
        return ("%s %s" % (p["firstName"], p["lastName"])).strip() or email

    def matches_person(self, email, word):
        p = self.person(email)
        word = word.lower()
        full = ("%s%s" % (p["firstName"], p["lastName"])).lower()
        return word in (email.lower(), email.split("@")[0].lower(), p["firstName"].lower(), p["lastName"].lower(), full)

    # ---- seeding ------------------------------------------------------------------------
    def seed(self, s):
        """Adds what `s` holds: people, admins, conversations, channels (with their messages),
        attachments (with their bytes) and link previews."""
        import base64
        for p in s.get("people", []):
            self.people[p["email"]] = {"email": p["email"], "firstName": p.get("firstName", ""), "lastName": p.get("lastName", "")}
        for a in s.get("attachments", []):
            data = base64.b64decode(a.get("base64", ""))
            self.attachments[a["id"]] = {"id": a["id"], "fileName": a.get("fileName", a["id"]),
                                         "mimeType": a.get("mimeType", "application/octet-stream"), "sizeBytes": len(data),
                                         "data": data, "uploaderEmail": a.get("uploaderEmail"), "sent": False}
        if "admins" in s:
            self.admins = list(s["admins"])
        for c in s.get("conversations", []):
            t = Thread("dm", c["id"])
            t.participants = list(c["participants"])
            t.hidden = set()
            self.conversations[t.id] = t
            self.seed_messages(t, c)
        for c in s.get("channels", []):
            t = Thread("channel", c["id"])
            t.name, t.topic, t.private = c["name"], c.get("topic", ""), bool(c.get("isPrivate"))
            t.members = list(c.get("members", []))
            self.channels[t.id] = t
            self.seed_messages(t, c)
        self.previews.update(s.get("linkPreviews", {}))
        if "attachmentLimit" in s:
            self.attachment_limit = int(s["attachmentLimit"])
        for t in list(self.conversations.values()) + list(self.channels.values()):
            for e in getattr(t, "participants", []) + getattr(t, "members", []):
                self.know(e)

    def seed_messages(self, t, c):
        for m in c.get("messages", []):
            msg = self.new_message(m["senderEmail"], m.get("body", ""), m.get("createdAt") or now_ms(), m.get("replyToId"))
            msg["id"] = int(m["id"])
            for k in ("editedAt", "deletedAt", "removedUnfurlUrls", "mentionedEmails", "mentionsEveryone"):
                if k in m:
                    msg[k] = m[k]
            msg["reactions"] = [{"emoji": r["emoji"], "emails": list(r["emails"])} for r in m.get("reactions", [])]
            for a in m.get("attachments", []):
                att = self.attachments.get(a["id"] if isinstance(a, dict) else a)
                if att is None:
                    att = self.attachments[a["id"]] = dict(a, data=b"", uploaderEmail=m["senderEmail"])
                att["sent"] = True
                msg["attachments"].append(att)
            t.messages.append(msg)
            self.messages[t.kind][msg["id"]] = (t, msg)
            self.next_id[t.kind] = max(self.next_id[t.kind], msg["id"] + 1)
        t.messages.sort(key=lambda m: m["id"])
        for m in t.messages:
            if m["replyToId"] is not None:
                root = self.messages[t.kind].get(m["replyToId"])
                if root is not None:
                    self.add_reply_to_root(root[1], m)
        for email, up_to in c.get("read", {}).items():
            t.read[email] = up_to

    # ---- records ------------------------------------------------------------------------
    def new_message(self, sender, body, created, reply_to=None):
        return {"id": 0, "senderEmail": sender, "body": body, "createdAt": created, "editedAt": None, "deletedAt": None,
                "reactions": [], "attachments": [], "removedUnfurlUrls": [], "replyToId": reply_to, "replyCount": 0,
                "lastReplyAt": None, "lastReplySenderEmail": None, "mentionedEmails": [], "mentionsEveryone": False}

    @staticmethod
    def add_reply_to_root(root, reply):
        root["replyCount"] += 1
        root["lastReplyAt"] = reply["createdAt"]
        root["lastReplySenderEmail"] = reply["senderEmail"]

    @staticmethod
    def public_attachment(a):
        return {k: a[k] for k in ("id", "fileName", "mimeType", "sizeBytes")}

    def public_message(self, m):
        out = {k: m[k] for k in ("id", "senderEmail", "body", "createdAt", "editedAt", "deletedAt", "replyCount", "lastReplyAt",
                                 "lastReplySenderEmail")}
        out["reactions"] = [{"emoji": r["emoji"], "emails": list(r["emails"])} for r in m["reactions"]]
        out["attachments"] = [self.public_attachment(a) for a in m["attachments"]]
        out["removedUnfurlUrls"] = list(m["removedUnfurlUrls"])
        if m["replyToId"] is not None:
            out["replyToId"] = m["replyToId"]
        return out

    def thread_summary(self, t, user):
        last, root = t.last(), t.last_root()
        read = t.read.get(user, 0)
        return {"lastMessageId": last["id"] if last else 0, "lastReadMessageId": read,
                "lastMessageBody": root["body"] if root else None, "lastMessageAt": root["createdAt"] if root else None}

    def conversation_record(self, t, user):
        out = {"id": t.id, "otherParticipants": [self.person(e) for e in t.participants if e != user]}
        out.update(self.thread_summary(t, user))
        return out

    def mention_count(self, t, user):
        read = t.read.get(user, 0)
        return sum(1 for m in t.roots() if m["id"] > read and m["senderEmail"] != user and m["deletedAt"] is None
                   and (m["mentionsEveryone"] or user in m["mentionedEmails"]))

    def channel_record(self, t, user):
        member = user in t.members
        out = {"id": t.id, "name": t.name, "topic": t.topic, "isPrivate": t.private, "isMember": member,
               "mentionCount": self.mention_count(t, user) if member else 0}
        out.update(self.thread_summary(t, user))
        return out

    # ---- who hears what -----------------------------------------------------------------
    def audience(self, t):
        """Who hears of the thread's messages: its participants or members."""
        return set(t.participants if t.kind == "dm" else t.members)

    def listing_audience(self, t):
        """Who hears of a change to a channel itself: everyone for a public one, which all list."""
        return None if not t.private else set(t.members)

    def may_see(self, t, user):
        if t.kind == "dm":
            return user in t.participants
        return not t.private or user in t.members

    def is_admin(self, email):
        return email in self.admins

    def need_admin(self, email):
        if not self.is_admin(email):
            raise Refusal(403, "Only Sync admins can do that")

    # ---- the paths ----------------------------------------------------------------------
    def handle(self, method, path, q, body, raw, length=0):
        pieces = [urllib.parse.unquote(p) for p in path.strip("/").split("/")]
        if pieces[0] != "sync" or len(pieces) < 2:
            return None
        self.pushes = []
        try:
            answer = self.route(method, pieces[1:], q, body if isinstance(body, dict) else {}, raw, length)
        except Refusal as r:
            return r.status, {"error": r.text}, []
        if answer is None:
            return None
        status, value = answer if isinstance(answer, tuple) else (200, answer)
        return status, value, self.pushes

    def push(self, emails, message):
        self.pushes.append((emails, message))

    def route(self, method, p, q, body, raw, length):
        head, rest = p[0], p[1:]
        if head == "conversations":
            return self.route_conversations(method, rest, q, body)
        if head == "messages" or head == "channel-messages":
            kind = "dm" if head == "messages" else "channel"
            if head == "messages" and not rest:
                return self.list_dm(q) if method == "GET" else self.post_dm(body) if method == "POST" else None
            if head == "messages" and rest == ["read"] and method == "POST":
                t = self.conversation(need(body, "conversationId"))
                return self.mark_read(t, need(body, "userEmail"), body.get("upToMessageId"))
            if len(rest) == 2:
                return self.message_action(kind, method, rest[0], rest[1], q, body)
            return None
        if head == "channels":
            return self.route_channels(method, rest, q, body)
        if head == "admins" and not rest:
            if method == "GET":
                return [self.person(e) for e in self.admins]
            if method == "POST":
                return self.change_admin(body)
            return None
        if head == "users" and not rest and method == "GET":
            me = q.get("self", "")
            return [self.person(e) for e in self.people if e != me]
        if head == "search" and not rest and method == "GET":
            return self.search(q)
        if head == "attachments":
            return self.route_attachments(method, rest, q, body, raw, length)
        if head == "link-preview" and not rest and method == "GET":
            url = q.get("url")
            if not url:
                raise Refusal(400, "Missing url")
            return dict(self.previews.get(url) or {"title": "", "description": "", "imageUrl": "", "siteName": ""})
        return None

    # conversations
    def conversation(self, cid):
        t = self.conversations.get(cid)
        if t is None:
            raise Refusal(404, "No such conversation")
        return t

    def route_conversations(self, method, rest, q, body):
        if not rest and method == "GET":
            user = q.get("user")
            if not user:
                raise Refusal(400, "Missing user")
            listed = [t for t in self.conversations.values() if user in t.participants and user not in t.hidden]
            listed.sort(key=lambda t: (t.last()["createdAt"] if t.last() else 0), reverse=True)
            return [self.conversation_record(t, user) for t in listed]
        if not rest and method == "POST":
            me = need(body, "requesterEmail")
            others = need(body, "participantEmails", list)
            if not others or not all(isinstance(e, str) and e for e in others):
                raise Refusal(400, "Missing participantEmails")
            everyone = [me] + [e for i, e in enumerate(others) if e != me and e not in others[:i]]
            if len(everyone) < 2:
                raise Refusal(400, "A conversation needs someone else")
            for t in self.conversations.values():
                if set(t.participants) == set(everyone):
                    t.hidden.discard(me)
                    return {"conversationId": t.id}
            t = Thread("dm", self.new_thread_id("c"))
            t.participants, t.hidden = everyone, set()
            for e in everyone:
                self.know(e)
            self.conversations[t.id] = t
            return {"conversationId": t.id}
        if len(rest) == 2 and rest[1] == "delete" and method == "POST":
            t = self.conversation(rest[0])
            user = need(body, "userEmail")
            if user not in t.participants:
                raise Refusal(403, "Not your conversation")
            t.hidden.add(user)
            return {"ok": True}
        return None

    def new_thread_id(self, prefix):
        while True:
            tid = "%s-%d" % (prefix, self.next_thread)
            self.next_thread += 1
            if tid not in self.conversations and tid not in self.channels:
                return tid

    def page(self, t, q):
        limit = as_int(q.get("limit", 50), "limit")
        if limit <= 0:
            raise Refusal(400, "Bad limit")
        roots = t.roots()
        if q.get("beforeId") not in (None, ""):
            before = as_int(q["beforeId"], "beforeId")
            roots = [m for m in roots if m["id"] < before]
        return [self.public_message(m) for m in roots[-limit:]]

    def list_dm(self, q):
        return self.page(self.conversation(q.get("conversationId") or ""), q)

    def post_dm(self, body):
        t = self.conversation(need(body, "conversationId"))
        sender = need(body, "senderEmail")
        if sender not in t.participants:
            raise Refusal(403, "Not your conversation")
        return self.post_message(t, sender, body)

    def post_message(self, t, sender, body):
        text = body.get("body", "")
        if not isinstance(text, str):
            raise Refusal(400, "Bad body")
        ids = body.get("attachmentIds") or []
        removed = body.get("removedUnfurlUrls") or []
        if not isinstance(ids, list) or not isinstance(removed, list):
            raise Refusal(400, "Bad attachmentIds or removedUnfurlUrls")
        atts = []
        for aid in ids:
            a = self.attachments.get(aid)
            if a is None or a["uploaderEmail"] != sender or a["sent"]:
                raise Refusal(400, "Unknown attachment %s" % aid)
            atts.append(a)
        if text.strip() == "" and not atts:
            raise Refusal(400, "A message needs a text or a file")
        reply_to = body.get("replyToId")
        root = None
        if reply_to is not None:
            found = self.messages[t.kind].get(as_int(reply_to, "replyToId"))
            if found is None or found[0] is not t:
                raise Refusal(404, "No such message")
            root = found[1]
            if root["replyToId"] is not None:
                root = self.messages[t.kind][root["replyToId"]][1]
        last = t.last()
        m = self.new_message(sender, text, max(now_ms(), last["createdAt"] if last else 0), root["id"] if root else None)
        m["id"] = self.next_id[t.kind]
        self.next_id[t.kind] += 1
        m["removedUnfurlUrls"] = [u for i, u in enumerate(removed) if isinstance(u, str) and u not in removed[:i]]
        for a in atts:
            a["sent"] = True
        m["attachments"] = atts
        if t.kind == "channel" and root is None:
            mentioned = body.get("mentionedEmails") or []
            m["mentionedEmails"] = [e for e in mentioned if isinstance(e, str)]
            m["mentionsEveryone"] = body.get("mentionsEveryone") is True
        t.messages.append(m)
        self.messages[t.kind][m["id"]] = (t, m)
        if root is not None:
            self.add_reply_to_root(root, m)
        t.read[sender] = m["id"]
        if t.kind == "dm":
            t.hidden.clear()
        live = self.public_message(m)
        if t.kind == "dm":
            live.update({"type": "chat_message", "conversationId": t.id})
        else:
            live.update({"type": "channel_message", "channelId": t.id})
            if root is None:
                live.update({"mentionedEmails": m["mentionedEmails"], "mentionsEveryone": m["mentionsEveryone"]})
        if root is not None:
            live.update({"replyToId": root["id"], "rootReplyCount": root["replyCount"], "rootLastReplyAt": root["lastReplyAt"]})
        self.push(self.audience(t), live)
        return {"id": m["id"], "createdAt": m["createdAt"], "attachments": [self.public_attachment(a) for a in atts],
                "removedUnfurlUrls": list(m["removedUnfurlUrls"])}

    def mark_read(self, t, user, up_to):
        if not self.may_see(t, user):
            raise Refusal(403, "Not your conversation" if t.kind == "dm" else "Not a member of that channel")
        up_to = as_int(up_to, "upToMessageId")
        t.read[user] = max(t.read.get(user, 0), up_to)
        return {"ok": True}

    # one message
    def message_action(self, kind, method, mid, action, q, body):
        try:
            found = self.messages[kind].get(int(mid))
        except ValueError:
            found = None
        if action not in ("edit", "delete", "react", "thread", "unfurl-remove"):
            return None
        if (method == "GET") != (action == "thread"):
            return None
        if found is None:
            raise Refusal(404, "No such message")
        t, m = found
        prefix = "chat" if kind == "dm" else "channel"
        key = {"conversationId": t.id} if kind == "dm" else {"channelId": t.id}
        if action == "thread":
            user = q.get("user")
            if not user:
                raise Refusal(400, "Missing user")
            if not self.may_see(t, user):
                raise Refusal(403, "Not yours to read")
            root = m if m["replyToId"] is None else self.messages[kind][m["replyToId"]][1]
            replies = [self.public_message(r) for r in t.messages if r["replyToId"] == root["id"]]
            return {"root": self.public_message(root), "replies": replies}
        who = need(body, "requesterEmail")
        if not self.may_see(t, who):
            raise Refusal(403, "Not yours to change")
        if action == "react":
            emoji = need(body, "emoji")
            if m["deletedAt"] is not None:
                raise Refusal(409, "That message was deleted")
            r = next((r for r in m["reactions"] if r["emoji"] == emoji), None)
            if r is None:
                m["reactions"].append({"emoji": emoji, "emails": [who]})
            elif who in r["emails"]:
                r["emails"].remove(who)
                if not r["emails"]:
                    m["reactions"].remove(r)
            else:
                r["emails"].append(who)
            reactions = [{"emoji": r["emoji"], "emails": list(r["emails"])} for r in m["reactions"]]
            self.push(self.audience(t), dict(key, type=prefix + "_reaction_changed", messageId=m["id"], reactions=reactions))
            return {"reactions": reactions}
        if not (m["senderEmail"] == who or kind == "channel" and self.is_admin(who)):
            raise Refusal(403, "Only its sender can change that message")
        if m["deletedAt"] is not None:
            raise Refusal(409, "That message was deleted")
        if action == "unfurl-remove":
            url = need(body, "url")
            if url not in m["removedUnfurlUrls"]:
                m["removedUnfurlUrls"].append(url)
            self.push(self.audience(t), dict(key, type=prefix + "_link_unfurl_removed", messageId=m["id"],
                                             removedUnfurlUrls=list(m["removedUnfurlUrls"])))
            return {"removedUnfurlUrls": list(m["removedUnfurlUrls"])}
        if action == "edit":
            text = body.get("body")
            if not isinstance(text, str) or text.strip() == "" and not m["attachments"]:
                raise Refusal(400, "A message needs a text")
            m["body"], m["editedAt"] = text, now_ms()
            answer = {"editedAt": m["editedAt"]}
        else:
            m["body"], m["deletedAt"], m["attachments"], m["reactions"] = "", now_ms(), [], []
            answer = {"deletedAt": m["deletedAt"]}
        self.push(self.audience(t), dict(key, type=prefix + "_message_updated", messageId=m["id"], id=m["id"], body=m["body"],
                                         editedAt=m["editedAt"], deletedAt=m["deletedAt"]))
        return answer

    # channels
    def channel(self, cid):
        t = self.channels.get(cid)
        if t is None:
            raise Refusal(404, "No such channel")
        return t

    def channel_fields(self, body, t=None):
        name = channel_name(need(body, "name"))
        if not name:
            raise Refusal(400, "Missing name")
        if any(c.name == name and c is not t for c in self.channels.values()):
            raise Refusal(409, "A channel named #%s already exists" % name)
        topic = body.get("topic") or ""
        if not isinstance(topic, str):
            raise Refusal(400, "Bad topic")
        return name, topic.strip(), body.get("isPrivate") is True

    def route_channels(self, method, rest, q, body):
        if not rest:
            if method == "GET":
                user = q.get("user")
                if not user:
                    raise Refusal(400, "Missing user")
                return [self.channel_record(t, user) for t in self.channels.values() if self.may_see(t, user)]
            if method == "POST":
                me = need(body, "requesterEmail")
                self.need_admin(me)
                t = Thread("channel", self.new_thread_id("ch"))
                t.name, t.topic, t.private = self.channel_fields(body)
                t.members = [me]
                self.channels[t.id] = t
                return {"channelId": t.id}
            return None
        t = self.channel(rest[0])
        action = rest[1] if len(rest) == 2 else None
        if action == "messages":
            if method == "GET":
                user = q.get("user")
                if not user:
                    raise Refusal(400, "Missing user")
                if not self.may_see(t, user):
                    raise Refusal(403, "Not a member of that channel")
                return self.page(t, q)
            if method == "POST":
                sender = need(body, "senderEmail")
                if sender not in t.members:
                    if t.private:
                        raise Refusal(403, "Not a member of that channel")
                    t.members.append(sender)
                return self.post_message(t, sender, body)
            return None
        if action == "members" and method == "GET":
            return [self.person(e) for e in t.members]
        if method != "POST" or action is None:
            return None
        if action == "join":
            user = need(body, "userEmail")
            if t.private and user not in t.members:
                raise Refusal(403, "That channel is private")
            if user not in t.members:
                t.members.append(user)
                self.know(user)
                self.push(self.audience(t), {"type": "channel_membership_changed", "channelId": t.id, "memberEmail": user,
                                             "action": "add"})
            return {"ok": True}
        if action == "read":
            return self.mark_read(t, need(body, "userEmail"), body.get("upToMessageId"))
        me = need(body, "requesterEmail")
        self.need_admin(me)
        if action == "update":
            heard = self.listing_audience(t)
            t.name, t.topic, t.private = self.channel_fields(body, t)
            after = self.listing_audience(t)
            self.push(None if heard is None or after is None else heard | after,
                      {"type": "channel_updated", "channelId": t.id, "name": t.name, "topic": t.topic, "isPrivate": t.private})
            return {"name": t.name}
        if action == "delete":
            heard = self.listing_audience(t)
            for m in t.messages:
                self.messages["channel"].pop(m["id"], None)
            del self.channels[t.id]
            self.push(heard, {"type": "channel_deleted", "channelId": t.id})
            return {"ok": True}
        if action == "clear":
            for m in t.messages:
                self.messages["channel"].pop(m["id"], None)
            t.messages = []
            self.push(self.audience(t), {"type": "channel_cleared", "channelId": t.id})
            return {"ok": True}
        if action == "members":
            member = need(body, "memberEmail")
            change = body.get("action")
            if change not in ("add", "remove"):
                raise Refusal(400, "Bad action")
            heard = self.audience(t) | {member}
            if change == "add" and member not in t.members:
                t.members.append(member)
                self.know(member)
            elif change == "remove" and member in t.members:
                t.members.remove(member)
            self.push(heard, {"type": "channel_membership_changed", "channelId": t.id, "memberEmail": member, "action": change})
            return {"ok": True}
        return None

    def change_admin(self, body):
        me = need(body, "requesterEmail")
        target = need(body, "targetEmail")
        change = body.get("action")
        if change not in ("add", "remove"):
            raise Refusal(400, "Bad action")
        if not (self.is_admin(me) or not self.admins and change == "add" and target == me):
            raise Refusal(403, "Only Sync admins can do that")
        if change == "add" and target not in self.admins:
            self.admins.append(target)
            self.know(target)
        elif change == "remove" and target in self.admins:
            if len(self.admins) == 1:
                raise Refusal(400, "The last admin stays")
            self.admins.remove(target)
        self.push(None, {"type": "admins_changed"})
        return {"ok": True}

    # search
    def search(self, q):
        user = q.get("user")
        if not user:
            raise Refusal(400, "Missing user")
        limit = as_int(q.get("limit", SEARCH_PAGE), "limit")
        start = as_int(q.get("cursor") or 0, "cursor")
        in_channel = in_dm = sender = None
        terms = []
        for word in (q.get("q") or "").split():
            low = word.lower()
            if low.startswith("in:@") and len(word) > 4:
                in_dm = word[4:]
            elif low.startswith("in:#") and len(word) > 4:
                in_channel = word[4:].lower()
            elif low.startswith("in:") and len(word) > 3:
                in_channel = word[3:].lower()
            elif low.startswith("from:") and len(word) > 5:
                sender = word[5:].lstrip("@")
            elif low not in terms:
                terms.append(low)
        if not terms and in_channel is in_dm is sender is None:
            return {"results": [], "nextCursor": None, "terms": []}
        hits = []
        threads = [t for t in self.conversations.values() if in_channel is None] + \
                  [t for t in self.channels.values() if in_dm is None]
        for t in threads:
            if not self.may_see(t, user):
                continue
            if t.kind == "channel" and in_channel is not None and t.name != in_channel:
                continue
            if t.kind == "dm" and in_dm is not None and not any(self.matches_person(e, in_dm) for e in t.participants if e != user):
                continue
            for m in t.messages:
                if m["deletedAt"] is not None or sender is not None and not self.matches_person(m["senderEmail"], sender):
                    continue
                text = " ".join([m["body"]] + [a["fileName"] for a in m["attachments"]]).lower()
                if all(term in text for term in terms):
                    hits.append((t, m))
        hits.sort(key=lambda h: (h[1]["createdAt"], h[1]["id"]), reverse=True)
        page = hits[start:start + limit]
        results = []
        for t, m in page:
            r = {"kind": t.kind, "messageId": m["id"], "senderName": self.name_of(m["senderEmail"]), "senderEmail": m["senderEmail"],
                 "createdAt": m["createdAt"], "body": m["body"], "replyToId": m["replyToId"]}
            if t.kind == "dm":
                r.update({"conversationId": t.id, "channelId": None, "channelName": None,
                          "otherParticipants": [self.person(e) for e in t.participants if e != user]})
            else:
                r.update({"channelId": t.id, "channelName": t.name, "conversationId": None, "otherParticipants": []})
            results.append(r)
        more = start + limit < len(hits)
        return {"results": results, "nextCursor": str(start + limit) if more else None, "terms": terms}

    # attachments
    def route_attachments(self, method, rest, q, body, raw, length):
        if not rest and method == "POST":
            uploader = q.get("uploaderEmail")
            name = q.get("name")
            if not uploader or not name:
                raise Refusal(400, "Missing uploaderEmail or name")
            if length > self.attachment_limit:
                raise Refusal(413, "That file is too large")
            aid = "att-%d" % self.next_attachment
            self.next_attachment += 1
            self.attachments[aid] = {"id": aid, "fileName": name, "mimeType": q.get("type") or "application/octet-stream",
                                     "sizeBytes": len(raw), "data": raw, "uploaderEmail": uploader, "sent": False}
            return {"id": aid}
        if len(rest) == 1 and method == "GET":
            a = self.attachments.get(rest[0])
            if a is None:
                raise Refusal(404, "No such attachment")
            user = q.get("user")
            if not user:
                raise Refusal(400, "Missing user")
            if a["uploaderEmail"] != user and not self.attachment_visible(a, user):
                raise Refusal(403, "Not yours to see")
            return Raw(a["data"], a["mimeType"], a["fileName"] if q.get("download") == "1" else None)
        if len(rest) == 2 and rest[1] == "delete" and method == "POST":
            a = self.attachments.get(rest[0])
            if a is None:
                raise Refusal(404, "No such attachment")
            if a["uploaderEmail"] != need(body, "requesterEmail"):
                raise Refusal(403, "Not your attachment")
            if a["sent"]:
                raise Refusal(409, "That file was sent in a message")
            del self.attachments[a["id"]]
            return {"ok": True}
        return None

    def attachment_visible(self, a, user):
        for kind in ("dm", "channel"):
            for t, m in self.messages[kind].values():
                if any(x is a for x in m["attachments"]) and self.may_see(t, user):
                    return True
        return False

    # the whole state, for a test to read
    def dump(self):
        def thread(t):
            out = {"id": t.id, "messages": [dict(self.public_message(m), mentionedEmails=m["mentionedEmails"],
                                                 mentionsEveryone=m["mentionsEveryone"]) for m in t.messages], "read": dict(t.read)}
            if t.kind == "dm":
                out.update({"participants": list(t.participants), "hidden": sorted(t.hidden)})
            else:
                out.update({"name": t.name, "topic": t.topic, "isPrivate": t.private, "members": list(t.members)})
            return out
        return {"people": list(self.people.values()), "admins": list(self.admins),
                "conversations": [thread(t) for t in self.conversations.values()],
                "channels": [thread(t) for t in self.channels.values()],
                "attachments": [dict(self.public_attachment(a), uploaderEmail=a["uploaderEmail"], sent=a["sent"])
                                for a in self.attachments.values()]}

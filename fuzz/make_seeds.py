#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/ from the test fixtures and a few hand-made samples.

Run from anywhere; it rewrites fuzz/corpus/<target>/ for every target below. Room protocol
seeds are encoded with protoc from their text form. Entries whose name starts with "found-" are
inputs that once broke a parser: they are kept as they are and replayed by every CI run."""

import json
import os
import pathlib
import shutil
import struct
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests/chatcore_kit/models/fixtures"
CORPUS = ROOT / "fuzz/corpus"


def put(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    (folder / name).write_bytes(data)


def clear(target):
    folder = CORPUS / target
    if folder.exists():
        for f in folder.iterdir():
            if not f.name.startswith("found-"):
                f.unlink()


def fixture(name):
    return json.loads((FIXTURES / name).read_text())


def compact(v):
    return json.dumps(v, ensure_ascii=False, separators=(",", ":"))


# --- the channel codec -------------------------------------------------------------------

def size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfe" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<I", n)


def enc(v, out):
    if v is None:
        out += b"\x00"
    elif v is True:
        out += b"\x01"
    elif v is False:
        out += b"\x02"
    elif isinstance(v, int):
        if -2**31 <= v < 2**31:
            out += b"\x03" + struct.pack("<i", v)
        else:
            out += b"\x04" + struct.pack("<q", v)
    elif isinstance(v, float):
        out += b"\x06"
        while len(out) % 8:
            out += b"\x00"
        out += struct.pack("<d", v)
    elif isinstance(v, str):
        b = v.encode()
        out += b"\x07" + size(len(b)) + b
    elif isinstance(v, bytes):
        out += b"\x08" + size(len(v)) + v
    elif isinstance(v, list):
        out += b"\x0c" + size(len(v))
        for e in v:
            enc(e, out)
    elif isinstance(v, dict):
        out += b"\x0d" + size(len(v))
        for k, e in v.items():
            enc(k, out)
            enc(e, out)
    return out


def encode(v):
    return bytes(enc(v, bytearray()))


def method_call(name, args):
    out = bytearray()
    enc(name, out)
    enc(args, out)
    return bytes(out)


def typed_list(kind, width, fmt, values):
    out = bytearray([kind]) + size(len(values))
    while len(out) % width:
        out += b"\x00"
    for v in values:
        out += struct.pack("<" + fmt, v)
    return bytes(out)


def codec():
    clear("codec")
    put("codec", "scalars", encode([None, True, False, 7, -2**40, 1.5, "文字", b"\x01\x02"]))
    put("codec", "map", encode({"a": 1, "b": [1, 2, {"c": None}], "d": {"e": "f"}}))
    put("codec", "method_call", method_call("sendMessage", {"message": "{}", "userID": "u1"}))
    put("codec", "success", b"\x00" + encode({"ok": True}))
    put("codec", "error", b"\x01" + encode("-1") + encode("bad") + encode({"code": 3}))
    put("codec", "int32_list", typed_list(9, 4, "i", [1, -2, 3]))
    put("codec", "int64_list", typed_list(10, 8, "q", [1, -2**40]))
    put("codec", "float64_list", typed_list(11, 8, "d", [0.5, -1.25]))
    put("codec", "float32_list", typed_list(14, 4, "f", [0.5, 2.0]))
    put("codec", "long_string", encode("x" * 300))


# --- IM records and the bridge -----------------------------------------------------------

RECORDS = [
    ("message_", 0), ("conversation_info", 1), ("group_info", 2), ("group_members_info", 3),
    ("group_application_info", 4), ("user_info", 5), ("public_user_info", 6),
    ("user_status_info", 7), ("friend_info", 8), ("blacklist_info", 9),
    ("friend_application_info", 10), ("search_result", 11), ("read_receipt_info", 12),
    ("revoked_info", 13), ("advanced_message", 14), ("input_status_changed_data", 15),
]


def kind_of(name):
    for prefix, kind in RECORDS:
        if name == prefix + ".json" or (prefix.endswith("_") and name.startswith(prefix)):
            return kind
    return None


def im_records():
    clear("im_records")
    for f in sorted(FIXTURES.glob("*.json")):
        kind = kind_of(f.name)
        if kind is None:
            continue
        text = compact(json.loads(f.read_text()))
        put("im_records", f.stem, bytes([kind]) + text.encode())
        put("im_records", f.stem + ".list", bytes([kind | 0x80]) + ("[" + text + "]").encode())


def bridge():
    clear("imcore_bridge")
    msg = compact(fixture("message_text.json"))
    conv = compact(fixture("conversation_info.json"))
    group = compact(fixture("group_info.json"))
    put("imcore_bridge", "answer", b"\x00" + json.dumps(msg).encode())
    put("imcore_bridge", "error", b"\x01" + compact({"code": 1004, "msg": "失败"}).encode())
    put("imcore_bridge", "error_plain", b"\x01not json")
    events = {
        "new_message": ("advancedMsgListener", "onRecvNewMessage", {"message": msg}),
        "revoked": ("advancedMsgListener", "onNewRecvMessageRevoked",
                    {"messageRevoked": compact(fixture("revoked_info.json"))}),
        "receipts": ("advancedMsgListener", "onRecvC2CReadReceipt",
                     {"msgReceiptList": "[" + compact(fixture("read_receipt_info.json")) + "]"}),
        "conversations": ("conversationListener", "onConversationChanged", "[" + conv + "]"),
        "unread": ("conversationListener", "onTotalUnreadMessageCountChanged", 5),
        "typing": ("conversationListener", "onConversationUserInputStatusChanged",
                   compact(fixture("input_status_changed_data.json"))),
        "group": ("groupListener", "onGroupInfoChanged", group),
        "member": ("groupListener", "onGroupMemberAdded",
                   compact(fixture("group_members_info.json"))),
        "self": ("userListener", "onSelfInfoUpdated", compact(fixture("user_info.json"))),
        "friend": ("friendListener", "onFriendAdded", compact(fixture("friend_info.json"))),
        "progress": ("msgSendProgressListener", "onProgress",
                     {"clientMsgID": "c1", "progress": 50}),
        "business": ("customBusinessListener", "onRecvCustomBusinessMessage", "{\"k\":1}"),
    }
    for name, (method, kind, data) in events.items():
        event = {"method": method, "arguments": {"type": kind, "data": data}}
        put("imcore_bridge", "event_" + name, b"\x02" + compact(event).encode())
    failed = {"method": "connectListener",
              "arguments": {"type": "onConnectFailed", "errCode": 3, "errMsg": "x"}}
    put("imcore_bridge", "event_connect_failed", b"\x02" + compact(failed).encode())


def message_preview():
    clear("message_preview")
    for f in sorted(FIXTURES.glob("message_*.json")):
        text = compact(json.loads(f.read_text())).encode()
        put("message_preview", f.stem + ".single", b"\x00" + text)
        put("message_preview", f.stem + ".group", b"\x01" + text)
    call = fixture("message_custom.json")
    call["customElem"] = {"data": compact({"t": "sarn_gcallrec", "kind": "end", "media": "audio",
                                           "name": "", "dur": 65, "n": 3})}
    put("message_preview", "call_record.group", b"\x03" + compact(call).encode())


# --- app parsers -------------------------------------------------------------------------

def translation_payload():
    clear("translation_payload")
    put("translation_payload", "plain", compact({"type": "translation", "origin": "m1",
        "source": "zh", "translations": {"en": "Hello", "th": "สวัสดี"}}))
    put("translation_payload", "no_source", compact({"type": "translation", "origin": "m2",
        "source": None, "translations": {"nl": "Hallo"}}))
    put("translation_payload", "other_kinds", compact({"type": "translation", "origin": "m3",
        "translations": {"en": 5, "my": [1, {"a": None}], "th": True}}))
    # Text values nested far past the readers' limit: writing them back as text once ran out of
    # stack.
    deep = 30000
    put("translation_payload", "deep_value",
        '{"type":"translation","origin":"m4","translations":{"en":' + "[" * deep + "]" * deep +
        "}}")


def call_bodies():
    clear("call_bodies")
    put("call_bodies", "invite", compact({"t": "sarn_call", "op": "invite", "id": "0b6f",
                                          "media": "video", "name": "阿明"}))
    put("call_bodies", "record", compact({"t": "sarn_callrec", "media": "audio",
                                          "result": "ok", "dur": 125}))
    put("call_bodies", "group_start", compact({"t": "sarn_gcall", "op": "start", "id": "g1",
        "group": "grp", "media": "audio", "name": "Ann", "gname": "Team", "inv": ["a", "b"]}))
    put("call_bodies", "group_record", compact({"t": "sarn_gcallrec", "kind": "end",
        "media": "video", "name": "", "dur": 3725, "n": 4}))
    put("call_bodies", "huge_duration", compact({"t": "sarn_callrec", "dur": 9.3e18}))


def jpeg(orientation, little):
    order = b"II" if little else b"MM"
    p16 = (lambda v: struct.pack("<H", v)) if little else (lambda v: struct.pack(">H", v))
    p32 = (lambda v: struct.pack("<I", v)) if little else (lambda v: struct.pack(">I", v))
    tiff = order + p16(42) + p32(8) + p16(1) + p16(0x0112) + p16(3) + p32(1) + \
        p16(orientation) + b"\x00\x00" + p32(0)
    app1 = b"Exif\x00\x00" + tiff
    return b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xff\xd9"


def exif():
    clear("exif")
    put("exif", "big_6", jpeg(6, False))
    put("exif", "little_8", jpeg(8, True))
    put("exif", "app0_then_exif", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01"
        b"\x00\x00" + jpeg(3, False)[2:])
    put("exif", "no_exif", b"\xff\xd8\xff\xdb\x00\x04\x00\x00\xff\xd9")


def diagnostics_log():
    clear("diagnostics_log")
    lines = [
        {"t": "2025-01-02T03:04:05.123Z", "p": "login.chat", "r": "ok", "ms": 120},
        {"t": "2025-01-02T03:04:06.000001Z", "p": "im.connect", "r": "fail", "c": "timeout",
         "n": 7, "ms": 3000},
        {"t": "not a time", "p": "x", "r": "y"},
    ]
    put("diagnostics_log", "log", "\n".join(compact(l) for l in lines) + "\n{broken\n\n")


def drafts():
    clear("drafts")
    put("drafts", "two", compact({"u:alice": "see you", "g:team": "会议 10 点"}))
    put("drafts", "odd", compact({"u:a": "", "u:b": 5, "u:c": None, "u:d": "ok"}))


def prefs():
    clear("prefs")
    put("prefs", "values", '[General]\na="text"\nsound.on=true\nlang="th"\ncount=42\n'
        'ratio=0.5\nlist="[\\"a\\",\\"b\\"]"\ndrafts.u="{\\"u:a\\":\\"x\\"}"\n')
    put("prefs", "escaped_keys", '[General]\na%2Fb="1"\nc%5Cd=2\n%25="x"\n[group]\nk=1\n')


def share_in():
    clear("share_in")
    put("share_in", "text_and_files", b"\x00" + encode({"text": "看这个",
        "files": ["/tmp/share_in/a.jpg", "/tmp/share_in/b.pdf"]}))
    put("share_in", "empty", b"\x00" + encode(None))
    put("share_in", "error", b"\x01" + encode("unavailable") + encode(None) + encode(None))


# --- room protocol -----------------------------------------------------------------------

SDP = ("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
       "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n"
       "a=msid:stream track-a\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10\r\n"
       "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
       "m=video 9 UDP/TLS/RTP/SAVPF 96 98\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
       "a=msid:stream track\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:98 VP9/90000\r\n"
       "a=fmtp:98 profile-id=0\r\na=rtcp-fb:96 nack\r\n"
       "a=extmap:2/sendonly http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n")


def protoc(message, text):
    out = subprocess.run(["protoc", "-I" + str(ROOT), "--encode=roomproto." + message,
                          "roomwire/src/proto/signal_envelopes.proto",
                          "roomwire/src/proto/data_packet.proto"],
                         input=text.encode(), capture_output=True, cwd=ROOT, check=True)
    return out.stdout


def room_signal():
    clear("room_signal")
    sdp = json.dumps(SDP)
    cand = json.dumps(compact({"candidate": "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ "
                                            "host", "sdpMid": "0", "sdpMLineIndex": 0}))
    seeds = {
        "join": 'join { room { sid: "RM_1" name: "call" turn_password: "secret" } '
                'participant { sid: "PA_1" identity: "me" } server_version: "1.0" }',
        "answer": 'answer { type: "answer" sdp: ' + sdp + ' }',
        "offer": 'offer { type: "offer" sdp: ' + sdp + ' id: 3 }',
        "trickle": 'trickle { candidate_init: ' + cand + ' }',
        "speakers": 'speakers_changed { speakers { sid: "PA_2" level: 0.5 active: true } }',
        "quality": 'connection_quality { updates { participant_sid: "PA_2" score: 4.5 } }',
        "update": 'update { participants { sid: "PA_2" identity: "peer" } }',
        "token": 'refresh_token: "token"',
        "pong": 'pong: 12345',
    }
    for name, text in seeds.items():
        put("room_signal", name, protoc("SignalResponse", text))


def room_data_packet():
    clear("room_data_packet")
    seeds = {
        "user": 'kind: RELIABLE participant_identity: "peer" sequence: 3 participant_sid: "PA_2" '
                'user { payload: "hello" topic: "chat" }',
        "speaker": 'speaker { speakers { sid: "PA_2" level: 0.8 active: true } }',
        "rpc_request": 'rpc_request { id: "r1" method: "greet" payload: "{}" '
                       'response_timeout_ms: 5000 version: 1 }',
        "rpc_response": 'rpc_response { request_id: "r1" payload: "ok" }',
        "rpc_error": 'rpc_response { request_id: "r1" error { code: 1500 message: "x" } }',
        "rpc_ack": 'rpc_ack { request_id: "r1" }',
        "dtmf": 'sip_dtmf { code: 5 digit: "5" }',
        "transcription": 'transcription { transcribed_participant_identity: "peer" track_id: '
                         '"TR_1" segments { id: "s1" text: "hi" final: true } }',
        "stream_header": 'stream_header { stream_id: "s1" topic: "files" mime_type: "text/plain" '
                         'total_length: 5 text_header { } }',
        "stream_chunk": 'stream_chunk { stream_id: "s1" chunk_index: 0 content: "hello" }',
        "stream_trailer": 'stream_trailer { stream_id: "s1" reason: "done" }',
    }
    for name, text in seeds.items():
        put("room_data_packet", name, protoc("DataPacket", text))


def sdp():
    clear("sdp")
    put("sdp", "offer", SDP)
    put("sdp", "svc", SDP.replace("VP8/90000", "AV1/90000").replace("VP9", "H264"))
    put("sdp", "lf_only", SDP.replace("\r\n", "\n"))


# --- the local server --------------------------------------------------------------------

def http_request(method, target, body=b"", headers=()):
    head = [f"{method} {target} HTTP/1.1", "Host: 127.0.0.1"] + list(headers)
    if body:
        head.append(f"Content-Length: {len(body)}")
    if isinstance(body, str):
        body = body.encode()
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


def localstack_request():
    clear("localstack_request")
    token = ["Authorization: Bearer @", "Content-Type: application/json"]
    digest = "0123456789abcdef0123456789abcdef"
    samples = {
        "login": http_request("POST", "/account/login",
                              compact({"email": "anna@demo.local", "password": digest})),
        "register": http_request("POST", "/account/register", compact(
            {"user": {"phoneNumber": "13912345678", "password": digest, "nickname": "N"},
             "verifyCode": "135790"})),
        "users-info": http_request("POST", "/user/get_users_info",
                                   compact({"userIDs": ["10002", "10003"]}), ["token: @"]),
        "directory": http_request("GET", "/v1/directory", headers=token),
        "remarks": http_request("PUT", "/v1/remarks", compact({"remarks": {"10002": "A"}}),
                                token),
        "announcement-read": http_request("POST", "/v1/announcements/1/read", headers=token),
        "translations": http_request("GET", "/v1/messages/a%2Fb/translations", headers=token),
        "translate": http_request("POST", "/v1/translate", compact(
            {"serverMsgId": "s1", "targets": ["nl", "en"]}), token),
        "consent": http_request("PUT", "/v1/me/translation-consent",
                                compact({"version": "2025-01", "accepted": True}), token),
        "lang": http_request("POST", "/v1/me/lang", compact({"lang": "th"}), token),
        "upload": http_request("PUT", "/v1/files?name=a%20b.png", b"\x89PNG\r\n\x1a\n", token),
        "download": http_request("GET", "/files/ABCDEFGHJKLMNPQRSTUVWXYZ/a.png"),
        "access-request": http_request("POST", "/v1/access-request", compact(
            {"name": "A", "email": "a@b.test", "org": "Org", "lang": "en", "note": ""})),
        "deep": http_request("PUT", "/v1/remarks", "[" * 100 + "]" * 100, token),
        "lengths": b"PUT /v1/remarks HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 7\r\n"
                   b"Authorization: Bearer @\r\n\r\n{}",
    }
    for name, data in samples.items():
        put("localstack_request", name, data)


# --- dictionaries ------------------------------------------------------------------------

JSON_TOKENS = ['"', ':', ',', '{', '}', '[', ']', 'null', 'true', 'false', '0', '-1', '1e400',
               '9223372036854775807', '18446744073709551616', '0.5', '\\u0000', '\\ud800']


def quoted_literals(paths):
    """Every short identifier-like string literal of the given sources: the JSON keys and the
    fixed values they read."""
    import re
    found = set()
    for path in paths:
        for lit in re.findall(r'"([A-Za-z_][A-Za-z0-9_.]{0,40})"', path.read_text()):
            found.add(lit)
    return sorted(found)


def write_dict(target, entries):
    folder = ROOT / "fuzz/dict"
    folder.mkdir(parents=True, exist_ok=True)
    lines = []
    for e in entries:
        data = e if isinstance(e, bytes) else e.encode()
        text = "".join(chr(b) if 0x20 <= b < 0x7F and chr(b) not in '"\\' else "\\x%02x" % b
                       for b in data)
        lines.append('"' + text + '"')
    (folder / (target + ".dict")).write_text("\n".join(lines) + "\n")


def proto_tags(max_field):
    """Tag bytes of every field number up to `max_field` in each wire type used (varint,
    fixed64, length-delimited, fixed32)."""
    tags = []
    for field in range(1, max_field + 1):
        for wire in (0, 1, 2, 5):
            v = (field << 3) | wire
            out = bytearray()
            while True:
                b = v & 0x7F
                v >>= 7
                out.append(b | (0x80 if v else 0))
                if not v:
                    break
            tags.append(bytes(out))
    return tags


def dictionaries():
    models = sorted((ROOT / "chatcore_kit/src/models").glob("*.cpp"))
    manager = [ROOT / "chatcore_kit/src/manager/im_manager.cpp"]
    record_keys = quoted_literals(models)
    write_dict("im_records", JSON_TOKENS + ['"%s"' % k for k in record_keys])
    write_dict("imcore_bridge", JSON_TOKENS + ['"%s"' % k for k in
                                               record_keys + quoted_literals(manager)] +
               ['\\"%s\\"' % k for k in record_keys])
    write_dict("message_preview", JSON_TOKENS + ['"%s"' % k for k in record_keys] +
               ['\\"%s\\"' % k for k in quoted_literals([ROOT / "app/text/message_preview.cpp"])])
    write_dict("translation_payload", JSON_TOKENS + ['"type"', '"translation"', '"origin"',
               '"source"', '"translations"', '"en"', '"zh"'])
    write_dict("call_bodies", JSON_TOKENS + ['"%s"' % k for k in quoted_literals(
        [ROOT / "app/calls/call_messages.cpp"])] + ['"sarn_call"', '"sarn_callrec"',
                                                     '"sarn_gcall"', '"sarn_gcallrec"'])
    write_dict("diagnostics_log", JSON_TOKENS + ['"t"', '"p"', '"r"', '"c"', '"n"', '"ms"',
               '"2025-01-02T03:04:05Z"', '.123456Z', '\n'])
    write_dict("drafts", JSON_TOKENS + ['"u:', '"g:'])
    write_dict("prefs", ['[General]', '\n', '=', '"', '\\"', '%2F', '%5C', '%25', '[', ']',
                         'true', 'false', '1.5', '@ByteArray(', '@Variant(', ';', ','])
    write_dict("localstack_request", JSON_TOKENS + [
        "GET ", "POST ", "PUT ", "DELETE ", " HTTP/1.1", "\r\n", "\r\n\r\n", "Content-Length: ",
        "Authorization: Bearer @", "token: @", "Transfer-Encoding: chunked", "%2F", "%00", "?",
        "&", "=", "/v1/", "/files/", "/account/", "/user/"] + ['"%s"' % k for k in quoted_literals(
            [ROOT / "localstack/server/routes_side.cpp",
             ROOT / "localstack/server/routes_account.cpp"])])
    write_dict("codec", [bytes([t]) for t in range(15)] + [b"\xfe", b"\xff", b"\xff\xff\xff\x7f"])
    write_dict("share_in", [bytes([t]) for t in range(15)] + ["text", "files"])
    write_dict("exif", [b"\xff\xd8", b"\xff\xe1", b"\xff\xda", b"\xff\xd9", b"Exif\x00\x00",
                        b"II*\x00", b"MM\x00*", b"\x01\x12", b"\x12\x01"])
    write_dict("room_signal", proto_tags(31) + ["candidate", "sdpMid", "sdpMLineIndex", "{", "}",
                                                "offer", "answer"])
    write_dict("room_data_packet", proto_tags(18))
    write_dict("sdp", ["v=0", "m=video ", "m=audio ", "a=mid:", "a=msid:", "a=rtpmap:",
                       "a=fmtp:", "a=extmap:", "a=rtcp-fb:", "a=sendonly", "a=recvonly",
                       "a=inactive", "VP9/90000", "AV1/90000", "H264/90000", "\r\n",
                       "x-google-start-bitrate=", "/sendrecv"])


if __name__ == "__main__":
    dictionaries()
    for make in (codec, im_records, bridge, message_preview, translation_payload, call_bodies, exif,
                 diagnostics_log, drafts, prefs, share_in, room_signal, room_data_packet, sdp,
                 localstack_request):
        make()

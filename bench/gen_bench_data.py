#!/usr/bin/env python3
"""Deterministic benchmark inputs: a mixed-traffic capture and rule files in the Snort text syntax.

  gen_bench_data.py capture OUT.pcap [--frames N] [--seed S]
  gen_bench_data.py rules OUT.rules --count N [--seed S]

The same seed always gives the same bytes. The capture mixes TCP conversations (HTTP-like text
and binary payloads), DNS over UDP, other UDP, ICMP echo and ARP; frames are 60 to 1514 bytes,
addresses mix the internal prefix 192.168.1.x with external ones. Rule contents are mostly
strings that do not occur in the traffic; a few of them are planted in a small share of the
frames so that the matcher has real hits to report.
"""

import argparse
import random
import struct
import sys

# Strings that a few frames carry and a few rules look for (the "some contents do occur" part).
PLANTED = [
    b"/etc/passwd", b"cmd.exe", b"../../../", b"SELECT * FROM users", b"<script>alert(",
    b"/bin/sh", b"\x90\x90\x90\x90\x90\x90\x90\x90", b"aaaaaaaaaaaaaaaaaaaaa", b"wget http://",
    b"USER anonymous", b"PASS guest", b"union select", b"\x00\x01\x86\xa5", b"root:x:0:0",
]
# Text the HTTP-like payloads are made of; common rules look for some of these too.
WORDS = (
    "the of and to in is you that it he was for on are as with his they at be this from have or "
    "by one had not but what all were when we there can an your which their said if do will each "
    "about how up out them then she many some so these would other into has more her two like him "
    "see time could no make than first been its who now people my made over did down only way find "
    "use may water long little very after words called just where most know get through back much "
    "before go good new write our used me man too any day same right look think also around another "
    "came come work three word must because does part even place well such here take why things "
    "help put years different away again off went old number great tell men say small every found "
    "still between name should home big give air line set own under read last never us left end "
    "along while might next sound below saw something thought both few those always looked show "
    "large often together asked house don't world going want school important until form food keep"
).split()
HOSTS = ["www.example.com", "cdn.example.net", "api.example.org", "mail.example.com",
         "update.example.net", "static.example.org", "news.example.com", "shop.example.net"]
AGENTS = ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:109.0) Gecko/20100101 Firefox/115.0",
          "curl/7.88.1", "Wget/1.21.3", "python-requests/2.31.0"]
PATHS = ["/", "/index.html", "/images/logo.png", "/css/site.css", "/js/app.js", "/api/v1/items",
         "/login", "/search?q=weather", "/news/today.html", "/downloads/file.zip"]
TCP_SERVICES = [(80, 0.45, "http"), (8080, 0.05, "http"), (443, 0.2, "bin"), (22, 0.06, "bin"),
                (25, 0.05, "text"), (21, 0.04, "text"), (445, 0.08, "bin"), (3306, 0.04, "bin"),
                (6667, 0.03, "text")]

MAX_FRAME = 1514
MAX_PAYLOAD_TCP = MAX_FRAME - 54
MAX_PAYLOAD_UDP = MAX_FRAME - 42


class Capture:
    """Writes a classic little-endian pcap file, microsecond stamps, link type Ethernet."""

    def __init__(self, out, rng):
        self.out = out
        self.rng = rng
        self.count = 0
        self.sec = 1_700_000_000
        self.usec = 0
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))

    def frame(self, data):
        if len(data) < 60:
            data = data + bytes(60 - len(data))
        assert len(data) <= MAX_FRAME
        self.usec += self.rng.randint(5, 400)
        if self.usec >= 1_000_000:
            self.sec += self.usec // 1_000_000
            self.usec %= 1_000_000
        self.out.write(struct.pack("<IIII", self.sec, self.usec, len(data), len(data)))
        self.out.write(data)
        self.count += 1


def mac(n):
    return bytes([0x02, 0x00, 0x00, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF])


def ip_bytes(text):
    return bytes(int(p) for p in text.split("."))


def ether(src_ip, dst_ip, ethertype=0x0800):
    return mac(sum(ip_bytes(dst_ip))) + mac(sum(ip_bytes(src_ip))) + struct.pack(">H", ethertype)


def ipv4(src, dst, proto, payload, ttl):
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0x1234, 0x4000, ttl, proto,
                         0, ip_bytes(src), ip_bytes(dst))
    return header + payload


def tcp(sport, dport, seq, ack, flags, payload):
    return struct.pack(">HHIIBBHHH", sport, dport, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF, 0x50, flags,
                       64240, 0, 0) + payload


def udp(sport, dport, payload):
    return struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload


class Traffic:
    def __init__(self, rng, cap):
        self.rng = rng
        self.cap = cap
        self.text_pool = [self.make_text(rng.randint(200, 3000)) for _ in range(64)]

    def make_text(self, size):
        words = []
        n = 0
        while n < size:
            w = self.rng.choice(WORDS)
            words.append(w)
            n += len(w) + 1
        return (" ".join(words)).encode()[:size]

    def internal(self):
        return "192.168.1.%d" % self.rng.randint(2, 254)

    def external(self):
        r = self.rng
        return "%d.%d.%d.%d" % (r.choice([8, 23, 31, 52, 64, 81, 93, 104, 142, 151, 172, 185, 203]),
                                r.randint(0, 255), r.randint(0, 255), r.randint(1, 254))

    def ttl(self):
        return self.rng.choice([64, 64, 64, 128, 128, 57, 58, 63, 115, 240, 250])

    def planted(self, p):
        return self.rng.choice(PLANTED) if self.rng.random() < p else b""

    def text_payload(self, size):
        block = self.rng.choice(self.text_pool)
        start = self.rng.randint(0, max(0, len(block) - 1))
        out = (block[start:] + b" " + block)[:size]
        plant = self.planted(0.01)
        if plant and len(out) > len(plant):
            at = self.rng.randint(0, len(out) - len(plant))
            out = out[:at] + plant + out[at + len(plant):]
        return out

    def http_request(self, host):
        r = self.rng
        path = r.choice(PATHS)
        plant = self.planted(0.02)
        if plant:
            path = "/cgi-bin/view?file=" + plant.decode("latin-1")
        lines = ["%s %s HTTP/1.1" % (r.choice(["GET", "GET", "GET", "POST"]), path),
                 "Host: %s" % host, "User-Agent: %s" % r.choice(AGENTS), "Accept: */*",
                 "Accept-Encoding: gzip, deflate", "Connection: keep-alive"]
        if r.random() < 0.3:
            lines.append("Cookie: session=%016x" % r.getrandbits(64))
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def http_response_head(self, length):
        r = self.rng
        status = r.choice(["200 OK"] * 8 + ["304 Not Modified", "404 Not Found"])
        return ("HTTP/1.1 %s\r\nServer: webserver/2.4\r\nContent-Type: text/html\r\n"
                "Content-Length: %d\r\n\r\n<html><body>" % (status, length)).encode()

    def tcp_conversation(self):
        r = self.rng
        x = r.random()
        acc = 0.0
        port, kind = 80, "http"
        for p, w, k in TCP_SERVICES:
            acc += w
            if x < acc:
                port, kind = p, k
                break
        if r.random() < 0.6:
            client, server = self.internal(), self.external()
        else:
            client, server = self.external(), self.internal()
        if r.random() < 0.05:
            client, server = self.internal(), self.internal()
        cport = r.randint(1025, 65000)
        cttl, sttl = self.ttl(), self.ttl()
        cseq, sseq = r.getrandbits(32), r.getrandbits(32)

        def c2s(flags, payload=b""):
            nonlocal cseq
            seg = tcp(cport, port, cseq, sseq, flags, payload)
            self.cap.frame(ether(client, server) + ipv4(client, server, 6, seg, cttl))
            cseq += len(payload) + (1 if flags & 0x03 else 0)

        def s2c(flags, payload=b""):
            nonlocal sseq
            seg = tcp(port, cport, sseq, cseq, flags, payload)
            self.cap.frame(ether(server, client) + ipv4(server, client, 6, seg, sttl))
            sseq += len(payload) + (1 if flags & 0x03 else 0)

        c2s(0x02)
        s2c(0x12)
        c2s(0x10)
        for _ in range(r.choice([1, 1, 1, 2, 3])):
            if kind == "http":
                c2s(0x18, self.http_request(r.choice(HOSTS)))
                body = r.choice([300, 1500, 4000, 12000, 30000])
                head = self.http_response_head(body)
                first = head + self.text_payload(max(0, min(body, MAX_PAYLOAD_TCP - len(head))))
                s2c(0x18, first)
                left = body - (len(first) - len(head))
                n = 0
                while left > 0:
                    chunk = min(left, MAX_PAYLOAD_TCP)
                    s2c(0x10, self.text_payload(chunk))
                    left -= chunk
                    n += 1
                    if n % 2 == 0:
                        c2s(0x10)
                c2s(0x10)
            elif kind == "text":
                c2s(0x18, self.text_payload(r.randint(8, 120)) + b"\r\n")
                s2c(0x18, self.text_payload(r.randint(20, 400)) + b"\r\n")
            else:
                c2s(0x18, r.randbytes(r.randint(40, 600)) + self.planted(0.01))
                for _ in range(r.choice([1, 2, 4, 8])):
                    s2c(0x18, r.randbytes(r.choice([200, 800, MAX_PAYLOAD_TCP])))
                c2s(0x10)
        c2s(0x11)
        s2c(0x11)
        c2s(0x10)

    def dns(self):
        r = self.rng
        client = self.internal()
        server = r.choice(["192.168.1.1", "8.8.8.8", "1.1.1.1"])
        name = r.choice(HOSTS)
        qname = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\x00"
        qid = r.getrandbits(16)
        query = struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + qname + b"\x00\x01\x00\x01"
        sport = r.randint(1025, 65000)
        self.cap.frame(ether(client, server) + ipv4(client, server, 17, udp(sport, 53, query), 64))
        answers = r.randint(1, 4)
        resp = struct.pack(">HHHHHH", qid, 0x8180, 1, answers, 0, 0) + qname + b"\x00\x01\x00\x01"
        for _ in range(answers):
            resp += b"\xc0\x0c\x00\x01\x00\x01" + struct.pack(">IH", r.randint(60, 86400), 4)
            resp += bytes(r.randint(1, 254) for _ in range(4))
        self.cap.frame(ether(server, client) + ipv4(server, client, 17, udp(53, sport, resp), 57))

    def other_udp(self):
        r = self.rng
        src, dst = self.internal(), r.choice([self.external(), "192.168.1.255", self.internal()])
        port = r.choice([123, 514, 1900, 5353, 137, 161])
        payload = r.randbytes(r.randint(20, 400)) if port != 514 else self.text_payload(
            r.randint(40, 300))
        self.cap.frame(ether(src, dst) + ipv4(src, dst, 17, udp(r.randint(1025, 65000), port,
                                                                 payload), self.ttl()))

    def icmp(self):
        r = self.rng
        a, b = self.internal(), r.choice([self.external(), self.internal()])
        ident, seq = r.getrandbits(16), r.randint(1, 50)
        data = bytes(range(0x10, 0x10 + 48)) + r.randbytes(r.choice([0, 8, 200]))
        for kind, s, d in ((8, a, b), (0, b, a)):
            msg = struct.pack(">BBHHH", kind, 0, 0, ident, seq) + data
            self.cap.frame(ether(s, d) + ipv4(s, d, 1, msg, self.ttl()))

    def arp(self):
        r = self.rng
        a, b = self.internal(), self.internal()
        req = struct.pack(">HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, mac(7), ip_bytes(a), bytes(6),
                          ip_bytes(b))
        self.cap.frame(b"\xff" * 6 + mac(7) + b"\x08\x06" + req)
        if r.random() < 0.7:
            rep = struct.pack(">HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 2, mac(9), ip_bytes(b), mac(7),
                              ip_bytes(a))
            self.cap.frame(mac(7) + mac(9) + b"\x08\x06" + rep)


def write_capture(path, frames, seed):
    rng = random.Random(seed)
    with open(path, "wb") as out:
        cap = Capture(out, rng)
        t = Traffic(rng, cap)
        kinds = [(t.tcp_conversation, 0.55), (t.dns, 0.2), (t.other_udp, 0.1), (t.icmp, 0.08),
                 (t.arp, 0.07)]
        while cap.count < frames:
            x = rng.random()
            acc = 0.0
            for fn, w in kinds:
                acc += w
                if x < acc:
                    fn()
                    break
    return cap.count


# ---- rules -----------------------------------------------------------------------------------

CLASSTYPES = ["attempted-recon", "web-application-attack", "attempted-admin", "shellcode-detect",
              "trojan-activity", "policy-violation", "bad-unknown", "misc-activity"]
REF_KINDS = ["bugtraq,%d", "cve,20%02d-%04d", "url,www.example.org/adv/%d", "arachnids,%d",
             "mcafee,%d"]
SYLLABLES = ["ka", "zu", "mo", "rix", "vel", "tor", "qua", "ny", "lo", "xe", "dra", "phi", "sto",
             "gri", "mul", "wex", "jo", "bre", "fin", "ozo"]


def rare_word(rng):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))) + str(
        rng.randint(0, 999))


def hex_section(data):
    return "|" + " ".join("%02X" % b for b in data) + "|"


def content_text(rng):
    """A content value as written in a rule file (quotes excluded)."""
    x = rng.random()
    if x < 0.06:  # something that occurs in a share of the frames
        p = rng.choice(PLANTED)
        if all(32 <= b < 127 and b not in b'|;"\\' for b in p):
            return p.decode()
        return hex_section(p)
    if x < 0.07:  # a common string of normal traffic
        return rng.choice(["GET /", "Host|3A| ", "HTTP/1.1 200", "User-Agent|3A| curl",
                           "Content-Type|3A| text/html", "|00 01 00 01|", "keep-alive"])
    if x < 0.35:  # text around a hex section
        return "%s|%s|%s" % (rare_word(rng), " ".join(
            "%02X" % rng.randint(0, 255) for _ in range(rng.randint(1, 4))), rng.choice(
                ["", rare_word(rng)]))
    if x < 0.5:  # binary only
        return hex_section(bytes(rng.randint(0, 255) for _ in range(rng.randint(3, 10))))
    kind = rng.choice(["/cgi-bin/%s.cgi", "/scripts/%s.asp", "%s.exe", "%s=", "/%s/admin.php",
                       "X-%s|3A|", "%s"])
    return kind % rare_word(rng)


def rule_head(rng):
    x = rng.random()
    if x < 0.62:
        proto = "tcp"
    elif x < 0.8:
        proto = "udp"
    elif x < 0.9:
        proto = "icmp"
    else:
        proto = "ip"
    nets = ["$EXTERNAL_NET", "$HOME_NET", "any"]
    src = rng.choice(nets)
    dst = rng.choice(nets)
    if proto == "tcp":
        sport = rng.choice(["any"] * 6 + ["1024:", "!80", "$SHELLCODE_PORTS", "80", ":1023"])
        dport = rng.choice(["$HTTP_PORTS"] * 4 + ["any"] * 3 + [
            "80", "21", "22", "25", "445", "3306", "8080", "6667", "6000:6010", "!22", ":1023",
            "1024:", "!21:23", str(rng.randint(1, 65535))])
    else:
        # Port conditions on other protocols are accepted by the import but never match.
        sport = "any"
        dport = rng.choice(["any"] * 9 + ["53"]) if proto == "udp" else "any"
    return "alert %s %s %s -> %s %s" % (proto, src, sport, dst, dport)


def rule_line(rng, sid):
    opts = ['msg:"BENCH %s %s"' % (rng.choice(["WEB", "EXPLOIT", "SCAN", "POLICY", "TROJAN"]),
                                  rare_word(rng))]
    if rng.random() < 0.96:
        opts.append('content:"%s"' % content_text(rng))
        if rng.random() < 0.3:
            opts.append("nocase")
        if rng.random() < 0.15:
            opts.append("offset:%d" % rng.randint(0, 40))
        if rng.random() < 0.2:
            opts.append("depth:%d" % rng.randint(4, 400))
    else:
        opts.append(rng.choice(["ttl:%d" % rng.choice([1, 2, 254, 255]), "ttl:>220",
                                "seq:%d" % rng.randint(0, 1020), "ack:%d" % rng.randint(1, 1020),
                                "sameip"]))
    if rng.random() < 0.02:
        opts.append("sameip")
    kind = rng.randrange(len(REF_KINDS))
    if kind == 1:
        ref = REF_KINDS[kind] % (rng.randint(0, 23), rng.randint(1, 9999))
    else:
        ref = REF_KINDS[kind] % rng.randint(1, 99999)
    opts.append("reference:" + ref)
    opts.append("classtype:%s" % rng.choice(CLASSTYPES))
    opts.append("sid:%d" % sid)
    opts.append("rev:%d" % rng.randint(1, 9))
    return "%s (%s;)" % (rule_head(rng), "; ".join(opts))


def write_rules(path, count, seed):
    rng = random.Random(seed * 1_000_003 + count)
    with open(path, "w", newline="\n") as out:
        out.write("# Generated benchmark rules (%d), seed %d\n\n" % (count, seed))
        for i in range(count):
            if i and i % 50 == 0:
                out.write("# section %d\n" % (i // 50))
            out.write(rule_line(rng, 1_000_000 + i) + "\n")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="what", required=True)
    c = sub.add_parser("capture")
    c.add_argument("out")
    c.add_argument("--frames", type=int, default=200_000)
    c.add_argument("--seed", type=int, default=1)
    r = sub.add_parser("rules")
    r.add_argument("out")
    r.add_argument("--count", type=int, required=True)
    r.add_argument("--seed", type=int, default=1)
    a = ap.parse_args(argv)
    if a.what == "capture":
        n = write_capture(a.out, a.frames, a.seed)
        print("%s: %d frames" % (a.out, n))
    else:
        write_rules(a.out, a.count, a.seed)
        print("%s: %d rules" % (a.out, a.count))


if __name__ == "__main__":
    main(sys.argv[1:])

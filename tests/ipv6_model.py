#!/usr/bin/env python3
"""The IPv6 table held to a small model of its own, and the IPv4 files held
to what they are without /6.

    ipv6_model.py model DIR [--mask MASK]... [--no-comment-line]
        prints the GEOLOC6.DAT that the input files of DIR that the masks
        take (letter case aside; default: delegated-*-latest and *.csv) must
        give, then, on standard error, the console line that counts its blocks
    ipv6_model.py table --binary QUARNEL [--generator GENERATE_PY] [--seeds N] [--keep DIR]
        runs `quarnel /6` on generated directories (several formats at once,
        overlaps, duplicates, neighbours of one country, the top address)
        and compares GEOLOC6.DAT and the count line with the model's
    ipv6_model.py unchanged --binary QUARNEL [--generator GENERATE_PY] [--seeds N] [--keep DIR]
        runs quarnel with and without /6 under several switch combinations
        on generated directories: GEOLOC.DAT, COUNTRY.LST, the exit status
        and standard error must be the same, and the transcript only gains
        the IPv6 count line after the IPv4 total

Each prints what it compared and "N passed, 0 failed" and exits 0, or the
differences and exits 1. Deterministic: the same seeds give the same
directories. The model reads the inputs by the rules of the formats, not
by the tool's code:

- registry lines "registry|CC|ipv6|START|LENGTH|...": the block START to
  START + 2^(128 - LENGTH) - 1, summary lines ("*") left out; the label as
  the line holds it, also an empty one (available and reserved records);
- range rows "first,last,CC" whose addresses hold ":": first to last unless
  first > last; empty, "-" and "ZZ" name no country and give no block;
- IP2Location rows "from","to","CC","name" of the IPv6 edition above
  2^32 - 1 and outside ::ffff:0:0/96 (inside it they are IPv4); "-" names
  no country;
- GeoLite2 Blocks-IPv6 rows: the network's country by geoname_id, else by
  registered_country_geoname_id, from the Locations-en file beside it; a
  network of neither gives no block.

Labels are upper-cased. The blocks are ordered by start, end and label
bytes; of the blocks that share addresses the first in that order keeps
them (a later block keeps only what lies past every earlier one); then
neighbours of one label without a gap between them are joined. The comment
line lists the labels but PRIVATE, LOCAL, BROADCAST, TEST, LOOPBACK, 00,
RESERVED and the empty one, in byte order.
"""

import argparse
import fnmatch
import ipaddress
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

TOP = (1 << 128) - 1
IPV4_MAPPED = 0xFFFF << 32  # ::ffff:0:0
RESERVED = {"PRIVATE", "LOCAL", "BROADCAST", "TEST", "LOOPBACK", "00", "RESERVED", ""}
BLOCKS_HEADER = "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id"
CLEANED = str.maketrans("", "", "\t\n\r \"")
# The input masks the tests give quarnel.
MASKS = ["delegated-*-latest", "*.csv"]


# --- Reading the inputs ------------------------------------------------------


def upper(label):
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in label)


def csv_fields(line):
    """The fields of one CSV line (quoted fields may hold commas, "" is one
    quote), or None when it is not well-formed."""
    fields, at = [], 0
    while True:
        if at < len(line) and line[at] == '"':
            value, at = "", at + 1
            while True:
                q = line.find('"', at)
                if q < 0:
                    return None
                value += line[at:q]
                if line.startswith('""', q):
                    value, at = value + '"', q + 2
                    continue
                at = q + 1
                break
            if at < len(line) and line[at] != ",":
                return None
        else:
            comma = line.find(",", at)
            value = line[at:] if comma < 0 else line[at:comma]
            if '"' in value:
                return None
            at = len(line) if comma < 0 else comma
        fields.append(value)
        if at >= len(line):
            return fields
        at += 1  # the comma
        if at == len(line):
            fields.append("")
            return fields


def ipv6_number(text):
    """An IPv6 address text as a number, or None."""
    if ":" not in text or "%" in text:
        return None
    try:
        return int(ipaddress.IPv6Address(text))
    except ValueError:
        return None


def lines_of(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    if data.startswith("\xef\xbb\xbf"):
        data = data[3:]
    return data.split("\n")


def locations_for(path):
    """geoname_id -> country code, from the Locations-en file beside a
    GeoLite2 blocks file."""
    directory, name = os.path.split(path)
    at = name.lower().find("blocks-ipv")
    wanted = name[:at] + "Locations-en" + name[at + len("blocks-ipv6"):]
    found = [n for n in os.listdir(directory or ".") if n.lower() == wanted.lower()]
    if not found:
        raise ValueError("no locations file for " + path)
    name = wanted if wanted in found else min(found)
    codes, header = {}, None
    for line in lines_of(os.path.join(directory, name)):
        line = line.rstrip("\r")
        if header is None:
            kept = line.translate(CLEANED)
            if not kept or kept.startswith("#"):
                continue
            header = csv_fields(line)
            id_col, code_col = header.index("geoname_id"), header.index("country_iso_code")
            continue
        fields = csv_fields(line)
        if fields is None or len(fields) <= max(id_col, code_col) or not fields[id_col]:
            continue
        code = fields[code_col].translate(CLEANED)
        if code:
            codes[fields[id_col]] = code
    return codes


def read_geolite2_blocks(path, lines, blocks):
    header = csv_fields(lines[0].rstrip("\r"))
    net_col = header.index("network")
    geo_col = header.index("geoname_id")
    reg_col = header.index("registered_country_geoname_id")
    codes = locations_for(path)
    for line in lines[1:]:
        line = line.rstrip("\r")
        kept = line.translate(CLEANED)
        if not kept or kept.startswith("#"):
            continue
        fields = csv_fields(line)
        if fields is None:
            continue
        fields += [""] * (max(net_col, geo_col, reg_col) + 1 - len(fields))
        network = fields[net_col]
        if ":" not in network:
            continue
        try:
            net = ipaddress.IPv6Network(network, strict=True)
        except ValueError:
            continue
        code = codes.get(fields[geo_col]) or codes.get(fields[reg_col])
        if code:
            blocks.append((int(net.network_address), int(net.broadcast_address), upper(code)))


def read_registry_line(cleaned, blocks):
    fields = cleaned.split("|") + [""] * 5
    code, kind, start_text, length_text = fields[1], fields[2], fields[3], fields[4]
    if kind.lower() != "ipv6" or code == "*":
        return
    start = ipv6_number(start_text)
    if start is None or not re.fullmatch(r"[0-9]{1,3}", length_text) or int(length_text) > 128:
        return
    end = start + (1 << (128 - int(length_text))) - 1
    if end <= TOP:
        blocks.append((start, end, upper(code)))


def read_range_row(fields, blocks):
    first, last = ipv6_number(fields[0]), ipv6_number(fields[1])
    if first is None or last is None or first > last:
        return
    label = fields[2].translate(CLEANED)
    if label in ("", "-") or label.upper() == "ZZ":
        return
    blocks.append((first, last, upper(label)))


def read_ip2location_row(fields, blocks):
    if not all(re.fullmatch(r"[0-9]+", f) for f in fields[:2]):
        return
    first, last, code = int(fields[0]), int(fields[1]), fields[2]
    if first > last or last > TOP or code == "-" or not re.fullmatch(r"[A-Za-z]{2}", code):
        return
    if last <= 0xFFFFFFFF or (IPV4_MAPPED <= first and last < IPV4_MAPPED + (1 << 32)):
        return  # IPv4
    if first <= 0xFFFFFFFF or first < IPV4_MAPPED <= last or first < IPV4_MAPPED + (1 << 32) <= last:
        raise ValueError("a row across the edge of IPv4 space: %d-%d (the tests write none)" % (first, last))
    blocks.append((first, last, upper(code)))


def read_blocks(paths):
    """The IPv6 blocks (start, end, label) the input files hold."""
    blocks = []
    for path in paths:
        lines = lines_of(path)
        if lines[0].startswith(BLOCKS_HEADER):
            read_geolite2_blocks(path, lines, blocks)
            continue
        if lines[0].startswith("geoname_id,locale_code,"):
            continue
        for line in lines:
            line = line.rstrip("\r")
            cleaned = line.translate(CLEANED)
            if not cleaned or cleaned.startswith("#"):
                continue
            if "|" in cleaned:
                read_registry_line(cleaned, blocks)
                continue
            fields = csv_fields(line)
            if fields is not None and len(fields) == 3:
                read_range_row(fields, blocks)
            elif fields is not None and len(fields) == 4:
                read_ip2location_row(fields, blocks)
    return blocks


# --- The table ----------------------------------------------------------------


def consolidate(blocks):
    """The table the blocks give: ordered, disjoint, neighbours of one label
    joined."""
    kept, covered = [], -1
    for start, end, label in sorted(blocks, key=lambda b: (b[0], b[1], b[2].encode("latin-1"))):
        if end <= covered:
            continue  # a duplicate of an earlier block, or inside one
        kept.append([max(start, covered + 1), end, label])
        covered = end
    table = []
    for block in kept:
        if table and table[-1][2] == block[2] and table[-1][1] + 1 == block[0]:
            table[-1][1] = block[1]
        else:
            table.append(block)
    return table


def address_text(n):
    """RFC 5952: lower-case hex without leading zeros, the longest run of
    two or more zero groups as "::" (the first on a tie)."""
    groups = [(n >> (112 - 16 * k)) & 0xFFFF for k in range(8)]
    best, best_len, k = -1, 1, 0
    while k < 8:
        if groups[k]:
            k += 1
            continue
        run = k
        while run < 8 and groups[run] == 0:
            run += 1
        if run - k > best_len:
            best, best_len = k, run - k
        k = run
    if best < 0:
        return ":".join("%x" % g for g in groups)
    return (":".join("%x" % g for g in groups[:best]) + "::" +
            ":".join("%x" % g for g in groups[best + best_len:]))


def table_bytes(table, no_comment_line=False):
    codes = ",".join(sorted({label for _, _, label in table} - RESERVED, key=lambda c: c.encode("latin-1")))
    text = "" if no_comment_line else "# " + codes + "\r\n"
    text += "\r\n".join("%s|%s|%s" % (address_text(s), address_text(e), label) for s, e, label in table)
    return text.encode("latin-1")


def grouped(n):
    return "{:,}".format(n)


def count_line(n):
    return " * Found a total of %s unique IPv6 address block%s." % (grouped(n), "" if n == 1 else "s")


def input_files(directory, masks=MASKS):
    """The plain files of `directory` that the masks take, letter case
    aside, as quarnel matches them."""
    out = []
    for name in sorted(os.listdir(directory)):
        if any(fnmatch.fnmatchcase(name.lower(), m.lower()) for m in masks) and \
                os.path.isfile(os.path.join(directory, name)):
            out.append(os.path.join(directory, name))
    return out


def expected(directory, no_comment_line=False):
    """(GEOLOC6.DAT bytes, count line) for the inputs of `directory`."""
    table = consolidate(read_blocks(input_files(directory)))
    return table_bytes(table, no_comment_line), count_line(len(table)), len(table)


# --- Generated directories ----------------------------------------------------

COUNTRIES = ["US", "DE", "GB", "JP", "BR", "AU"]
# Where the blocks of the dense files fall: few places, so that blocks of
# different files meet. (base, prefix length of the area)
AREAS = [
    (0x20010DB8 << 96, 32),                      # 2001:db8::/32
    ((0x20010000 << 96) | (1 << 64), 64),        # 2001:0:0:1::/64, zero runs on both sides
    (0x2A001450 << 96, 40),                      # 2a00:1450::/40
    (1 << 112, 48),                              # 1::/48, low in the space
    (TOP - (1 << 72) + 1, 56),                   # ffff:ffff:ffff:ff00::/56, up to the top
]


class Dense:
    """Small input files of every format whose IPv6 blocks fall on one
    another: exact duplicates, the same block under another label, blocks
    inside and across others, neighbours of one label, the top address."""

    def __init__(self, rng):
        self.rng = rng
        self.made = []  # (start, end, label) of the blocks written so far

    def prefix(self):
        base, area_len = self.rng.choice(AREAS)
        length = self.rng.randint(area_len, min(area_len + 12, 128))
        size = 1 << (128 - length)
        # Few places in the area, so that blocks meet.
        slots = min(1 << (length - area_len), 24)
        start = base + self.rng.randrange(slots) * size
        if self.made and self.rng.random() < 0.35:
            # On a block written before, or right after it: another file's or its own.
            start, end, _ = self.rng.choice(self.made)
            if self.rng.random() < 0.5 and end < TOP:
                start = end + 1
            aligned = 129 - (start & -start).bit_length() if start else 0
            length = max(aligned, self.rng.randint(44, 100))
        return start, length

    def label(self, previous=None):
        if previous is not None and self.rng.random() < 0.4:
            return previous
        return self.rng.choice(COUNTRIES)

    def note(self, start, end, label):
        self.made.append((start, end, label))

    def registry(self, name, registry, count):
        records = []
        prev = None
        for _ in range(count):
            start, length = self.prefix()
            label = self.label(prev)
            r = self.rng.random()
            status = "allocated"
            if r < 0.08:
                label, status = "", "reserved"      # no country: kept with an empty label
            elif r < 0.16:
                label = label.lower()
            records.append("%s|%s|ipv6|%s|%d|20141120|%s" % (registry, label, self.text(start), length, status))
            self.note(start, start + (1 << (128 - length)) - 1, upper(label))
            prev = label.upper() or prev
        if self.rng.random() < 0.5:
            records.append("%s|US|ipv6|ffff:ffff:ffff:ffff::|64|20141120|allocated" % registry)
            self.note(TOP - (1 << 64) + 1, TOP, "US")
        ipv4 = ["%s|%s|ipv4|%d.%d.0.0|65536|20141120|allocated" % (registry, self.label(), 20 + k, self.rng.randrange(256))
                for k in range(3)]
        lines = ["2|%s|20141201|%d|19830705|20141130|+0100" % (registry, len(records) + len(ipv4)),
                 "%s|*|ipv4|*|%d|summary" % (registry, len(ipv4)),
                 "%s|*|ipv6|*|%d|summary" % (registry, len(records))]
        return name, "\n".join(lines + ipv4 + records) + "\n"

    def text(self, n):
        """An address as input files write it: mostly compact, some with
        leading zeros or upper-case digits, some in full."""
        r = self.rng.random()
        compact = str(ipaddress.IPv6Address(n))
        if r < 0.7:
            return compact
        if r < 0.85:
            return ipaddress.IPv6Address(n).exploded
        return compact.upper()

    def ranges(self, name, count):
        rows = ["1.2.3.0,1.2.3.255,AU", "5.6.0.0,5.6.255.255,DE"]
        prev = None
        for _ in range(count):
            start, length = self.prefix()
            end = start + (1 << (128 - length)) - 1
            r = self.rng.random()
            if r < 0.2:
                end = start + self.rng.randrange(1, 1 << 20)        # not a prefix
            elif r < 0.25:
                end = start                                        # one address
            elif r < 0.3 and start >= AREAS[-1][0]:
                end = TOP                                          # to the top
            end = min(end, TOP)
            label = self.label(prev)
            r = self.rng.random()
            if r < 0.05:
                label = "ZZ"
            elif r < 0.08:
                label = "-"
            elif r < 0.12:
                label = label.lower()
            rows.append("%s,%s,%s" % (self.text(start), self.text(end), label))
            if label not in ("ZZ", "-"):
                self.note(start, end, upper(label))
                prev = upper(label)
        if self.rng.random() < 0.5:
            rows.append("%s,%s,GB" % (self.text(TOP), self.text(TOP)))   # the top address alone
        if self.rng.random() < 0.5:
            rows.append("%s,%s,JP" % (self.text(TOP - 5), self.text(TOP - 9)))  # first after last: no block
        self.rng.shuffle(rows)
        return name, "\n".join(rows) + "\n"

    def geolite2(self, count):
        countries = {cc: 2000000 + 11 * k for k, cc in enumerate(COUNTRIES)}
        loc = ["geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,"
               "is_in_european_union",
               "6255148,en,EU,Europe,,,0"]
        loc += ["%d,en,EU,Europe,%s,Land %s,0" % (gid, cc, cc) for cc, gid in countries.items()]
        rows = [BLOCKS_HEADER + ",is_anonymous_proxy,is_satellite_provider,is_anycast"]
        prev = None
        for _ in range(count):
            start, length = self.prefix()
            cc = self.label(prev)
            geo = reg = str(countries[cc])
            r = self.rng.random()
            if r < 0.1:
                geo = ""                       # the registered country only
            elif r < 0.15:
                geo = "6255148"                # a continent: the registered country
            elif r < 0.2:
                geo, reg = "", ""              # no country: no block
            elif r < 0.23:
                geo, reg = "999", "999"        # no such location: no block
            rows.append("%s/%d,%s,%s,,0,0,0" % (self.text(start), length, geo, reg))
            if reg:
                self.note(start, start + (1 << (128 - length)) - 1, cc)
                prev = cc
        return [("GeoLite2-Country-Blocks-IPv6.csv", "\n".join(rows) + "\n"),
                ("GeoLite2-Country-Locations-en.csv", "\n".join(loc) + "\n")]

    def ip2location(self, count):
        """The IPv6 edition: rows from 0 to the top without a gap, IPv4 as
        IPv4-mapped numbers, the rest IPv6."""
        v4 = [(IPV4_MAPPED + (1 << 24), IPV4_MAPPED + (1 << 24) + 255, "AU"),
              (IPV4_MAPPED + (2 << 24), IPV4_MAPPED + (3 << 24) - 1, "FR"),
              (IPV4_MAPPED + (3 << 24), IPV4_MAPPED + (3 << 24) + 4095, "fr")]
        spans = []
        for _ in range(count):
            start, length = self.prefix()
            end = start + (1 << (128 - length)) - 1
            if self.rng.random() < 0.3:
                end = start + self.rng.randrange(1 << 16)
            spans.append((start, min(end, TOP)))
        spans.sort()
        v6, covered = [], IPV4_MAPPED + (1 << 32) - 1
        for start, end in spans:
            if start > covered:
                v6.append((start, end, self.rng.choice(COUNTRIES)))
                covered = end
        rows, nxt = [], 0
        for start, end, cc in v4 + v6:
            if start > nxt:
                rows.append((nxt, start - 1, "-", "-"))
            rows.append((start, end, cc, "Land " + cc))
            nxt = end + 1
        for start, end, cc in v6:
            self.note(start, end, cc)
        if nxt <= TOP:
            rows.append((nxt, TOP, "-", "-"))
        return "IP2LOCATION-LITE-DB1.IPV6.CSV", "".join('"%d","%d","%s","%s"\r\n' % row for row in rows)


def write_dense(directory, seed):
    """The dense files of one seed, beside what is there."""
    dense = Dense(random.Random(seed))
    files = [dense.registry("delegated-ripencc-latest", "ripencc", 40),
             dense.ranges("extra-ranges.csv", 40)]
    files += dense.geolite2(30)
    files.append(dense.registry("delegated-apnic-latest", "apnic", 30))
    files.append(dense.ip2location(20))
    files.append(dense.ranges("more-ranges.csv", 30))
    for name, text in files:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(text.encode("latin-1"))


def generate(generator, directory, seed):
    """One test directory: the benchmark generator's files at a small scale
    (every format, IPv4 and IPv6) and, for odd seeds, dense files of every
    format whose IPv6 blocks fall on one another."""
    os.makedirs(directory)
    subprocess.run([sys.executable, generator, "--scale", "0.01", "--geoip", "300", "--range", "300",
                    "--range-ipv6", "60", "--ip2location", "300", "--geolite2", "300", "--geolite2-ipv6", "60",
                    "--seed", str(seed), "--quiet", "--out", directory], check=True)
    if seed % 2:
        # The dense files take the names of some generated ones.
        for name in ("delegated-ripencc-latest", "delegated-apnic-latest", "GeoLite2-Country-Blocks-IPv6.csv",
                     "GeoLite2-Country-Locations-en.csv"):
            os.remove(os.path.join(directory, name))
        write_dense(directory, seed)
    else:
        subprocess.run([sys.executable, generator, "--ip2location-ipv6", "200", "--seed", str(seed), "--quiet",
                        "--out", directory], check=True)


# --- Running quarnel ----------------------------------------------------------

ELAPSED = re.compile(rb"Completed in -?[0-9.E+-]+ seconds\.")


class Run:
    def __init__(self, binary, directory, args):
        inputs = set(os.listdir(directory))
        done = subprocess.run([binary] + args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=120)
        self.status = done.returncode
        self.console = ELAPSED.sub(b"Completed in * seconds.", done.stdout)
        self.errors = done.stderr
        self.files = {}
        # What the run left: read, then removed, so that the next run starts alike.
        for name in sorted(set(os.listdir(directory)) - inputs):
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                self.files[name] = f.read()
            os.remove(path)


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for k in range(max(len(la), len(lb))):
        x = la[k] if k < len(la) else b"(end)"
        y = lb[k] if k < len(lb) else b"(end)"
        if x != y:
            return "line %d: %r against %r" % (k + 1, x, y)
    return "the same lines"


class Tally:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: %s%s" % (what, ("\n      " + detail) if detail else ""))

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def table_case(binary, directory, seed, tally):
    # The switch as a Linux switch word too, with /X in it.
    for six, switches in (["/6"], []), (["/6"], ["/C", "/F", "/R"]), (["-x6"], []):
        args = MASKS + six + switches
        want, line, count = expected(directory, six == ["-x6"])
        run = Run(binary, directory, args)
        what = "seed %d, quarnel %s" % (seed, " ".join(args))
        got = run.files.get("GEOLOC6.DAT")
        tally.check(run.status == 0, what + ": exit status", "%d; %r" % (run.status, run.errors[-300:]))
        tally.check(got == want, what + ": GEOLOC6.DAT (%d blocks)" % count,
                    "absent" if got is None else first_difference(got, want))
        lines = run.console.decode("latin-1").split("\r\n")
        tally.check(line in lines, what + ": " + line, "console: %r" % lines[-4:])
        if six == ["/6"] and not switches:
            print("seed %d: %d IPv6 blocks, %d bytes" % (seed, count, len(want)))


def ip2location_case(binary, generator, directory, tally):
    """The IPv4 rows of the IPv6 edition give the IPv4 edition's table."""
    for edition, option in (("v4", "--ip2location"), ("v6", "--ip2location-ipv6")):
        sub = os.path.join(directory, edition)
        os.makedirs(sub)
        subprocess.run([sys.executable, generator, option, "400", "--seed", "5", "--quiet", "--out", sub], check=True)
    tables = {}
    for edition in ("v4", "v6"):
        for six in ([], ["/6"]):
            run = Run(binary, os.path.join(directory, edition), ["*.csv"] + six)
            tables[edition, bool(six)] = run.files.get("GEOLOC.DAT")
            if six:
                want, _, count = expected(os.path.join(directory, edition))
                if edition == "v6":
                    tally.check(run.files.get("GEOLOC6.DAT") == want, "IP2Location IPv6 edition: GEOLOC6.DAT",
                                first_difference(run.files.get("GEOLOC6.DAT") or b"", want))
                else:
                    message = b"Error: GEOLOC.DAT kept unchanged (no IPv6 address blocks found)."
                    tally.check(run.status == 2 and not run.files and message in run.console + run.errors,
                                "IP2Location IPv4 edition with /6: no IPv6 block, status 2, no file written",
                                "status %d, files %s, %r" % (run.status, sorted(run.files), run.errors))
    tally.check(tables["v4", False] is not None and tables["v4", False] == tables["v6", False] == tables["v6", True],
                "IP2Location: the IPv6 edition's GEOLOC.DAT, with and without /6, is the IPv4 edition's")


# The switch combinations under which the IPv4 files must not change.
SWITCHES = [[], ["/C"], ["/X"], ["/F"], ["/R"], ["/C", "/X", "/F", "/R"], ["-q"]]


def unchanged_case(binary, directory, seed, tally):
    _, line, _ = expected(directory)
    for switches in SWITCHES:
        args = MASKS + switches
        what = "seed %d, quarnel %s" % (seed, " ".join(args))
        plain = Run(binary, directory, args)
        six = Run(binary, directory, args + ["/6"])
        tally.check(plain.status == six.status == 0, what + ": exit status", "%d, %d with /6" % (plain.status, six.status))
        tally.check("GEOLOC6.DAT" not in plain.files, what + ": no GEOLOC6.DAT without /6")
        for name in ("GEOLOC.DAT", "COUNTRY.LST"):
            a, b = plain.files.get(name), six.files.get(name)
            tally.check(a == b, what + ": %s the same with /6" % name,
                        "absent" if a is None or b is None else first_difference(b, a))
        tally.check(set(six.files) - set(plain.files) == {"GEOLOC6.DAT"}, what + ": /6 adds GEOLOC6.DAT alone",
                    "%s against %s" % (sorted(six.files), sorted(plain.files)))
        tally.check(plain.errors == six.errors, what + ": standard error the same with /6",
                    first_difference(six.errors, plain.errors))
        lines = plain.console.split(b"\r\n")
        if "-q" not in switches:
            total = [k for k, l in enumerate(lines) if l.startswith(b" * Found a total of ")]
            if total:
                lines.insert(total[-1] + 1, line.encode("latin-1"))
        tally.check(six.console == b"\r\n".join(lines), what + ": the transcript with /6 gains the IPv6 count alone",
                    first_difference(six.console, b"\r\n".join(lines)))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="command", required=True)
    m = sub.add_parser("model")
    m.add_argument("directory")
    m.add_argument("--mask", action="append")
    m.add_argument("--no-comment-line", action="store_true")
    for name in ("table", "unchanged"):
        p = sub.add_parser(name)
        p.add_argument("--binary", required=True)
        p.add_argument("--generator", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                           "bench", "generate.py"))
        p.add_argument("--seeds", type=int, default=8)
        p.add_argument("--keep", help="generate the directories here and leave them")
    args = ap.parse_args(argv)

    if args.command == "model":
        table = consolidate(read_blocks(input_files(args.directory, args.mask or MASKS)))
        sys.stdout.buffer.write(table_bytes(table, args.no_comment_line))
        print(count_line(len(table)), file=sys.stderr)
        return 0

    binary = os.path.abspath(args.binary)
    root = args.keep or tempfile.mkdtemp(prefix="quarnel-ipv6-model-")
    tally = Tally()
    try:
        for seed in range(1, args.seeds + 1):
            directory = os.path.join(root, "seed-%d" % seed)
            generate(args.generator, directory, seed)
            if args.command == "table":
                table_case(binary, directory, seed, tally)
            else:
                unchanged_case(binary, directory, seed, tally)
        if args.command == "table":
            ip2location_case(binary, args.generator, os.path.join(root, "ip2location"), tally)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

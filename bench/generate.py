#!/usr/bin/env python3
"""Generate realistic quarnel input data for benchmarks.

Writes the five registries' delegated statistics files
(delegated-{afrinic,apnic,arin-extended,lacnic,ripencc}-latest) and, on
request, country CSV files: the legacy GeoIP CSV (GeoIPCountryWhois.csv), a
range CSV (dbip-country-lite.csv), an IP2Location LITE DB1 file
(IP2LOCATION-LITE-DB1.CSV) and a GeoLite2 Country pair
(GeoLite2-Country-Blocks-IPv4.csv, GeoLite2-Country-Locations-en.csv).
For IPv6 as well: IPv6 rows after the IPv4 rows of the range CSV, a
GeoLite2-Country-Blocks-IPv6.csv beside the same locations file, and an
IP2Location LITE DB1 IPv6 edition (IP2LOCATION-LITE-DB1.IPV6.CSV), whose
IPv4 rows are IPv4-mapped numbers (::ffff:0:0/96).

Scale 1 is about the size of the registries' files today: ~430,000 lines,
~25 MB, ~256,000 IPv4 records.  Record counts grow linearly with --scale;
when the IPv4 space a registry holds cannot take that many blocks at their
usual sizes, every block size is halved as often as needed, so the shape of
the size distribution (mostly powers of two, a few odd multiples) stays.

Output is deterministic: the same arguments and seed give byte-identical
files.  Standard library only.

    python3 bench/generate.py --scale 1 --out /tmp/data
    python3 bench/generate.py --scale 1 --md5 both --out /tmp/data
    python3 bench/generate.py --geoip 150000 --out /tmp/data
    python3 bench/generate.py --range 600000 --range-ipv6 1000 --out /tmp/data
    python3 bench/generate.py --ip2location 200000 --geolite2 300000 --out /tmp/data
    python3 bench/generate.py --geolite2-ipv6 100000 --ip2location-ipv6 200000 --out /tmp/data

With --md5, each delegated file gets a checksum file NAME.md5 beside it, as
the registries publish them: "MD5 (<dated name>) = <digest>" (tagged) or
"<digest>  <dated name>" (plain); "both" alternates the two layouts.
"""

import argparse
import hashlib
import os
import random
import sys

SERIAL = "20141201"
LAST_DATE = "20141130"

# Octet strings, to build dotted quads without formatting calls.
OCTET = [str(i) for i in range(256)]


def dotted(n):
    return (OCTET[n >> 24] + "." + OCTET[(n >> 16) & 255] + "." +
            OCTET[(n >> 8) & 255] + "." + OCTET[n & 255])


def slash8s(text):
    """'1 14 58-61' -> [1, 14, 58, 59, 60, 61]"""
    out = []
    for part in text.split():
        if "-" in part:
            lo, hi = part.split("-")
            out.extend(range(int(lo), int(hi) + 1))
        else:
            out.append(int(part))
    return out


def weights(text):
    """'US 88 CA 9' -> (['US', 'CA'], [88.0, 9.0])"""
    items = text.split()
    return items[0::2], [float(w) for w in items[1::2]]


def cumulative(ws):
    total, out = 0.0, []
    for w in ws:
        total += w
        out.append(total)
    return out


# IPv4 block sizes (address counts, powers of two) and their weights; every
# registry also merges a small share of neighbouring blocks into blocks
# whose size is not a power of two (768, 1280, 1536, ...).
SIZES_RIPENCC = ("32 .1 64 .12 128 .2 256 30 512 6 1024 20 2048 11 4096 8 "
                 "8192 8 16384 3.5 32768 2.2 65536 1.6 131072 .35 262144 .15 "
                 "524288 .07 1048576 .03 2097152 .01")
SIZES_APNIC = ("256 30 512 9 1024 28 2048 7 4096 7 8192 6 16384 3.5 "
               "32768 2.5 65536 3 131072 1 262144 .5 524288 .25 1048576 .1 "
               "2097152 .04 4194304 .015 8388608 .002 16777216 .002")
SIZES_ARIN = ("256 28 512 4 1024 8 2048 6 4096 12 8192 12 16384 6 32768 4 "
              "65536 6 131072 .8 262144 .5 524288 .25 1048576 .15 "
              "2097152 .04 4194304 .02 16777216 .006")
SIZES_LACNIC = ("256 15 512 4 1024 22 2048 16 4096 26 8192 7 16384 3 "
                "32768 1.5 65536 1.6 131072 .5 262144 .3 524288 .05 "
                "1048576 .02 2097152 .005")
SIZES_AFRINIC = ("256 32 512 4 1024 25 2048 9 4096 10 8192 8 16384 4 "
                 "32768 2 65536 2.2 131072 .6 262144 .35 524288 .2 "
                 "1048576 .06 2097152 .01")

# IPv6 prefix lengths and their weights.
PREFIX_COMMON = "32 70 48 19 29 4 28 1 30 1 31 1 33 .5 34 .5 35 .5 44 .8 46 .5 47 .5 40 .4 36 .3"
PREFIX_RIPE = "32 62 48 19 29 16 30 .6 31 .5 27 .2 26 .1 47 .4 46 .2 45 .1 44 .2"


class Registry:
    def __init__(self, name, file, *, asn, ipv4, ipv6, order, version,
                 space, sizes, odd, countries, same_run, allocated, asn16,
                 asn32_base, v6_base, prefixes, extended=False,
                 sections=False, header=()):
        self.name = name
        self.file = file
        self.counts = {"asn": asn, "ipv4": ipv4, "ipv6": ipv6}
        self.order = order                  # record types in file order
        self.version = version              # version line, {n} = record count
        self.space = slash8s(space)         # the /8s its IPv4 blocks live in
        self.sizes, w = weights(sizes)
        self.sizes = [int(s) for s in self.sizes]
        self.size_cum = cumulative(w)
        self.size_mean = sum(s * x for s, x in zip(self.sizes, w)) / sum(w)
        self.size_weights = w
        self.odd = odd                      # share of blocks merged with the next
        self.codes, w = weights(countries)
        self.code_cum = cumulative(w)
        self.same_run = same_run            # chance a block keeps the previous country
        self.allocated = allocated          # share of "allocated" among allocated/assigned
        self.asn16 = asn16                  # share of 16-bit AS numbers
        self.asn32_base = asn32_base
        self.v6_base = v6_base              # first /48 of its IPv6 space, as a 48-bit number
        self.prefixes, w = weights(prefixes)
        self.prefixes = [int(p) for p in self.prefixes]
        self.prefix_cum = cumulative(w)
        self.extended = extended            # extended format: extra opaque-id field
        self.sections = sections            # IPv4 listed allocated first, then assigned
        self.header = header


REGISTRIES = [
    Registry(
        "afrinic", "delegated-afrinic-latest",
        asn=2500, ipv4=9000, ipv6=1500, order=("asn", "ipv4", "ipv6"),
        version="2|afrinic|" + SERIAL + "|{n}|00000000|" + LAST_DATE + "|00000",
        space="41 102 105 154 196 197",
        sizes=SIZES_AFRINIC, odd=.025,
        countries="ZA 40 NG 7 EG 6 KE 5 TZ 3 MU 3 GH 3 AO 2 UG 2 MA 2 MZ 1.5 "
                  "SC 1.5 DZ 1.5 TN 1.5 ZM 1 ZW 1 CM 1 CI 1 SN 1 NA 1 BW 1 "
                  "RW 1 MW 1 CD 1 SD 1 LY 1 ET .5 MG .5 BJ .5 BF .5 ML .5 "
                  "NE .5 GA .5 CG .5 LS .5 SZ .5 GM .3 SL .3 LR .3 TG .3 "
                  "BI .3 DJ .3 SO .3 ER .2 GN .2 GQ .2 CV .2 ST .1 KM .1 "
                  "RE .5 YT .1 SS .1 TD .1 CF .1 MR .2",
        same_run=0.3, allocated=0.59, asn16=0.35, asn32_base=327680,
        v6_base=0x2c00 << 32, prefixes=PREFIX_COMMON, sections=True),
    Registry(
        "apnic", "delegated-apnic-latest",
        asn=12000, ipv4=52000, ipv6=13000, order=("asn", "ipv4", "ipv6"),
        version="2|apnic|" + SERIAL + "|{n}|19850701|" + LAST_DATE + "|+1000",
        space="1 14 27 36 39 42 43 49 58-61 101 103 106 110-126 133 150 153 "
              "163 171 175 180 182 183 202 203 210 211 218-223",
        sizes=SIZES_APNIC, odd=0,
        countries="AU 25 CN 16 JP 13 IN 10 NZ 5 ID 6 HK 5 KR 4 SG 3 TW 2.5 "
                  "TH 2 MY 2 PH 2 VN 2 BD 2.5 PK 1.5 NP .8 LK .5 KH .5 "
                  "MN .4 MM .3 FJ .2 PG .2 MO .3 BN .1 LA .1 AF .2 BT .1 "
                  "MV .1 NC .1 PF .1 GU .1 WS .1 TO .05 VU .05 SB .05 "
                  "KI .03 FM .03 MH .02 PW .02 NR .02 TL .05 AP .3",
        same_run=0.45, allocated=0.66, asn16=0.4, asn32_base=131072,
        v6_base=0x2400 << 32, prefixes=PREFIX_COMMON,
        header=(
            "#" * 70,
            "#",
            "#\tStatistics of the Internet number resources delegated",
            "#\tby this registry: one line per block of AS numbers, IPv4",
            "#\taddresses or IPv6 addresses.",
            "#",
            "#\tThe country code is the country of the holder at the time",
            "#\tof delegation; it need not be where the resource is used.",
            "#",
            "#" * 70,
            "#",
        )),
    Registry(
        "arin", "delegated-arin-extended-latest",
        asn=32000, ipv4=80000, ipv6=12000, order=("asn", "ipv4", "ipv6"),
        version="2.3|arin|" + SERIAL + "|{n}|19700101|" + LAST_DATE + "|-0500",
        space="3 4 6-9 11-13 15-24 26 28-30 32-35 38 40 44 45 47 48 50 52 "
              "54-56 63-76 96-100 104 107 108 128-132 134-140 142-144 "
              "146-149 152 155-162 164-170 172-174 184 192 198 199 204-209 216",
        sizes=SIZES_ARIN, odd=.01,
        countries="US 88 CA 9 PR .6 JM .2 BS .2 BB .1 VI .1 KY .1 BM .1 "
                  "AG .05 LC .05 VC .05 GD .05 DM .05 KN .05 AI .02 TC .05 "
                  "MS .01 VG .05 UM .01 PM .01",
        same_run=0.3, allocated=0.45, asn16=0.6, asn32_base=393216,
        v6_base=0x2600 << 32, prefixes=PREFIX_COMMON, extended=True,
        header=(
            "#",
            "# Extended statistics of the number resources of this registry.",
            "# Each record carries an opaque id: records with the same id",
            "# belong to the same holder.  Available and reserved records",
            "# have no country code.",
            "#",
        )),
    Registry(
        "lacnic", "delegated-lacnic-latest",
        asn=12500, ipv4=20000, ipv6=14000, order=("ipv4", "ipv6", "asn"),
        version="2|lacnic|" + SERIAL + "|{n}|19870101|" + LAST_DATE + "|-0300",
        space="177 179 181 186 187 189-191 200 201",
        sizes=SIZES_LACNIC, odd=0,
        countries="BR 48 MX 10 AR 10 CL 6 CO 5 EC 3 VE 2 CR 2 PA 2 PE 2 DO 1 "
                  "BO 1 PY 1.5 UY 1 GT 1 HN 1 SV 1 NI .6 HT .5 TT .5 CU .2 "
                  "CW .3 BZ .3 GY .2 SR .3 AW .2 BQ .05 SX .1 GF .05 FK .02",
        same_run=0.65, allocated=0.78, asn16=0.3, asn32_base=262144,
        v6_base=0x2800 << 32, prefixes=PREFIX_COMMON),
    Registry(
        "ripencc", "delegated-ripencc-latest",
        asn=40000, ipv4=95000, ipv6=34000, order=("ipv4", "asn", "ipv6"),
        version="2|ripencc|1417388399|{n}|19830705|" + LAST_DATE + "|+0100",
        space="2 5 25 31 37 46 51 53 57 62 77-95 109 141 145 151 176 178 185 "
              "188 193-195 212 213 217",
        sizes=SIZES_RIPENCC, odd=.012,
        countries="RU 12 DE 10 GB 9 PL 5 UA 5 FR 5 NL 5 IT 4 CH 3 SE 3 RO 3 "
                  "AT 2.5 ES 2.5 CZ 2.5 TR 2 IR 2 BG 2 DK 1.5 NO 1.5 BE 1.5 "
                  "FI 1.2 IL 1.2 HU 1.2 SK 1 GR 1 SA 1 AE 1 IE 1 PT .8 KZ .8 "
                  "LV .8 LT .8 EE .6 SI .6 RS .6 HR .5 BY .5 MD .4 LU .4 "
                  "CY .4 IQ .4 LB .3 JO .3 KW .3 QA .2 OM .2 BH .2 GE .4 "
                  "AM .4 AZ .3 BA .3 MK .2 AL .2 IS .2 MT .2 PS .2 SY .1 "
                  "YE .1 UZ .2 KG .1 TJ .1 TM .05 ME .1 LI .1 MC .05 SM .03 "
                  "AD .05 GI .05 FO .03 GL .02 JE .05 GG .05 IM .05 VA .01 "
                  "AX .01 EU 1.5",
        same_run=0.2, allocated=0.47, asn16=0.5, asn32_base=196608,
        v6_base=0x2a00 << 32, prefixes=PREFIX_RIPE, sections=True),
]

# Share of IPv4 blocks that a second registry lists too (legacy space
# transferred between registries): exact copies, blocks inside the other
# registry's block, and blocks that straddle its end.
CROSS_LISTED = 0.0015


class DateSource:
    """Delegation dates YYYYMMDD, more of them in later years."""

    def __init__(self, rng, first_year=1984, last_year=2014):
        self.rng = rng
        self.dates, w = [], []
        for year in range(first_year, last_year + 1):
            weight = 1 + (year - first_year) ** 1.3
            for month in range(1, 13):
                for day in range(1, 29):
                    self.dates.append("%04d%02d%02d" % (year, month, day))
                    w.append(weight)
        self.cum = cumulative(w)

    def draw(self, k):
        return self.rng.choices(self.dates, cum_weights=self.cum, k=k)


# How the space a registry does not hand out is spread: this share of it
# lies in holes the size of ordinary blocks, the rest in large free stretches
# (/9 to /13), as in a registry's free pool.
SMALL_HOLES = 0.3


def split_odds(reg, shift, used):
    """Chances, for a node of 2**k addresses met while splitting a /8 from the
    top, that it is a block or a hole; otherwise it is split in two.

    They are chosen so that the expected share of the space in blocks of each
    size follows the registry's size weights and adds up to `used`."""
    top = 24
    blocks = [0.0] * (top + 1)
    for size, w in zip(reg.sizes, reg.size_weights):
        k = max(size.bit_length() - 1 - shift, 0)
        blocks[k] += w * (1 << k)
    total = sum(blocks)
    blocks = [used * x / total for x in blocks]
    holes = [(1 - used) * SMALL_HOLES * x / used for x in blocks]
    for k in range(19, 24):
        holes[k] += (1 - used) * (1 - SMALL_HOLES) / 5
    lowest = min(k for k in range(top + 1) if blocks[k] or holes[k])
    p_block = [0.0] * (top + 1)
    p_hole = [0.0] * (top + 1)
    rest = 1.0
    for k in range(top, lowest - 1, -1):
        if rest <= 0:
            break
        p_block[k] = blocks[k] / rest
        p_hole[k] = holes[k] / rest
        rest -= blocks[k] + holes[k]
    p_block[lowest] = 1 - p_hole[lowest]
    return p_block, p_hole, lowest


def carve_ipv4(rng, reg, n, shift):
    """About n (start, count) blocks inside the registry's /8s, in address
    order.  Each /8 is split top-down like a buddy allocator, so every block
    starts on a multiple of its size and most blocks touch their neighbours;
    then a few touching pairs are merged into blocks of other sizes."""
    mean = reg.size_mean / (1 << shift)
    want = n / (1 - reg.odd)
    used = want * mean / (len(reg.space) << 24)
    p_block, p_hole, lowest = split_odds(reg, shift, used)
    p_either = [b + h for b, h in zip(p_block, p_hole)]
    rand = rng.random
    blocks = []
    for octet in reg.space:
        stack = [(octet << 24, 24)]
        while stack:
            start, k = stack.pop()
            r = rand()
            if r < p_block[k]:
                blocks.append((start, 1 << k))
            elif r >= p_either[k] and k > lowest:
                half = 1 << (k - 1)
                stack.append((start + half, k - 1))
                stack.append((start, k - 1))
    if reg.odd:
        merged = []
        i = 0
        while i < len(blocks):
            start, count = blocks[i]
            if i + 1 < len(blocks) and rand() < reg.odd:
                nstart, ncount = blocks[i + 1]
                total = count + ncount
                if nstart == start + count and total & (total - 1):
                    merged.append((start, total))
                    i += 2
                    continue
            merged.append((start, count))
            i += 1
        blocks = merged
    return blocks, used


def exact_count(rng, blocks, n, space):
    """Split or join blocks until there are exactly n of them.

    The top-down split gives the right number only on average (one /8 made
    a single block replaces hundreds of small ones), so: too few, and
    blocks picked in proportion to their size are halved; too many, and
    pairs of neighbouring halves of one aligned block are joined."""
    if n and not blocks:
        blocks = [(space[rng.randrange(len(space))] << 24, 1 << 24)]
    while len(blocks) < n:
        sizes = [c if c > 1 and c & (c - 1) == 0 else 0 for _, c in blocks]
        if not any(sizes):
            break
        picks = set(rng.choices(range(len(blocks)), weights=sizes, k=n - len(blocks)))
        out = []
        for i, (start, count) in enumerate(blocks):
            if i in picks:
                half = count // 2
                out.append((start, half))
                out.append((start + half, half))
            else:
                out.append((start, count))
        blocks = out
    while len(blocks) > n:
        pairs = [i for i in range(len(blocks) - 1)
                 if blocks[i][1] == blocks[i + 1][1]
                 and blocks[i][1] & (blocks[i][1] - 1) == 0
                 and blocks[i][0] + blocks[i][1] == blocks[i + 1][0]
                 and blocks[i][0] % (2 * blocks[i][1]) == 0]
        surplus = len(blocks) - n
        if not pairs:
            drop = set(rng.sample(range(len(blocks)), surplus))
            return [b for i, b in enumerate(blocks) if i not in drop]
        joins = set(rng.sample(pairs, min(surplus, len(pairs))))
        out = []
        i = 0
        while i < len(blocks):
            if i in joins:
                out.append((blocks[i][0], 2 * blocks[i][1]))
                i += 2
            else:
                out.append(blocks[i])
                i += 1
        blocks = out
    return blocks


def gen_ipv4(rng, reg, n):
    """IPv4 blocks as [start, count, cc, status] lists, in address order,
    and the number of times the block sizes were halved to make them fit."""
    shift = 0
    while n * reg.size_mean / (1 << shift) > 0.9 * (len(reg.space) << 24):
        shift += 1
    blocks, _used = carve_ipv4(rng, reg, n, shift)
    blocks = exact_count(rng, blocks, n, reg.space)
    codes = rng.choices(reg.codes, cum_weights=reg.code_cum, k=len(blocks))
    out = []
    prev = codes[0] if codes else ""
    rand = rng.random
    for (start, count), cc in zip(blocks, codes):
        if rand() < reg.same_run:
            cc = prev
        prev = cc
        out.append([start, count, cc, statuses(rand, reg)])
    return out, shift


def statuses(rand, reg):
    r = rand()
    if reg.extended:
        if r < 0.06:
            return "available"
        if r < 0.09:
            return "reserved"
        return "allocated" if rand() < reg.allocated else "assigned"
    return "allocated" if r < reg.allocated else "assigned"


def cross_list(rng, regs, v4):
    """Copy a few blocks of each registry into another registry's list."""
    names = [r.name for r in regs]
    for reg in regs:
        mine = v4[reg.name]
        picks = max(1, round(len(mine) * CROSS_LISTED)) if mine else 0
        for _ in range(picks):
            start, count, cc, _status = mine[rng.randrange(len(mine))]
            other = rng.choice([x for x in names if x != reg.name])
            kind = rng.random()
            if kind < 0.35:                       # the same block, same country
                blk = [start, count, cc]
            elif kind < 0.55:                     # the same block, another country
                blk = [start, count, rng.choice(("US", "GB", "DE", "EU", "JP"))]
            elif kind < 0.8 and count >= 2:       # a block inside it
                half = count // 2
                blk = [start + rng.choice((0, half)), half, cc]
            else:                                 # a block reaching past its end
                half = max(count // 2, 1)
                blk = [start + half, count, cc]
            if blk[0] + blk[1] > 1 << 32:
                continue
            v4[other].append(blk + ["allocated" if rng.random() < 0.5 else "assigned"])
    for reg in regs:
        v4[reg.name].sort(key=lambda b: b[0])


def gen_asn(rng, reg, n):
    """AS number records [first, count, cc, status], ascending."""
    n16 = min(round(n * reg.asn16), 26000)
    first16 = sorted(rng.sample(range(1, 64496), n16)) if n16 else []
    out = []
    codes = rng.choices(reg.codes, cum_weights=reg.code_cum, k=n)
    rand = rng.random
    prev = codes[0] if codes else ""
    for i, a in enumerate(first16):
        out.append([a, 1, codes[i]])
    nxt = reg.asn32_base
    multi = reg.name == "apnic"
    for i in range(n16, n):
        cc = prev if rand() < reg.same_run else codes[i]
        prev = cc
        count = 1
        if multi and rand() < 0.05:
            count = rng.choice((2, 2, 2, 5, 8, 10, 20, 32, 50))
        out.append([nxt, count, cc])
        nxt += count + (rng.randint(1, 40) if rand() < 0.1 else 0)
    for rec in out:
        if reg.extended:
            r = rand()
            if r < 0.04:
                rec[2] = ""
                rec.append("available")
                continue
            if r < 0.05:
                rec[2] = ""
                rec.append("reserved")
                continue
        rec.append("allocated")
    return out


def v6_text(u):
    """The /48 number u (upper 48 bits of the address) as compact IPv6 text."""
    h1, h2, h3 = u >> 32, (u >> 16) & 0xFFFF, u & 0xFFFF
    if h3:
        return "%x:%x:%x::" % (h1, h2, h3)
    if h2:
        return "%x:%x::" % (h1, h2)
    return "%x::" % h1


def gen_ipv6(rng, reg, n):
    """IPv6 records [text, prefix length, cc, status], ascending."""
    plens = rng.choices(reg.prefixes, cum_weights=reg.prefix_cum, k=n)
    codes = rng.choices(reg.codes, cum_weights=reg.code_cum, k=n)
    cur = reg.v6_base
    out = []
    rand = rng.random
    for plen, cc in zip(plens, codes):
        size = 1 << (48 - plen)
        cur = -(-cur // size) * size
        if rand() < 0.05:
            cur += size * rng.randint(1, 4)
        if reg.extended:
            r = rand()
            status = ("available" if r < 0.03 else "reserved" if r < 0.05
                      else "allocated" if rand() < 0.6 else "assigned")
        else:
            status = "allocated" if rand() < 0.8 else "assigned"
        out.append([v6_text(cur), plen, cc, status])
        cur += size
    return out


def write_registry(out_dir, reg, recs, dates, rng, md5=None):
    """Write one delegated file; returns (lines, bytes, ipv4 records)."""
    name = reg.name
    total = sum(len(recs[t]) for t in reg.order)
    lines = list(reg.header)
    lines.append(reg.version.format(n=total))
    for t in reg.order:
        lines.append("%s|*|%s|*|%d|summary" % (name, t, len(recs[t])))
    if reg.extended:
        holders = []

    for t in reg.order:
        rows = recs[t]
        if t == "ipv4" and reg.sections:
            rows = ([r for r in rows if r[3] == "allocated"] +
                    [r for r in rows if r[3] != "allocated"])
        ds = dates.draw(len(rows))
        rand = rng.random
        prefix = name + "|"
        mid = "|" + t + "|"
        if not reg.extended:
            for (first, count, cc, status), d in zip(rows, ds):
                if t == "ipv4":
                    first = dotted(first)
                lines.append(prefix + cc + mid + str(first) + "|" + str(count) +
                             "|" + d + "|" + status)
            continue
        for (first, count, cc, status), d in zip(rows, ds):
            if t == "ipv4":
                first = dotted(first)
            if status == "available":
                cc, d, oid = "", "", ""
            elif status == "reserved":
                cc, oid = "", ""
            else:
                # Holders own several records: reuse a recent id often.
                if holders and rand() < 0.45:
                    oid = holders[-1 - int(rand() * min(len(holders), 8))]
                else:
                    oid = "%032x" % rng.getrandbits(128)
                    holders.append(oid)
                    if len(holders) > 64:
                        del holders[:32]
            lines.append(prefix + cc + mid + str(first) + "|" + str(count) +
                         "|" + d + "|" + status + "|" + oid)
    text = "\n".join(lines) + "\n"
    data = text.encode("ascii")
    with open(os.path.join(out_dir, reg.file), "wb") as f:
        f.write(data)
    if md5:
        write_checksum(out_dir, reg.file, data, md5)
    return len(lines), len(data), len(recs["ipv4"])


def write_checksum(out_dir, file, data, layout):
    """Write FILE.md5 beside FILE, naming the dated file as registries do."""
    digest = hashlib.md5(data).hexdigest()
    dated = file.replace("latest", SERIAL)
    if layout == "tagged":
        text = "MD5 (%s) = %s\n" % (dated, digest)
    else:
        text = "%s  %s\n" % (digest, dated)
    with open(os.path.join(out_dir, file + ".md5"), "w") as f:
        f.write(text)


def generate_delegated(out_dir, scale, seed, log, md5=None):
    v4, shifts, rngs = {}, {}, {}
    for i, reg in enumerate(REGISTRIES):
        rngs[reg.name] = random.Random(seed * 1000 + i)
        v4[reg.name], shifts[reg.name] = gen_ipv4(
            rngs[reg.name], reg, round(reg.counts["ipv4"] * scale))
    cross_list(random.Random(seed * 1000 + 99), REGISTRIES, v4)
    totals = [0, 0, 0]
    for reg in REGISTRIES:
        rng = rngs[reg.name]
        recs = {
            "ipv4": v4[reg.name],
            "asn": gen_asn(rng, reg, round(reg.counts["asn"] * scale)),
            "ipv6": gen_ipv6(rng, reg, round(reg.counts["ipv6"] * scale)),
        }
        layout = ("tagged", "plain")[REGISTRIES.index(reg) % 2] if md5 == "both" else md5
        stats = write_registry(out_dir, reg, recs, DateSource(rng), rng, layout)
        totals = [a + b for a, b in zip(totals, stats)]
        log("%-32s %9d lines %11d bytes %9d ipv4 (block sizes / %d)"
            % ((reg.file,) + stats + (1 << shifts[reg.name],)))
    log("%-32s %9d lines %11d bytes %9d ipv4" % (("total",) + tuple(totals)))


# Country names for the GeoIP CSV; several contain commas, as they do there.
COUNTRY_NAMES = {
    "AD": "Andorra", "AE": "United Arab Emirates", "AF": "Afghanistan",
    "AG": "Antigua and Barbuda", "AI": "Anguilla", "AL": "Albania",
    "AM": "Armenia", "AO": "Angola", "AP": "Asia/Pacific Region",
    "AR": "Argentina", "AT": "Austria", "AU": "Australia", "AW": "Aruba",
    "AX": "Aland Islands", "AZ": "Azerbaijan",
    "BA": "Bosnia and Herzegovina", "BB": "Barbados", "BD": "Bangladesh",
    "BE": "Belgium", "BF": "Burkina Faso", "BG": "Bulgaria", "BH": "Bahrain",
    "BI": "Burundi", "BJ": "Benin", "BM": "Bermuda",
    "BN": "Brunei Darussalam", "BO": "Bolivia",
    "BQ": "Bonaire, Saint Eustatius and Saba", "BR": "Brazil",
    "BS": "Bahamas", "BT": "Bhutan", "BW": "Botswana", "BY": "Belarus",
    "BZ": "Belize", "CA": "Canada",
    "CD": "Congo, The Democratic Republic of the",
    "CF": "Central African Republic", "CG": "Congo", "CH": "Switzerland",
    "CI": "Cote d'Ivoire", "CL": "Chile", "CM": "Cameroon", "CN": "China",
    "CO": "Colombia", "CR": "Costa Rica", "CU": "Cuba", "CV": "Cape Verde",
    "CW": "Curacao", "CY": "Cyprus", "CZ": "Czech Republic",
    "DE": "Germany", "DJ": "Djibouti", "DK": "Denmark", "DM": "Dominica",
    "DO": "Dominican Republic", "DZ": "Algeria", "EC": "Ecuador",
    "EE": "Estonia", "EG": "Egypt", "ER": "Eritrea", "ES": "Spain",
    "ET": "Ethiopia", "EU": "Europe", "FI": "Finland", "FJ": "Fiji",
    "FK": "Falkland Islands (Malvinas)",
    "FM": "Micronesia, Federated States of", "FO": "Faroe Islands",
    "FR": "France", "GA": "Gabon", "GB": "United Kingdom", "GD": "Grenada",
    "GE": "Georgia", "GF": "French Guiana", "GG": "Guernsey",
    "GH": "Ghana", "GI": "Gibraltar", "GL": "Greenland", "GM": "Gambia",
    "GN": "Guinea", "GQ": "Equatorial Guinea", "GR": "Greece",
    "GT": "Guatemala", "GU": "Guam", "GY": "Guyana", "HK": "Hong Kong",
    "HN": "Honduras", "HR": "Croatia", "HT": "Haiti", "HU": "Hungary",
    "ID": "Indonesia", "IE": "Ireland", "IL": "Israel", "IM": "Isle of Man",
    "IN": "India", "IQ": "Iraq", "IR": "Iran, Islamic Republic of",
    "IS": "Iceland", "IT": "Italy", "JE": "Jersey", "JM": "Jamaica",
    "JO": "Jordan", "JP": "Japan", "KE": "Kenya", "KG": "Kyrgyzstan",
    "KH": "Cambodia", "KI": "Kiribati", "KM": "Comoros",
    "KN": "Saint Kitts and Nevis", "KR": "Korea, Republic of",
    "KW": "Kuwait", "KY": "Cayman Islands", "KZ": "Kazakhstan",
    "LA": "Lao People's Democratic Republic", "LB": "Lebanon",
    "LC": "Saint Lucia", "LI": "Liechtenstein", "LK": "Sri Lanka",
    "LR": "Liberia", "LS": "Lesotho", "LT": "Lithuania", "LU": "Luxembourg",
    "LV": "Latvia", "LY": "Libyan Arab Jamahiriya", "MA": "Morocco",
    "MC": "Monaco", "MD": "Moldova, Republic of", "ME": "Montenegro",
    "MG": "Madagascar", "MH": "Marshall Islands", "MK": "Macedonia",
    "ML": "Mali", "MM": "Myanmar", "MN": "Mongolia", "MO": "Macao",
    "MR": "Mauritania", "MS": "Montserrat", "MT": "Malta",
    "MU": "Mauritius", "MV": "Maldives", "MW": "Malawi", "MX": "Mexico",
    "MY": "Malaysia", "MZ": "Mozambique", "NA": "Namibia",
    "NC": "New Caledonia", "NE": "Niger", "NG": "Nigeria",
    "NI": "Nicaragua", "NL": "Netherlands", "NO": "Norway", "NP": "Nepal",
    "NR": "Nauru", "NZ": "New Zealand", "OM": "Oman", "PA": "Panama",
    "PE": "Peru", "PF": "French Polynesia", "PG": "Papua New Guinea",
    "PH": "Philippines", "PK": "Pakistan", "PL": "Poland",
    "PM": "Saint Pierre and Miquelon", "PR": "Puerto Rico",
    "PS": "Palestinian Territory, Occupied", "PT": "Portugal",
    "PW": "Palau", "PY": "Paraguay", "QA": "Qatar", "RE": "Reunion",
    "RO": "Romania", "RS": "Serbia", "RU": "Russian Federation",
    "RW": "Rwanda", "SA": "Saudi Arabia", "SB": "Solomon Islands",
    "SC": "Seychelles", "SD": "Sudan", "SE": "Sweden", "SG": "Singapore",
    "SI": "Slovenia", "SK": "Slovakia", "SL": "Sierra Leone",
    "SM": "San Marino", "SN": "Senegal", "SO": "Somalia", "SR": "Suriname",
    "SS": "South Sudan", "ST": "Sao Tome and Principe", "SV": "El Salvador",
    "SX": "Sint Maarten", "SY": "Syrian Arab Republic", "SZ": "Swaziland",
    "TC": "Turks and Caicos Islands", "TD": "Chad", "TG": "Togo",
    "TH": "Thailand", "TJ": "Tajikistan", "TL": "Timor-Leste",
    "TM": "Turkmenistan", "TN": "Tunisia", "TO": "Tonga", "TR": "Turkey",
    "TT": "Trinidad and Tobago", "TW": "Taiwan",
    "TZ": "Tanzania, United Republic of", "UA": "Ukraine", "UG": "Uganda",
    "UM": "United States Minor Outlying Islands", "US": "United States",
    "UY": "Uruguay", "UZ": "Uzbekistan",
    "VA": "Holy See (Vatican City State)",
    "VC": "Saint Vincent and the Grenadines", "VE": "Venezuela",
    "VG": "Virgin Islands, British", "VI": "Virgin Islands, U.S.",
    "VN": "Vietnam", "VU": "Vanuatu", "WS": "Samoa", "YE": "Yemen",
    "YT": "Mayotte", "ZA": "South Africa", "ZM": "Zambia", "ZW": "Zimbabwe",
}

# Row lengths of the GeoIP CSV: ranges there follow routing, not
# delegation, so many are not powers of two.
GEOIP_SIZES = ("256 30 512 8 768 3 1024 12 1280 1 1536 1.5 2048 8 3072 1 "
               "4096 10 6144 1 8192 8 12288 .8 16384 5 32768 4 49152 .5 "
               "65536 6 98304 .3 131072 1.2 262144 .6 524288 .3 1048576 .15 "
               "64 .5 128 .5 16 .2")


def country_ranges(rows, seed):
    """About `rows` IPv4 ranges (first, last, country code) in address order,
    spread over the unicast /8s with each registry's countries."""
    rng = random.Random(seed * 1000 + 77)
    owner = {}
    for reg in REGISTRIES:
        for o in reg.space:
            owner[o] = reg
    arin = REGISTRIES[2]
    octets = [o for o in range(1, 224) if o not in (10, 127)]
    sizes, w = weights(GEOIP_SIZES)
    sizes = [int(s) for s in sizes]
    cum = cumulative(w)
    mean = sum(s * x for s, x in zip(sizes, w)) / sum(w)
    shift = 0
    while rows * mean * 1.2 / (1 << shift) > len(octets) << 24:
        shift += 1
    sizes = [max(s >> shift, 1) for s in sizes]
    prev_cc, prev_end = "", -1
    made = 0
    for idx, octet in enumerate(octets):
        quota = (rows * (idx + 1)) // len(octets) - made
        reg = owner.get(octet, arin)
        cur, end = octet << 24, (octet + 1) << 24
        lens = rng.choices(sizes, cum_weights=cum, k=max(quota, 0))
        for n in lens:
            if cur + n > end:
                break
            cc = rng.choices(reg.codes, cum_weights=reg.code_cum)[0]
            if cc == prev_cc and prev_end + 1 == cur:
                # Touching rows of one country would be one row: leave a gap.
                cur += max(256 >> shift, 1)
                if cur + n > end:
                    break
            last = cur + n - 1
            yield cur, last, cc
            made += 1
            prev_cc, prev_end = cc, last
            cur = last + 1
            if rng.random() < 0.1:
                cur += rng.choice((256, 1024, 4096, 65536)) >> shift


def write_lines(out_dir, name, lines, log):
    data = "".join(lines).encode("ascii")
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
    log("%-32s %9d lines %11d bytes" % (name, len(lines), len(data)))


def generate_geoip(out_dir, rows, seed, log):
    """The legacy GeoIP country CSV, GeoIPCountryWhois.csv."""
    out = ['"%s","%s","%d","%d","%s","%s"\n'
           % (dotted(first), dotted(last), first, last, cc, COUNTRY_NAMES[cc])
           for first, last, cc in country_ranges(rows, seed)]
    write_lines(out_dir, "GeoIPCountryWhois.csv", out, log)


def ipv6_ranges(rng, rows):
    """`rows` IPv6 ranges (first text, last text, country code), ascending."""
    per = -(-rows // len(REGISTRIES))
    out = []
    for reg in REGISTRIES:
        for first, plen, cc, _ in gen_ipv6(rng, reg, min(per, rows - len(out))):
            h = first.rstrip(":").split(":")
            groups = [int(x, 16) for x in h] + [0] * (3 - len(h))
            u = (groups[0] << 32) | (groups[1] << 16) | groups[2]
            last = u + (1 << (48 - plen)) - 1
            tail = "%x:%x:%x:ffff:ffff:ffff:ffff:ffff" % (last >> 32, (last >> 16) & 0xFFFF, last & 0xFFFF)
            out.append((first, tail, cc))
    return out


def generate_range(out_dir, rows, seed, log, ipv6_rows=0):
    """A range CSV as the IP to Country Lite files have it, first,last,CC:
    `rows` IPv4 rows (one in a hundred labelled ZZ, no country), then
    `ipv6_rows` IPv6 rows."""
    rng = random.Random(seed * 1000 + 78)
    out = []
    for first, last, cc in country_ranges(rows, seed):
        if rng.random() < 0.01:
            cc = "ZZ"
        out.append("%s,%s,%s\n" % (dotted(first), dotted(last), cc))
    for first, last, cc in ipv6_ranges(rng, ipv6_rows):
        out.append("%s,%s,%s\n" % (first, last, cc))
    write_lines(out_dir, "dbip-country-lite.csv", out, log)


def ip2location_rows(rows, seed):
    """The rows (from, to, code, country name) of an IP2Location LITE DB1
    file: about `rows` of them in all, the space between the country ranges
    in rows of "-", from 0 to 255.255.255.255."""
    nxt = 0
    for first, last, cc in country_ranges(rows * 5 // 8, seed):
        if first > nxt:
            yield nxt, first - 1, "-", "-"
        yield first, last, cc, COUNTRY_NAMES[cc]
        nxt = last + 1
    if nxt <= 0xFFFFFFFF:
        yield nxt, 0xFFFFFFFF, "-", "-"


def generate_ip2location(out_dir, rows, seed, log):
    """An IP2Location LITE DB1 file: "from","to","CC","Country name", the
    space between the ranges in rows of "-"; about `rows` rows in all."""
    out = ['"%d","%d","%s","%s"\r\n' % row for row in ip2location_rows(rows, seed)]
    write_lines(out_dir, "IP2LOCATION-LITE-DB1.CSV", out, log)


# Where the IPv6 edition of IP2Location puts IPv4: ::ffff:0:0/96.
IPV4_MAPPED = 0xFFFF << 32


def ipv6_number(text):
    """The compact IPv6 text of gen_ipv6 and ipv6_ranges as a number."""
    head, _, tail = text.partition("::")
    groups = [int(g, 16) for g in head.split(":") if g]
    rest = [int(g, 16) for g in tail.split(":") if g]
    groups += [0] * (8 - len(groups) - len(rest)) + rest
    value = 0
    for g in groups:
        value = value << 16 | g
    return value


def generate_ip2location_ipv6(out_dir, rows, seed, log):
    """IP2Location's LITE DB1 IPv6 edition: the IPv4 rows that
    generate_ip2location writes for `rows`, as IPv4-mapped numbers, then
    about rows / 2 IPv6 country ranges, the space around them in rows of
    "-" from 0 up to 2^128 - 1."""
    rng = random.Random(seed * 1000 + 81)
    out = []
    out.append('"0","%d","-","-"\r\n' % (IPV4_MAPPED - 1))
    for first, last, cc, name in ip2location_rows(rows, seed):
        out.append('"%d","%d","%s","%s"\r\n' % (IPV4_MAPPED + first, IPV4_MAPPED + last, cc, name))
    nxt = IPV4_MAPPED + (1 << 32)
    ranges = sorted((ipv6_number(first), ipv6_number(last), cc) for first, last, cc in ipv6_ranges(rng, rows // 2))
    for first, last, cc in ranges:
        if first > nxt:
            out.append('"%d","%d","-","-"\r\n' % (nxt, first - 1))
        out.append('"%d","%d","%s","%s"\r\n' % (first, last, cc, COUNTRY_NAMES[cc]))
        nxt = last + 1
    if nxt < 1 << 128:
        out.append('"%d","%d","-","-"\r\n' % (nxt, (1 << 128) - 1))
    write_lines(out_dir, "IP2LOCATION-LITE-DB1.IPV6.CSV", out, log)


# Continents of the locations file, by the registry that serves a country.
CONTINENTS = {"afrinic": ("AF", "Africa"), "apnic": ("AS", "Asia"),
              "arin": ("NA", "North America"), "lacnic": ("SA", "South America"),
              "ripencc": ("EU", "Europe")}


def cidrs(first, last):
    """The fewest networks (address, prefix length) that cover first..last."""
    out = []
    while first <= last:
        size = first & -first if first else 1 << 32
        while first + size - 1 > last:
            size >>= 1
        out.append((first, 33 - size.bit_length()))
        first += size
    return out


def geolite2_locations(rng):
    """The lines of GeoLite2-Country-Locations-en.csv, and the geoname ids
    of the countries and continents: (lines, country_id, continent_id,
    continent_of)."""
    continent_of = {}
    for reg in REGISTRIES:
        for cc in reg.codes:
            continent_of.setdefault(cc, CONTINENTS[reg.name])
    continent_id = {code: 6255140 + i for i, (code, _) in enumerate(sorted(CONTINENTS.values()))}
    country_id = {cc: 100000 + 37 * i for i, cc in enumerate(sorted(COUNTRY_NAMES))}
    loc = ["geoname_id,locale_code,continent_code,continent_name,country_iso_code,"
           "country_name,is_in_european_union\n"]
    for code, name in sorted(CONTINENTS.values()):
        loc.append("%d,en,%s,%s,,,0\n" % (continent_id[code], code, name))
    for cc in sorted(COUNTRY_NAMES):
        code, name = continent_of.get(cc, ("EU", "Europe"))
        country = COUNTRY_NAMES[cc]
        if "," in country:
            country = '"%s"' % country
        loc.append("%d,en,%s,%s,%s,%s,%d\n" % (country_id[cc], code, name, cc, country,
                                               1 if code == "EU" and rng.random() < 0.4 else 0))
    return loc, country_id, continent_id, continent_of


GEOLITE2_BLOCKS_HEADER = ("network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,"
                          "is_anonymous_proxy,is_satellite_provider,is_anycast\n")


def geolite2_ids(rng, cc, country_id, continent_id, continent_of):
    """The geoname_id and registered_country_geoname_id of a network of
    country cc: most name it by both; some only by the registered country,
    some by a continent first, and a few by neither."""
    geo = reg_id = str(country_id[cc])
    r = rng.random()
    if r < 0.02:
        geo = ""
    elif r < 0.03:
        geo = str(continent_id[continent_of.get(cc, ("EU",))[0]])
    elif r < 0.032:
        geo, reg_id = "", ""
    return geo, reg_id


def generate_geolite2(out_dir, rows, seed, log):
    """A GeoLite2 Country pair: GeoLite2-Country-Blocks-IPv4.csv with `rows`
    networks and GeoLite2-Country-Locations-en.csv. Most networks name their
    country by geoname_id; some only by registered_country_geoname_id, some by
    a continent first, and a few name no country at all."""
    rng = random.Random(seed * 1000 + 79)
    loc, country_id, continent_id, continent_of = geolite2_locations(rng)
    blocks = [GEOLITE2_BLOCKS_HEADER]
    nets = [(net, plen, cc) for first, last, cc in country_ranges(rows, seed) for net, plen in cidrs(first, last)]
    # Ranges split into more networks than asked for: every k-th one is kept,
    # so that the networks still spread over the whole space.
    step = len(nets) / rows if rows else 1
    for i in range(min(rows, len(nets))):
        net, plen, cc = nets[int(i * step)]
        geo, reg_id = geolite2_ids(rng, cc, country_id, continent_id, continent_of)
        blocks.append("%s/%d,%s,%s,,0,0,0\n" % (dotted(net), plen, geo, reg_id))
    write_lines(out_dir, "GeoLite2-Country-Blocks-IPv4.csv", blocks, log)
    write_lines(out_dir, "GeoLite2-Country-Locations-en.csv", loc, log)


def generate_geolite2_ipv6(out_dir, rows, seed, log):
    """GeoLite2-Country-Blocks-IPv6.csv with `rows` networks of the
    registries' IPv6 space, their countries named as in the IPv4 file, and
    the same GeoLite2-Country-Locations-en.csv beside it."""
    loc, country_id, continent_id, continent_of = geolite2_locations(random.Random(seed * 1000 + 79))
    rng = random.Random(seed * 1000 + 80)
    per = -(-rows // len(REGISTRIES))
    nets = []
    for reg in REGISTRIES:
        nets.extend(gen_ipv6(rng, reg, min(per, rows - len(nets))))
    blocks = [GEOLITE2_BLOCKS_HEADER]
    for first, plen, cc, _ in sorted(nets, key=lambda n: ipv6_number(n[0])):
        geo, reg_id = geolite2_ids(rng, cc, country_id, continent_id, continent_of)
        blocks.append("%s/%d,%s,%s,,0,0,0\n" % (first, plen, geo, reg_id))
    write_lines(out_dir, "GeoLite2-Country-Blocks-IPv6.csv", blocks, log)
    write_lines(out_dir, "GeoLite2-Country-Locations-en.csv", loc, log)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="output directory (created)")
    ap.add_argument("--scale", type=float,
                    help="write the five delegated files at this scale (1 = today's size)")
    ap.add_argument("--geoip", type=int, metavar="ROWS",
                    help="write GeoIPCountryWhois.csv with this many rows")
    ap.add_argument("--range", type=int, metavar="ROWS",
                    help="write dbip-country-lite.csv (first,last,CC) with this many IPv4 rows")
    ap.add_argument("--range-ipv6", type=int, default=0, metavar="ROWS",
                    help="and this many IPv6 rows after them (default 0)")
    ap.add_argument("--ip2location", type=int, metavar="ROWS",
                    help="write IP2LOCATION-LITE-DB1.CSV with about this many rows")
    ap.add_argument("--geolite2", type=int, metavar="ROWS",
                    help="write GeoLite2-Country-Blocks-IPv4.csv with this many networks, "
                         "and its GeoLite2-Country-Locations-en.csv")
    ap.add_argument("--geolite2-ipv6", type=int, metavar="ROWS",
                    help="write GeoLite2-Country-Blocks-IPv6.csv with this many networks, "
                         "and its GeoLite2-Country-Locations-en.csv")
    ap.add_argument("--ip2location-ipv6", type=int, metavar="ROWS",
                    help="write IP2LOCATION-LITE-DB1.IPV6.CSV: the IPv4 rows of --ip2location ROWS "
                         "as IPv4-mapped numbers, then about ROWS/2 IPv6 ranges")
    ap.add_argument("--md5", choices=("tagged", "plain", "both"),
                    help="write a checksum file NAME.md5 beside each delegated file")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args(argv)
    formats = (args.scale, args.geoip, args.range, args.ip2location, args.geolite2,
               args.geolite2_ipv6, args.ip2location_ipv6)
    if all(f is None for f in formats):
        ap.error("give --scale, --geoip, --range, --ip2location, --geolite2, --geolite2-ipv6 "
                 "or --ip2location-ipv6 (any of them together)")
    if args.scale is not None and not args.scale > 0:
        ap.error("--scale must be above 0")
    os.makedirs(args.out, exist_ok=True)
    log = (lambda s: None) if args.quiet else (lambda s: print(s, file=sys.stderr))
    if args.scale is not None:
        generate_delegated(args.out, args.scale, args.seed, log, args.md5)
    if args.geoip is not None:
        generate_geoip(args.out, args.geoip, args.seed, log)
    if args.range is not None:
        generate_range(args.out, args.range, args.seed, log, args.range_ipv6)
    if args.ip2location is not None:
        generate_ip2location(args.out, args.ip2location, args.seed, log)
    if args.geolite2 is not None:
        generate_geolite2(args.out, args.geolite2, args.seed, log)
    if args.geolite2_ipv6 is not None:
        generate_geolite2_ipv6(args.out, args.geolite2_ipv6, args.seed, log)
    if args.ip2location_ipv6 is not None:
        generate_ip2location_ipv6(args.out, args.ip2location_ipv6, args.seed, log)


if __name__ == "__main__":
    main(sys.argv[1:])
